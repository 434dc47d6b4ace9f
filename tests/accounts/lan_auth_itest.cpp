// LAN authentication, login and accounts over real sockets: the core server
// on loopback (no token) and the mobile server started through its route.
#include "support/lan_stack.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

// Parsing runs without exceptions, and a body that is not JSON becomes null. Indexing that null by
// key gives null again, so a comparison fails with a message; value() on it would still throw.
json body_of(const HttpResponse& r) {
  auto j = json::parse(r.body, nullptr, false);
  return j.is_discarded() ? json() : j;
}

Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// One LanStack serves the whole suite, so accounts, sessions, logs and passwords outlive the test
// that made them. Tests that create accounts therefore use names of their own, and a test that
// changes a shared password has to put it back.
class LanAuth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stack_ = std::make_unique<LanStack>();
    auto r = http_post(core(), "/api/mobile-server/start", "{}");
    ASSERT_EQ(r.status, 200) << r.body;
    // The tests call the mobile port straight away, so set-up polls its health route for up to ten
    // seconds first.
    ASSERT_TRUE(ServiceHarness::wait_until([] { return http_get(mobile(), "/api/health").status == 200; }, Ms(10000)));
  }
  // Ends the stack with the suite instead of leaving it to static destruction at program exit.
  static void TearDownTestSuite() { stack_.reset(); }

  static uint16_t core() { return stack_->core(); }
  static uint16_t mobile() { return stack_->mobile(); }

  // Gives the session token, or an empty string when the answer's status is not "success"; the
  // tests read an empty string as a refused sign-in.
  static std::string login(uint16_t port, const std::string& user, const std::string& password) {
    auto r = http_post(port, "/api/login", json{{"userId", user}, {"password", password}}.dump());
    auto j = body_of(r);
    return j.value("status", "") == "success" ? j.value("token", "") : std::string();
  }

  static std::unique_ptr<LanStack> stack_;
};
// Null until SetUpTestSuite has run and again after TearDownTestSuite, so core() and mobile() may
// be called only in between.
std::unique_ptr<LanStack> LanAuth::stack_;

TEST_F(LanAuth, LoginWithTheInitialAdminPasswordGivesASessionToken) {
  auto hint = body_of(http_get(core(), "/api/auth/initial-password"));
  EXPECT_EQ(hint, (json{{"status", "success"}, {"show", true}, {"userId", "admin"}}));
  // The LAN is not told that the default password still works.
  EXPECT_EQ(body_of(http_get(mobile(), "/api/auth/initial-password")), (json{{"status", "success"}, {"show", false}}));

  // The blanks around the name are deliberate: the sign-in must still find the account, and the
  // answer must name it without them.
  auto r = http_post(mobile(), "/api/login", R"({"userId":"  admin ","password":"mirt"})");
  auto j = body_of(r);
  ASSERT_EQ(j.value("status", ""), "success") << r.body;
  std::string token = j["token"];
  EXPECT_TRUE(token.starts_with("om_"));
  // The three characters of the prefix and 43 more.
  EXPECT_EQ(token.size(), 46u);
  EXPECT_EQ(j["user"], (json{{"username", "admin"}, {"role", "admin"}}));
  EXPECT_EQ(j["project_name"], "default_project");

  // A wrong password, an empty one, a blank name and an unknown account must get the same answer,
  // so it does not tell whether an account exists.
  for (auto [user, pw] : {std::pair{"admin", "wrong"}, {"admin", ""}, {"   ", "mirt"}, {"nobody", "mirt"}}) {
    auto refused = body_of(http_post(mobile(), "/api/login", json{{"userId", user}, {"password", pw}}.dump()));
    EXPECT_EQ(refused, (json{{"status", "error"}, {"message", "아이디 또는 비밀번호가 올바르지 않습니다."}})) << user;
  }
  // Two spellings of the user name in one body are refused, rather than one of them winning
  // silently.
  EXPECT_EQ(http_post(mobile(), "/api/login", R"({"userId":"a","username":"b","password":"x"})").status, 422);
}

TEST_F(LanAuth, TokensArePresentedThreeWaysAndLogoutEndsTheSession) {
  std::string token = login(mobile(), "admin", "mirt");
  ASSERT_FALSE(token.empty());
  auto unauth = http_get(mobile(), "/api/users");
  EXPECT_EQ(unauth.status, 401);
  EXPECT_EQ(body_of(unauth)["message"], "인증 토큰이 필요합니다. Authorization: Bearer <토큰> 헤더를 보내세요.");
  EXPECT_EQ(http_get(mobile(), "/api/users", bearer(token)).status, 200);
  // The scheme word is accepted as "Bearer" and "bearer", but the all-capitals form further down
  // gets 401, so the match is not a general case-insensitive one.
  EXPECT_EQ(http_get(mobile(), "/api/users", {{"Authorization", "bearer " + token}}).status, 200);
  // Blanks around the token in this header are ignored.
  EXPECT_EQ(http_get(mobile(), "/api/users", {{"x-ombrel-token", " " + token + " "}}).status, 200);
  EXPECT_EQ(http_get(mobile(), "/api/users?token=" + token).status, 200);
  // A wrong header does not hide a right query parameter.
  EXPECT_EQ(http_get(mobile(), "/api/users?access_token=" + token, bearer("om_wrong")).status, 200);
  EXPECT_EQ(http_get(mobile(), "/api/users", {{"Authorization", "BEARER " + token}}).status, 401);
  EXPECT_EQ(http_get(mobile(), "/health").status, 200);
  // The health route is open as an exact path: a longer path that begins with it still needs a
  // token.
  EXPECT_EQ(http_get(mobile(), "/api/health/x").status, 401);

  EXPECT_EQ(body_of(http_post(mobile(), "/api/heartbeat/session", "{}", bearer(token))),
            (json{{"status", "success"}, {"role", "admin"}}));
  // No session stands behind a core request without a token, so the answer carries no role.
  EXPECT_EQ(body_of(http_post(core(), "/api/heartbeat/session", "{}")), (json{{"status", "success"}}));
  EXPECT_EQ(body_of(http_post(mobile(), "/api/logout", "{}", bearer(token)))["status"], "success");
  // The same request with the same token gave 200 before the logout, so this 401 comes from the
  // ended session.
  EXPECT_EQ(http_get(mobile(), "/api/users", bearer(token)).status, 401);
  // The core server on loopback checks no token.
  EXPECT_EQ(http_get(core(), "/api/users").status, 200);
}

TEST_F(LanAuth, SignInsAndSignOutsReachTheAccessLogWithTheirWindow) {
  // The log is shared by the whole suite, where other tests sign in as admin too. The clientId
  // marks the rows of this test, and the loop below skips the others.
  auto r = http_post(mobile(), "/api/login",
                     json{{"userId", "admin"}, {"password", "mirt"}, {"clientId", "client_a1"}, {"mode", "edit"},
                          {"isElectron", false}}.dump());
  std::string token = body_of(r).value("token", "");
  ASSERT_FALSE(token.empty()) << r.body;
  // The session names the account, whatever the body claims.
  EXPECT_EQ(body_of(http_post(mobile(), "/api/logout", R"({"userId":"someone_else","clientId":"client_a1"})", bearer(token)))["status"],
            "success");
  auto logs = body_of(http_get(core(), "/api/access-logs"))["logs"];
  // Both stay null until a row is found, so the is_object checks tell a missing row from one with
  // wrong fields.
  json login_row;
  json logout_row;
  for (const auto& l : logs) {
    if (l.value("clientId", "") != "client_a1") continue;
    if (l.value("action", "") == "LOGIN") login_row = l;
    if (l.value("action", "") == "LOGOUT") logout_row = l;
  }
  ASSERT_TRUE(login_row.is_object()) << logs.dump();
  EXPECT_EQ(login_row.value("user_id", ""), "admin");
  EXPECT_EQ(login_row.value("mode", ""), "edit");
  // The fallback is true, so a row that lacks the field fails here instead of passing as false.
  EXPECT_EQ(login_row.value("isDesktop", true), false);
  ASSERT_TRUE(logout_row.is_object()) << logs.dump();
  EXPECT_EQ(logout_row.value("user_id", ""), "admin");
  // Sign-ins are not control commands.
  const json control = body_of(http_get(core(), "/api/control-logs"));
  for (const auto& l : control["logs"]) EXPECT_NE(l.value("action", ""), "LOGIN");
}

TEST_F(LanAuth, APasswordChangeEndsTheAccountsOtherSessionsButNotTheCallers) {
  ASSERT_EQ(body_of(http_post(core(), "/api/users", R"({"userId":"pw_user","password":"old-pass","permissions":{"monitoring":true}})"))["status"],
            "success");
  // Two sign-ins to one account give two separate sessions: one makes the change, the other shows
  // its effect.
  std::string mine = login(mobile(), "pw_user", "old-pass");
  std::string other = login(mobile(), "pw_user", "old-pass");
  ASSERT_FALSE(mine.empty());
  ASSERT_FALSE(other.empty());
  auto refused = body_of(http_post(mobile(), "/api/auth/change-password",
                                   R"({"userId":"pw_user","currentPassword":"wrong","newPassword":"new-pass"})", bearer(mine)));
  EXPECT_EQ(refused["message"], "현재 비밀번호가 일치하지 않습니다.");
  // A refused change must leave the other session alone. This also proves that session was live,
  // so the 401 after the successful change can only be the change's doing.
  EXPECT_EQ(http_post(mobile(), "/api/heartbeat/session", "{}", bearer(other)).status, 200);
  auto changed = body_of(http_post(mobile(), "/api/auth/change-password",
                                   R"({"userId":"pw_user","currentPassword":"old-pass","newPassword":"new-pass"})", bearer(mine)));
  EXPECT_EQ(changed["status"], "success") << changed.dump();
  EXPECT_EQ(http_post(mobile(), "/api/heartbeat/session", "{}", bearer(mine)).status, 200);
  EXPECT_EQ(http_post(mobile(), "/api/heartbeat/session", "{}", bearer(other)).status, 401);
  // The new password replaces the old one for later sign-ins, though the caller's session, opened
  // with the old one, goes on.
  EXPECT_TRUE(login(mobile(), "pw_user", "old-pass").empty());
  EXPECT_FALSE(login(mobile(), "pw_user", "new-pass").empty());
}

TEST_F(LanAuth, LocalOnlyPathsAreRefusedOnTheLanWhateverTheToken) {
  // An administrator's session is used so that the 403 below cannot be put down to missing rights:
  // the path alone decides.
  std::string token = login(mobile(), "admin", "mirt");
  for (auto [method, path] : {std::pair{"POST", "/api/service/quit"},
                              {"POST", "/api/web-server/start"},
                              {"PUT", "/api/mobile-server/token-settings"},
                              {"GET", "/api/mobile-server/token"},
                              {"POST", "/api/rtu-ingest"},
                              {"POST", "/api/edge/forward"}}) {
    auto r = http_request(mobile(), method, path, std::string("{}"), bearer(token));
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(body_of(r)["message"], "이 기능은 SCADA PC에서만 사용할 수 있습니다.") << path;
  }
}

TEST_F(LanAuth, RightsOfTheAccountDecideWhatItsSessionMayDo) {
  auto created = body_of(http_post(core(), "/api/users",
                                   R"({"user_id":"viewer","password":"pw1",
                                       "permissions":{"monitoring":true,"control":false,"admin":false}})"));
  ASSERT_EQ(created["status"], "success");
  std::string viewer = login(mobile(), "viewer", "pw1");
  ASSERT_FALSE(viewer.empty());
  // The role follows from the rights: monitoring alone gives "monitoring", and once control is
  // granted below the same session reports "control".
  EXPECT_EQ(body_of(http_post(mobile(), "/api/heartbeat/session", "{}", bearer(viewer)))["role"], "monitoring");
  // Reading passes the layer.
  for (const char* path : {"/api/tags?all=true", "/api/tags/cache", "/api/comm-status", "/api/schedules",
                           "/api/configs", "/api/access-logs"}) {
    auto r = http_get(mobile(), path, bearer(viewer));
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
  }
  // The token is valid but the account lacks the right, hence 403 and not 401. The same command is
  // sent again after control is granted.
  EXPECT_EQ(http_post(mobile(), "/api/control", R"({"tag_group":"a","id":"b","value":1})", bearer(viewer)).status, 403);
  EXPECT_EQ(http_post(mobile(), "/api/users", R"({"user_id":"x"})", bearer(viewer)).status, 403);
  // The refusal has to come from the viewer's rights. The users test below covers the separate
  // rule that protects the admin account.
  EXPECT_EQ(http_request(mobile(), "DELETE", "/api/users/admin", std::nullopt, bearer(viewer)).status, 403);
  EXPECT_EQ(http_post(mobile(), "/api/configs", "{}", bearer(viewer)).status, 403);

  // Granting control takes effect on the live session.
  ASSERT_EQ(body_of(http_request(core(), "PUT", "/api/users/viewer",
                                 std::string(R"({"permissions":{"monitoring":true,"control":true}})")))["status"],
            "success");
  // Only access is tested: any status but 403 shows the request got past the rights check, whether
  // or not the command itself succeeds.
  EXPECT_NE(http_post(mobile(), "/api/control", R"({"tag_group":"a","id":"b","value":1})", bearer(viewer)).status,
            403);
  // The session says its role as it stands now.
  EXPECT_EQ(body_of(http_post(mobile(), "/api/heartbeat/session", "{}", bearer(viewer)))["role"], "control");
  // Deleting the account ends its sessions.
  ASSERT_EQ(body_of(http_request(core(), "DELETE", "/api/users/viewer", std::nullopt))["status"], "success");
  // 401 and not 403: the token no longer belongs to a session, where a live one without the right
  // would get 403.
  EXPECT_EQ(http_get(mobile(), "/api/comm-status", bearer(viewer)).status, 401);
}

TEST_F(LanAuth, TheMobileTokenReadsAndControlsButDoesNotAdminister) {
  auto t = body_of(http_get(core(), "/api/mobile-server/token"));
  std::string mobile_token = t["token"];
  EXPECT_TRUE(mobile_token.starts_with("vt_"));
  EXPECT_EQ(mobile_token.size(), 46u);
  EXPECT_EQ(t["tokenEnabled"], true);
  // Reads the token file's mode straight from the data directory. Masked with perms::all, it must
  // be exactly owner read and write (0600), so one extra bit for group or others fails the test.
  auto perms = std::filesystem::status(process::data_dir() / "mobile_token.txt").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  EXPECT_EQ(http_get(mobile(), "/api/comm-status", bearer(mobile_token)).status, 200);
  // As with an account's session, a status other than 403 is enough; the outcome of the command is
  // not looked at.
  EXPECT_NE(http_post(mobile(), "/api/control", R"({"tag_group":"a","id":"b","value":1})", bearer(mobile_token)).status,
            403);
  // The token is recognised, as the read above showed, so the refusal is 403: the account list is
  // beyond what it may do.
  EXPECT_EQ(http_get(mobile(), "/api/users", bearer(mobile_token)).status, 403);

  // Posting to the route replaces the token. The old one must stop working and the new one start
  // at once, with the mobile server still running.
  auto renewed = body_of(http_post(core(), "/api/mobile-server/token", "{}"));
  ASSERT_NE(renewed["token"], mobile_token);
  EXPECT_EQ(http_get(mobile(), "/api/comm-status", bearer(mobile_token)).status, 401);
  EXPECT_EQ(http_get(mobile(), "/api/comm-status", bearer(renewed["token"])).status, 200);
}

TEST_F(LanAuth, UsersAreListedCreatedEditedAndDeleted) {
  auto post = [](const std::string& body) { return body_of(http_post(core(), "/api/users", body)); };
  auto list = [] { return body_of(http_get(core(), "/api/users"))["users"]; };
  EXPECT_EQ(post(R"({"userId":"op1","password":"a"})")["status"], "success");
  EXPECT_EQ(post(R"({"user_id":""})"), (json{{"status", "error"}, {"message", "Username required"}}));
  // An existing name is a failed write, not a success.
  EXPECT_EQ(post(R"({"user_id":"op1","password":"b"})")["status"], "error");
  // Stays null when the list has no such user, which the assertion after the loop catches before
  // the fields are read.
  json op1;
  for (const auto& u : list())
    if (u["userId"] == "op1") op1 = u;
  ASSERT_FALSE(op1.is_null());
  // The field is present but blank, although the account was created with a password.
  EXPECT_EQ(op1["password"], "");
  EXPECT_EQ(op1["permissions"], json::object());  // stored "{}" as given

  auto put = [](const std::string& name, const std::string& body) {
    return body_of(http_request(core(), "PUT", "/api/users/" + name, body));
  };
  // Name, password and permissions change in one request. The old name must then fail with its old
  // password, and the new pair must sign in.
  EXPECT_EQ(put("op1", R"({"user_id":"op2","password":"c","permissions":{"monitoring":true}})")["status"], "success");
  EXPECT_TRUE(login(core(), "op1", "a").empty());
  EXPECT_FALSE(login(core(), "op2", "c").empty());
  EXPECT_EQ(put("ghost", R"({"password":"x"})")["status"], "error");

  // The rule ignores letter case, so no spelling of the name gets the account deleted.
  for (const char* name : {"ADMIN", "Admin", "admin"})
    EXPECT_EQ(body_of(http_request(core(), "DELETE", std::string("/api/users/") + name, std::nullopt))["message"],
              "Cannot delete admin user");
  EXPECT_EQ(body_of(http_request(core(), "DELETE", "/api/users/op2", std::nullopt))["status"], "success");
  for (const auto& u : list()) EXPECT_NE(u["userId"], "op2");
}

TEST_F(LanAuth, PasswordChangeNeedsTheCurrentPassword) {
  ASSERT_EQ(body_of(http_post(core(), "/api/users", R"({"user_id":"pc","password":"old1"})"))["status"], "success");
  auto change = [](const std::string& body) {
    return body_of(http_post(core(), "/api/auth/change-password", body))["message"];
  };
  EXPECT_EQ(change(R"({"userId":"pc","currentPassword":"","newPassword":"x"})"), "아이디와 현재 비밀번호를 입력하세요.");
  EXPECT_EQ(change(R"({"userId":"pc","currentPassword":"old1","newPassword":""})"), "새 비밀번호를 입력하세요.");
  // The stored password is "old1", so "same" is wrong as the current one too. Getting this message
  // shows that the two fields are compared before the current password is checked.
  EXPECT_EQ(change(R"({"userId":"pc","currentPassword":"same","newPassword":"same"})"),
            "새 비밀번호가 현재 비밀번호와 같습니다.");
  EXPECT_EQ(change(R"({"userId":"pc","currentPassword":"bad","newPassword":"new1"})"), "현재 비밀번호가 일치하지 않습니다.");
  // An unknown account gets the same message as a wrong password.
  EXPECT_EQ(change(R"({"userId":"nobody","currentPassword":"old1","newPassword":"new1"})"),
            "현재 비밀번호가 일치하지 않습니다.");
  // The refusals above must have left "old1" in force, or this change would fail. It also uses the
  // other field name and blanks around the value, both of which must be accepted.
  auto ok = body_of(http_post(core(), "/api/auth/change-password",
                              R"({"username":" pc ","currentPassword":"old1","newPassword":"new1"})"));
  EXPECT_EQ(ok, (json{{"status", "success"}}));
  EXPECT_TRUE(login(core(), "pc", "old1").empty());
  EXPECT_FALSE(login(core(), "pc", "new1").empty());
}

TEST_F(LanAuth, TheSystemPasswordIsVerifiedAndChanged) {
  auto verify = [](const std::string& pw) {
    return body_of(http_post(core(), "/api/auth/verify-system-password", json{{"password", pw}}.dump()))["valid"];
  };
  auto set = [](const std::string& body) {
    return body_of(http_request(core(), "PUT", "/api/auth/system-password", body));
  };
  // No stored value yet: the default (here the initial admin password setting).
  EXPECT_EQ(verify("mirt"), true);
  EXPECT_EQ(verify("other"), false);
  // A refused change must store nothing: the next request still succeeds with the original
  // password.
  EXPECT_EQ(set(R"({"oldPassword":"wrong","newPassword":"s2"})"),
            (json{{"status", "error"}, {"message", "기존 비밀번호가 일치하지 않습니다."}}));
  EXPECT_EQ(set(R"({"oldPassword":"mirt","newPassword":"s2"})"), (json{{"status", "success"}}));
  EXPECT_EQ(verify("mirt"), false);
  EXPECT_EQ(verify("s2"), true);
  // Puts the first password back, since the stack is shared with the other tests of the suite.
  EXPECT_EQ(set(R"({"oldPassword":"s2","newPassword":"mirt"})")["status"], "success");
}

}  // namespace
}  // namespace ombrel::test
