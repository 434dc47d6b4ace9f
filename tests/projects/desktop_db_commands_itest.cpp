// The desktop program's settings and audit commands work on the rows the
// running server's routes show.
#include "accounts/audit_commands.h"
#include "projects/user_settings.h"

#include "database/pool.h"
#include "support/http_client.h"
#include "support/service_suite.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

class DesktopDbCommands : public ServiceSuite {};

TEST_F(DesktopDbCommands, SettingsAndAuditRowsAreTheServersRows) {
  // A second pool on the running service's database file, so each check crosses between the
  // desktop commands' connection and the server's own.
  auto pool = database::Pool::open(service().default_db());
  ASSERT_TRUE(pool) << pool.error();

  ASSERT_TRUE(projects::save_user_settings(*pool, "autoRefreshHours", "6"));
  auto configs = body_of(http_get(core(), "/api/configs"));
  // Saved as the text "6", returned by the route as a number.
  EXPECT_EQ(configs["data"]["autoRefreshHours"], 6) << configs.dump();

  // The other direction: stored by the route, read by the desktop command.
  ASSERT_EQ(http_post(core(), "/api/configs", R"({"ui_commType":"tcp"})").status, 200);
  EXPECT_EQ(projects::get_user_settings(*pool, "ui_commType"), "tcp");

  ASSERT_TRUE(accounts::save_audit_log(*pool, "operator1", {"Pump1", "WRITE", "1", "OK", "done"}));
  auto logs = body_of(http_get(core(), "/api/control-logs")).dump();
  EXPECT_NE(logs.find("operator1"), std::string::npos) << logs;
  // The payload's "1", "OK" and "done" come back joined into one details text.
  EXPECT_NE(logs.find("Value: 1, Status: OK, Msg: done"), std::string::npos) << logs;
}
