#include "process/system_log.h"

#include "process/paths.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace ombrel::process {
namespace {

fs::path lock_path_for(const fs::path& file) {
  return file.parent_path() / (file.filename().string() + ".lock");
}

json parse_array(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text || text->starts_with("\xEF\xBB\xBF")) return json::array();
  json j = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_array()) return json::array();
  return j;
}

// Runs `change` on the file's array under the writers' lock and writes the
// result back, unless `change` declines.
template <class F>
std::expected<void, std::string> modify(const fs::path& file, F&& change) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  auto lock = platform::FileLock::acquire(lock_path_for(file));
  if (!lock) return std::unexpected(lock.error());
  json entries = parse_array(file);
  if (auto r = change(entries); !r) return r;
  return platform::write_file_atomically(file, serialize(entries), 0644);
}

}  // namespace

fs::path system_log_path() { return process::logs_dir() / "system_log.json"; }

std::string local_time_text() {
  time_t now = ::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string serialize(const json& entries) {
  return entries.dump(2, ' ', false, json::error_handler_t::replace);
}

void append_entry_to(const fs::path& file, const SystemLogEntry& entry) {
  json e = {{"time", entry.time},
            {"error", entry.error},
            {"stack", entry.stack},
            {"componentStack", entry.componentStack},
            {"resolved", entry.resolved}};
  (void)modify(file, [&](json& entries) -> std::expected<void, std::string> {
    entries.insert(entries.begin(), std::move(e));
    if (entries.size() > kMaxEntries) entries.erase(entries.begin() + kMaxEntries, entries.end());
    return {};
  });
}

void append_entry(const SystemLogEntry& entry) { append_entry_to(system_log_path(), entry); }

void log_system_event(std::string_view event_type, std::string_view message) {
  fmt::print(stderr, "[Ombrel Guardian] [{}] {}\n", event_type, message);
  std::fflush(stderr);
  if (!platform::documents_dir()) return;
  append_entry({.time = local_time_text(),
                .error = fmt::format("[Guardian] {} — {}", event_type, message),
                .stack = "Ombrel Guardian Process (Auto-Restart Watchdog)",
                .componentStack = "main Guardian",
                .resolved = event_type == "CLEAN_EXIT" || event_type == "AUTO_RESTART"});
}

json read_entries() { return parse_array(system_log_path()); }

std::expected<void, std::string> resolve_entry(size_t index) {
  return modify(system_log_path(), [&](json& entries) -> std::expected<void, std::string> {
    if (index >= entries.size() || !entries[index].is_object())
      return std::unexpected(fmt::format("no log entry at index {}", index));
    entries[index]["resolved"] = true;
    return {};
  });
}

std::expected<void, std::string> clear_entries() {
  fs::path file = system_log_path();
  std::error_code ec;
  if (!fs::exists(file.parent_path(), ec)) return {};
  auto lock = platform::FileLock::acquire(lock_path_for(file));
  if (!lock) return std::unexpected(lock.error());
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("cannot delete {}: {}", file.string(), std::strerror(errno)));
  return {};
}

}  // namespace ombrel::process
