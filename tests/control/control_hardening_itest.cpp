// Writes through the side routes of the running server: a feedback is a
// control write (the web server's switch, the tag's range), the raw Modbus
// write is an administrator's tool that refuses what its frame cannot carry,
// and every write leaves a control-log row naming the account, the route and
// what caused it.
#include "support/ports.h"
#include "support/service_suite.h"

#include <algorithm>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

class ControlHardening : public ServiceSuite {
 protected:
  static void SetUpTestSuite() {
    ServiceSuite::SetUpTestSuite();
    web_port = free_loopback_port();
    ASSERT_EQ(http_post(core(), "/api/web-server/start", json{{"port", web_port}, {"allowControl", false}}.dump()).status,
              200);
    ASSERT_EQ(http_post(core(), "/api/mobile-server/start", "{}").status, 200);
    ASSERT_TRUE(ServiceHarness::wait_until([] {
      return http_get(web_port, "/api/health").status == 200 && http_get(mobile(), "/api/health").status == 200;
    }, Ms(10000)));
    ASSERT_EQ(body_of(http_post(core(), "/api/tags", R"([{"id":"FB1","type":"AO","value":5}])"))["status"], "success");
  }
  static std::string login(uint16_t port) {
    return body_of(http_post(port, "/api/login", R"({"userId":"admin","password":"mirt"})")).value("token", "");
  }
  // The stored value text, as the listing (grouped by type) shows it.
  static std::string stored_value(const std::string& type, const std::string& id) {
    const json listing = body_of(http_get(core(), "/api/tags?all=true"));
    if (!listing.contains(type) || !listing[type].contains(id)) return "?";
    return listing[type][id].value("value", "?");
  }

  static inline uint16_t web_port = 0;
};

TEST_F(ControlHardening, AFeedbackPassesTheGatesOfAControlWrite) {
  const std::string token = login(web_port);
  ASSERT_FALSE(token.empty());
  // The web server was started for monitoring only.
  auto raw = http_post(web_port, "/api/control-feedback", R"({"tag_group":"g","id":"FB1","value":77})", bearer(token));
  auto refused = body_of(raw);
  EXPECT_EQ(refused["status"], "error") << raw.status << " " << raw.body;
  EXPECT_EQ(refused["message"], "웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)");
  EXPECT_EQ(stored_value("AO", "FB1"), "5");

  // A value outside the tag's register type is refused, like a control write.
  for (const char* value : {"1.2e29", "70000", "2.5"}) {
    auto r = body_of(http_post(core(), "/api/control-feedback",
                               std::string(R"({"tag_group":"g","id":"FB1","value":)") + value + "}"));
    EXPECT_EQ(r["status"], "error") << value;
  }
  EXPECT_EQ(stored_value("AO", "FB1"), "5");
  EXPECT_EQ(body_of(http_post(core(), "/api/control-feedback", R"({"tag_group":"g","id":"FB1","value":-12})"))["status"],
            "success");
  EXPECT_EQ(stored_value("AO", "FB1"), "-12");

  // The mobile server has no control switch; the account's right decides.
  EXPECT_EQ(body_of(http_post(mobile(), "/api/control-feedback", R"({"tag_group":"g","id":"FB1","value":8})",
                              bearer(login(mobile()))))["status"],
            "success");
  EXPECT_EQ(stored_value("AO", "FB1"), "8");
}

TEST_F(ControlHardening, TheRawModbusWriteIsForAdministratorsAndRefusesWhatItsFrameCannotCarry) {
  const std::string mobile_token = body_of(http_get(core(), "/api/mobile-server/token")).value("token", "");
  ASSERT_FALSE(mobile_token.empty());
  // The mobile token controls tags but is no administrator.
  EXPECT_EQ(http_post(mobile(), "/api/modbus/write", R"({"port":"127.0.0.1:1","fc":6,"address":0,"value":1})",
                      bearer(mobile_token))
                .status,
            403);
  const std::string admin = login(mobile());
  struct Case {
    const char* body;
    const char* message;
  };
  for (auto c : {Case{R"({"port":"127.0.0.1:1","slaveId":257,"fc":6,"address":5,"value":1})",
                      "slaveId must be a whole number from 0 to 255"},
                 Case{R"({"port":"127.0.0.1:1","slaveId":1,"fc":6,"address":65541,"value":1})",
                      "address must be a whole number from 0 to 65535"},
                 Case{R"({"port":"127.0.0.1:1","slaveId":-1,"fc":6,"address":5,"value":1})",
                      "slaveId must be a whole number from 0 to 255"},
                 Case{R"({"port":"127.0.0.1:1","fc":262,"address":5,"value":1})", "fc must be a whole number from 0 to 255"},
                 Case{R"({"port":"127.0.0.1:1","fc":6,"address":5,"value":65536})", "Value 65536 does not fit one register"},
                 Case{R"({"port":"127.0.0.1:1","fc":6,"address":5,"value":"1"})", "value must be a number"},
                 Case{R"({"port":"127.0.0.1:1","fc":16,"address":5,"value":1})", "Unsupported write FC"}}) {
    auto r = body_of(http_post(mobile(), "/api/modbus/write", c.body, bearer(admin)));
    EXPECT_EQ(r["status"], "error") << c.body;
    EXPECT_EQ(r["message"], c.message) << c.body;
  }
}

TEST_F(ControlHardening, EveryWriteLeavesAControlLogRowWithItsAccountAndRoute) {
  ASSERT_EQ(body_of(http_post(core(), "/api/tags", R"([{"id":"LOG1","type":"VA","value":0}])"))["status"], "success");
  const std::string token = login(mobile());
  // A LAN client cannot pass its write off as an engine's, nor as another user's.
  Headers as_engine = bearer(token);
  as_engine.emplace_back("x-ombrel-origin", "logic");
  EXPECT_EQ(body_of(http_post(mobile(), "/api/control", R"({"tag_group":"g","id":"LOG1","value":4,"user":"kim"})",
                              as_engine))["status"],
            "success");
  // The desktop page names its signed-in user; engines write through their
  // own function, so no caller of the route passes for one.
  EXPECT_EQ(body_of(http_post(core(), "/api/control", R"({"tag_group":"g","id":"LOG1","value":5,"user":"kim"})",
                              {{"x-ombrel-origin", "peak"}}))["status"],
            "success");
  EXPECT_EQ(body_of(http_post(core(), "/api/control-feedback", R"({"tag_group":"g","id":"LOG1","value":6})"))["status"],
            "success");
  (void)http_post(mobile(), "/api/modbus/write", R"({"port":"127.0.0.1:1","fc":5,"address":3,"value":1})",
                  bearer(token));

  auto logs = body_of(http_get(core(), "/api/control-logs"))["logs"];
  auto find = [&](const std::string& user, const std::string& route) -> json {
    for (const auto& row : logs) {
      auto details = json::parse(row.value("details", "{}"), nullptr, false);
      if (row["user_id"] == user && details.value("route", "") == route && details.value("tag_id", "") != "FB1")
        return details;
    }
    return nullptr;
  };
  auto control = find("admin", "/api/control");
  ASSERT_FALSE(control.is_null()) << logs.dump();
  EXPECT_EQ(control["tag_id"], "LOG1");
  EXPECT_EQ(control["new_value"], 4);
  EXPECT_EQ(control["status"], "success");
  EXPECT_EQ(control["origin"], "mobile");
  auto desktop = find("kim", "/api/control");
  ASSERT_FALSE(desktop.is_null()) << logs.dump();
  EXPECT_EQ(desktop["new_value"], 5);
  EXPECT_EQ(desktop["origin"], "local");
  // One row a write, the server's: the mobile write's claim named nobody.
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const json& row) { return row["user_id"] == "kim"; }), 1)
      << logs.dump();
  auto feedback = find("local", "/api/control-feedback");
  ASSERT_FALSE(feedback.is_null()) << logs.dump();
  EXPECT_EQ(feedback["new_value"], 6);
  EXPECT_EQ(feedback["origin"], "local");
  auto device = find("admin", "/api/modbus/write");
  ASSERT_FALSE(device.is_null()) << logs.dump();
  EXPECT_EQ(device["status"], "error");  // nothing listens on port 1
  EXPECT_EQ(device["tag_id"], "127.0.0.1:1 slave 1 fc 5 address 3");
}

}  // namespace
}  // namespace ombrel::test
