#include "service/service_harness.h"

#include <gtest/gtest.h>

#include <sys/file.h>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;

TEST(ServiceEntry, StepsAsideWhileTheServiceLockIsHeld) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--child"}, "[Service] Another communication server instance is already running. Exiting.\n"},
      {{"--verbose", "--child"}, "[Service] Another communication server instance is already running. Exiting.\n"},
      {{}, "[Service Guardian] Communication server already running. Exiting.\n"},
      {{"--CHILD"}, "[Service Guardian] Communication server already running. Exiting.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ServiceHarness service;
    int fd = open(service.lock_file().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    service.start(c.args);
    EXPECT_EQ(service.wait_exit(Ms(10000)), 0);
    EXPECT_EQ(service.stderr_text(), c.message);
    close(fd);
  }
}

TEST(ServiceEntry, GuardianRestartsAKilledServerAfterFiveSeconds) {
  ServiceHarness service;
  service.start();
  ASSERT_TRUE(ServiceHarness::wait_until(
      [&] { return service.server_pid().has_value() || service.wait_exit(Ms(0)).has_value(); }, Ms(30000)));
  ASSERT_TRUE(service.server_pid()) << "the guardian ended without a running server; stderr: "
                                    << service.stderr_text();
  pid_t first = *service.server_pid();
  auto contract = service.wait_for_runtime_json(Ms(30000));
  ASSERT_TRUE(contract) << service.stdout_text();
  EXPECT_EQ(contract->port, service.core_port());
  EXPECT_EQ(contract->pid, static_cast<uint32_t>(first));
  auto killed_at = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(first, SIGKILL), 0);

  std::optional<pid_t> second;
  ASSERT_TRUE(ServiceHarness::wait_until([&] {
    second = service.server_pid();
    return second && *second != first;
  }, Ms(20000))) << service.stderr_text();
  auto gap = std::chrono::steady_clock::now() - killed_at;
  EXPECT_GE(gap, Ms(4900));
  EXPECT_LT(gap, Ms(9000));

  // Stopping the guardian stops its server as well.
  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(service.wait_exit(Ms(10000)), 0);
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] { return !platform::process_alive(static_cast<uint32_t>(*second)); }, Ms(10000)));
}

}  // namespace
}  // namespace ombrel::test
