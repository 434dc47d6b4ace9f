// Pages of foreign origins against the running server: they may not change
// state, open a WebSocket or an event stream on the loopback API or on a LAN
// server; native clients (no Origin) and the application's own pages may.
#include "support/service_suite.h"

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

class Origins : public ServiceSuite {};

const Headers kEvil{{"Origin", "http://evil.example"}};

TEST_F(Origins, TheCoreApiRefusesForeignPagesButNotNativeClientsOrItsOwnPages) {
  // State-changing routes: refused from a foreign page, nothing happens.
  for (auto [method, path] : {std::pair{"POST", "/api/modbus/engine/stop"},
                              {"POST", "/api/mobile-server/start"},
                              {"PUT", "/api/users/admin"},
                              {"DELETE", "/api/tags/x"}}) {
    auto r = http_request(core(), method, path, std::string("{}"), kEvil);
    EXPECT_EQ(r.status, 403) << method << " " << path << " " << r.body;
  }
  EXPECT_EQ(json::parse(http_get(core(), "/api/mobile-server/status").body).value("isRunning", true), false);
  // Pages of look-alike hosts are foreign too.
  for (std::string look_alike : {"http://127.0.0.1.evil.example", "http://[::1].evil.example"})
    EXPECT_EQ(http_post(core(), "/api/modbus/engine/stop", "{}", {{"Origin", look_alike}}).status, 403) << look_alike;

  // Live streams are refused to the foreign page.
  auto ws = read_websocket(core(), "/ws/tags", Ms(500), 1, kEvil);
  EXPECT_FALSE(ws.connected);
  EXPECT_EQ(read_sse(core(), "/api/sse/tags", Ms(500), 1, kEvil).status, 403);
  // Reading stays open: the CORS headers keep the reply from the page.
  auto read = http_get(core(), "/api/health", kEvil);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.header("access-control-allow-origin"), "");

  // No Origin (curl, engines) and the application's own origins pass.
  EXPECT_EQ(http_post(core(), "/api/modbus/engine/stop", "{}").status, 200);
  for (const std::string& own : std::vector<std::string>{"http://localhost:5173", "http://127.0.0.1:" + std::to_string(core()),
                                                        "ombrel://localhost", "http://ombrel.localhost"}) {
    EXPECT_EQ(http_post(core(), "/api/modbus/engine/stop", "{}", {{"Origin", own}}).status, 200) << own;
    EXPECT_TRUE(read_websocket(core(), "/ws/tags", Ms(1500), 1, {{"Origin", own}}).connected) << own;
  }
}

TEST_F(Origins, ALanServerAcceptsOnlyItsOwnOrigin) {
  start_mobile_server();
  const uint16_t lan = mobile();
  auto login = json::parse(http_post(lan, "/api/login", R"({"userId":"admin","password":"mirt"})").body);
  std::string token = login.value("token", "");
  ASSERT_FALSE(token.empty());
  const std::string own = "http://127.0.0.1:" + std::to_string(lan);
  Headers bearer{{"Authorization", "Bearer " + token}};

  for (const std::string& foreign : std::vector<std::string>{"http://evil.example", "http://localhost:5173",
                                                            "http://127.0.0.1:" + std::to_string(lan + 1)}) {
    Headers h = bearer;
    h.emplace_back("Origin", foreign);
    EXPECT_EQ(http_post(lan, "/api/modbus/engine/stop", "{}", h).status, 403) << foreign;
    EXPECT_FALSE(read_websocket(lan, "/ws/tags?token=" + token, Ms(500), 1, {{"Origin", foreign}}).connected);
    EXPECT_EQ(read_sse(lan, "/api/sse/tags?token=" + token, Ms(500), 1, {{"Origin", foreign}}).status, 403);
  }
  Headers same = bearer;
  same.emplace_back("Origin", own);
  EXPECT_EQ(http_post(lan, "/api/modbus/engine/stop", "{}", same).status, 200);
  EXPECT_TRUE(read_websocket(lan, "/ws/tags?token=" + token, Ms(1500), 1, {{"Origin", own}}).connected);
  EXPECT_EQ(http_post(lan, "/api/modbus/engine/stop", "{}", bearer).status, 200);
}

}  // namespace
}  // namespace ombrel::test
