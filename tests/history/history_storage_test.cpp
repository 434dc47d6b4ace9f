/*
 * Exercises history storage without a server, in a temporary directory per test: CSV appending,
 * the names of tables and files, the database writer and the retention of old files. Rows reach
 * the CSV functions and the writer in the same form, but the CSV takes their text and the database
 * their number. The writer needs an existing tag_current table and makes the month tables itself.
 * Retention is driven through real files whose modification times are set back or forward.
 */
#include "history/history_storage.h"

#include "database/maintenance_gate.h"
#include "database/pool.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <sstream>

namespace ombrel::history {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps line ends as they are on disk, so the CSV comparisons are exact to the byte.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text is a fixed "x" that matches no number, so a writer test can pass only if the stored
// value comes from v.
HistoryRow row(std::string time, std::string id, double v, std::string name = "n") {
  return {std::move(time), std::move(id), std::move(name), "x", v};
}

// Fixtures that override SetUp must call this one first, because dir is empty until then.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::make_temp_dir("ombrel-history"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// ------------------------------------------------------------------ CSV

using HistoryCsv = TempDir;

TEST_F(HistoryCsv, HeaderOnlyInANewFileAndFieldsQuotedOnlyWhenNeeded) {
  const fs::path file = dir / "Boiler_2025-03-07.csv";
  // The fourth field is the text that lands in the CSV, the fifth the number. The rows cover a
  // comma, quotes, a line break, negative zero and NaN.
  std::vector<HistoryRow> rows{{"2025-03-07 14:05:00", "TAG_01", "Boiler temperature", "71.5", 71.5},
                               {"2025-03-07 14:05:00", "T,2", "say \"hi\"", "-0", -0.0},
                               {"2025-03-07 14:05:00", "T3", "two\nlines", "NaN", NAN}};
  ASSERT_TRUE(append_history_csv(file, rows));
  // The second append finds the file in place, so it adds one row and no second header.
  ASSERT_TRUE(append_history_csv(file, std::span(rows).first(1)));
  EXPECT_EQ(read_file(file),
            "Time,TagID,TagName,Value\n"
            "2025-03-07 14:05:00,TAG_01,Boiler temperature,71.5\n"
            "2025-03-07 14:05:00,\"T,2\",\"say \"\"hi\"\"\",-0\n"
            "2025-03-07 14:05:00,T3,\"two\nlines\",NaN\n"
            "2025-03-07 14:05:00,TAG_01,Boiler temperature,71.5\n");

  // Deleted by hand between two writes: the next write starts a new file.
  fs::remove(file);
  ASSERT_TRUE(append_history_csv(file, std::span(rows).first(1)));
  EXPECT_EQ(read_file(file), "Time,TagID,TagName,Value\n2025-03-07 14:05:00,TAG_01,Boiler temperature,71.5\n");

  // A missing folder makes the append fail; it is not created on the way.
  EXPECT_FALSE(append_history_csv(dir / "missing" / "x.csv", rows));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(HistoryNames, TableNamesAndSafeModelNames) {
  EXPECT_EQ(history_table_name("2025-03-07 14:05:00"), "tag_history_2025_03");
  EXPECT_EQ(history_table_name("2025-12"), "tag_history_2025_12");
  // Text too short to hold a year and month falls back to the 1970_01 table instead of giving a
  // broken name.
  EXPECT_EQ(history_table_name("2025-0"), "tag_history_1970_01");
  // Seven bytes would be long enough, but the seventh is the first half of a two-byte UTF-8
  // character, so the month is not two digits and the fallback applies.
  EXPECT_EQ(history_table_name("2025-0\xC3\xA9 x"), "tag_history_1970_01");
  EXPECT_EQ(history_csv_name("Boiler", "2025-03-07"), "Boiler_2025-03-07.csv");
  // A model name becomes part of a file name, so separators and dot names are refused. Two dots in
  // a row are refused even inside a name, as in x..y, while the single dot in a.b is fine.
  for (const char* bad : {"", ".", "..", "a/b", "..\\x", "x..y", "../etc"}) EXPECT_FALSE(is_safe_model_name(bad)) << bad;
  for (const char* good : {"Boiler", "보일러 1", "a.b"}) EXPECT_TRUE(is_safe_model_name(good)) << good;
}

// --------------------------------------------------------------- writer

class HistoryWriterTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    auto p = database::Pool::open(dir / "scada.db");
    ASSERT_TRUE(p) << p.error();
    pool = std::move(*p);
    // The writer updates this table but does not create it, so the fixture has to.
    ASSERT_TRUE(pool->execute("CREATE TABLE tag_current (tag_id VARCHAR PRIMARY KEY, value FLOAT, "
                              "quality INTEGER DEFAULT 192, timestamp DATETIME DEFAULT CURRENT_TIMESTAMP)"));
  }
  std::vector<database::Row> rows_of(const std::string& sql) { return *pool->query_all(sql); }
  std::optional<database::Pool> pool;
};

TEST_F(HistoryWriterTest, RowsGoToTheirMonthTablesAndTagCurrentKeepsTheLatest) {
  HistoryWriter writer(*pool);
  // The batch crosses a month border: the first row belongs to 2025_03, the other three to
  // 2025_04, where both T1 rows share one time. Four rows in therefore give one row in March and
  // two in April.
  std::vector<HistoryRow> batch{row("2025-03-31 23:59:59", "T1", 1.5), row("2025-04-01 00:00:00", "T1", 2.5),
                                row("2025-04-01 00:00:00", "T1", 3.5), row("2025-04-01 00:00:00", "T2", NAN)};
  ASSERT_TRUE(writer.write(batch));

  auto march = rows_of("SELECT time, tag_id, value, quality FROM tag_history_2025_03");
  ASSERT_EQ(march.size(), 1u);
  EXPECT_EQ(std::get<double>(march[0][2]), 1.5);
  EXPECT_EQ(std::get<std::int64_t>(march[0][3]), 192);
  // The same time and tag twice: the later row wins.
  auto april = rows_of("SELECT tag_id, value FROM tag_history_2025_04 ORDER BY tag_id");
  ASSERT_EQ(april.size(), 2u);
  EXPECT_EQ(std::get<double>(april[0][1]), 3.5);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(april[1][1]));  // NaN is stored as NULL
  auto indexes = rows_of("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_tag_history_%' ORDER BY name");
  // One index for each of the two month tables.
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_EQ(std::get<std::string>(indexes[0][0]), "idx_tag_history_2025_03_id_time");

  auto current = rows_of("SELECT value, quality, timestamp FROM tag_current WHERE tag_id = 'T1'");
  ASSERT_EQ(current.size(), 1u);
  // T1 occurs in both months; tag_current ends with the last row of the batch, 3.5.
  EXPECT_EQ(std::get<double>(current[0][0]), 3.5);
  EXPECT_EQ(std::get<std::string>(current[0][2]), "2025-04-01 00:00:00");
}

TEST_F(HistoryWriterTest, ABatchDuringACompactionWaitsForItAndIsKept) {
  HistoryWriter writer(*pool);
  // Holding the gate here plays the part of a compaction. The write has to run on another thread,
  // since this one must stay free to release the gate.
  std::unique_lock compaction(database::maintenance_gate());
  auto batch = std::async(std::launch::async, [&] { return writer.write(std::vector<HistoryRow>{row("2025-05-01 00:00:00", "T1", 7.0)}); });
  // Held back, not failed: a batch that ran into a long compaction would
  // wait out the busy timeout twice and be dropped.
  EXPECT_EQ(batch.wait_for(300ms), std::future_status::timeout);
  // Unlocking has to come before get(), which would otherwise wait for a write that is itself
  // waiting for this thread.
  compaction.unlock();
  ASSERT_TRUE(batch.get());
  EXPECT_EQ(rows_of("SELECT value FROM tag_history_2025_05").size(), 1u);
}

TEST_F(HistoryWriterTest, ATableDroppedByCleanUpIsMadeAgainAndAFailedBatchLeavesNothing) {
  HistoryWriter writer(*pool);
  ASSERT_TRUE(writer.write(std::vector{row("2025-03-01 00:00:00", "T1", 1)}));
  // History clean-up drops the month while the writer remembers it.
  ASSERT_TRUE(pool->execute("DROP TABLE tag_history_2025_03"));
  // The same writer is used on purpose: having created the table once is no proof that it still
  // exists. Only the new row is found afterwards, as the first went with the dropped table.
  ASSERT_TRUE(writer.write(std::vector{row("2025-03-01 00:00:01", "T1", 2)}));
  EXPECT_EQ(rows_of("SELECT * FROM tag_history_2025_03").size(), 1u);

  // tag_current gone: every statement of the batch is undone.
  ASSERT_TRUE(pool->execute("ALTER TABLE tag_current RENAME TO tag_current_old"));
  // One row goes to a table that exists and one to a month that has none yet. The failure must
  // undo the insert and also the creation of the May table, which SQLite can roll back within a
  // transaction.
  auto failed = writer.write(std::vector{row("2025-03-01 00:00:02", "T1", 3), row("2025-05-01 00:00:00", "T1", 4)});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("tag_current"), std::string::npos) << failed.error();
  EXPECT_EQ(rows_of("SELECT * FROM tag_history_2025_03").size(), 1u);
  EXPECT_TRUE(rows_of("SELECT name FROM sqlite_master WHERE name = 'tag_history_2025_05'").empty());
}

// ------------------------------------------------------------ retention

class HistoryRetention : public TempDir {
 protected:
  // The time is set last because writing and resizing would both renew it. A negative age puts the
  // file in the future.
  fs::path file(const std::string& name, std::chrono::seconds age, std::uintmax_t size = 10) {
    const fs::path p = dir / name;
    std::ofstream(p) << "x";
    fs::resize_file(p, size);
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    return p;
  }
  // By default a model has no save method, which means plain deletion, a limit of one day and no
  // size budget.
  records::HistoryModel model(std::optional<std::string> method = std::nullopt, std::optional<std::uint32_t> days = 1,
                              std::optional<std::uint32_t> mb = std::nullopt) {
    records::HistoryModel m;
    m.name = "Boiler";
    m.tags = {"T1"};
    m.savePath = dir.string();
    m.saveMethod = std::move(method);
    m.retentionDays = days;
    m.retentionMB = mb;
    return m;
  }
  static auto now() { return std::chrono::system_clock::now(); }
};

TEST_F(HistoryRetention, OnlyTheModelsOwnOldFilesAreRemoved) {
  auto old_file = file("Boiler_2025-01-01.csv", 48h);
  // Its name carries an old date, yet it is kept: age comes from the modification time, not from
  // the name.
  auto fresh = file("Boiler_2025-01-03.csv", 1h);
  auto event_log = file("system_log.json", 480h);
  auto other_model = file("Chiller_2025-01-01.csv", 480h);
  // Shares the prefix Boiler_ but has no date after it.
  auto similar = file("Boiler_notes.csv", 480h);
  // Belongs to a model called Boiler_2, so matching on the prefix alone would delete another
  // model's data.
  auto longer_name = file("Boiler_2_2025-01-01.csv", 480h);
  fs::create_directories(dir / "Boiler_2025-01-02.csv");  // a folder, not a file

  run_history_retention(model(), now());
  EXPECT_FALSE(fs::exists(old_file));
  for (const auto& kept : {fresh, event_log, other_model, similar, longer_name}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_directory(dir / "Boiler_2025-01-02.csv"));
}

TEST_F(HistoryRetention, MethodsBudgetAndRefusedNames) {
  // Backup: due files move into Backup, replacing a file of the same name.
  {
    // Seven bytes against the ten of "older copy", so the size shows which file ended up in
    // Backup.
    auto old_file = file("Boiler_2025-01-01.csv", 48h, 7);
    fs::create_directories(dir / "Backup");
    std::ofstream(dir / "Backup" / "Boiler_2025-01-01.csv") << "older copy";
    run_history_retention(model("백업 후 삭제"), now());
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_EQ(fs::file_size(dir / "Backup" / "Boiler_2025-01-01.csv"), 7u);
  }
  // Stop when full: nothing is ever removed.
  {
    auto old_file = file("Boiler_2025-01-02.csv", 480h, 3u << 20);
    // The file is past both limits, 480 hours against one day and 3 MiB against 1, and must still
    // stay.
    run_history_retention(model("용량 초과 시 멈춤", 1, 1), now());
    EXPECT_TRUE(fs::exists(old_file));
    // Left in place, it would count towards the budget of the next block.
    fs::remove(old_file);
  }
  // Over the budget: the oldest go until the rest fit (3 MiB, budget 1).
  {
    auto a = file("Boiler_2025-02-01.csv", 3h, 1u << 20);
    auto b = file("Boiler_2025-02-02.csv", 2h, 1u << 20);
    auto c = file("Boiler_2025-02-03.csv", 1h, 1u << 20);
    // Thirty days keeps age out of it. The total falls from 3 to 2 to 1 MiB, and a total equal to
    // the budget fits, so c stays.
    run_history_retention(model(std::nullopt, 30, 1), now());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(c));
    fs::remove(c);
  }
  // retentionDays 0: a file one whole second old is due; a file from the
  // future has no age.
  {
    auto a = file("Boiler_2025-03-01.csv", 2s);
    auto future = file("Boiler_2025-03-02.csv", -3600s);
    run_history_retention(model(std::nullopt, 0), now());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(future));
  }
  // A name that reaches outside its folder is refused.
  {
    fs::create_directories(dir / "sub");
    // Old enough to be due, and exactly where "../x" would lead from the sub folder.
    auto victim = file("x_2025-01-01.csv", 480h);
    auto m = model();
    m.name = "../x";
    m.savePath = (dir / "sub").string();
    run_history_retention(m, now());
    EXPECT_TRUE(fs::exists(victim));
  }
}

TEST_F(HistoryRetention, LegacyLogsAreCopiedOnceWithoutReplacingFiles) {
  fs::create_directories(dir / "legacy");
  std::ofstream(dir / "legacy" / "a.log") << "legacy a";
  std::ofstream(dir / "legacy" / "b.log") << "legacy b";
  fs::create_directories(dir / "new");
  std::ofstream(dir / "new" / "b.log") << "current b";
  // Only a.log counts; b.log already exists in the target and keeps its content.
  EXPECT_EQ(copy_legacy_log_files(dir / "legacy", dir / "new"), 1u);
  EXPECT_EQ(read_file(dir / "new" / "a.log"), "legacy a");
  EXPECT_EQ(read_file(dir / "new" / "b.log"), "current b");
  EXPECT_EQ(copy_legacy_log_files(dir / "legacy", dir / "new"), 0u);
  // A missing source folder is no error, just nothing to copy.
  EXPECT_EQ(copy_legacy_log_files(dir / "absent", dir / "new"), 0u);
}

}  // namespace
}  // namespace ombrel::history
