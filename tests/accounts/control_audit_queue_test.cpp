// Control-log rows queued behind their answers: written in one go, each in
// the database it was queued for, and a project switch waits for them.
#include "accounts/access_logs.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace ombrel::accounts {
namespace {

std::vector<std::string> targets(const database::Pool& pool) {
  std::vector<std::string> out;
  if (auto rows = pool.query_all("SELECT target FROM audit_log ORDER BY id"))
    for (const auto& r : *rows) out.push_back(database::value_text(r[0]).value_or("?"));
  return out;
}

ControlAuditRow row_for(std::string target) {
  ControlAuditRow row;
  row.target = std::move(target);
  row.success = true;
  return row;
}

TEST(ControlAuditQueue, RowsLandInTheirOwnDatabaseInOrderAndASwitchWaitsForThem) {
  test::TempHome home;
  auto a = database::init_db_blocking(home.home() / "a.db");
  auto b = database::init_db_blocking(home.home() / "b.db");
  auto c = database::init_db_blocking(home.home() / "c.db");
  ASSERT_TRUE(a && b && c);
  const database::Pool old_a = *a;
  database::SwappableDbPool project_a(std::move(*a));
  database::SwappableDbPool project_b(std::move(*b));

  queue_control_audit(project_a.read_blocking(), row_for("A1"));
  queue_control_audit(project_b.read_blocking(), row_for("B1"));
  queue_control_audit(project_a.read_blocking(), row_for("A2"));
  queue_control_audit(project_b.read_blocking(), row_for("B2"));
  queue_control_audit(project_b.read_blocking(), row_for("B3"));
  // The switch returns only once the rows queued for the old project are in it.
  project_a.swap_blocking(std::move(*c));
  EXPECT_EQ(targets(old_a), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_TRUE(targets(project_a.read_blocking().pool()).empty());

  ASSERT_TRUE(settle_control_audit());
  EXPECT_EQ(targets(project_b.read_blocking().pool()), (std::vector<std::string>{"B1", "B2", "B3"}));
}

}  // namespace
}  // namespace ombrel::accounts
