#include "process/runtime_contract.h"

#include "process/app_identity.h"
#include "util/log.h"
#include "process/paths.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "records/record.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace ombrel::process {
namespace {

// The record forms of the two texts, read by the record engine's rules
// (exact kinds, no duplicate known keys, keyed or array form).
struct RuntimeInfoRecord {
  static constexpr std::string_view kName = "RuntimeInfo";
  uint16_t port = 0;
  uint32_t pid = 0;
  std::string version;
  std::string started_at;
  std::string role;
  static constexpr auto describe() {
    using namespace records::field;
    return std::tuple{required("port", &RuntimeInfoRecord::port), required("pid", &RuntimeInfoRecord::pid),
                      required("version", &RuntimeInfoRecord::version),
                      required("started_at", &RuntimeInfoRecord::started_at),
                      required("role", &RuntimeInfoRecord::role)};
  }
};

struct HealthProbeRecord {
  static constexpr std::string_view kName = "HealthProbe";
  std::optional<std::string> version;
  std::optional<uint32_t> pid;
  std::optional<uint64_t> api_schema;
  static constexpr auto describe() {
    using namespace records::field;
    return std::tuple{optional("version", &HealthProbeRecord::version), optional("pid", &HealthProbeRecord::pid),
                      optional("api_schema", &HealthProbeRecord::api_schema)};
  }
};

std::optional<std::string> read_text(const fs::path& p) {
  auto r = platform::read_file(p);
  if (!r || !util::text::is_valid_utf8(*r)) return std::nullopt;
  return std::move(*r);
}

// Deletes the file only while it still holds `seen`, so a contract that a new
// server wrote in the meantime is not taken away.
void remove_if_unchanged(const fs::path& p, const std::string& seen) {
  auto now = platform::read_file(p);
  if (now && *now == seen) ::unlink(p.c_str());
}

std::optional<uint16_t> parse_port_piece(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    if (v > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

std::atomic<int32_t> g_bound_port{-1};

std::mutex g_token_mutex;
std::optional<std::string> g_token;

std::optional<std::string> make_token() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
  std::string hex;
  hex.reserve(32);
  for (unsigned char b : raw) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace

fs::path runtime_contract_path() { return process::data_dir() / "runtime.json"; }
fs::path server_ports_path() { return process::data_dir() / "server_ports.txt"; }
fs::path quit_token_path() { return process::data_dir() / "service_quit.token"; }

std::string serialize_runtime_info(const RuntimeInfo& info) {
  auto str = [](const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  return fmt::format(
      "{{\n  \"port\": {},\n  \"pid\": {},\n  \"version\": {},\n  \"started_at\": {},\n  \"role\": {}\n}}",
      info.port, info.pid, str(info.version), str(info.started_at), str(info.role));
}

std::optional<RuntimeInfo> parse_runtime_info(std::string_view text) {
  auto r = records::read_json<RuntimeInfoRecord>(text);
  if (!r) return std::nullopt;
  return RuntimeInfo{r->port, r->pid, std::move(r->version), std::move(r->started_at), std::move(r->role)};
}

std::optional<HealthProbe> parse_health_probe(std::string_view text) {
  auto r = records::read_json<HealthProbeRecord>(text);
  if (!r) return std::nullopt;
  return HealthProbe{std::move(r->version), r->pid, r->api_schema};
}

ServerPorts parse_server_ports(std::string_view t) {
  t = util::text::trim_unicode(t);
  size_t colon = t.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view first = t.substr(0, colon);
  std::string_view rest = t.substr(colon + 1);
  std::string_view second = rest.substr(0, rest.find(':'));
  ServerPorts ports;
  ports.core = parse_port_piece(first).value_or(kDefaultCorePort);
  ports.mobile = parse_port_piece(second).value_or(kDefaultMobilePort);
  return ports;
}

std::string format_started_at(int64_t unix_seconds, uint32_t nanos) {
  time_t secs = static_cast<time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = base;
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) out += fmt::format(".{:06}", nanos / 1'000);
    else out += fmt::format(".{:09}", nanos);
  }
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  return out;
}

void write_runtime_contract(uint16_t port) {
  g_bound_port.store(port);
  fs::path path = runtime_contract_path();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  RuntimeInfo info{port, platform::current_pid(), std::string(kBuildVersion),
                   format_started_at(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec)), "service"};
  if (auto r = platform::write_file_atomically(path, serialize_runtime_info(info)); !r) {
    fmt::print(stderr, "[RuntimeInfo] Failed to write {}: {}\n", path.string(), r.error());
    return;
  }
  util::log::println(fmt::format("[RuntimeInfo] Wrote runtime contract: port={} pid={}", port, info.pid));
}

std::optional<RuntimeInfo> read_runtime_contract() {
  fs::path path = runtime_contract_path();
  auto raw = platform::read_file(path);
  if (!raw || !util::text::is_valid_utf8(*raw)) return std::nullopt;
  auto info = parse_runtime_info(*raw);
  if (!info) return std::nullopt;
  if (platform::process_alive(info->pid)) return info;
  remove_if_unchanged(path, *raw);
  return std::nullopt;
}

void remove_runtime_contract() {
  fs::path path = runtime_contract_path();
  auto raw = platform::read_file(path);
  if (!raw) return;
  auto info = read_runtime_contract();
  if (info && info->pid == platform::current_pid()) remove_if_unchanged(path, *raw);
}

ServerPorts read_server_ports() {
  auto t = read_text(server_ports_path());
  if (!t) return {};
  return parse_server_ports(*t);
}

uint16_t resolve_backend_port() {
  if (auto info = read_runtime_contract()) return info->port;
  return read_server_ports().core;
}

uint16_t backend_port() {
  int32_t bound = g_bound_port.load();
  if (bound >= 0) return static_cast<uint16_t>(bound);
  return resolve_backend_port();
}

void write_quit_token() {
  std::string token;
  {
    std::lock_guard lock(g_token_mutex);
    if (!g_token) {
      g_token = make_token();
      if (!g_token) {
        fmt::print(stderr, "[Quit] No secure random source; quit token not made\n");
        return;
      }
    }
    // The file always carries the token the quit route compares against.
    token = *g_token;
  }
  fs::path path = quit_token_path();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  (void)platform::write_file_atomically(path, token);
}

std::optional<std::string> current_quit_token() {
  std::lock_guard lock(g_token_mutex);
  return g_token;
}

std::optional<std::string> read_quit_token() {
  auto t = read_text(quit_token_path());
  if (!t) return std::nullopt;
  std::string_view v = util::text::trim_unicode(*t);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace ombrel::process
