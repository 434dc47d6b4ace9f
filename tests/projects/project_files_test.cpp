/*
 * Checks the rules for project file names and history table names, the lookup of the current
 * project folder and the clearing of stored history. The name tests are plain tables of inputs
 * with the expected answers. The other two tests build a temporary home first, since they read or
 * write files under it.
 */
#include "projects/project_files.h"

#include "database/init_db.h"
#include "database/pool.h"
#include "process/paths.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ombrel;
using namespace ombrel::projects;
namespace fs = std::filesystem;

TEST(ProjectFileNames, KindsAndBareNames) {
  struct Case {
    const char* name;
    bool allowed;
    bool bare;
  };
  // The two checks are independent, so a caller needs both. dir/page.spg has an allowed extension
  // but is not a bare name, while notes.txt is bare but not allowed. Extensions are
  // case-sensitive, and .spg alone has no stem and is refused.
  const Case cases[] = {
      {"page.spg", true, true},      {"a.sst", true, true},         {"w.sws", true, true},
      {"h.shs", true, true},         {"r.srp", true, true},         {"t.stg", true, true},
      {"c.scf", true, true},         {"my.proj", true, true},       {"page.SPG", false, true},
      {".spg", false, true},         {"notes.txt", false, true},    {"noext", false, true},
      {"a.b.spg", true, true},       {"dir/page.spg", true, false}, {"..\\page.spg", true, false},
      {"../page.spg", true, false},  {"..", false, false},          {"/etc/x.proj", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_project_file(c.name), c.allowed) << c.name;
    EXPECT_EQ(is_bare_file_name(c.name), c.bare) << c.name;
  }
  // The explicit length 6 keeps the zero byte inside the string; built from the literal alone it
  // would end after a.
  EXPECT_FALSE(is_bare_file_name(std::string("a\0.spg", 6)));
}

TEST(ProjectFileNames, HistoryTableShapes) {
  for (const char* yes : {"tag_history", "tag_history_legacy", "tag_history_2024_01", "tag_history_1999_12"})
    EXPECT_TRUE(is_history_table_name(yes)) << yes;
  // The month needs exactly two digits and the whole name must match: 2024_1 and 2024_011 both
  // fail.
  for (const char* no : {"tag_history_2024_1", "tag_history_2024_011", "tagXhistory_2024_01", "tag_history_abcd_01",
                         "tag_history_2024_01\"; DROP TABLE tags; --", "tag_history_"})
    EXPECT_FALSE(is_history_table_name(no)) << no;
}

TEST(ProjectFolder, FollowsLastProjectPointer) {
  test::TempHome home;
  EXPECT_EQ(current_project_dir(), process::projects_dir() / "default_project");
  fs::create_directories(process::product_dir());
  std::ofstream(process::last_project_file()) << "  /work/projects/Plant A\n";
  EXPECT_EQ(current_project_dir(), fs::path("/work/projects/Plant A"));
}

TEST(CleanHistory, EmptiesHistoryAlarmsAndAuditAndReportsFailures) {
  test::TempHome home;
  auto pool = database::init_db_blocking(home.home() / "scada.db");
  ASSERT_TRUE(pool) << pool.error();
  {
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    // In SQL LIKE an underscore matches any character, so tagXhistoryYkeep would fit the pattern
    // tag_history_%. Its row shows whether the cleanup tells the two apart.
    ASSERT_TRUE((*c)->exec(R"(
    CREATE TABLE tag_history_2024_01 (time DATETIME, tag_id VARCHAR, value FLOAT);
    CREATE TABLE tag_history_legacy (time DATETIME, tag_id VARCHAR, value FLOAT);
    CREATE TABLE tagXhistoryYkeep (v INTEGER);
    INSERT INTO tag_history_2024_01 VALUES ('2024-01-01 00:00:00', 'a', 1);
    INSERT INTO tag_history_legacy VALUES ('2023-01-01 00:00:00', 'a', 1);
    INSERT INTO tagXhistoryYkeep VALUES (1);
    INSERT INTO alarm_history (tag_id, message) VALUES ('a', 'm');
    INSERT INTO audit_log (action) VALUES ('login');
  )"));
  }
  auto count = [&](const char* table) {
    // A failed query gives -1, so a missing table is not mistaken for an empty one.
    auto v = pool->query_value(std::string("SELECT COUNT(*) FROM ") + table);
    return v && *v ? *database::value_int64(**v) : -1;
  };

  ASSERT_TRUE(clean_history(*pool));
  for (const char* t : {"tag_history_2024_01", "tag_history_legacy", "alarm_history", "audit_log"})
    EXPECT_EQ(count(t), 0) << t;
  EXPECT_EQ(count("tagXhistoryYkeep"), 1);

  // A failing step is reported, and the other steps still run.
  ASSERT_TRUE(pool->execute("INSERT INTO alarm_history (tag_id, message) VALUES ('a', 'm')"));
  ASSERT_TRUE(pool->execute("DROP TABLE audit_log"));
  auto r = clean_history(*pool);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("audit_log"), std::string::npos) << r.error();
  EXPECT_EQ(count("alarm_history"), 0);
}
