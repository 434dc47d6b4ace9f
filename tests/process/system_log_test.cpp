/*
 * Checks the JSON log behind system_log_path(): its exact text, newest-first order, size cap,
 * tolerance of unusable content and use from two processes at once. Each test runs on the
 * fixture's own TempHome. Entries go in through append_entry or log_system_event and come back
 * through read_entries, or as raw bytes where the written form matters.
 */
#include "process/system_log.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrel::process {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SystemLogTest : public ::testing::Test {
 protected:
  static void put(const std::string& text) {
    fs::create_directories(system_log_path().parent_path());
    std::ofstream(system_log_path(), std::ios::binary) << text;
  }
  static std::string file_text() {
    std::ifstream in(system_log_path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static SystemLogEntry entry(std::string error) {
    return {.time = "2024-01-01 00:00:00", .error = std::move(error), .stack = "s", .componentStack = "c"};
  }
  test::TempHome home_;
};

TEST_F(SystemLogTest, FirstEntryCreatesFolderAndFileForm) {
  append_entry(entry("첫 번째"));
  EXPECT_EQ(file_text(),
            "[\n  {\n    \"componentStack\": \"c\",\n    \"error\": \"첫 번째\",\n"
            "    \"resolved\": false,\n    \"stack\": \"s\",\n    \"time\": \"2024-01-01 00:00:00\"\n  }\n]");
}

TEST_F(SystemLogTest, NewestFirstCappedAtHundredKeepingForeignElements) {
  json old = json::array();
  old.push_back("not an object");
  old.push_back(json{{"only", 1}});
  // Fills the old file to exactly 100 elements: two foreign ones and "2" to "99". The append makes
  // 101, so one has to go and "98" ends at index 99.
  for (int i = 2; i < 100; ++i) old.push_back(json{{"error", std::to_string(i)}});
  put(old.dump());
  append_entry(entry("new"));
  json now = read_entries();
  ASSERT_EQ(now.size(), kMaxEntries);
  EXPECT_EQ(now[0]["error"], "new");
  EXPECT_EQ(now[1], "not an object");
  EXPECT_EQ(now[2], (json{{"only", 1}}));
  EXPECT_EQ(now[99]["error"], "98");  // "99" was the oldest and is gone
}

TEST_F(SystemLogTest, UnusableContentCountsAsEmpty) {
  // A wrong top-level type, no JSON at all, a cut-off array and an array behind a byte order mark:
  // the append replaces each of them and leaves one entry.
  for (const char* bad : {"{}", "not json", "[1,", "\xEF\xBB\xBF[]"}) {
    SCOPED_TRACE(bad);
    put(bad);
    append_entry(entry("x"));
    EXPECT_EQ(read_entries().size(), 1u);
  }
}

TEST_F(SystemLogTest, GuardianEventsResolvedOnlyForRoutineTypes) {
  for (const char* type : {"CLEAN_EXIT", "AUTO_RESTART", "CRASH_DETECTED", "SPAWN_ERROR"}) {
    log_system_event(type, "msg");
  }
  json e = read_entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0]["error"], "[Guardian] SPAWN_ERROR — msg");
  EXPECT_EQ(e[0]["componentStack"], "main Guardian");
  EXPECT_EQ(e[0]["stack"], "Ombrel Guardian Process (Auto-Restart Watchdog)");
  std::vector<bool> resolved;
  for (const auto& x : e) resolved.push_back(x["resolved"].get<bool>());
  // Newest first, so the flags belong to SPAWN_ERROR, CRASH_DETECTED, AUTO_RESTART and CLEAN_EXIT
  // in that order.
  EXPECT_EQ(resolved, (std::vector<bool>{false, false, true, true}));
}

TEST_F(SystemLogTest, NoDocumentsFolderWritesNothing) {
  unsetenv("HOME");
  log_system_event("CRASH_DETECTED", "msg");
  EXPECT_FALSE(fs::exists(home_.product()));
  // An empty base folder would turn the path into a relative one, so the working directory is
  // checked as well.
  EXPECT_FALSE(fs::exists(fs::path("Ombrel")));
}

TEST_F(SystemLogTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
  constexpr int kPerWriter = 40;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      for (int i = 0; i < kPerWriter; ++i) append_entry(entry(std::to_string(w) + ":" + std::to_string(i)));
      // Ends the child here; returning would run the rest of the test and the fixture's
      // destructors a second time.
      _exit(0);
    }
  }
  for (pid_t p : writers) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_EQ(status, 0);
  }
  std::set<std::string> seen;
  for (const auto& e : read_entries()) seen.insert(e["error"].get<std::string>());
  // The "writer:index" texts are unique, so a lost append shows as a smaller set. 2 * 40 = 80
  // stays under the cap of 100, so trimming cannot hide or cause a loss.
  EXPECT_EQ(seen.size(), 2u * kPerWriter);
}

TEST_F(SystemLogTest, ResolveAndClear) {
  append_entry(entry("a"));
  append_entry(entry("b"));
  // Indexes follow the newest-first order: 1 is "a", 0 is "b", and 2 is past the end.
  ASSERT_TRUE(resolve_entry(1));
  EXPECT_EQ(read_entries()[1]["resolved"], true);
  EXPECT_EQ(read_entries()[0]["resolved"], false);
  EXPECT_FALSE(resolve_entry(2));
  ASSERT_TRUE(clear_entries());
  EXPECT_FALSE(fs::exists(system_log_path()));
  EXPECT_TRUE(read_entries().empty());
}

}  // namespace
}  // namespace ombrel::process
