/*
 * Checks where the program keeps its folders and databases, how the last-project pointer picks the
 * database, and how data from older folders is brought over. Each test that touches files works in
 * a temporary home, from which the paths are derived. The restore test builds old folders with
 * databases still open, runs the restore, then compares files and log lines. Restoring may add
 * what is absent but must leave existing files alone.
 */
#include "process/paths.h"

#include "database/file_copy.h"
#include "util/log.h"
#include "support/file_text.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace fs = std::filesystem;
using ombrel::test::read_file;
using ombrel::test::TempHome;
using ombrel::test::write_file;

namespace {

// A WAL database whose only copy of its row is still in the -wal file.
// Open databases, closed when the test ends.
struct OpenDbs {
  std::vector<sqlite3*> dbs;
  // Closing the last connection folds the -wal file into the database, so this has to wait until
  // the restore has run.
  ~OpenDbs() {
    for (auto* db : dbs) sqlite3_close(db);
  }
};

void make_wal_db(OpenDbs& open, const fs::path& p, int value) {
  fs::create_directories(p.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  // Handed over before any statement runs, so a later failed ASSERT still gets the connection
  // closed.
  open.dbs.push_back(db);
  // With automatic checkpoints off, committed rows stay in the -wal file; a copy of the main file
  // alone would lack them.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
  std::string sql = "CREATE TABLE t(v); INSERT INTO t VALUES (" + std::to_string(value) + ");";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Left open on purpose: the backup must see the WAL contents.
}

// Returns -1 when the file, the table or the row is missing, which differs from all values stored
// here. The cleanup calls accept null, so a failed prepare needs no branch of its own.
int read_value(const fs::path& p) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  int v = -1;
  if (sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

}  // namespace

TEST(Paths, FolderTreeLivesUnderDocuments) {
  TempHome home;
  ombrel::process::init_app_dirs();
  for (const char* d : {"logs", "projects", "data", "history"}) EXPECT_TRUE(fs::is_directory(home.product() / d)) << d;
  EXPECT_EQ(ombrel::process::data_dir(), home.product() / "data");
  // With no pointer file present the project falls back to default_project.
  EXPECT_EQ(ombrel::process::default_db_path(), home.product() / "data" / "default_project" / "scada.db");
}

TEST(Paths, NoHomeMeansRelativeToWorkingFolder) {
  TempHome home;
  // HOME is looked up when the path is asked for, so removing it now takes effect at once.
  unsetenv("HOME");
  EXPECT_EQ(ombrel::process::data_dir(), fs::path(".") / "Ombrel" / "data");
}

TEST(Paths, ProjectNameFromPointer) {
  struct Case { std::string text; std::optional<std::string> name; };
  // The name is the last part of the trimmed path. A trailing slash or dot is skipped, so "a/b/."
  // gives b, while "a/.." and "/" leave no usable name.
  const Case cases[] = {
      {"  /home/u/Documents/Ombrel/projects/Plant A\n", "Plant A"},
      {"Lobby", "Lobby"},
      {"/srv/projects/Hall/", "Hall"},
      {"\xE3\x80\x80 Hall2 \xC2\xA0", "Hall2"},  // ideographic and no-break spaces trimmed
      {" \t\n", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"a/..", std::nullopt},
      {"a/b/.", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ombrel::process::project_name_from_pointer(c.text), c.name) << c.text;
}

TEST(Paths, DefaultDbPathFollowsThePointer) {
  TempHome home;
  // Only the project name is taken from the pointer; its folder /x/projects plays no part and the
  // database is looked for under the home's data folder.
  write_file(ombrel::process::last_project_file(), " /x/projects/Boiler Room \r\n");
  EXPECT_EQ(ombrel::process::default_db_path(), home.product() / "data" / "Boiler Room" / "scada.db");
  // Text that is not valid UTF-8 is treated like a missing pointer.
  write_file(ombrel::process::last_project_file(), "\xff\xfe");  // not UTF-8
  EXPECT_EQ(ombrel::process::default_db_path(), home.product() / "data" / "default_project" / "scada.db");
}

TEST(Paths, RestoreBringsLegacyDatabasesAndPointerWithoutReplacingAnything) {
  TempHome home;
  OpenDbs open;
  // There are two old locations and their order counts: the pointer of the first wins over that of
  // the second.
  auto legacy = ombrel::process::legacy_app_dirs();
  ASSERT_EQ(legacy.size(), 2u);
  make_wal_db(open, legacy[0] / "data" / "P1" / "scada.db", 11);
  make_wal_db(open, legacy[1] / "data" / "P2" / "scada.db", 22);
  make_wal_db(open, legacy[1] / "data" / "Kept" / "scada.db", 33);
  // A plain file and a folder without a database are both entries the restore has to pass over.
  write_file(legacy[1] / "data" / "plainfile", "x");
  fs::create_directories(legacy[1] / "data" / "EmptyProject");
  // The content is not a database at all, so any replacement by the old one would show at once.
  write_file(home.product() / "data" / "Kept" / "scada.db", "existing");
  write_file(legacy[0] / ".last_project", "  P1\n");
  write_file(legacy[1] / ".last_project", "P2");

  std::vector<std::string> lines;
  int cap = ombrel::util::log::add_capture([&](auto, auto, std::string_view m) { lines.emplace_back(m); });
  ombrel::process::restore_last_project();
  // The capture writes into a local vector through a reference, so it is taken off as soon as the
  // restore is done.
  ombrel::util::log::remove_capture(cap);

  EXPECT_EQ(read_value(home.product() / "data" / "P1" / "scada.db"), 11);  // WAL contents included
  EXPECT_EQ(read_value(home.product() / "data" / "P2" / "scada.db"), 22);
  EXPECT_EQ(read_file(home.product() / "data" / "Kept" / "scada.db"), "existing");
  EXPECT_FALSE(fs::exists(home.product() / "data" / "EmptyProject"));
  // P1 comes from the first old folder, stored without its spaces and line break.
  EXPECT_EQ(read_file(ombrel::process::last_project_file()), "P1");
  int migrated = 0;
  for (auto& l : lines) migrated += l.starts_with("[Paths] Migrated project DB");
  // P1 and P2 count; Kept was already there and must not be logged as migrated.
  EXPECT_EQ(migrated, 2);

  // An existing pointer, even an empty one, is never replaced.
  write_file(ombrel::process::last_project_file(), "");
  ombrel::process::restore_last_project();
  EXPECT_EQ(read_file(ombrel::process::last_project_file()), "");
}
