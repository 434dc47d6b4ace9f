#pragma once
// Where recorded tag values go: the model's CSV file of the day, the monthly
// history table tag_history_YYYY_MM and tag_current of the project database,
// and the retention pass over a model's old CSV files.
#include "database/pool.h"
#include "records/history_models.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrel::history {

// Console prefix of the lines that belong to the native engine's family.
inline constexpr std::string_view kEnginePrefix = "[Native Engine]";

// One recorded value: local time "%Y-%m-%d %H:%M:%S", tag id, display name,
// value text (shortest decimal) and the same value as a number.
struct HistoryRow {
  std::string time;
  std::string tag_id;
  std::string tag_name;
  std::string value_text;
  double value = 0.0;
};

// The default folder of the CSV files: the product's logs folder.
std::filesystem::path history_dir();

// The folder of a model's files: savePath when set and not empty, else
// history_dir().
std::filesystem::path model_folder(const records::HistoryModel& model);

// A model name that can name a file of its own inside the folder: not empty,
// no path separator, no "." or "..".
bool is_safe_model_name(std::string_view name);

// "<name>_<YYYY-MM-DD>.csv".
std::string history_csv_name(std::string_view model_name, std::string_view date);

// tag_history_YYYY_MM for a row time (tag_history_1970_01 when the text has
// no month).
std::string history_table_name(std::string_view time_text);

// One CSV field: quoted only when it holds a comma, a quote, CR or LF.
std::string csv_field(std::string_view text);

// Appends the rows to the file (with the header record when the file is new).
// false: the file could not be opened; nothing was written.
bool append_history_csv(const std::filesystem::path& csv_path, std::span<const HistoryRow> rows);

// Writes batches of rows into the monthly tables and tag_current, one
// transaction per batch. Keeps one connection of the pool with its prepared
// statements, and creates each month's table and index once per writer; a
// batch that fails (for example because history clean-up dropped a table
// meanwhile) is retried once on a fresh connection with the tables checked
// again. A batch is all-or-nothing.
class HistoryWriter {
 public:
  explicit HistoryWriter(database::Pool pool);
  ~HistoryWriter();
  HistoryWriter(HistoryWriter&&) noexcept;
  HistoryWriter& operator=(HistoryWriter&&) noexcept;

  // On failure writes "DB Write Error: <text>" (engine prefix) and returns
  // the text.
  std::expected<void, std::string> write(std::span<const HistoryRow> rows);

  const database::Pool& pool() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The retention pass of one model over its own files in its folder: files
// named "<name>_YYYY-MM-DD.csv" directly in the folder. Other files there
// (the system event log shares the default folder) are never touched, and a
// model whose name is not safe is skipped. `now` is the wall clock.
void run_history_retention(const records::HistoryModel& model, std::chrono::system_clock::time_point now);

// One-time copy of log files from the legacy folder into the logs folder;
// files already there are left alone. Returns how many were copied.
std::size_t copy_legacy_log_files(const std::filesystem::path& legacy_dir, const std::filesystem::path& new_dir);

// The fixed folder of earlier releases.
std::filesystem::path legacy_logs_dir();

}  // namespace ombrel::history
