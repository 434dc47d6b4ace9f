// The desktop program's own statements on the project database: alarm
// history, the pages' settings and the audit trail.
#include "accounts/audit_commands.h"
#include "alarms/alarm_history.h"
#include "alarms/alarm_history_commands.h"
#include "projects/user_settings.h"

#include "support/tags_db_fixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using json = nlohmann::json;

using AlarmHistoryCommands = test::TagsDb;

TEST_F(AlarmHistoryCommands, PagesReadAndAcknowledgeTheEnginesRows) {
  std::vector<alarms::HistoryRow> rows;
  // i % 2 gives "t0" the 12 even rows and "t1" the 11 odd ones. They take ids 1 to 23, and the two
  // rows added below become 24 and 25.
  for (int i = 0; i < 23; ++i) rows.push_back({"2026-01-01 00:00:00", "t" + std::to_string(i % 2), "m", "High"});
  ASSERT_EQ(alarms::insert_history_rows(db(), rows).written, 23u);
  ASSERT_TRUE(alarms::insert_alarm_history_log(db(), "t1", "manual", "Low", "Active"));
  ASSERT_TRUE(alarms::insert_alarm_history_log(db(), "t1", "done", "Low", "Cleared"));

  // Ten rows at most after skipping 20, newest first: of 25 rows, ids 5 to 1 are left.
  auto page = alarms::get_alarm_history_logs(db(), 10, 20);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->size(), 5u);
  EXPECT_EQ((*page)[0]["id"], 5);
  EXPECT_EQ((*page)[4]["id"], 1);
  // A limit of 0 means an empty page, not an unlimited one and not an error.
  EXPECT_EQ(alarms::get_alarm_history_logs(db(), 0, 0)->size(), 0u);

  auto newest = (*alarms::get_alarm_history_logs(db(), 2, 0));
  // Index 0 is the "done" row, id 25; index 1 is "manual", id 24, still active, so its end time
  // comes back as empty text.
  EXPECT_EQ(newest[1]["message"], "manual");
  EXPECT_EQ(newest[1]["end_time"], "");
  EXPECT_EQ(newest[1]["ack"], false);
  EXPECT_EQ(newest[1]["start_time"].get<std::string>().size(), 19u);
  std::vector<std::string> keys;
  for (auto& [k, v] : newest[1].items()) keys.push_back(k);
  // nlohmann's json iterates its keys in sorted order, so this pins the exact set of members, not
  // the order in which they were set.
  EXPECT_EQ(keys, (std::vector<std::string>{"ack", "end_time", "id", "message", "priority", "start_time", "status", "tag_id"}));

  // Clearing closes the tag's active rows only; the cleared row keeps its values.
  ASSERT_TRUE(alarms::update_alarm_clear_time(db(), "t1"));
  EXPECT_EQ(count("SELECT count(*) FROM alarm_history WHERE tag_id = 't1' AND status = 'Active'"), 0);
  // The 11 engine rows of t1 and the "manual" one. The "done" row was already cleared and had no
  // end time, and it gets none now.
  EXPECT_EQ(count("SELECT count(*) FROM alarm_history WHERE tag_id = 't1' AND end_time IS NOT NULL"), 12);
  EXPECT_EQ(count("SELECT count(*) FROM alarm_history WHERE tag_id = 't0' AND status = 'Active'"), 12);
  // Clearing again finds no active row and still succeeds.
  ASSERT_TRUE(alarms::update_alarm_clear_time(db(), "t1"));

  ASSERT_TRUE(alarms::ack_alarm(db(), 3));
  // An unknown id changes no row and is not an error; the count below stays at 1.
  ASSERT_TRUE(alarms::ack_alarm(db(), 999));
  EXPECT_EQ(count("SELECT count(*) FROM alarm_history WHERE ack = 1"), 1);
  exec("UPDATE alarm_history SET ack = NULL WHERE id = 4");
  ASSERT_TRUE(alarms::ack_all_alarms(db()));
  // 24 of 25: the row whose ack is NULL is passed over.
  EXPECT_EQ(count("SELECT count(*) FROM alarm_history WHERE ack = 1"), 24);
  // Offset 21 from id 25 downwards is id 4; its NULL reads as false.
  EXPECT_EQ((*alarms::get_alarm_history_logs(db(), 1, 21))[0]["ack"], false);  // id 4 stays null

  exec("DROP TABLE alarm_history");
  // A lost table must come back as an error, not as an empty page.
  EXPECT_FALSE(alarms::get_alarm_history_logs(db(), 10, 0));
  EXPECT_FALSE(alarms::ack_all_alarms(db()));
}

using UserSettings = test::TagsDb;

TEST_F(UserSettings, PagesKeysOnlyAndErrorsAreErrors) {
  // A key that was never saved reads as an empty object.
  EXPECT_EQ(projects::get_user_settings(db(), "layout"), "{}");
  ASSERT_TRUE(projects::save_user_settings(db(), "layout", "[]"));
  EXPECT_EQ(projects::get_user_settings(db(), "layout"), "[]");
  ASSERT_TRUE(projects::save_user_settings(db(), "layout", "{\"a\":1}"));
  EXPECT_EQ(projects::get_user_settings(db(), "layout"), "{\"a\":1}");
  // The second save replaced the row instead of adding one.
  EXPECT_EQ(count("SELECT count(*) FROM configs WHERE key = 'layout'"), 1);

  exec("INSERT INTO configs (key, value) VALUES ('system_password', 'hash')");
  // Refused for reading and writing alike, the empty key included; the stored hash must be
  // unchanged afterwards.
  for (const char* key : {"system_password", "db_schema_version", "apiToken", "mqttConfig", "restapiConfig", ""}) {
    EXPECT_FALSE(projects::get_user_settings(db(), key)) << key;
    EXPECT_FALSE(projects::save_user_settings(db(), key, "x")) << key;
  }
  EXPECT_EQ(text("SELECT value FROM configs WHERE key = 'system_password'"), "hash");

  exec("DROP TABLE configs");
  EXPECT_FALSE(projects::get_user_settings(db(), "layout"));  // not "{}", which a page would save over
  EXPECT_FALSE(projects::save_user_settings(db(), "layout", "[]"));
}

using AuditCommand = test::TagsDb;

TEST_F(AuditCommand, RowNamesTheSignedInUser) {
  records::AuditLogPayload p{"Pump1", "", "1", "OK", "done"};
  ASSERT_TRUE(accounts::save_audit_log(db(), "operator1", p));
  // The payload's action is empty and is stored so, hence the two bars in a row.
  EXPECT_EQ(text("SELECT user_id || '|' || action || '|' || target || '|' || details FROM audit_log"),
            "operator1||Pump1|Value: 1, Status: OK, Msg: done");
  // An empty user name is refused while the table still exists, so this failure comes from the
  // name alone.
  EXPECT_FALSE(accounts::save_audit_log(db(), "", p));
  exec("DROP TABLE audit_log");
  EXPECT_FALSE(accounts::save_audit_log(db(), "operator1", p));
}
