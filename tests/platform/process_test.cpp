/*
 * Runs real shell commands through the spawn and wait calls and checks exit codes, signals,
 * liveness, environment and redirected output. A child has to be waited for, both to learn how it
 * ended and to free its process id.
 */
#include "platform/process.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ombrel::platform {
namespace {

TEST(ProcessSpawn, ExitCodesAndSignals) {
  // In the last case the shell kills itself; the code is then 128 + 9 = 137 and the signal is
  // reported separately as 9.
  struct Case {
    const char* script;
    int code;
    std::optional<int> signal;
  } cases[] = {{"exit 0", 0, std::nullopt}, {"exit 3", 3, std::nullopt}, {"kill -9 $$", 137, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto pid = spawn_process("/bin/sh", {"/bin/sh", "-c", c.script});
    ASSERT_TRUE(pid) << pid.error();
    EXPECT_TRUE(process_alive(static_cast<uint32_t>(*pid)));  // running or not yet reaped
    auto st = wait_process(*pid);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(st->code, c.code);
    EXPECT_EQ(st->signal, c.signal);
    // The wait has reaped the child, so its id no longer names a process.
    EXPECT_FALSE(process_alive(static_cast<uint32_t>(*pid)));
  }
  // A program that cannot be started is an error of the spawn itself, not a child that exits with
  // a failure code.
  EXPECT_FALSE(spawn_process("/nonexistent/program", {"x"}));
  EXPECT_FALSE(process_alive(0));
}

TEST(ProcessSpawn, EnvironmentAndOutputFile) {
  auto dir = test::make_temp_dir();
  auto out = dir / "out.txt";
  SpawnOptions opts;
  opts.stdout_file = out;
  // One variable is enough here: the shell is given by full path and echo is built into it.
  opts.environment = std::vector<std::string>{"GREETING=hello"};
  auto pid = spawn_process("/bin/sh", {"/bin/sh", "-c", "echo $GREETING"}, opts);
  ASSERT_TRUE(pid);
  // The file is complete only once the child has ended.
  ASSERT_TRUE(wait_process(*pid));
  std::stringstream ss;
  ss << std::ifstream(out).rdbuf();
  EXPECT_EQ(ss.str(), "hello\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ombrel::platform
