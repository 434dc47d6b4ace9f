/*
 * Runs the service process and checks its life from outside: stepping aside, being restarted, and
 * quitting on request. Without arguments the started process is a guardian that runs the server as
 * another process; with --child it is the server itself, so service.pid() names a different role
 * from test to test. The tests that talk to a running server wait for runtime.json first, which
 * gives its port and pid.
 */
#include "support/http_client.h"
#include "support/service_harness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/file.h>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;

TEST(ServiceEntry, StepsAsideWhileTheServiceLockIsHeld) {
  // The exact spelling --child selects the server's message; --CHILD is answered like no argument
  // at all, by the guardian.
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
    // An flock lock belongs to the open file description, so another open of this path meets a
    // conflict. O_CLOEXEC keeps this descriptor out of the started program.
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
    // An empty pid or the old one does not count as a restart.
    return second && *second != first;
  }, Ms(20000))) << service.stderr_text();
  auto gap = std::chrono::steady_clock::now() - killed_at;
  // The announced pause is 5 s: the bounds allow 100 ms less for timing and 4 s more for start-up
  // and polling.
  EXPECT_GE(gap, Ms(4900));
  EXPECT_LT(gap, Ms(9000));
  // The guardian tells why its server ended.
  const std::string said = service.stderr_text();
  EXPECT_NE(said.find("[Service Guardian] the server ended with signal SIGKILL (9) after"), std::string::npos) << said;
  EXPECT_NE(said.find("[Service Guardian] restarting the server in 5 s"), std::string::npos) << said;

  // Stopping the guardian stops its server as well.
  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(service.wait_exit(Ms(10000)), 0);
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] { return !platform::process_alive(static_cast<uint32_t>(*second)); }, Ms(10000)));
}

TEST(ServiceEntry, ServesHealthAndQuitsOnlyWithTheToken) {
  ServiceHarness service;
  service.start({"--child"});
  auto contract = service.wait_for_runtime_json(Ms(30000));
  ASSERT_TRUE(contract) << service.stderr_text();
  EXPECT_EQ(contract->port, service.core_port());
  EXPECT_EQ(contract->pid, static_cast<uint32_t>(service.pid()));

  auto health = http_get(service.core_port(), "/api/health");
  ASSERT_EQ(health.status, 200) << health.body;
  auto h = nlohmann::json::parse(health.body);
  EXPECT_EQ(h["version"], "1.2.339");
  EXPECT_EQ(h["pid"], service.pid());
  EXPECT_EQ(h["api_schema"], 2);

  auto wrong = http_request(service.core_port(), "POST", "/api/service/quit", std::nullopt,
                            {{"x-ombrel-quit-token", "not-the-token"}});
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(nlohmann::json::parse(wrong.body), nlohmann::json::parse(R"({"status":"error","message":"forbidden"})"));
  // This tests whether there is an exit code, not its value: an exit with 0 within 500 ms would
  // fail too.
  EXPECT_FALSE(service.wait_exit(Ms(500)));

  std::ifstream token_file(service.data_dir() / "service_quit.token");
  std::string token((std::istreambuf_iterator<char>(token_file)), {});
  ASSERT_FALSE(token.empty());
  auto asked = std::chrono::steady_clock::now();
  auto quit = http_request(service.core_port(), "POST", "/api/service/quit", std::nullopt,
                           {{"x-ombrel-quit-token", token}});
  ASSERT_EQ(quit.status, 200) << quit.body;
  EXPECT_EQ(nlohmann::json::parse(quit.body)["pid"], service.pid());
  EXPECT_EQ(service.wait_exit(Ms(15000)), 0);
  auto took = std::chrono::steady_clock::now() - asked;
  // The clock started before the request. The 200 answer comes back first and the process ends
  // some seconds later, so an immediate exit fails the lower bound.
  EXPECT_GE(took, Ms(4000));
  EXPECT_LT(took, Ms(9000));
  EXPECT_FALSE(std::filesystem::exists(service.data_dir() / "runtime.json"));
}

}  // namespace
}  // namespace ombrel::test
