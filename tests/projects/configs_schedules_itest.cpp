// Configs, schedules and the web server's UI files over real sockets.
#include "support/lan_stack.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

// Parses without exceptions: a body that is not JSON becomes null, and looking up a key in that
// gives null again, so the test fails on a comparison instead of a throw.
json body_of(const HttpResponse& r) {
  auto j = json::parse(r.body, nullptr, false);
  return j.is_discarded() ? json() : j;
}

// One server stack serves the whole suite, from before the first test until after the last, so
// what a test stores is still there for the next. The configs test begins by expecting an empty
// store; a test that saves configs must not run before it.
class LanData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { stack_ = std::make_unique<LanStack>(); }
  static void TearDownTestSuite() { stack_.reset(); }
  static uint16_t core() { return stack_->core(); }
  static std::unique_ptr<LanStack> stack_;
};
std::unique_ptr<LanStack> LanData::stack_;

TEST_F(LanData, ConfigsRoundTripStoredAndReturnedForms) {
  EXPECT_EQ(body_of(http_get(core(), "/api/configs")), (json{{"data", json::object()}, {"status", "success"}}));
  auto saved = http_post(core(), "/api/configs", R"({
    "commType": "modbus", "autoRefreshHours": "5", "isOperationMode": true, "mqttConfig": {"a": 1},
    "system_password": "sneaky", "aiServiceUrl": "https://ai.example.com",
    "psychrometricConfig": {"AHU_1F": {"name": "1F 공조기", "oaTemp": "AHU_1F.OA_Temp"}},
    "restapiConfig": [{"endpointUrl": "http://x", "token": "secret-1"}],
    "rtuConfig": [{"port": "COM3", "slaveId": 1}, {"port": "COM4", "slaveId": 2}]})");
  EXPECT_EQ(body_of(saved), (json{{"status", "success"}}));
  auto data = body_of(http_get(core(), "/api/configs"))["data"];
  EXPECT_EQ(data["commType"], "modbus");
  // Sent as the text "5", returned as the number 5.
  EXPECT_EQ(data["autoRefreshHours"], 5);
  EXPECT_EQ(data["isOperationMode"], true);
  // The MQTT settings come back for the settings dialog, their password never.
  EXPECT_EQ(data["mqttConfig"], (json{{"a", 1}, {"passwordSet", false}}));
  // A token is never returned: its place says that one is stored.
  EXPECT_EQ(data["restapiConfig"][0],
            (json{{"endpointUrl", "http://x"}, {"token", ""}, {"tokenSet", true}, {"tokenId", 0}}));
  // The pages' own settings: the analyser's unit map and the assistant's service address.
  EXPECT_EQ(data["aiServiceUrl"], "https://ai.example.com");
  EXPECT_EQ(data["psychrometricConfig"]["AHU_1F"]["oaTemp"], "AHU_1F.OA_Temp");
  ASSERT_EQ(data["rtuConfig"].size(), 2u);
  // Neither entry was sent with a channelId; it follows the position in the array, counted from 1.
  EXPECT_EQ(data["rtuConfig"][0]["channelId"], "CH1");
  EXPECT_EQ(data["rtuConfig"][1]["channelId"], "CH2");
  // The system password is not writable through the settings store.
  EXPECT_EQ(body_of(http_post(core(), "/api/auth/verify-system-password", R"({"password":"sneaky"})"))["valid"],
            false);
  // The mask covers the read, write and execute bits of owner, group and others, so the mode must
  // be exactly 0600.
  auto backup = process::data_dir() / "restapi_token_backup.txt";
  EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // LAN readers get the settings without secret members.
  ASSERT_EQ(http_post(core(), "/api/mobile-server/start", "{}").status, 200);
  // The reply to the start request does not prove that the listener accepts connections yet, so
  // its health route is polled for up to 10 seconds.
  ASSERT_TRUE(ServiceHarness::wait_until([] { return http_get(stack_->mobile(), "/health").status == 200; }, Ms(10000)));
  // The token is asked for on the core port and then presented as a bearer token on the mobile
  // one.
  std::string token = body_of(http_get(core(), "/api/mobile-server/token"))["token"];
  auto lan = body_of(http_get(stack_->mobile(), "/api/configs", {{"Authorization", "Bearer " + token}}))["data"];
  // Compared as a whole object: even the tokenSet and tokenId members that the core port returned
  // above must be absent here.
  EXPECT_EQ(lan["restapiConfig"][0], (json{{"endpointUrl", "http://x"}}));
  EXPECT_EQ(lan["commType"], "modbus");
}

TEST_F(LanData, SchedulesAreSavedListedReadAndDeleted) {
  auto save = [](const std::string& body) { return body_of(http_post(core(), "/api/schedule", body)); };
  EXPECT_EQ(save(R"({"id":""})"), (json{{"status", "error"}, {"message", "Schedule id required"}}));
  EXPECT_EQ(save(R"({"id":"s1","data":null})")["status"], "success");
  EXPECT_EQ(save(R"({"id":"s2","data":{"days":[1,2]},"enabled":false})")["status"], "success");
  auto list = body_of(http_get(core(), "/api/schedules"))["schedules"];
  ASSERT_EQ(list.size(), 2u);
  // Defaults fill what the save left out: null data becomes an empty object, the name falls back
  // to the id, and enabled is true.
  EXPECT_EQ(list[0], (json{{"id", "s1"}, {"name", "s1"}, {"data", json::object()}, {"enabled", true}}));
  // Reading one schedule gives no name member, unlike the list, and keeps the stored false for
  // enabled.
  EXPECT_EQ(body_of(http_get(core(), "/api/schedule/s2"))["schedule"],
            (json{{"id", "s2"}, {"data", {{"days", {1, 2}}}}, {"enabled", false}}));
  json not_found{{"status", "not_found"}, {"message", "Schedule not found"}};
  EXPECT_EQ(body_of(http_get(core(), "/api/schedule/none")), not_found);
  EXPECT_EQ(body_of(http_request(core(), "DELETE", "/api/schedule/s1", std::nullopt))["status"], "success");
  // The second delete finds no row and answers just as a read of an unknown id does.
  EXPECT_EQ(body_of(http_request(core(), "DELETE", "/api/schedule/s1", std::nullopt)), not_found);
}

TEST_F(LanData, AccessAndControlLogsSplitTheAuditTrail) {
  auto guard = stack_->db().read_blocking();
  ASSERT_TRUE(guard.pool().execute(
      "INSERT INTO audit_log (timestamp, user_id, action, target, details) VALUES "
      "('2026-01-01 10:00:00','admin','LOGIN',NULL,'{\"mode\":\"web\",\"isDesktop\":\"true\"}'),"
      "('2026-01-01 10:05:00','admin','CONTROL','T1','{\"tag_id\":5,\"prev_value\":1,\"new_value\":2}')"));
  // Lets go of the guard before the requests, so the test holds no access to the database while
  // the routes answer.
  guard = {};
  auto access = body_of(http_get(core(), "/api/access-logs"))["logs"];
  // Two rows were inserted and each list has one: the LOGIN row goes to the access log, the
  // CONTROL row to the control log.
  ASSERT_EQ(access.size(), 1u);
  EXPECT_EQ(access[0]["action"], "LOGIN");
  EXPECT_EQ(access[0]["mode"], "web");
  // The stored detail is the text "true", not a JSON boolean, and it reads as false.
  EXPECT_EQ(access[0]["isDesktop"], false);
  auto control = body_of(http_get(core(), "/api/control-logs"))["logs"];
  ASSERT_EQ(control.size(), 1u);
  // The row's target wins over the tag_id 5 inside the details.
  EXPECT_EQ(control[0]["tag_id"], "T1");
  EXPECT_EQ(control[0]["new_value"], 2);
  // The details hold no feedback member, which reads as false.
  EXPECT_EQ(control[0]["feedback"], false);
}

TEST_F(LanData, TheWebServerServesUiFilesAndIndexForUnknownPaths) {
  uint16_t port = free_loopback_port();
  app::start_web_server(stack_->executor(), port, stack_->handles(),
                           std::filesystem::path(OMBREL_TEST_DATA_DIR) / "dist_ui");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return http_get(port, "/").status == 200; }, Ms(10000)));
  // The marker text identifies the fixture's index page; the unknown route below must return the
  // same page with it.
  EXPECT_NE(http_get(port, "/").body.find("ombrel-fixture"), std::string::npos);
  auto js = http_get(port, "/assets/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_NE(http_get(port, "/some/client/route").body.find("ombrel-fixture"), std::string::npos);
  // Parent references written plainly, with encoded dots and with encoded slashes. They must give
  // 404, not the index page that other unknown paths get.
  for (const char* bad : {"/../lan_auth_itest.cpp", "/assets/%2e%2e/%2e%2e/lan_auth_itest.cpp", "/..%2f..%2fREADME"})
    EXPECT_EQ(http_get(port, bad).status, 404) << bad;
  // Encoded or doubled separators never reach a PC-only route.
  for (const char* sneaky : {"//api/service/quit", "/api%2Fservice%2Fquit", "/api/service/quit/"})
    EXPECT_EQ(http_post(port, sneaky, "{}").status, 405) << sneaky;
  EXPECT_EQ(http_post(port, "/api/service/quit", "{}").status, 403);
  EXPECT_EQ(http_get(port, "/api/users").status, 401);

  // A restart on the same port waits for the old listener.
  app::start_web_server(stack_->executor(), port, stack_->handles(),
                           std::filesystem::path(OMBREL_TEST_DATA_DIR) / "dist_ui");
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return http_get(port, "/").status == 200; }, Ms(10000)));
}

}  // namespace
}  // namespace ombrel::test
