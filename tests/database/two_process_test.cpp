// Two processes open the same old database at the same moment. The children
// are this test program itself, started again with a marker variable: the
// check below runs from a static initialiser, before main and before any
// thread exists, opens the database and exits.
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

extern char** environ;

namespace {

constexpr const char* kChildMarker = "OMBREL_TEST_INIT_DB_CHILD";

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Child mode: OMBREL_DB_PATH names the file; start at the agreed moment.
const bool kChildRan = [] {
  if (!std::getenv(kChildMarker)) return false;
  if (const char* at = std::getenv("OMBREL_TEST_START_AT_MS")) {
    auto start = std::strtoll(at, nullptr, 10);
    while (now_ms() < start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto pool = ombrel::database::init_db_blocking();
  if (!pool) std::fprintf(stderr, "child init_db failed: %s\n", pool.error().c_str());
  std::fflush(stderr);
  std::_Exit(pool ? 0 : 1);
}();

pid_t spawn_child(const std::filesystem::path& db, std::int64_t start_at) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("OMBREL_DB_PATH=")) continue;
    env_text.emplace_back(v);
  }
  env_text.push_back(std::string(kChildMarker) + "=1");
  env_text.push_back("OMBREL_DB_PATH=" + db.string());
  env_text.push_back("OMBREL_TEST_START_AT_MS=" + std::to_string(start_at));
  env_text.push_back("OMBREL_LOG=off");
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

TEST(InitDbTwoProcesses, BothMigrateTheSameOldFileWithoutLosingRows) {
  using ombrel::test::int_of;
  using ombrel::test::text_of;
  (void)kChildRan;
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
