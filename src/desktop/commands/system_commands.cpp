// Commands about the application as a whole: the system event log, version,
// folders, telemetry, local address, language, ending the program, the
// communication server, and the two file conveniences.
#include "desktop/commands/desktop_bodies.h"
#include "desktop/commands/opener.h"
#include "desktop/program_figures.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "process/app_identity.h"
#include "process/paths.h"
#include "process/system_log.h"
#include "process/webview_heartbeats.h"
#include "records/command_results.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;
using nlohmann::json;

namespace ombrel::desktop::commands {
namespace {

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// the bytes of non-ASCII text can be where char is signed.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Lets the kernel choose the route to an outside address and reads back the local address it would
// send from. On a machine with several interfaces that is the one used for that route. If any step
// fails, for instance with no route, the placeholder text is returned instead of an error.
std::string local_ip() {
  const std::string fallback = "192.168.0.x";
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fallback;
  std::string out = fallback;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in far{};
  far.sin_family = AF_INET;
  far.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &far.sin_addr);  // connecting a datagram socket sends nothing
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char text[INET_ADDRSTRLEN] = {};
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&far), sizeof far) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
      ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
    out = text;
  }
  ::close(fd);
  return out;
}

// Takes the first folder that already exists: XDG_DOWNLOAD_DIR, then Downloads under HOME, then
// the documents folder. Nothing is created, and the error_code overloads keep an unreadable path
// from throwing.
std::optional<fs::path> downloads_dir() {
  std::error_code ec;
  if (const char* x = std::getenv("XDG_DOWNLOAD_DIR"); x && *x && fs::is_directory(x, ec)) return fs::path(x);
  if (const char* home = std::getenv("HOME"); home && *home) {
    fs::path d = fs::path(home) / "Downloads";
    if (fs::is_directory(d, ec)) return d;
  }
  if (auto docs = platform::documents_dir(); docs && fs::is_directory(*docs, ec)) return docs;
  return std::nullopt;
}

std::expected<std::string, std::string> save_to_downloads(const AppHandle& app, const std::string& name,
                                                          const std::vector<std::uint8_t>& bytes) {
  auto folder = downloads_dir();
  if (!folder) return std::unexpected(std::string("다운로드 폴더를 찾을 수 없습니다."));
  // Must come before the join: appending an absolute path with the / operator would replace the
  // folder altogether, so "/tmp/x" would land outside it.
  if (!plain_file_name(name)) return std::unexpected(fmt::format("'{}' is not a plain file name", name));
  const fs::path target = *folder / name;
  // Temporary file and rename inside the same folder: a reader never sees a
  // half-written download, and the name cannot leave the folder.
  auto written = platform::write_file_atomically(
      target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644);
  if (!written) return std::unexpected(written.error());
  // Reached only after a successful write. It shows the folder, not the file, and the result is
  // the saved path whether or not an opener is set.
  if (app.open_externally) app.open_externally(folder->string());
  return target.string();
}

}  // namespace

// Accepts a single path component only: "report.csv" and ".hidden" pass, while "a/b", "C:x" and
// ".." do not. An embedded NUL is refused because system calls would cut the path off there.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find(':') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> app_data_dir() {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return std::nullopt;
  return *roaming / std::string(process::kDesktopAppIdentifier);
}

// Without an application data folder the bare name is returned, which is then relative to the
// working directory.
fs::path app_data_file(std::string_view name) {
  if (auto dir = app_data_dir()) return *dir / std::string(name);
  return fs::path(std::string(name));
}

// Tries the config beside the executable, then the one in dist_ui under the working directory,
// then the one in _up_ beside the executable. A file that is missing, not a JSON object, not
// enabled or without a usable brandName is passed over, so a later candidate can still supply the
// name.
std::string brand_name() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, exe is empty and both candidates beside the executable are left
  // out.
  if (!ec) candidates.push_back(exe.parent_path() / "odm_config.json");
  if (auto cwd = fs::current_path(ec); !ec) candidates.push_back(cwd / "dist_ui" / "odm_config.json");
  if (!exe.empty()) candidates.push_back(exe.parent_path() / "_up_" / "odm_config.json");
  for (const auto& file : candidates) {
    auto text = platform::read_file(file);
    if (!text) continue;
    auto v = records::parse_value(*text);
    if (!v || !v->is_object()) continue;
    auto enabled = v->find("enabled");
    auto name = v->find("brandName");
    if (enabled != v->end() && enabled->is_boolean() && enabled->get<bool>() && name != v->end() &&
        name->is_string() && !name->get<std::string>().empty() && name->get<std::string>() != "Ombrel") {
      return name->get<std::string>();
    }
  }
  return "Ombrel";
}

// Registers one body per command name. The lambdas capture nothing and reach the app, the
// arguments and the shared states through the Call they are given, so they hold no state of their
// own between calls.
void add_system_bodies(CommandBodies& b) {
  b.on("viewer_ping", [](const Call& c) {
    // Uses the fixed key "viewer" and a memory figure of 0. The steady clock keeps the age of a
    // ping right when the wall clock is changed.
    auto& hb = c.state<process::WebviewHeartbeats>(StateName::webview_heartbeats);
    std::lock_guard lock(hb.mutex);
    hb.entries["viewer"] = {std::chrono::steady_clock::now(), 0};
  });
  b.on("window_ping", [](const Call& c) {
    auto& hb = c.state<process::WebviewHeartbeats>(StateName::webview_heartbeats);
    // Memory is optional and counts as 0 when absent. Each ping replaces the window's previous
    // entry, so only the latest time and figure are kept.
    const std::uint32_t memory = c.opt<std::uint32_t>("memoryMb").value_or(0);
    std::lock_guard lock(hb.mutex);
    hb.entries[c.window()] = {std::chrono::steady_clock::now(), memory};
  });
  b.on("get_system_telemetry", [](const Call&) { return own_usage().sample(); });
  // The return type is spelled out because the body returns both an error and a list, which a
  // lambda cannot deduce. The ordered JSON keeps file, sha256 and size in that order for each
  // entry.
  b.on("check_file_integrity", [](const Call&) -> std::expected<nlohmann::ordered_json, std::string> {
    auto exe = platform::current_executable_path();
    if (!exe) return std::unexpected(exe.error());
    auto list = nlohmann::ordered_json::array();
    for (const auto& h : program_file_hashes(*exe))
      list.push_back({{"file", h.file}, {"sha256", h.sha256}, {"size", h.size}});
    return list;
  });
  b.on("log_system_message", [](const Call& c) {
    // The level becomes a prefix of the error text: level "warn" and message "disk full" are
    // stored as "[WARN] disk full". New entries start unresolved.
    process::append_entry({.time = process::local_time_text(),
                              .error = fmt::format("[{}] {}", upper(c.text("level")), c.text("message")),
                              .stack = c.text("stack"),
                              .componentStack = c.text("component"),
                              .resolved = false});
  });
  b.on("get_system_logs", [](const Call&) { return process::read_entries(); });
  b.on("clear_system_logs", [](const Call&) { (void)process::clear_entries(); });
  b.on("resolve_system_log", [](const Call& c) {
    (void)process::resolve_entry(static_cast<std::size_t>(c.get<std::uint64_t>("index")));
  });
  b.on("get_local_ip", [](const Call&) { return local_ip(); });
  b.on("get_app_version", [](const Call& c) {
    // An empty version in the app handle falls back to the fixed text.
    return c.app().version.empty() ? std::string("1.2.1") : c.app().version;
  });
  b.on("get_app_data_path", [](const Call&) { return process::product_dir().string(); });
  b.on("ensure_communication_server", [](const Call& c) {
    // Without a callback in the app handle the answer is false.
    return c.app().ensure_communication_server ? c.app().ensure_communication_server() : false;
  });
  b.on("set_lang", [](const Call& c) {
    const fs::path file = app_data_file("lang.json");
    std::error_code ec;
    // The bare-name fallback of app_data_file has no parent, and then there is no folder to
    // create.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    (void)platform::write_file_atomically(file, json{{"lang", c.text("lang")}}.dump(), 0644);
  });
  // Shared by both closing commands. The app's own exit callback runs first when there is one;
  // std::exit ends the process if it is unset or returns, so the body never returns to settle its
  // call.
  auto end_process = [](const Call& c) {
    if (c.app().exit_process) c.app().exit_process(0);
    std::exit(0);
  };
  b.on("force_close_app", end_process);
  b.on("app_close_confirmed", end_process);
  b.on("save_to_downloads", [](const Call& c) {
    return save_to_downloads(c.app(), c.text("filename"), c.bytes("bytes"));
  });
  b.on("open_external_folder", [](const Call& c) {
    std::error_code ec;
    const std::string& path = c.text("folderPath");
    // A missing folder is answered as a normal result with success false, not as a rejected call,
    // so the page has to look at the success field.
    if (!fs::is_directory(path, ec)) {
      return nlohmann::ordered_json{{"success", false}, {"error", "Directory does not exist"}};
    }
    if (c.app().open_externally) c.app().open_externally(path);
    return nlohmann::ordered_json{{"success", true}};
  });
}

}  // namespace ombrel::desktop::commands
