/*
 * Keeps the web server's settings in one process-wide object, filled from a small text file at
 * first use, and answers from it whether a request may write. Saving rewrites the file and leaves
 * the object alone, so a caller that changes a setting has to update both.
 */
#include "accounts/web_control.h"
#include "platform/atomic_file.h"
#include "process/paths.h"
#include "util/text.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::accounts {

namespace fs = std::filesystem;

namespace {

fs::path data_file(std::string_view name) {
  auto dir = process::data_dir();
  if (!dir.empty()) return dir / name;
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? fs::path(name) : cwd / name;
}

}  // namespace

// "true:8080:true" gives running, port 8080, control allowed. Text without a colon, empty text
// included, keeps the defaults.
WebAutoStart parse_web_auto_start(std::string_view text_in) {
  WebAutoStart out;
  auto t = util::text::trim_unicode(text_in);
  std::vector<std::string_view> parts;
  for (;;) {
    auto c = t.find(':');
    parts.push_back(t.substr(0, c));
    if (c == std::string_view::npos) break;
    t.remove_prefix(c + 1);
  }
  if (parts.size() < 2) return out;
  out.running = parts[0] == "true";
  // "true:abc" is still running, on port 80 with control off.
  out.port = util::text::parse_unsigned<std::uint16_t>(parts[1]).value_or(80);
  out.allowControl = parts.size() > 2 && parts[2] == "true";
  return out;
}

fs::path web_auto_start_path() { return data_file("web_auto_start.txt"); }

// The static's initialiser runs once even with several threads, so loading needs no lock; later
// reads and writes take the mutex.
WebServerSettings& web_server_settings() {
  static WebServerSettings* settings = [] {
    auto* s = new WebServerSettings();
    WebAutoStart a;
    if (auto text = platform::read_file(web_auto_start_path())) a = parse_web_auto_start(*text);
    s->running = a.running;
    s->port = a.port;
    s->allowControl = a.allowControl;
    return s;
  }();
  return *settings;
}

void save_web_auto_start(bool running, std::uint16_t port, bool allow_control) {
  auto path = web_auto_start_path();
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  (void)platform::write_file_atomically(
      path, fmt::format("{}:{}:{}", running ? "true" : "false", port, allow_control ? "true" : "false"), 0644);
}

bool web_control_refused(http::ServerType server) {
  if (server != http::ServerType::web) return false;
  auto& s = web_server_settings();
  std::lock_guard lock(s.mutex);
  return !s.allowControl;
}

}  // namespace ombrel::accounts
