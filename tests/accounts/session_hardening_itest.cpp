// Logins and sessions of the LAN servers against the running server: guessing
// is slowed per account and per address, a session ends however its token
// was carried, a password change or reset ends the account's sessions, and
// the reply names the account's own role, a refusal takes as long for an
// unknown account as for a known one, and a session that ends takes its open
// streams with it. (The per-account session bound is
// in the session table's unit test: 520 logins cost half a minute here.)
#include "support/service_suite.h"

#include <algorithm>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

class Sessions : public ServiceSuite {
 protected:
  static void SetUpTestSuite() {
    ServiceSuite::SetUpTestSuite();
    start_mobile_server();
  }
  static uint16_t lan() { return mobile(); }
  static void add_user(const std::string& name, const std::string& password, const std::string& rights) {
    auto r = http_post(core(), "/api/users",
                       R"({"user_id":")" + name + R"(","password":")" + password + R"(","permissions":)" + rights + "}");
    ASSERT_EQ(body_of(r)["status"], "success") << r.body;
  }
  static HttpResponse try_login(uint16_t port, const std::string& user, const std::string& password) {
    return http_post(port, "/api/login", json{{"userId", user}, {"password", password}}.dump());
  }
  static std::string login(const std::string& user, const std::string& password) {
    return body_of(try_login(lan(), user, password)).value("token", "");
  }
  static bool works(const std::string& token) { return http_get(lan(), "/api/comm-status", bearer(token)).status == 200; }
  // Waits out the throttle's delay and logs in, which clears the count.
  static void clear_throttle(const std::string& user, const std::string& password) {
    ASSERT_TRUE(ServiceHarness::wait_until([&] { return try_login(lan(), user, password).status != 429; }, Ms(5000)));
  }
};

TEST_F(Sessions, WrongPasswordsAreSlowedPerAccountAndPerAddressOnTheLan) {
  add_user("guessed", "right1", R"({"monitoring":true})");
  int refused = 0, throttled = 0;
  for (int i = 0; i < 12; ++i) {
    auto r = try_login(lan(), "guessed", "wrong" + std::to_string(i));
    if (r.status == 429) {
      ++throttled;
      EXPECT_FALSE(r.header("retry-after").empty());
      EXPECT_EQ(body_of(r)["status"], "error");
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(throttled, 7);
  // Even the right password waits for the delay, then works and clears it.
  EXPECT_EQ(try_login(lan(), "guessed", "right1").status, 429);
  clear_throttle("guessed", "right1");
  EXPECT_EQ(try_login(lan(), "guessed", "wrong").status, 200);

  // Guessing across many names from one address is slowed as well.
  for (int i = 0; i < 6; ++i) (void)try_login(lan(), "nobody" + std::to_string(i), "x");
  EXPECT_EQ(try_login(lan(), "someone-else", "x").status, 429);
  clear_throttle("guessed", "right1");

  // The PC's own screens are not slowed.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(try_login(core(), "guessed", "wrong").status, 200);
  EXPECT_EQ(body_of(try_login(core(), "guessed", "right1"))["status"], "success");
}

TEST_F(Sessions, LoginsSentAtOnceAreCountedBeforeAnyPasswordIsChecked) {
  add_user("burst", "right1", R"({"monitoring":true})");
  clear_throttle("burst", "right1");
  constexpr int kWrong = 60;
  std::latch go(kWrong + 1);
  std::vector<std::future<int>> wrong;
  for (int i = 0; i < kWrong; ++i)
    wrong.push_back(std::async(std::launch::async, [&go, i] {
      go.arrive_and_wait();
      return try_login(lan(), "burst", "wrong" + std::to_string(i)).status;
    }));
  go.arrive_and_wait();
  // The right password comes while the wrong ones are still being checked.
  std::this_thread::sleep_for(Ms(100));
  auto right = try_login(lan(), "burst", "right1");
  int checked = 0, throttled = 0;
  for (auto& f : wrong) {
    int status = f.get();
    checked += status == 200;
    throttled += status == 429;
  }
  EXPECT_EQ(checked + throttled, kWrong);
  // Only the free tries reach the password check.
  EXPECT_LE(checked, 5);
  EXPECT_EQ(right.status, 429) << right.body;
  clear_throttle("burst", "right1");
}

TEST_F(Sessions, ARefusalTakesAsLongForAnUnknownAccountAsForAKnownOne) {
  add_user("timed", "right1", R"({"monitoring":true})");
  // The PC's own server runs the same login without the throttle, so the
  // refusals can be timed many times in a row.
  auto refusal_ms = [](const std::string& user) {
    auto start = std::chrono::steady_clock::now();
    auto r = try_login(core(), user, "wrong");
    EXPECT_EQ(body_of(r)["status"], "error") << r.body;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> known, unknown;
  for (int i = 0; i < 8; ++i) {
    known.push_back(refusal_ms("timed"));
    unknown.push_back(refusal_ms("nobody-" + std::to_string(i)));
  }
  std::sort(known.begin(), known.end());
  std::sort(unknown.begin(), unknown.end());
  const double ratio = unknown[known.size() / 2] / known[known.size() / 2];
  EXPECT_GT(ratio, 0.5) << "unknown " << unknown[4] << " ms, known " << known[4] << " ms";
  EXPECT_LT(ratio, 2.0) << "unknown " << unknown[4] << " ms, known " << known[4] << " ms";
}

TEST_F(Sessions, LogoutEndsTheStreamsItsSessionOpenedAndNoOthers) {
  add_user("watcher", "pw", R"({"monitoring":true})");
  const std::string leaving = login("watcher", "pw"), staying = login("watcher", "pw");
  ASSERT_TRUE(works(leaving) && works(staying));
  using Clock = std::chrono::steady_clock;
  const auto open_for = Ms(10000);
  // Each stream reports when it ended and whether it had opened at all.
  struct Ended {
    bool opened;
    Clock::time_point at;
  };
  auto sse = [&](const std::string& path, const std::string& token, Ms duration) {
    return std::async(std::launch::async, [path, token, duration] {
      auto r = read_sse(lan(), path, duration, SIZE_MAX, bearer(token));
      return Ended{r.status == 200, Clock::now()};
    });
  };
  auto ws = [&](const std::string& path, const std::string& token, Ms duration) {
    return std::async(std::launch::async, [path, token, duration] {
      auto r = read_websocket(lan(), path, duration, SIZE_MAX, bearer(token));
      return Ended{r.connected, Clock::now()};
    });
  };
  std::vector<std::pair<std::string, std::future<Ended>>> ending;
  for (const char* path : {"/api/sse/tags", "/api/sse/alarms"}) ending.emplace_back(path, sse(path, leaving, open_for));
  for (const char* path : {"/ws/tags", "/ws/alarms"}) ending.emplace_back(path, ws(path, leaving, open_for));
  auto other = sse("/api/sse/alarms", staying, Ms(4000));
  std::this_thread::sleep_for(Ms(500));
  ASSERT_EQ(body_of(http_post(lan(), "/api/logout", "{}", bearer(leaving)))["status"], "success");
  const auto logged_out = Clock::now();
  for (auto& [path, f] : ending) {
    auto e = f.get();
    EXPECT_TRUE(e.opened) << path;
    EXPECT_LT(e.at - logged_out, Ms(2000)) << path << " went on after the logout";
  }
  // The same account's other session keeps its stream to the end.
  auto o = other.get();
  EXPECT_TRUE(o.opened);
  EXPECT_GE(o.at - logged_out, Ms(2000));
  EXPECT_TRUE(works(staying));
}

TEST_F(Sessions, LogoutEndsTheSessionWhicheverWayTheTokenCame) {
  add_user("leaver", "pw", R"({"monitoring":true})");
  const std::string by_header = login("leaver", "pw");
  const std::string by_query = login("leaver", "pw");
  ASSERT_TRUE(works(by_header) && works(by_query));
  EXPECT_EQ(body_of(http_post(lan(), "/api/logout", "{}", {{"X-Ombrel-Token", by_header}}))["status"], "success");
  EXPECT_EQ(body_of(http_post(lan(), "/api/logout?token=" + by_query, "{}"))["status"], "success");
  EXPECT_FALSE(works(by_header));
  EXPECT_FALSE(works(by_query));
}

TEST_F(Sessions, APasswordChangeEndsTheAccountsOtherSessionsAndAResetEndsThemAll) {
  add_user("changer", "old1", R"({"monitoring":true})");
  const std::string a = login("changer", "old1"), b = login("changer", "old1");
  ASSERT_TRUE(works(a) && works(b));
  ASSERT_EQ(body_of(http_post(lan(), "/api/auth/change-password",
                              R"({"userId":"changer","currentPassword":"old1","newPassword":"new1"})", bearer(a)))
                ["status"],
            "success");
  // The window that changed it stays signed in; every other session ends.
  EXPECT_TRUE(works(a));
  EXPECT_FALSE(works(b));

  const std::string c = login("changer", "new1");
  ASSERT_TRUE(works(c));
  ASSERT_EQ(body_of(http_request(core(), "PUT", "/api/users/changer", std::string(R"({"password":"reset2"})")))["status"],
            "success");
  EXPECT_FALSE(works(c));
  // A change of rights alone keeps the session.
  const std::string d = login("changer", "reset2");
  ASSERT_EQ(body_of(http_request(core(), "PUT", "/api/users/changer",
                                 std::string(R"({"permissions":{"monitoring":true,"control":true}})")))["status"],
            "success");
  EXPECT_TRUE(works(d));
}

TEST_F(Sessions, TheLoginReplyNamesTheAccountsRole) {
  struct Case {
    const char* user;
    const char* rights;
    const char* role;
  };
  for (auto c : {Case{"r-admin", R"({"admin":true})", "admin"}, Case{"r-control", R"({"control":true})", "control"},
                 Case{"r-view", R"({"monitoring":true})", "monitoring"}, Case{"r-none", R"({})", "none"}}) {
    add_user(c.user, "pw", c.rights);
    auto reply = body_of(try_login(lan(), c.user, "pw"));
    EXPECT_EQ(reply["user"], (json{{"username", c.user}, {"role", c.role}})) << c.user;
  }
}

}  // namespace
}  // namespace ombrel::test
