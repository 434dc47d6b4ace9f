/*
 * Stores recorded tag values in CSV files and in the project database, thins out a model's old CSV
 * files, and copies files over from a legacy folder. HistoryWriter::write() hands a batch to
 * Impl::attempt(), which opens a transaction on a pooled connection, makes the month's table when
 * needed, and updates both the history row and the tag's current row. Connection and prepared
 * statements stay with the writer between batches; after an error forget() drops them together
 * before the single retry. The CSV functions keep no state: history_csv_name() builds the names
 * that is_model_file() recognises during retention.
 */
#include "history/history_storage.h"

#include "database/maintenance_gate.h"

#include "util/log.h"
#include "process/paths.h"
#include "util/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace ombrel::history {
namespace {

// Compared byte for byte with the model's saveMethod. Retention treats an unknown text like this
// default and deletes.
constexpr std::string_view kDefaultSaveMethod = "오래된 파일 삭제";
constexpr std::string_view kBackupThenDelete = "백업 후 삭제";
// With this method the retention pass neither moves nor deletes a file.
constexpr std::string_view kStopWhenFull = "용량 초과 시 멈춤";
// 30 days of 86,400 seconds each.
constexpr std::uint64_t kDefaultRetentionSecs = 2'592'000;
constexpr std::uint64_t kDefaultRetentionMb = 1000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "<name>_YYYY-MM-DD.csv" of exactly this model.
bool is_model_file(std::string_view file, std::string_view model_name) {
  // The exact length keeps models with a common prefix apart: for model A, "A_2024-05-01.csv" has
  // 1 + 1 + 10 + 4 = 16 bytes and can match, while "A_B_2024-05-01.csv" has 18 and belongs to
  // model A_B.
  if (file.size() != model_name.size() + 1 + 10 + 4) return false;
  if (!file.starts_with(model_name) || file[model_name.size()] != '_' || !file.ends_with(".csv")) return false;
  std::string_view date = file.substr(model_name.size() + 1, 10);
  // Checks the shape of the date only, so 2024-99-99 passes too.
  for (size_t i = 0; i < date.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : !is_digit(date[i])) return false;
  }
  return true;
}

// Brings a file's write time onto the system clock, so that retention can subtract it from `now`.
std::chrono::system_clock::time_point to_system(fs::file_time_type t) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

}  // namespace

fs::path history_dir() { return process::logs_dir(); }

fs::path model_folder(const records::HistoryModel& model) {
  if (model.savePath && !model.savePath->empty()) return fs::path(*model.savePath);
  return history_dir();
}

// Refuses ".." anywhere in the name, so "a..b" fails as well. The NUL test is there because a C
// path ends at its first NUL byte.
bool is_safe_model_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::string history_csv_name(std::string_view model_name, std::string_view date) {
  return fmt::format("{}_{}.csv", model_name, date);
}

// "2024-05-31 23:59:59" gives tag_history_2024_05; a text shorter than seven bytes keeps the
// 1970-01 default.
std::string history_table_name(std::string_view time_text) {
  std::string month = "1970-01";
  // The eighth byte must start a character, or the month text would end
  // inside one.
  if (time_text.size() >= 7 && (time_text.size() == 7 || (static_cast<unsigned char>(time_text[7]) & 0xC0) != 0x80))
    month.assign(time_text.substr(0, 7));
  std::replace(month.begin(), month.end(), '-', '_');
  return "tag_history_" + month;
}

// A quote inside a quoted field is doubled: a"b becomes "a""b".
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool append_history_csv(const fs::path& csv_path, std::span<const HistoryRow> rows) {
  std::error_code ec;
  // Must be asked before fopen, because mode "ab" creates a missing file and the header would then
  // never be written. symlink_status does not follow links, so a link counts as an existing file
  // even when its target is gone.
  const bool existed = fs::exists(fs::symlink_status(csv_path, ec));
  std::FILE* file = std::fopen(csv_path.c_str(), "ab");
  if (!file) return false;
  std::string text;
  text.reserve(64 * (rows.size() + 1));
  if (!existed) text += "Time,TagID,TagName,Value\n";
  for (const auto& r : rows) {
    text += csv_field(r.time);
    text += ',';
    text += csv_field(r.tag_id);
    text += ',';
    text += csv_field(r.tag_name);
    text += ',';
    text += csv_field(r.value_text);
    text += '\n';
  }
  (void)std::fwrite(text.data(), 1, text.size(), file);
  (void)std::fflush(file);
  std::fclose(file);
  return true;
}

// ------------------------------------------------------------------ writer

struct HistoryWriter::Impl {
  explicit Impl(database::Pool p) : pool(std::move(p)) {}

  database::Pool pool;
  // Declared before the statements so they are finalized before the
  // connection goes back to the pool.
  std::optional<database::PooledConnection> conn;
  std::optional<database::Statement> current_upsert;
  // Keyed by table name. Map nodes do not move on insertion, so a pointer returned by
  // history_upsert() stays valid until forget() clears the map.
  std::map<std::string, database::Statement, std::less<>> history_upserts;

  // Drops everything tied to the connection, statements first because they were prepared on it.
  // The connection is marked with discard() before it is let go, so the next attempt() has to
  // acquire another one.
  void forget() {
    history_upserts.clear();
    current_upsert.reset();
    if (conn) conn->discard();
    conn.reset();
  }

  std::expected<database::Connection*, std::string> connection() {
    if (!conn) {
      auto c = pool.acquire();
      if (!c) return std::unexpected(c.error());
      conn.emplace(std::move(*c));
    }
    return &conn->get();
  }

  // The table and its index are made once per writer (and again after a
  // failure), with the statements that write into it.
  std::expected<database::Statement*, std::string> history_upsert(database::Connection& c, const std::string& table) {
    // A cached statement means the table was already made through this connection, so both CREATE
    // commands are skipped. On a miss they run inside the batch's transaction, and a rollback
    // undoes the new table too; the statement cached here is then stale, which is why write()
    // calls forget() after each failure.
    if (auto it = history_upserts.find(table); it != history_upserts.end()) return &it->second;
    auto made = c.exec(fmt::format(
        "CREATE TABLE IF NOT EXISTS {} (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, value FLOAT, "
        "quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id))",
        table));
    if (!made) return std::unexpected(made.error());
    made = c.exec(fmt::format("CREATE INDEX IF NOT EXISTS idx_{}_id_time ON {}(tag_id, time)", table, table));
    if (!made) return std::unexpected(made.error());
    auto st = c.prepare(fmt::format(
        "INSERT INTO {} (time, tag_id, value, quality) VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(time, tag_id) DO UPDATE SET value=excluded.value, quality=excluded.quality",
        table));
    if (!st) return std::unexpected(st.error());
    return &history_upserts.emplace(table, std::move(*st)).first->second;
  }

  // Makes one try at the whole batch. Errors before BEGIN return directly, as there is no
  // transaction to undo; later ones go through `fail`, which rolls back first. The caller must
  // call forget() before trying again.
  std::expected<void, std::string> attempt(std::span<const HistoryRow> rows) {
    auto c = connection();
    if (!c) return std::unexpected(c.error());
    database::Connection& db = **c;
    if (!current_upsert) {
      auto st = db.prepare(
          "INSERT INTO tag_current (tag_id, value, quality, timestamp) VALUES (?, ?, ?, ?)\n"
          "ON CONFLICT(tag_id) DO UPDATE SET value=excluded.value, quality=excluded.quality, "
          "timestamp=excluded.timestamp");
      if (!st) return std::unexpected(st.error());
      current_upsert.emplace(std::move(*st));
    }
    // IMMEDIATE takes the write lock up front, waiting out the busy timeout
    // while another writer (the value ingest) holds it. A deferred
    // transaction would read first and then fail at once on the upgrade
    // whenever another writer committed meanwhile, retry and all.
    if (auto b = db.exec("BEGIN IMMEDIATE"); !b) return std::unexpected(b.error());
    auto fail = [&](std::string e) -> std::expected<void, std::string> {
      (void)db.exec("ROLLBACK");
      return std::unexpected(std::move(e));
    };
    std::string table;
    database::Statement* upsert = nullptr;
    // The table is looked up again only when the month changes. A batch with rows at 2024-05-31
    // 23:59:59 and 2024-06-01 00:00:00 goes into two tables within one transaction.
    for (const auto& r : rows) {
      std::string t = history_table_name(r.time);
      if (!upsert || t != table) {
        auto st = history_upsert(db, t);
        if (!st) return fail(st.error());
        upsert = *st;
        table = std::move(t);
      }
      upsert->reset();
      upsert->clear_bindings();
      upsert->bind_all(std::string_view(r.time), std::string_view(r.tag_id), r.value, std::int64_t{192});
      if (auto done = upsert->run(); !done) return fail(done.error());
      // The current value follows the order of the batch, not the row times: if a tag occurs
      // twice, its later row stays.
      auto& cur = *current_upsert;
      cur.reset();
      cur.clear_bindings();
      cur.bind_all(std::string_view(r.tag_id), r.value, std::int64_t{192}, std::string_view(r.time));
      if (auto done = cur.run(); !done) return fail(done.error());
    }
    // Resets the statements used last, so that they are not still active when COMMIT runs.
    if (upsert) upsert->reset();
    current_upsert->reset();
    if (auto done = db.exec("COMMIT"); !done) return fail(done.error());
    return {};
  }
};

HistoryWriter::HistoryWriter(database::Pool pool) : impl_(std::make_unique<Impl>(std::move(pool))) {}
// The destructor and the moves are defined here because unique_ptr needs the complete Impl type to
// delete it.
HistoryWriter::~HistoryWriter() = default;
HistoryWriter::HistoryWriter(HistoryWriter&&) noexcept = default;
HistoryWriter& HistoryWriter::operator=(HistoryWriter&&) noexcept = default;

const database::Pool& HistoryWriter::pool() const { return impl_->pool; }

std::expected<void, std::string> HistoryWriter::write(std::span<const HistoryRow> rows) {
  if (rows.empty()) return {};
  // Held in shared mode across both attempts, so whoever takes the gate exclusively waits for the
  // batch and its retry to end.
  std::shared_lock during_batch(database::maintenance_gate());
  auto r = impl_->attempt(rows);
  if (!r) {
    // Whatever the writer remembered may be stale (a dropped table, a broken
    // connection): start over once on a fresh connection.
    impl_->forget();
    // Repeating the batch cannot double rows: the first try was rolled back, and the upserts
    // overwrite a row with the same key.
    r = impl_->attempt(rows);
  }
  if (!r) {
    // Leaves the writer empty, so the next batch starts on a newly acquired connection instead of
    // the one that just failed.
    impl_->forget();
    util::log::println(fmt::format("{} DB Write Error: {}", kEnginePrefix, r.error()));
  }
  return r;
}

// --------------------------------------------------------------- retention

void run_history_retention(const records::HistoryModel& model, std::chrono::system_clock::time_point now) {
  if (!is_safe_model_name(model.name)) return;
  const fs::path folder = model_folder(model);
  const std::string_view method = model.saveMethod ? std::string_view(*model.saveMethod) : kDefaultSaveMethod;
  const std::uint64_t age_limit =
      model.retentionDays ? std::uint64_t{*model.retentionDays} * 86400 : kDefaultRetentionSecs;
  const std::uint64_t budget_mb = model.retentionMB ? std::uint64_t{*model.retentionMB} : kDefaultRetentionMb;

  struct Entry {
    fs::path path;
    std::uint64_t size;
    std::chrono::system_clock::time_point written;
  };
  std::vector<Entry> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // Links are skipped even when they point to a regular file, so sizes and times are those of
    // files in the folder itself.
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
    const std::string file = it->path().filename().string();
    if (!is_model_file(file, model.name)) continue;
    auto size = it->file_size(e2);
    if (e2) continue;
    auto written = it->last_write_time(e2);
    if (e2) continue;
    files.push_back({it->path(), size, to_system(written)});
  }
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  // Oldest first, so the size budget is met at the cost of the oldest data.
  std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.written < b.written; });

  for (const auto& f : files) {
    if (method == kStopWhenFull) continue;
    // Whole MiB are compared, using the total still left. With a budget of 1000 and three files of
    // 400 MiB, 1200 is over, so the oldest goes; 800 is not, so the other two stay unless their
    // age is over the limit.
    bool due = total / 1'048'576 > budget_mb;
    // A file dated after `now` has no usable age: the difference would be negative and turn huge
    // in the unsigned comparison. Such a file can be due by size only.
    if (f.written <= now) {
      auto age = std::chrono::duration_cast<std::chrono::seconds>(now - f.written).count();
      if (static_cast<std::uint64_t>(age) > age_limit) due = true;
    }
    if (!due) continue;
    std::error_code e;
    if (method == kBackupThenDelete) {
      // Backup lies below the model's folder and the scan does not descend, so files moved there
      // no longer count towards the budget.
      fs::create_directories(folder / "Backup", e);
      fs::rename(f.path, folder / "Backup" / f.path.filename(), e);
    } else {
      fs::remove(f.path, e);
    }
    // Only a file that really went lowers the total; after a failed removal the next oldest file
    // is weighed against the same total.
    if (!e) total -= f.size;
  }
}

// ------------------------------------------------------------ legacy copy

fs::path legacy_logs_dir() { return fs::path("/Ombrel/logs"); }

// Copies regular files directly in the legacy folder, whatever their names, and leaves the sources
// in place. It can run again: names already present in the new folder are skipped, and a missing
// legacy folder gives 0.
std::size_t copy_legacy_log_files(const fs::path& legacy_dir, const fs::path& new_dir) {
  std::error_code ec;
  if (!fs::is_directory(legacy_dir, ec)) return 0;
  fs::create_directories(new_dir, ec);
  if (ec) {
    util::log::println(fmt::format("[Collection] Failed to create new log dir: {}", ec.message()));
    return 0;
  }
  std::size_t copied = 0;
  fs::directory_iterator it(legacy_dir, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    fs::path dest = new_dir / it->path().filename();
    // Looks at the entry itself without following it, so a dangling link in the new folder also
    // counts as taken.
    if (fs::exists(fs::symlink_status(dest, e))) continue;
    if (fs::copy_file(it->path(), dest, e) && !e) ++copied;
  }
  if (copied > 0)
    util::log::println(fmt::format("[Collection] Migrated {} legacy log file(s) from {} -> {}", copied,
                             legacy_dir.string(), new_dir.string()));
  return copied;
}

}  // namespace ombrel::history
