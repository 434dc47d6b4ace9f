// Two processes open the same old database at the same moment; each is a
// separate program that runs the full open sequence.
#include "database/init_db.h"
#include "support/temp_home.h"
#include "db_test_util.h"
#include "migration_fixtures.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Races two child programs through the opening of one old database and checks that the file ends
// up migrated with its rows intact. Each round writes a fresh fixture, starts both children with
// the same start time, waits for both to exit, then opens the file here and queries it. The
// children get the path through their environment and the start time as their one argument.
extern char** environ;

namespace {

// Wall-clock time, because the value is handed to other processes; a steady clock has no epoch
// they are sure to share.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

pid_t spawn_child(const std::filesystem::path& db, std::int64_t start_at) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    // An inherited value is dropped, since with two entries of one name the child might read the
    // wrong one.
    if (v.starts_with("OMBREL_DB_PATH=")) continue;
    env_text.emplace_back(v);
  }
  env_text.push_back("OMBREL_DB_PATH=" + db.string());
  env_text.push_back("OMBREL_LOG=off");
  std::vector<char*> envp;
  // Pointers are taken once env_text is complete; a later push_back could reallocate it and leave
  // them dangling.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = std::string(OMBREL_TEST_TOOLS_DIR) + "/db_open_tool";
  std::string at = std::to_string(start_at);
  char* argv[] = {exe.data(), at.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

TEST(InitDbTwoProcesses, BothMigrateTheSameOldFileWithoutLosingRows) {
  using ombrel::test::int_of;
  using ombrel::test::text_of;
  auto dir = ombrel::test::make_temp_dir("ombrel-2proc");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto db = dir / ("old" + std::to_string(round) + ".db");
    ombrel::test::write_fixture(db, ombrel::test::v0_script_with_tags(2000));
    const auto start_at = now_ms() + 300;
    pid_t a = spawn_child(db, start_at);
    pid_t b = spawn_child(db, start_at);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (pid_t p : {a, b}) {
      int status = 0;
      ASSERT_EQ(waitpid(p, &status, 0), p);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    auto c = ombrel::database::Connection::open(db);
    ASSERT_TRUE(c);
    EXPECT_EQ(text_of(*c, "SELECT value FROM configs WHERE key = 'db_schema_version'"), "7");
    EXPECT_EQ(int_of(*c, "SELECT count(*) FROM tags"), 2000);
    // pk is above 0 for primary key columns, so tags must end with a two-column key.
    EXPECT_EQ(int_of(*c, "SELECT count(*) FROM pragma_table_info('tags') WHERE pk > 0"), 2);
    EXPECT_EQ(int_of(*c, "SELECT count(*) FROM alarm_history"), 2);
    EXPECT_EQ(int_of(*c, "SELECT count(*) FROM tag_history_legacy"), 2);
    EXPECT_EQ(int_of(*c, "SELECT count(*) FROM users"), 2);
    EXPECT_EQ(int_of(*c, "SELECT count(*) FROM sqlite_master WHERE name IN ('tags_v4','tags_v5','tags_v_rebuild',"
                         "'alarm_history_v6','tag_history')"),
              0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
