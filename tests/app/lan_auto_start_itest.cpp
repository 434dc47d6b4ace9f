// The LAN servers a process had running come back when it starts again:
// the start and stop routes write the two auto-start files, and the next
// process starts what they say, on the port they name; without the files
// only the core API runs.
#include "support/file_text.h"
#include "support/http_client.h"
#include "support/ports.h"
#include "support/service_harness.h"
#include "support/service_suite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using nlohmann::json;
using Ms = std::chrono::milliseconds;

bool serves(uint16_t port) {
  return ServiceHarness::wait_until([&] { return http_get(port, "/").status > 0; }, Ms(5000));
}

json status_of(uint16_t core, const char* which) {
  return body_of(http_get(core, std::string("/api/") + which + "-server/status"));
}

TEST(LanServersAtProcessStart, StartWhatTheLastProcessHadRunningAndNothingElse) {
  ServiceHarness service;
  const uint16_t web = free_loopback_port();

  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  EXPECT_EQ(status_of(service.core_port(), "web")["isRunning"], false);
  EXPECT_EQ(status_of(service.core_port(), "mobile")["isRunning"], false);
  EXPECT_EQ(http_get(service.mobile_port(), "/").status, 0) << "nothing listens on the mobile port";
  // The mobile settings' first use makes the token.
  EXPECT_TRUE(std::filesystem::exists(service.data_dir() / "mobile_token.txt"));

  ASSERT_EQ(body_of(http_post(service.core_port(), "/api/web-server/start", json{{"port", web}}.dump()))["status"],
            "success");
  ASSERT_EQ(body_of(http_post(service.core_port(), "/api/mobile-server/start", "{}"))["status"], "success");
  ASSERT_TRUE(serves(web));
  service.stop();
  EXPECT_EQ(read_file(service.data_dir() / "web_auto_start.txt"), "true:" + std::to_string(web) + ":false");
  EXPECT_EQ(read_file(service.data_dir() / "mobile_auto_start.txt"), "true");

  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  EXPECT_TRUE(serves(web)) << service.stdout_text();
  EXPECT_TRUE(serves(service.mobile_port())) << service.stdout_text();
  EXPECT_EQ(status_of(service.core_port(), "web"),
            (json{{"status", "success"}, {"isRunning", true}, {"host", "0.0.0.0"}, {"port", web}, {"allowControl", false}}));
  EXPECT_EQ(status_of(service.core_port(), "mobile")["isRunning"], true);

  // Stopped before the process ends: it stays stopped in the next one.
  ASSERT_EQ(body_of(http_post(service.core_port(), "/api/web-server/stop", "{}"))["status"], "success");
  service.stop();
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  EXPECT_TRUE(serves(service.mobile_port()));
  EXPECT_EQ(http_get(web, "/").status, 0);
  EXPECT_EQ(status_of(service.core_port(), "web")["isRunning"], false);
}

}  // namespace
}  // namespace ombrel::test
