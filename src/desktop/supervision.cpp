/*
 * Keeps a compatible communication server running beside the desktop program and takes it down
 * again. The monitor probes health and, after two misses in a row, runs the ensure procedure,
 * which syncs the executable, checks compatibility, stops the old server, spawns a new one and
 * polls until it answers. Both act through a SupervisorHost, whose real implementation forwards to
 * the free functions here, while the stop and quit sequences call those directly. The quit flag,
 * the service instance lock and the runtime contract file are the state these steps share.
 */
#include "desktop/supervision.h"

#include "process/app_identity.h"
#include "desktop/loopback_http.h"
#include "desktop/server_processes.h"
#include "util/log.h"
#include "platform/instance_lock.h"
#include "platform/process.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ombrel::desktop {
namespace {

constexpr std::string_view kServiceRole = "service";

void say_out(std::string_view line) { util::log::println(line); }
void say_err(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

// The error_code overload makes a missing or unreadable path count as false instead of throwing.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Places the server is found under an install or build folder.
constexpr std::string_view kCandidateNames[] = {
    "service_dist/ombrel-service",
    "resources/service_dist/ombrel-service",
    "resources/ombrel-service",
    "_up_/ombrel-service",
};

// Forwards to the free functions. The `desktop::` qualification is needed where a member has the
// same name, since the member would otherwise hide the function.
class SystemHost final : public SupervisorHost {
 public:
  uint16_t backend_port() override { return process::resolve_backend_port(); }
  std::optional<SyncResult> sync_service_binary(const std::vector<fs::path>& extra) override {
    // The stop hook runs before each copy attempt, so that the old server is not left executing
    // the file being replaced.
    return desktop::sync_service_binary(extra, [] { desktop::stop_comm_server(); });
  }
  bool compatible(uint16_t port) override { return comm_server_compatible(port); }
  std::optional<HealthProbe> probe_health(uint16_t port) override { return desktop::probe_health(port); }
  bool service_lock_held() override { return platform::instance_lock_held(kServiceRole); }
  bool runtime_contract_present() override { return process::read_runtime_contract().has_value(); }
  void kill_pid_tree(uint32_t pid) override { desktop::kill_pid_tree(pid); }
  void stop_comm_server() override { desktop::stop_comm_server(); }
  void kill_port_owner(uint16_t port) override { desktop::kill_port_owner(port); }
  std::expected<uint32_t, std::string> spawn_server(const fs::path& program) override {
    // Its own session, so the server outlives a closing terminal; stdio is
    // inherited so its lines land where ours do.
    auto pid = platform::spawn_process(program, {program.string()});
    if (!pid) return std::unexpected(pid.error());
    // The service guardian runs on by itself; a thread reaps it when it ends
    // so no zombie is left to look alive.
    std::thread([p = *pid] { (void)platform::wait_process(p); }).detach();
    return static_cast<uint32_t>(*pid);
  }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  void say(std::string_view line, bool error) override { error ? say_err(line) : say_out(line); }
};

bool is_2xx(int status) { return status >= 200 && status < 300; }

}  // namespace

std::atomic<bool>& quit_in_progress() {
  static std::atomic<bool> flag{false};
  return flag;
}

// --- probes -----------------------------------------------------------------

std::optional<HealthProbe> probe_health(uint16_t port) {
  // No connection, a timeout and a non-2xx status all end as nullopt, so callers see one kind of
  // miss.
  auto r = loopback_request(port, {.path = "/api/health", .headers = {}, .timeout = 2000ms});
  if (!r || !is_2xx(r->status)) return std::nullopt;
  return process::parse_health_probe(r->body);
}

bool probe_event_stream(uint16_t port) {
  auto cache = loopback_request(port, {.path = "/api/tags/cache", .headers = {}, .timeout = 2000ms});
  if (!cache || cache->status != 200) return false;
  // An event stream has no natural end, so only the response head is awaited; reading the body
  // would run into the timeout.
  auto sse = loopback_request(port, {.path = "/api/sse/alarms",
                                     .headers = {{"Accept", "text/event-stream"}},
                                     .timeout = 2000ms,
                                     .head_only = true});
  return sse && is_2xx(sse->status);
}

// Two ways to pass. With schema 2 or higher and the right version, a live event stream settles it.
// Otherwise the stream must answer and a second health reading must show the right version,
// whatever its schema. So schema 1 with a matching version passes by the second way, while schema
// 2 with another version fails even though its stream answers.
bool comm_server_compatible(uint16_t port, const ServerProbes& probes, std::string_view build_version) {
  auto health = probes.health(port);
  if (health && health->api_schema && *health->api_schema >= 2 && health->version == build_version) {
    if (probes.event_stream(port)) return true;
  }
  if (!probes.event_stream(port)) return false;
  // Asked again rather than reusing the first reading, because a server that was just coming up
  // may have missed the first request.
  health = probes.health(port);
  return health && health->version == build_version;
}

// A default-made ServerProbes carries the real HTTP probes.
bool comm_server_compatible(uint16_t port) { return comm_server_compatible(port, ServerProbes{}, process::kBuildVersion); }

// --- the server executable --------------------------------------------------

std::vector<fs::path> find_service_binary(const std::vector<fs::path>& extra_folders,
                                          const std::optional<fs::path>& exe_dir) {
  std::vector<fs::path> folders;
  // Our own folder goes first. The order matters, because pick_service_binary gives equal
  // timestamps to the later candidate.
  if (exe_dir) folders.push_back(*exe_dir);
  for (const auto& f : extra_folders) {
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  }
  std::vector<fs::path> out;
  for (const auto& folder : folders) {
    for (std::string_view name : kCandidateNames) {
      fs::path p = folder / name;
      if (regular_file(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
  }
  return out;
}

std::optional<fs::path> pick_service_binary(const std::vector<fs::path>& candidates) {
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (const auto& c : candidates) {
    std::error_code ec;
    auto t = fs::last_write_time(c, ec);
    // A candidate that vanished or cannot be read is passed over, so the result is nullopt only
    // when none has a readable time.
    if (ec) continue;
    // `!best` admits the first candidate whatever its time, as the initial best_time is the
    // clock's epoch and no lower bound. With times 10, 20, 20 the third wins through `>=`.
    if (!best || t >= best_time) {
      best = c;
      best_time = t;
    }
  }
  return best;
}

std::optional<std::string> file_fingerprint(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return std::nullopt;
  bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  char buf[65536];
  while (ok && in) {
    in.read(buf, sizeof buf);
    // The last read comes up short and sets the fail state, yet gcount still tells how much
    // arrived: 70000 bytes are hashed as 65536 and then 4464.
    if (in.gcount() > 0) ok = EVP_DigestUpdate(ctx, buf, static_cast<size_t>(in.gcount())) == 1;
  }
  // The loop also ends on a read error; only reaching the end of the file proves that the whole
  // content was hashed.
  ok = ok && in.eof();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, digest, &len) == 1;
  // Freed before the check so that failure and success both release it.
  EVP_MD_CTX_free(ctx);
  if (!ok) return std::nullopt;
  std::string hex;
  // Padding to two digits keeps the length fixed: byte 10 becomes "0a", and 32 bytes always give
  // 64 characters.
  for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::optional<fs::path> sibling_service_path() {
  auto exe = platform::current_executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path() / kServerProgramName;
}

std::optional<SyncResult> sync_service_binary(const std::vector<fs::path>& extra_folders,
                                              const std::function<void()>& stop_server) {
  auto exe = platform::current_executable_path();
  std::optional<fs::path> exe_dir;
  if (exe && exe->has_parent_path()) exe_dir = exe->parent_path();
  const auto target = sibling_service_path();
  auto source = pick_service_binary(find_service_binary(extra_folders, exe_dir));
  if (!source) {
    // An install with the server beside us and nothing newer: run it.
    if (target && regular_file(*target)) return SyncResult{*target, false};
    return std::nullopt;
  }
  // Without a known folder of our own there is nowhere to copy to, so the candidate runs from
  // where it lies.
  if (!target) return SyncResult{*source, false};
  const fs::path old = fs::path(target->string() + ".old");
  std::error_code ec;
  if (regular_file(*target)) {
    auto a = file_fingerprint(*target);
    auto b = file_fingerprint(*source);
    // Content decides, not time: a newer file with the same bytes causes no restart. If either
    // file cannot be hashed they count as different and the sync goes ahead.
    if (a && b && *a == *b) {
      fs::remove(old, ec);
      return SyncResult{*target, false};
    }
  }
  say_out(fmt::format("[Core] Service binary mismatch — syncing {} → {}", source->string(), target->string()));
  for (int n = 1; n <= 6; ++n) {
    if (stop_server) stop_server();
    // The pause grows from 500 ms on the first attempt to 1500 ms on the sixth, 6 s in total,
    // giving the stopped server time to let go of the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 200 * n));
    if (regular_file(*target)) {
      fs::remove(old, ec);
      std::error_code rename_ec;
      // A running executable cannot be opened for writing on Linux but can be renamed, and its
      // process keeps the moved file. This frees the target name for the copy.
      fs::rename(*target, old, rename_ec);
      if (!rename_ec) {
        say_out(fmt::format("[Core] Renamed locked service → {}", old.string()));
      } else {
        // Removal is the fallback. If it fails too, the copy below is still tried, as it may
        // overwrite.
        std::error_code remove_ec;
        fs::remove(*target, remove_ec);
        if (remove_ec) {
          say_err(fmt::format("[Core] Could not rename/remove {}: rename={}; remove={}", target->string(),
                              rename_ec.message(), remove_ec.message()));
        }
      }
    }
    std::error_code copy_ec;
    fs::copy_file(*source, *target, fs::copy_options::overwrite_existing, copy_ec);
    if (copy_ec) {
      say_err(fmt::format("[Core] Service binary copy failed (attempt {}/6): {}", n, copy_ec.message()));
      continue;
    }
    // Both files are hashed afresh, which also catches a source that changed while it was being
    // copied.
    auto a = file_fingerprint(*target);
    auto b = file_fingerprint(*source);
    if (a && b && *a == *b) {
      say_out("[Core] Service binary synced successfully (rename-swap)");
      // A failure here is ignored; the next sync that finds equal files tries the removal again.
      fs::remove(old, ec);
      return SyncResult{*target, true};
    }
    say_err(fmt::format("[Core] Copy reported OK but fingerprint mismatch (attempt {}/6)", n));
  }
  say_err(fmt::format("[Core] Could not sync to {} — will run bundled copy {}", target->string(), source->string()));
  // `updated` is true although the target was not replaced, so ensure_comm_server still restarts
  // the server, now from the source path.
  return SyncResult{*source, true};
}

SupervisorHost& system_supervisor_host() {
  static SystemHost host;
  return host;
}

// --- ensure and monitor -----------------------------------------------------

bool compatible_after_start(SupervisorHost& host, uint16_t port, bool compatible_now) {
  // A server that holds its lock but has not announced itself yet is still
  // opening or migrating its database: wait for it rather than replace it.
  for (int i = 0; i < 60 && !compatible_now && host.service_lock_held() && !host.runtime_contract_present(); ++i) {
    // Sixty rounds of 500 ms make the 30 s, not counting the time the probes take. The wait ends
    // early once the server is compatible, drops its lock or writes its contract.
    host.sleep_for(500ms);
    compatible_now = host.compatible(port);
  }
  return compatible_now;
}

void ensure_comm_server(SupervisorHost& host, const std::vector<fs::path>& extra_folders) {
  static std::mutex ensure_lock;
  // Held for the whole run, including the waits: a second caller blocks here and then usually
  // finds the server its predecessor started.
  std::lock_guard guard(ensure_lock);
  // Checked after taking the lock, so a caller that waited behind another run notices a quit that
  // began meanwhile.
  if (quit_in_progress().load()) {
    host.say("[Core] Quit in progress — not starting communication server", false);
    return;
  }
  const uint16_t port = host.backend_port();
  auto sync = host.sync_service_binary(extra_folders);
  const bool updated = sync && sync->updated;
  bool compatible = host.compatible(port);
  // After an update the running server is replaced in any case, so waiting for it to finish
  // starting would be pointless.
  if (!updated) compatible = compatible_after_start(host, port, compatible);
  if (compatible && !updated) {
    host.say(fmt::format("[Core] Communication server OK on port {}", port), false);
    return;
  }
  host.say(updated ? fmt::format("[Core] Service binary was updated — restarting Core on port {}", port)
                   : fmt::format("[Core] Incompatible server on port {} (404/405) — replacing...", port),
           false);
  // The health reply must be read before the stop, while the server can still name its pid.
  if (auto h = host.probe_health(port); h && h->pid) host.kill_pid_tree(*h->pid);
  host.stop_comm_server();
  host.kill_port_owner(port);
  host.sleep_for(1000ms);
  // The lock is the last word on whether the old server is gone; while it is held, a new one would
  // be a duplicate.
  if (host.service_lock_held()) {
    host.say(
        "[Core] Old ombrel-service is still running and could not be stopped (access denied or stuck) — not "
        "spawning a duplicate",
        true);
    return;
  }
  std::optional<fs::path> path;
  // The path from the first sync is reused; a second sync runs only when the first found no
  // executable.
  if (sync) path = sync->path;
  else if (auto again = host.sync_service_binary(extra_folders)) path = again->path;
  if (!path) {
    host.say("[Core] ombrel-service.exe not found next to UI binary", true);
    return;
  }
  host.say(fmt::format("[Core] Spawning {}", path->string()), false);
  if (auto pid = host.spawn_server(*path); pid) {
    host.say(fmt::format("[Core] Spawned {} pid={}", path->string(), *pid), false);
  } else {
    host.say(fmt::format("[Core] Failed to spawn {}: {}", path->string(), pid.error()), true);
  }
  // Thirty rounds of 500 ms give the 15 s of the warning, plus probe time. On running out, the
  // spawned server is left alone.
  for (int i = 0; i < 30; ++i) {
    host.sleep_for(500ms);
    if (host.compatible(port)) {
      host.say(fmt::format("[Core] Communication server ready on port {}", port), false);
      return;
    }
  }
  host.say("[Core] Warning: server did not become compatible within 15s", true);
}

void ensure_comm_server(const std::vector<fs::path>& extra_folders) {
  ensure_comm_server(system_supervisor_host(), extra_folders);
}

void monitor_comm_server(SupervisorHost& host, const std::function<void(uint16_t)>& announce_port,
                         std::stop_token stop) {
  host.sleep_for(20s);
  bool failed_before = false;
  while (!stop.stop_requested()) {
    host.sleep_for(8s);
    // Asked again after the sleep so that a stop during it prevents another probe. The sleeps
    // themselves are not interrupted, so ending can take as long as the one under way.
    if (stop.stop_requested()) return;
    if (quit_in_progress().load()) {
      // Forgets an earlier miss, so one from before a quit cannot pair up with one after it.
      failed_before = false;
      continue;
    }
    const uint16_t port = host.backend_port();
    // Miss, hit, miss restarts nothing, because a hit clears the flag; only miss, miss reaches the
    // ensure call.
    if (host.probe_health(port)) {
      failed_before = false;
    } else if (failed_before) {
      host.say(fmt::format("[Core] API unreachable on port {} — restarting ombrel-service", port), true);
      ensure_comm_server(host, {});
      // Reset even if the restart failed, so the next attempt again needs two misses.
      failed_before = false;
    } else {
      failed_before = true;
    }
    // The port is resolved anew, since it may have changed during the restart above.
    if (announce_port) announce_port(host.backend_port());
  }
}

// --- stop and quit -----------------------------------------------------------

bool comm_server_running() {
  // The lock is the cheap answer; the process list catches a server of ours that does not hold it.
  if (platform::instance_lock_held(kServiceRole)) return true;
  return !our_server_pids().empty();
}

void kill_pid_tree(uint32_t pid) { (void)kill_server_tree(pid); }

void kill_port_owner(uint16_t port) {
  for (uint32_t pid : listening_pids(port)) {
    auto info = process_info(pid);
    // Identity is checked before anything is killed; a pid whose details cannot be read counts as
    // not ours.
    if (info && is_ours(*info, kServerProgramName)) {
      kill_pid_tree(pid);
    } else {
      say_err(fmt::format("[Core] Port {} is held by another program (pid {}) — not ours, left alone", port, pid));
    }
  }
}

namespace {

bool post_ok(uint16_t port, const std::string& path, std::vector<std::pair<std::string, std::string>> headers) {
  auto r = loopback_request(port, {.method = "POST", .path = path, .headers = std::move(headers), .timeout = 3000ms});
  return r && is_2xx(r->status);
}

void kill_all_our_servers() {
  for (uint32_t pid : our_server_pids()) kill_pid_tree(pid);
}

bool wait_not_running(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so even a zero limit gets one check. The 500 ms sleep can carry
    // the wait slightly past the limit.
    if (!comm_server_running()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(500ms);
  }
}

}  // namespace

void stop_comm_server() {
  if (comm_server_running()) {
    const uint16_t port = process::resolve_backend_port();
    // The engine stop goes first, because after the quit request the server may no longer answer.
    const bool stop = post_ok(port, "/api/modbus/engine/stop", {});
    bool quit = false;
    if (auto token = process::read_quit_token()) {
      quit = post_ok(port, "/api/service/quit", {{"x-ombrel-quit-token", *token}});
    }
    // One accepted request is enough to wait. Without a token `quit` stays false and the engine
    // stop alone decides.
    if (!stop && !quit) {
      say_out("[Core] Service did not answer engine stop — forcing");
    } else {
      say_out(fmt::format("[Core] Engine stop sent (stop={}, quit={}) — waiting for COM ports to close", stop, quit));
      (void)wait_not_running(5000ms);
    }
  }
  if (auto contract = process::read_runtime_contract()) {
    kill_pid_tree(contract->pid);
    std::error_code ec;
    // A leftover contract would make compatible_after_start believe that the next server had
    // already announced itself, ending its wait at once.
    fs::remove(process::runtime_contract_path(), ec);
  }
  // Catches servers that no contract names.
  kill_all_our_servers();
  // Up to 20 rounds of 250 ms, 5 s, for the lock to be released; ensure_comm_server checks it
  // after this returns.
  for (int i = 0; i < 20 && platform::instance_lock_held(kServiceRole); ++i) std::this_thread::sleep_for(250ms);
}

bool quit_comm_server() {
  const uint16_t port = process::resolve_backend_port();
  // The pids are collected before the quit request, as a server on its way out may stop answering
  // and its contract may disappear. The contract's pid is added only if health did not already
  // give it.
  std::vector<uint32_t> pids;
  if (auto h = probe_health(port); h && h->pid) pids.push_back(*h->pid);
  if (auto c = process::read_runtime_contract(); c && std::find(pids.begin(), pids.end(), c->pid) == pids.end()) {
    pids.push_back(c->pid);
  }
  if (auto token = process::read_quit_token()) {
    auto r = loopback_request(port, {.method = "POST",
                                     .path = "/api/service/quit",
                                     .headers = {{"x-ombrel-quit-token", *token}},
                                     .timeout = 3000ms});
    // The reply is only logged. A server may exit before answering, so the wait below decides.
    say_out(fmt::format("[Quit] Graceful quit request: {}",
                        r ? fmt::format("Ok({})", r->status) : fmt::format("Err({})", r.error())));
  }
  // Runs without a token too; a server that was never asked then uses up the full 9 s before force
  // is used.
  if (wait_not_running(9000ms)) {
    say_out("[Quit] Communication server stopped gracefully");
    return true;
  }
  say_out(fmt::format("[Quit] Graceful quit timed out — forcing pids [{}]", fmt::join(pids, ", ")));
  for (uint32_t pid : pids) kill_pid_tree(pid);
  // Sweeps up what the collected pids did not cover and clears the contract file.
  stop_comm_server();
  if (wait_not_running(3000ms)) return true;
  say_err("[Quit] ombrel-service.exe is still running (access denied or stuck)");
  return false;
}

bool elevated_kill_comm_server() {
  // Servers of our session, and our server on the backend port whoever runs it.
  std::vector<std::string> argv{"pkexec", "/bin/kill", "-KILL"};
  auto pids = our_server_pids();
  for (uint32_t pid : listening_pids(process::resolve_backend_port())) {
    auto info = process_info(pid);
    // Goes by the executable alone, unlike kill_port_owner, so a server run by another user is
    // included.
    if (info && exe_is_program(info->exe, kServerProgramName)) pids.push_back(pid);
  }
  // With nothing to kill, the user is not asked for a password.
  if (!pids.empty()) {
    for (uint32_t pid : pids) argv.push_back(std::to_string(pid));
    // A declined prompt or failed kill is not examined here; it shows as false from the final 4 s
    // check.
    if (auto child = platform::spawn_process("/usr/bin/pkexec", argv)) (void)platform::wait_process(*child);
  }
  return wait_not_running(4000ms);
}

}  // namespace ombrel::desktop
