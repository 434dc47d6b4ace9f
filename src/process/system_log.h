#pragma once
// The system event log "system_log.json" in the logs folder: a JSON array,
// newest entry first, at most 100 entries, shared by the guardian, the panic
// hook, the crash watchdog and the desktop commands of several processes.
// Every change is a read-modify-write under a lock file, written by
// temporary file and rename, so concurrent writers lose nothing and a crash
// never leaves a truncated log.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrel::process {

inline constexpr size_t kMaxEntries = 100;

struct SystemLogEntry {
  std::string time;  // local "%Y-%m-%d %H:%M:%S"
  std::string error;
  std::string stack;
  std::string componentStack;
  bool resolved = false;
};

// logs folder + "system_log.json".
std::filesystem::path system_log_path();

// Now, as local "%Y-%m-%d %H:%M:%S".
std::string local_time_text();

// The append rule every writer follows: the new entry goes first, the oldest
// beyond 100 are dropped, elements of any shape already in the file are kept
// as they are, and a missing or malformed file counts as empty. Failures are
// swallowed: the event is lost, the caller never hears of it.
void append_entry(const SystemLogEntry& entry);
void append_entry_to(const std::filesystem::path& file, const SystemLogEntry& entry);

// The guardian's writer: echoes "[Ombrel Guardian] [type] message" to standard
// error, then appends an entry unless no Documents folder can be found.
void log_system_event(std::string_view event_type, std::string_view message);

// The parsed array, or an empty array when the file is absent or no array.
nlohmann::json read_entries();
// Marks the entry at `index` resolved and rewrites the file.
std::expected<void, std::string> resolve_entry(size_t index);
// Deletes the log.
std::expected<void, std::string> clear_entries();

// The file form: two-space indentation, keys in byte order, no final newline.
std::string serialize(const nlohmann::json& entries);

}  // namespace ombrel::process
