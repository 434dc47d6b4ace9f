// Session handover against the running server: a signed-in window gets a
// one-use token for a window it opens, which becomes a session of the same
// account and rights; without a login session there is nothing to hand over,
// and a token used once, or by another client, opens nothing.
#include "support/service_suite.h"

namespace ombrel::test {
namespace {

using nlohmann::json;

class Handover : public ServiceSuite {
 protected:
  static void SetUpTestSuite() {
    ServiceSuite::SetUpTestSuite();
    start_mobile_server();
  }
  static uint16_t lan() { return mobile(); }
  static std::string login(uint16_t port, const std::string& user, const std::string& password) {
    return body_of(http_post(port, "/api/login", json{{"userId", user}, {"password", password}}.dump()))
        .value("token", "");
  }
  static HttpResponse issue(uint16_t port, const std::string& session, const std::string& client) {
    return http_post(port, "/api/session/handover", json{{"clientId", client}}.dump(),
                     session.empty() ? Headers{} : bearer(session));
  }
  static HttpResponse redeem(uint16_t port, const std::string& token, const std::string& client) {
    return http_post(port, "/api/session/handover/redeem", json{{"handover", token}, {"clientId", client}}.dump());
  }
  static int status_with(const std::string& token, const std::string& path) {
    return http_get(lan(), path, bearer(token)).status;
  }
};

TEST_F(Handover, ANewWindowGetsASessionOfTheSameAccountAndRights) {
  ASSERT_EQ(body_of(http_post(core(), "/api/users",
                              R"({"userId":"watcher","password":"pw-1","permissions":{"monitoring":true}})"))["status"],
            "success");
  const std::string main = login(lan(), "watcher", "pw-1");
  ASSERT_FALSE(main.empty());
  auto issued = issue(lan(), main, "client_popout_1");
  ASSERT_EQ(issued.status, 200) << issued.body;
  const std::string token = body_of(issued).value("handover", "");
  EXPECT_EQ(body_of(issued)["expiresInMs"], 30000);
  EXPECT_EQ(token.find(main), std::string::npos);

  auto opened = redeem(lan(), token, "client_popout_1");
  ASSERT_EQ(opened.status, 200) << opened.body;
  const std::string popout = body_of(opened).value("token", "");
  EXPECT_EQ(body_of(opened)["user"], (json{{"username", "watcher"}, {"role", "monitoring"}}));
  EXPECT_NE(popout, main);
  EXPECT_EQ(status_with(popout, "/api/comm-status"), 200);
  EXPECT_EQ(status_with(popout, "/api/users"), 403) << "the pop-out got more rights than its account";

  // Used once: a second window with the same token gets nothing.
  auto reused = redeem(lan(), token, "client_popout_1");
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(body_of(reused)["status"], "error");
  EXPECT_FALSE(body_of(reused).contains("token"));

  // Each window's session ends on its own: signing out the pop-out leaves the main window signed in.
  EXPECT_EQ(http_post(lan(), "/api/logout", "{}", bearer(popout)).status, 200);
  EXPECT_EQ(status_with(popout, "/api/comm-status"), 401);
  EXPECT_EQ(status_with(main, "/api/comm-status"), 200);
}

TEST_F(Handover, NothingIsHandedOverWithoutALoginSessionOrToAnotherClient) {
  // No session, a revoked one, and the mobile token (which has no account).
  EXPECT_EQ(issue(lan(), "", "client_x").status, 401);
  EXPECT_EQ(issue(core(), "", "client_x").status, 401) << "the loopback server hands over without a session";
  const std::string ended = login(lan(), "admin", "mirt");
  ASSERT_EQ(http_post(lan(), "/api/logout", "{}", bearer(ended)).status, 200);
  EXPECT_EQ(issue(lan(), ended, "client_x").status, 401);
  const std::string mobile_token = body_of(http_get(core(), "/api/mobile-server/token")).value("token", "");
  ASSERT_FALSE(mobile_token.empty());
  EXPECT_EQ(issue(lan(), mobile_token, "client_x").status, 401);

  const std::string main = login(core(), "admin", "mirt");
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(issue(core(), main, "").status, 400);
  EXPECT_EQ(issue(core(), main, "two words").status, 400);
  // A token meant for one client is refused to another and is spent by the try.
  const std::string token = body_of(issue(core(), main, "client_meant")).value("handover", "");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(redeem(core(), token, "client_other").status, 401);
  EXPECT_EQ(redeem(core(), token, "client_meant").status, 401);
  EXPECT_EQ(redeem(core(), "", "client_meant").status, 401);
  // The server's log never carries a token it handed out.
  const std::string fresh = body_of(issue(core(), main, "client_log")).value("handover", "");
  ASSERT_EQ(redeem(core(), fresh, "client_log").status, 200);
  EXPECT_EQ(service().stderr_text().find(fresh), std::string::npos);
}

}  // namespace
}  // namespace ombrel::test
