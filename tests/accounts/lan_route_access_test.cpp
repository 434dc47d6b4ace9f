// The access table covers every route the API router registers, and the
// session table's expiry and bound.
#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "accounts/lan_auth.h"
#include "accounts/route_access.h"
#include "tags/tag_cache.h"

#include <gtest/gtest.h>

#include <set>

namespace ombrel::accounts {
namespace {

// Checks the route access rules and the session table in process, without a running server. The
// first test compares the access table with the paths the built router reports. The second goes
// from a method and path to the access class they need, then from an account's rights to whether
// they permit that class. The last moves a session table through simulated time, and its blocks
// build on each other, since sessions left by one count in the sizes expected later.
TEST(LanRouteAccess, EveryRegisteredRouteHasAClass) {
  std::set<std::string> table_paths;
  for (const auto& row : accounts::route_access_table()) table_paths.insert(std::string(row.path));
  auto router = app::build_api_router(std::make_shared<tags::TagCache>(), nullptr, std::make_shared<alarms::AlarmBroadcast>());
  // The table may hold rows of routes whose module is not built yet; every
  // registered route must have one.
  for (const auto& path : router->paths())
    EXPECT_TRUE(table_paths.contains(std::string(path))) << path << " has no access class";
}

TEST(LanRouteAccess, RightsFollowTheEffectOfTheRoute) {
  struct Case { const char* method; const char* path; accounts::Access access; };
  // The class depends on method and path together: GET on /api/tags needs monitoring, while POST
  // on the same path needs admin. The item path keeps its %20 escape, so a row that covers it has
  // to match a name that is still encoded.
  for (auto c : {Case{"GET", "/api/tags", accounts::Access::monitoring}, Case{"POST", "/api/control", accounts::Access::control},
                 Case{"POST", "/api/tags", accounts::Access::admin}, Case{"DELETE", "/api/tags/item/T%201", accounts::Access::admin},
                 Case{"GET", "/api/tags/by-type/x", accounts::Access::monitoring}, Case{"PUT", "/api/users/bob", accounts::Access::admin},
                 Case{"POST", "/api/rtu-ingest", accounts::Access::local_only}, Case{"POST", "/api/edge/forward", accounts::Access::local_only},
                 Case{"POST", "/api/logout", accounts::Access::session}, Case{"POST", "/api/login", accounts::Access::open}})
    EXPECT_EQ(accounts::required_access(c.method, c.path), c.access) << c.method << " " << c.path;
  // A method with no rule for the path, or a path with a trailing slash, gives an empty result
  // instead of a default class.
  EXPECT_FALSE(accounts::required_access("PATCH", "/api/tags"));
  EXPECT_FALSE(accounts::required_access("GET", "/api/tags/"));
  EXPECT_TRUE(accounts::is_local_only_path("/api/mobile-server/token-settings"));
  EXPECT_FALSE(accounts::is_guarded_path("/index.html"));

  // The flags are in the order monitoring, control, admin.
  accounts::Permissions monitoring{true, false, false}, mobile{true, true, false}, admin{false, false, true};
  EXPECT_TRUE(accounts::permits(monitoring, accounts::Access::monitoring));
  EXPECT_FALSE(accounts::permits(monitoring, accounts::Access::control));
  EXPECT_TRUE(accounts::permits(mobile, accounts::Access::control));
  EXPECT_FALSE(accounts::permits(mobile, accounts::Access::admin));
  // The admin flag is enough for control even though the control flag is false here, but it does
  // not open local-only routes.
  EXPECT_TRUE(accounts::permits(admin, accounts::Access::control));
  EXPECT_FALSE(accounts::permits(admin, accounts::Access::local_only));
  // A missing role or one that is not JSON falls back to monitoring, while valid JSON that is not
  // an object, such as 5, gives no rights. A flag counts only as a JSON boolean, so the string
  // "true" leaves control off.
  EXPECT_EQ(accounts::permissions_from_role(std::nullopt), monitoring);
  EXPECT_EQ(accounts::permissions_from_role("not json"), monitoring);
  EXPECT_EQ(accounts::permissions_from_role("5"), accounts::Permissions{});
  EXPECT_EQ(accounts::permissions_from_role(R"({"control":"true","admin":true})"), (accounts::Permissions{false, false, true}));
}

TEST(LanSessionTable, SlidingExpiryAndTheBoundOf512) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(100);
  // The lambda refers to the local variable, so adding to now is what moves the table's time.
  accounts::SessionTable table([&] { return now; });
  table.insert("a", "u", {});
  now += std::chrono::hours(11) + std::chrono::minutes(59);
  EXPECT_TRUE(table.check("a"));
  now += std::chrono::hours(12);
  // This check comes exactly 12 hours after the last successful one, so the limit itself already
  // counts as expired.
  EXPECT_FALSE(table.check("a"));
  EXPECT_EQ(table.size(), 0u);
  // Asking whether a token is alive does not renew it (an open stream asks).
  table.insert("s", "u", {});
  now += std::chrono::hours(11);
  EXPECT_TRUE(table.alive("s"));
  now += std::chrono::hours(1);
  EXPECT_FALSE(table.alive("s"));
  EXPECT_FALSE(table.alive(""));
  EXPECT_FALSE(table.check("s"));

  for (int i = 0; i < 512; ++i) {
    table.insert("t" + std::to_string(i), "u", {});
    now += std::chrono::seconds(1);
  }
  table.insert("new", "u", {});
  // With 512 sessions held, the 513th pushes out the oldest. Only 512 seconds have passed, so t0
  // is gone because of the bound and not its age.
  EXPECT_FALSE(table.check("t0"));
  EXPECT_TRUE(table.check("t1"));
  EXPECT_TRUE(table.check("new"));
  EXPECT_EQ(table.size(), 512u);
  // The bound is per account: another account's logins never push these out.
  for (int i = 0; i < 520; ++i) {
    table.insert("o" + std::to_string(i), "other", {});
    now += std::chrono::seconds(1);
  }
  EXPECT_TRUE(table.check("t1"));
  EXPECT_TRUE(table.check("new"));
  // 520 logins against a bound of 512 drop the first eight, o0 to o7.
  EXPECT_FALSE(table.check("o7"));
  EXPECT_TRUE(table.check("o8"));
  EXPECT_EQ(table.size(), 1024u);
  auto token = accounts::new_random_token("om_");
  // The three-character prefix is followed by 43 random characters, and the search below starts at
  // index 3 to skip the prefix.
  EXPECT_EQ(token.size(), 46u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 3),
            std::string::npos);
}

}  // namespace
}  // namespace ombrel::accounts
