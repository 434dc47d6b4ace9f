// SIGTERM with both LAN servers running (and a client on each) ends the
// server cleanly: exit code 0 and no memory error report on the way out.
#include "support/http_client.h"
#include "support/ports.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <future>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

TEST(ServiceShutdown, SigtermWithBothLanServersRunningExitsCleanly) {
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t web = free_loopback_port();
  ASSERT_EQ(http_post(service.core_port(), "/api/web-server/start", json{{"port", web}}.dump()).status, 200);
  ASSERT_EQ(http_post(service.core_port(), "/api/mobile-server/start", "{}").status, 200);
  ASSERT_TRUE(ServiceHarness::wait_until([&] {
    return http_get(web, "/api/health").status == 200 && http_get(service.mobile_port(), "/api/health").status == 200;
  }, Ms(10000)));
  // A live stream and an idle keep-alive connection stay open across the signal.
  auto token = json::parse(http_post(web, "/api/login", R"({"userId":"admin","password":"mirt"})").body)["token"];
  auto stream = std::async(std::launch::async, [&] {
    return read_websocket(web, "/ws/tags?token=" + token.get<std::string>(), Ms(3000), 1000);
  });
  std::this_thread::sleep_for(Ms(300));

  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  auto code = service.wait_exit(Ms(20000));
  stream.wait();
  ASSERT_TRUE(code.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(*code, 0) << service.stderr_text();
  EXPECT_EQ(service.stderr_text().find("AddressSanitizer"), std::string::npos) << service.stderr_text();
}

}  // namespace
}  // namespace ombrel::test
