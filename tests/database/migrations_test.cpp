/*
 * Runs init_db_blocking on databases built from fixture scripts and checks the resulting schema,
 * rows and log lines. make_fixture writes a numbered file in a temporary home and points the
 * process-wide database path at it, which has to happen before init_db_blocking reads that path.
 * Log lines show which steps ran, so tests clear the capture before a run they want to count.
 * Besides the numbered steps, the tests cover odd version texts, the choice of profile name and
 * the self-checks that repair a file already at version 7.
 */
#include "process/db_path.h"
#include "database/init_db.h"
#include "database/migrations.h"
#include "database/schema.h"
#include "util/password.h"
#include "support/temp_home.h"
#include "db_test_util.h"
#include "migration_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace ombrel::database {
namespace {

using test::int_of;
using test::text_of;

// The whole text must be an optional sign and digits that fit 32 bits; spaces, a lone sign or a
// decimal point give 0. Overflow also gives 0 and is not clamped: 2147483647 is kept, 2147483648
// becomes 0.
TEST(ParseSchemaVersion, Table) {
  struct Case {
    std::optional<std::string_view> text;
    std::int32_t expected;
  } cases[] = {
      {"7", 7},        {"+7", 7},           {"-3", -3},          {"0", 0},
      {" 7", 0},       {"7 ", 0},           {"abc", 0},          {"", 0},
      {"+", 0},        {"-", 0},            {"7.0", 0},          {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483648", INT32_MIN}, {"-2147483649", 0}, {std::nullopt, 0},
      {"0009", 9},
  };
  for (auto& c : cases) EXPECT_EQ(parse_schema_version(c.text), c.expected) << (c.text ? *c.text : "<null>");
}

class MigrationTest : public ::testing::Test {
 protected:
  // The path is process-wide state, so it is cleared on both sides of a test to keep one test's
  // file from reaching the next.
  void SetUp() override { process::clear_db_path(); }
  void TearDown() override { process::clear_db_path(); }

  // Each call uses a new file name, so a test may loop over many scripts without meeting tables
  // from the previous round.
  std::filesystem::path make_fixture(const std::string& script) {
    auto path = home.home() / fmt::format("fixture{}.db", ++counter);
    test::write_fixture(path, script);
    process::set_db_path(path);
    return path;
  }

  // Opens the file without running migrations. The result is dereferenced unchecked, so the file
  // must be one that opens.
  Connection open_plain(const std::filesystem::path& path) { return *Connection::open(path); }

  test::TempHome home;
  test::LogCapture logs;
  int counter = 0;
};

// cid is the column's position in the table, so comparing this list checks the order as well as
// the names.
std::vector<std::string> tag_column_names(Connection& c) {
  std::vector<std::string> out;
  auto rows = c.query_all("SELECT name FROM pragma_table_info('tags') ORDER BY cid");
  for (auto& r : rows.value()) out.push_back(*value_text(r[0]));
  return out;
}

// Splits kTagColumns at each comma and skips one space after it, so the constant must be separated
// by exactly ", ". From "id, profile" the first pass takes "id" and removes four characters.
std::vector<std::string> expected_tag_columns() {
  std::vector<std::string> out;
  std::string_view s = kTagColumns;
  while (!s.empty()) {
    auto comma = s.find(',');
    out.emplace_back(s.substr(0, comma));
    // Stops after the last name. npos + 2 would wrap round to 1, and the loop would go on with the
    // rest of that name.
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 2);
  }
  return out;
}

// Every fixture of an earlier release reaches version 7 with all its rows.
TEST_F(MigrationTest, EachEarlierVersionReachesSevenWithEveryRow) {
  // A file at version 5 should log two applied steps, 7 - 5, and one at version 0 all seven.
  for (const auto& fx : test::migration_fixtures()) {
    SCOPED_TRACE(fx.name);
    logs.clear();
    auto path = make_fixture(fx.script);
    auto pool = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(pool) << pool.error();
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    Connection& db = **c;

    EXPECT_EQ(text_of(db, "SELECT value FROM configs WHERE key = 'db_schema_version'"), "7");
    EXPECT_EQ(tag_column_names(db), expected_tag_columns());
    // pk is above 0 just for key columns, so 2 means the key has become (id, profile).
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM pragma_table_info('tags') WHERE pk > 0"), 2);
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM tags"), fx.tag_rows);
    // One name comes back only if all three tags share a profile; a mixture would give a
    // comma-separated list.
    EXPECT_EQ(text_of(db, "SELECT group_concat(DISTINCT profile) FROM tags WHERE id IN ('T1','T2','T3')"),
              fx.expected_profile);
    // Values and old columns survive the table swaps.
    EXPECT_EQ(text_of(db, "SELECT address || '/' || value || '/' || name FROM tags WHERE id = 'T1' LIMIT 1"),
              "40001/21.5/Temp");
    // Layouts before version 4 have no mqtt_expose, so the migration must fill it with 1 for old
    // rows too.
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM tags WHERE mqtt_expose = 1"), fx.tag_rows);

    // alarm_history: no foreign key any more, ids kept.
    EXPECT_EQ(text_of(db, "SELECT group_concat(id) FROM (SELECT id FROM alarm_history ORDER BY id)"), "5,9");
    // sqlite_master keeps the CREATE text as written, so it is lowered to find the keyword in
    // either case.
    EXPECT_EQ(text_of(db, "SELECT lower(sql) FROM sqlite_master WHERE name = 'alarm_history'").find("references"),
              std::string::npos);
    EXPECT_EQ(text_of(db, "SELECT message FROM alarm_history WHERE id = 9"), "high");

    // Legacy history moved aside with its rows.
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM sqlite_master WHERE name = 'tag_history'"), 0);
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM tag_history_legacy"), 2);

    // The old default admin password is replaced; other users are kept.
    auto hash = text_of(db, "SELECT password_hash FROM users WHERE username = 'admin'");
    EXPECT_TRUE(util::verify_password(hash, "mirt")) << hash;
    EXPECT_FALSE(util::verify_password(hash, "tovel"));
    // Still plain text, which shows that the password step rewrites the admin row and not the
    // whole table.
    EXPECT_EQ(text_of(db, "SELECT password_hash FROM users WHERE username = 'operator'"), "op-pass");
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM configs"), fx.config_rows);

    // Steps below the stored version do not run again.
    EXPECT_EQ(logs.count_containing("[DB Migration] Applied"), 7u - static_cast<std::size_t>(fx.version));
    if (fx.expected_profile != "default") {
      EXPECT_TRUE(logs.has("[DB Migration] Migrated existing tags to profile: " + fx.expected_profile));
    }
    EXPECT_TRUE(logs.has("Migrating legacy tag_history table to tag_history_legacy..."));

    // Running again finds nothing to do.
    c = pool->acquire();  // gives the first one back
    // db referred to the connection just given back and must not be used from here on.
    logs.clear();
    auto again = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(again);
    EXPECT_EQ(logs.count_containing("Applied"), 0u);
    EXPECT_EQ(logs.count_containing("Rebuild"), 0u);
    EXPECT_EQ(logs.count_containing("legacy"), 0u);
  }
}

// The step is logged as applied although the password stays: it replaces only the old default, and
// the version still advances.
TEST_F(MigrationTest, ChangedAdminPasswordSurvivesV6ToV7) {
  make_fixture(test::v6_script("my-own-pass"));
  auto pool = init_db_blocking(process::current_db_path());
  ASSERT_TRUE(pool);
  EXPECT_TRUE(logs.has("[DB Migration] Applied V6→V7 schema migration (initial admin password)"));
  auto c = pool->acquire();
  EXPECT_EQ(text_of(**c, "SELECT password_hash FROM users WHERE username = 'admin'"), "my-own-pass");
}

// Texts that parse to 0 make all seven steps run over tables already in the current layout, and
// both tags must survive that. A version above 7 runs no step, yet 7 is stored afterwards.
TEST_F(MigrationTest, StoredVersionTexts) {
  struct Case {
    const char* name;
    // A literal with its own quotes, so that a real NULL can be stored as well as text.
    const char* value_sql;  // SQL literal stored as the version
    bool steps_run;
  } cases[] = {
      {"leading space", "' 7'", true}, {"letters", "'abc'", true}, {"empty", "''", true},
      {"null", "NULL", true},          {"above", "'9'", false},    {"current", "'7'", false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A file in the current layout whose stored version says otherwise.
    auto path = home.home() / fmt::format("ver{}.db", ++counter);
    process::set_db_path(path);
    // Creates the file in the current layout; the block below then changes only the stored version
    // and adds two tags.
    ASSERT_TRUE(init_db_blocking(process::current_db_path()));
    {
      auto c = open_plain(path);
      ASSERT_TRUE(c.exec(fmt::format(
          "UPDATE configs SET value = {} WHERE key = 'db_schema_version';"
          "INSERT INTO tags (id, name, type) VALUES ('T1', 'a', 'AI'), ('T2', 'b', 'BO');",
          k.value_sql)));
    }
    logs.clear();
    auto pool = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(pool);
    EXPECT_EQ(logs.count_containing("[DB Migration] Applied"), k.steps_run ? 7u : 0u);
    auto c = pool->acquire();
    EXPECT_EQ(text_of(**c, "SELECT value FROM configs WHERE key = 'db_schema_version'"), "7");
    EXPECT_EQ(int_of(**c, "SELECT count(*) FROM tags"), 2);
  }
}

TEST_F(MigrationTest, ProfileNameFromConfigs) {
  struct Case {
    const char* configs;  // INSERT values for configs
    const char* expected;
  } cases[] = {
      {"('enabledCommType', '\"TCP\"')", "TCP"},
      {"('enabledCommType', 'TCP')", "TCP"},
      {"('enabledCommType', '\"\"TCP\"\"')", "TCP"},
      {"('enabledCommType', ''), ('commType', 'RTU')", "RTU"},
      {"('enabledCommType', NULL), ('commType', '\"RTU\"')", "RTU"},
      {"('enabledCommType', '\"\"')", "default"},
      {"('commType', '  ')", "  "},
      {"('enabledCommType', '\"a\\u0042\"')", "aB"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.configs);
    make_fixture(test::v2_script_with_configs(k.configs));
    auto pool = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(pool);
    auto c = pool->acquire();
    EXPECT_EQ(text_of(**c, "SELECT group_concat(DISTINCT profile) FROM tags"), k.expected);
    EXPECT_EQ(int_of(**c, "SELECT count(*) FROM tags"), 3);
  }
}

// The stored version is already 7, so no numbered step runs and the rebuild must come from the
// check of the table itself. The NULL profile of T1 becomes "default", while T2 keeps TCP.
TEST_F(MigrationTest, SelfCheckRebuildsTagsKeyedByIdAlone) {
  make_fixture(test::current_version_tags_keyed_by_id_script());
  auto pool = init_db_blocking(process::current_db_path());
  ASSERT_TRUE(pool);
  EXPECT_TRUE(logs.has("[DB Migration] Tags table schema is outdated or broken. Forcing rebuild..."));
  EXPECT_TRUE(logs.has("[DB Migration] Rebuild complete."));
  EXPECT_EQ(logs.count_containing("Applied"), 0u);
  auto c = pool->acquire();
  EXPECT_EQ(int_of(**c, "SELECT count(*) FROM pragma_table_info('tags') WHERE pk > 0"), 2);
  // The inner SELECT sorts the rows because group_concat itself promises no order.
  EXPECT_EQ(text_of(**c, "SELECT group_concat(id || ':' || profile) FROM (SELECT * FROM tags ORDER BY id)"),
            "T1:default,T2:TCP,T3:default");
}

TEST_F(MigrationTest, RebuildAlarmHistoryOnItsOwn) {
  // Upper-case REFERENCES in a current-version file: only the check fixes it.
  auto path = home.home() / "alarm.db";
  process::set_db_path(path);
  {
    auto pool = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(pool);
    auto c = pool->acquire();
    // Enforcement is off during the insert because a reference to id alone does not match a table
    // keyed by (id, profile), and SQLite would refuse the rows. The setting belongs to this
    // connection, so it is restored before other code can get it.
    ASSERT_TRUE((*c)->exec(
        "DROP TABLE alarm_history;"
        "CREATE TABLE alarm_history (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time DATETIME, end_time DATETIME,"
        " tag_id VARCHAR REFERENCES Tags(id), message TEXT, priority VARCHAR, status VARCHAR, ack BOOLEAN);"
        "PRAGMA foreign_keys = OFF;"
        "INSERT INTO alarm_history (id, tag_id, message) VALUES (3, 'missing', 'x'), (4, 'T1', 'y');"
        "PRAGMA foreign_keys = ON;"));
    logs.clear();
    // c is still held, so the rebuild has to take a different connection from the pool.
    rebuild_alarm_history(*pool);
    EXPECT_TRUE(logs.has("[DB Migration] Rebuilding alarm_history without broken tags FK"));
    // The alarm for a tag that does not exist is kept too.
    EXPECT_EQ(text_of(**c, "SELECT group_concat(id) FROM alarm_history"), "3,4");
    // The connection the rebuild used went back with enforcement on.
    auto other = pool->acquire();
    EXPECT_EQ(int_of(**other, "PRAGMA foreign_keys"), 1);
    logs.clear();
    // With the reference gone, a second call finds nothing to rebuild.
    rebuild_alarm_history(*pool);
    EXPECT_EQ(logs.count_containing("Rebuilding"), 0u);
  }
}

// With tag_history_legacy already present, the old rows stay in tag_history and are not merged.
// The table therefore still exists at the next start, and the move is announced again.
TEST_F(MigrationTest, ExistingLegacyTableKeepsTagHistory) {
  auto path = make_fixture(test::v6_script("tovel") +
                           "CREATE TABLE tag_history_legacy (tag_id VARCHAR, value FLOAT, timestamp DATETIME);");
  ASSERT_TRUE(init_db_blocking(process::current_db_path()));
  auto c = open_plain(path);
  EXPECT_EQ(int_of(c, "SELECT count(*) FROM tag_history"), 2);
  logs.clear();
  ASSERT_TRUE(init_db_blocking(process::current_db_path()));
  EXPECT_TRUE(logs.has("Migrating legacy tag_history table to tag_history_legacy..."));
}

}  // namespace
}  // namespace ombrel::database
