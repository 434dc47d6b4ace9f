// Desktop-side records: catalogue, viewer bounds, audit-log argument, and the
// command results and event payloads written for the pages.
#include <gtest/gtest.h>

#include <cmath>

#include "records/command_results.h"
#include "records/desktop_records.h"

namespace rec = ombrel::records;

// Records travel two ways here: as text through read_json and write_json, and as generic JSON
// values through read_value and to_value. Both readers hand back a result that tests false when
// the input is refused.
TEST(RecordDesktop, CatalogueBoundsAndAuditPayload) {
  auto cat = rec::read_json<rec::PluginCatalogue>(R"([{"id":"a","name":"A","installed":true,"desc":"d"}])");
  ASSERT_TRUE(cat);
  // The entry left out coming_soon, which then reads as false. desc has no such default, so the
  // same entry without it is refused.
  EXPECT_FALSE(cat->at(0).coming_soon);
  EXPECT_FALSE(rec::read_json<rec::PluginCatalogue>(R"([{"id":"a","name":"A","installed":true}])"));
  EXPECT_EQ(rec::write_json_pretty(*cat),
            "[\n  {\n    \"id\": \"a\",\n    \"name\": \"A\",\n    \"installed\": true,\n    \"desc\": \"d\",\n"
            "    \"coming_soon\": false\n  }\n]");
  // Direct writing keeps the record's own field order, but a generic value sorts its keys because
  // nlohmann::json keeps objects in an ordered map. coming_soon therefore moves from last place to
  // first.
  EXPECT_EQ(rec::dump_value(rec::to_value(cat->at(0))),
            R"({"coming_soon":false,"desc":"d","id":"a","installed":true,"name":"A"})");
  EXPECT_EQ(rec::write_json_pretty(rec::PluginCatalogue{}), "[]");

  // A negative x has to survive the round trip, while a width of -1 is refused.
  auto b = rec::read_json<rec::PowerViewerBounds>(R"({"x":-1920,"y":0,"width":800,"height":600,"is_maximized":false})");
  ASSERT_TRUE(b);
  EXPECT_EQ(rec::write_json(*b), R"({"x":-1920,"y":0,"width":800,"height":600,"is_maximized":false})");
  EXPECT_FALSE(rec::read_json<rec::PowerViewerBounds>(R"({"x":0,"y":0,"width":-1,"height":1,"is_maximized":false})"));
  EXPECT_FALSE(rec::read_json<rec::PowerViewerBounds>(R"({"x":0,"y":0,"width":1,"height":1})"));

  using nlohmann::json;
  // An array is read by position as tag, action, value, status and message. details() then joins
  // the last three, here 5, ok and m.
  auto a = rec::read_value<rec::AuditLogPayload>(json::array({"t", "write", "5", "ok", "m"}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->details(), "Value: 5, Status: ok, Msg: m");
  auto six = rec::read_value<rec::AuditLogPayload>(json::array({"t", "a", "v", "s", "m", "x"}));
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().message, "invalid length 6, expected fewer elements in array");
  // The value has to be text already; the integer 5 is refused, not turned into "5".
  auto num = rec::read_value<rec::AuditLogPayload>(json{{"tag", "t"}, {"action", "a"}, {"value", 5}, {"status", "s"}, {"message", "m"}});
  ASSERT_FALSE(num);
  EXPECT_EQ(num.error().message, "invalid type: integer `5`, expected a string");
}

TEST(RecordResults, WrittenWithEveryKeyAndNulls) {
  // JSON has no NaN, so a distance of NaN is expected as null.
  const double nan = std::nan("");
  // Whole texts are compared, not parsed values, so key order and number form count too: 1.0 must
  // not shrink to 1, and an unset optional must keep its key with null.
  const std::pair<std::string, const char*> cases[] = {
      {rec::write_json(rec::FileDialogResult{true, {}, {}}), R"({"canceled":true,"filePath":null,"content":null})"},
      {rec::write_json(rec::UpdateCheckResult{false, "1.2.339", {}, "offline"}),
       R"({"hasUpdate":false,"currentVersion":"1.2.339","latestVersion":null,"error":"offline"})"},
      {rec::write_json(rec::CommandOutcome{true, {}}), R"({"success":true,"error":null})"},
      {rec::write_json(rec::ModbusCommandResult{false, "x", {}, {}}),
       R"({"success":false,"message":"x","data":null,"results":null})"},
      {rec::write_json(rec::DocumentSearchHit{7, "t", "c", "s", "2024-01-01 00:00:00", nan}),
       R"({"id":7,"title":"t","content":"c","source":"s","created_at":"2024-01-01 00:00:00","distance":null})"},
      {rec::write_json(rec::LogicUpdate{}), R"({"logic_outputs":{},"virtual_memory":{}})"},
      {rec::write_json(rec::LogicUpdate{{{"n1", {{"out", 1.0}}}}, {{"v", 2.5}}}),
       R"({"logic_outputs":{"n1":{"out":1.0}},"virtual_memory":{"v":2.5}})"},
      {rec::write_json(rec::SystemTelemetry{12.5f, 64}), R"({"cpu_usage":12.5,"memory_mb":64})"},
      {rec::write_json(rec::MultiFileDialogResult{false, std::vector<rec::OpenedFile>{{"/a", "x"}}}),
       R"({"canceled":false,"files":[{"filePath":"/a","content":"x"}]})"},
      {rec::write_json(std::vector<rec::AnomalyEvent>{{"T", 9.0, 1.0, -3.5, "2024-01-01 00:00:00"}}),
       R"([{"tag_id":"T","value":9.0,"mean":1.0,"z_score":-3.5,"time":"2024-01-01 00:00:00"}])"},
      {rec::write_json(rec::StudioFileEntry{"f", 10, 1700000000123.0}), R"({"file":"f","size":10,"mtime":1700000000123.0})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}
