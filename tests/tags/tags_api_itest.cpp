// The tag API and the live streams against a running ombrel-service.
#include "database/sqlite.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iostream>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

// One service process serves the whole suite, so tags and rows left by one test are visible to the
// next. Tests therefore use tag ids of their own and check their own entries, not the whole state.
class TagsApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new ServiceHarness();
    service->start({"--child"});
    ASSERT_TRUE(service->wait_for_runtime_json(Ms(30000))) << service->stderr_text();
  }
  static void TearDownTestSuite() {
    // The service's output is read before the delete, because the harness that holds it goes away
    // there. It is printed after a failure or when TAGS_ITEST_LOG is set.
    if (::testing::Test::HasFailure() || getenv("TAGS_ITEST_LOG")) std::cerr << service->stderr_text() << service->stdout_text();
    delete service;
    service = nullptr;
  }
  static uint16_t port() { return service->core_port(); }
  static json get(const std::string& target) {
    auto r = http_get(port(), target);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one. A
    // body that is not JSON parses to a discarded value instead of throwing, so the caller's
    // comparison fails.
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return json::parse(r.body, nullptr, false);
  }
  // Expects 200 like get, so tests of a refused request call http_get directly and look at the
  // status.
  static json send(const std::string& method, const std::string& target, const std::string& body) {
    auto r = http_request(port(), method, target, body);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return json::parse(r.body, nullptr, false);
  }
  // Direct access to the server's project database (WAL: safe beside it).
  static database::Connection db() {
    auto c = database::Connection::open(service->data_dir() / "default_project" / "scada.db");
    EXPECT_TRUE(c);
    (void)c->exec("PRAGMA busy_timeout = 5000");
    return std::move(*c);
  }

  static ServiceHarness* service;
};
ServiceHarness* TagsApi::service = nullptr;

TEST_F(TagsApi, CreateListEditDelete) {
  EXPECT_EQ(send("POST", "/api/tags", R"([{"id":"CRUD1","type":"AI","value":3}])"),
            json::parse(R"({"status":"success","count":1})"));
  auto all = get("/api/tags?all=true");
  ASSERT_TRUE(all.contains("AI")) << all;
  auto t = all["AI"]["CRUD1"];
  EXPECT_EQ(t["name"], "CRUD1");
  // The number 3 was posted but comes back as text. The members checked around it were not posted:
  // the name is taken from the id, and the others are defaults.
  EXPECT_EQ(t["value"], "3");
  EXPECT_EQ(t["data_type"], "Int16");
  EXPECT_EQ(t["priority"], "16");
  EXPECT_EQ(t["scale"], 1.0);
  EXPECT_EQ(t["mqtt_expose"], true);
  // Pins the number of members in a tag's JSON, so adding or dropping one there means changing
  // this figure.
  EXPECT_EQ(t.size(), 28u);
  // Without all=true the list holds mobile-exposed tags alone, so this needs every other test to
  // leave none behind. CRUD1 appears in it after the PUT below sets mobileExpose.
  EXPECT_EQ(get("/api/tags"), json::object());  // nothing is mobile-exposed

  EXPECT_EQ(send("PUT", "/api/tags/CRUD1", R"({"name":"Boiler","type":"AI","mobileExpose":true,"value":"7"})"),
            json::parse(R"({"status":"success"})"));
  EXPECT_EQ(get("/api/tags")["AI"]["CRUD1"]["name"], "Boiler");
  // The edit sent the text "7"; the cache holds it as a number.
  EXPECT_EQ(get("/api/tags/cache")["values"]["CRUD1"], 7.0);
  EXPECT_EQ(get("/api/tags/by-type/ai")["AI"].size(), 1u);

  EXPECT_EQ(send("DELETE", "/api/tags/CRUD1", ""), json::parse(R"({"status":"success","count":1})"));
  // Deleting a tag that is gone still answers 200, with count 0 and alreadyGone, so a client can
  // repeat a delete. This also covers the second delete path.
  EXPECT_EQ(send("DELETE", "/api/tags/item/CRUD1", ""),
            json::parse(R"({"status":"success","count":0,"alreadyGone":true})"));
  EXPECT_FALSE(get("/api/tags/cache")["values"].contains("CRUD1"));
  // The flag is not read loosely: 1 in place of true is refused.
  EXPECT_EQ(http_get(port(), "/api/tags?all=1").status, 400);

  // The CSV copy follows the change in the background.
  auto csv = service->data_dir() / "tags_backup.csv";
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return std::filesystem::exists(csv); }, Ms(5000)));
}

TEST_F(TagsApi, IngestReachesCacheAndFreshness) {
  send("POST", "/api/tags", R"([{"id":"ING1"}])");
  // ING2 was not created through the tag API and its value is not a number, yet it must show up in
  // the freshness reply below. ING1 is followed into the cache as a number and into the tag list
  // as text.
  EXPECT_EQ(send("POST", "/api/rtu-ingest", R"({"tags":[{"key":"ING1","type":"AV","value":"12.5"},
                                                        {"key":"ING2","type":"AV","value":"on"}]})"),
            json::parse(R"({"status":"success"})"));
  EXPECT_EQ(get("/api/tags/cache")["values"]["ING1"], 12.5);
  EXPECT_EQ(get("/api/tags?all=true")["AV"]["ING1"]["value"], "12.5");
  auto fresh = get("/api/modbus/tag-freshness");
  EXPECT_EQ(fresh["status"], "success");
  EXPECT_TRUE(fresh["tags"].contains("ING1"));
  EXPECT_TRUE(fresh["tags"].contains("ING2"));
  EXPECT_TRUE(fresh["tags"]["ING1"].contains("read_age_ms"));
}

TEST_F(TagsApi, HistoryOverTwoMonths) {
  auto c = db();
  // History is kept in one table per month. The rows lie two minutes apart across the turn of the
  // year, so the query has to join two tables in time order.
  ASSERT_TRUE(c.exec(
      "CREATE TABLE IF NOT EXISTS tag_history_2024_12 (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, value FLOAT,"
      " quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id));"
      "CREATE TABLE IF NOT EXISTS tag_history_2025_01 (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, value FLOAT,"
      " quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id));"
      "INSERT INTO tag_history_2024_12 VALUES ('2024-12-31 23:59:00','H1',1.0,192), ('2024-12-31 23:59:00','H2',NULL,192);"
      "INSERT INTO tag_history_2025_01 VALUES ('2025-01-01 00:01:00','H1',2.5,192);"));
  // Rows with the same time merge into one object. H2 is null where its row stores NULL, and is
  // absent at the second time, where it has no row.
  EXPECT_EQ(get("/api/tag-history?tag_ids=H1,H2"), json::parse(R"({"status":"success","data":[
      {"time":"2024-12-31 23:59:00","H1":1.0,"H2":null},{"time":"2025-01-01 00:01:00","H1":2.5}]})"));
  // The start lies between the two H1 rows, so the December one is left out and the one at 00:01
  // stays.
  EXPECT_EQ(get("/api/tag-history?tag_ids=H1&start=2025-01-01T00:00:00Z")["data"].size(), 1u);
  EXPECT_EQ(http_get(port(), "/api/tag-history?tag_ids=H1&limit=-1").status, 400);
  // The delete has to reach both monthly tables, or the next query would still find an H1 row.
  EXPECT_EQ(send("DELETE", "/api/tag-history?tag_ids=H1", ""), json::parse(R"({"status":"success"})"));
  EXPECT_EQ(get("/api/tag-history?tag_ids=H1")["data"], json::array());
}

TEST_F(TagsApi, ReadBlocksMatchTheFixture) {
  auto c = db();
  // Pairs COM7 with CH1 and sets slave 3 as the port's default. RB3 below names the channel and
  // still has to land on COM7.
  ASSERT_TRUE(c.exec(R"(INSERT OR REPLACE INTO configs (key, value) VALUES
      ('ui_commType', 'rtu'), ('rtuConfig', '[{"port":"COM7","channelId":"CH1","slaveId":3}]'))"));
  send("POST", "/api/tags", R"([{"id":"RB1","type":"AI","address":"40001","dataType":"Float32","commPort":"COM7"},
                               {"id":"RB2","type":"AI","address":"40003","commPort":"COM7","readExpr":"x/10"},
                               {"id":"RB3","type":"BI","address":"2:10005","commPort":"CH1"}])");
  // RB1 is a Float32 at 40001 and fills offsets 0 and 1; RB2 at 40003 is offset 2, so one block of
  // count 3 covers both. In "2:10005" the prefix replaces slave 3 with 2, and 10005 becomes
  // function code 2 at offset 4. Mapping keys count from the start of the block, so RB3 is under
  // "0", not "4".
  auto blocks = get("/api/rtu-blocks");
  ASSERT_EQ(blocks["status"], "success");
  // Tags of other tests may add blocks on other ports, so the comparison is limited to COM7.
  std::vector<json> mine;
  for (auto& b : blocks["blocks"])
    if (b["port"] == "COM7") mine.push_back(b);
  // Sorted so that the check does not depend on the order in which the service lists blocks.
  std::sort(mine.begin(), mine.end(), [](const json& a, const json& b) { return a["type"] < b["type"]; });
  auto expected = json::parse(R"([
    {"port":"COM7","slaveId":3,"fc":3,"offset":0,"count":3,"type":"AI","mapping":{
      "0":[{"key":"RB1","type":"AI","dataType":"Float32","byteOrder":"ABCD","readExpr":"","writeExpr":""}],
      "2":[{"key":"RB2","type":"AI","dataType":"Int16","byteOrder":"ABCD","readExpr":"x/10","writeExpr":""}]}},
    {"port":"COM7","slaveId":2,"fc":2,"offset":4,"count":1,"type":"BI","mapping":{
      "0":[{"key":"RB3","type":"BI","dataType":"Int16","byteOrder":"ABCD","readExpr":"","writeExpr":""}]}}])");
  EXPECT_EQ(json(mine), expected) << blocks.dump(1);
}

TEST_F(TagsApi, LiveStreams) {
  // Sent before either stream opens, so that the first message already carries LIVE1.
  send("POST", "/api/rtu-ingest", R"({"tags":[{"key":"LIVE1","value":"1.5"}]})");
  // The event stream needs 30 ticks (about 15 s) to show its keep-alive; the
  // WebSocket check runs meanwhile.
  auto sse = std::async(std::launch::async, [] { return read_sse(port(), "/api/sse/tags", Ms(17000), 31); });
  auto ws = read_websocket(port(), "/ws/tags", Ms(1300), 3);
  EXPECT_TRUE(ws.connected) << ws.error;
  // At about two ticks a second, 1.3 s leaves room for two messages even if one tick is missed.
  ASSERT_GE(ws.messages.size(), 2u);
  EXPECT_EQ(json::parse(ws.messages[0])["LIVE1"], 1.5);
  EXPECT_TRUE(ws.close_ok) << ws.error;

  auto start = std::chrono::steady_clock::now();
  auto events = sse.get();
  (void)start;
  EXPECT_EQ(events.status, 200);
  EXPECT_EQ(events.content_type, "text/event-stream");
  ASSERT_GE(events.events.size(), 31u);
  // Indexes 0 to 28 are snapshots, index 29 is the keep-alive, and index 30 shows that snapshots
  // go on after it.
  for (int i = 0; i < 29; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(events.events[i].starts_with("data: {")) << events.events[i];
    EXPECT_NE(events.events[i].find("\"LIVE1\":1.5"), std::string::npos);
  }
  EXPECT_EQ(events.events[29], "event: ping\ndata: keep-alive");
  EXPECT_TRUE(events.events[30].starts_with("data: {"));
}

// Every connection gets the same snapshot text; a client that offers
// compression gets it compressed (one payload made per tick for all such
// clients, without context takeover), and inflated it is the same text. The
// table is large enough for every frame length form (16- and 64-bit).
TEST_F(TagsApi, LiveStreamCompressionKeepsTheMessage) {
  std::string batch = R"({"tags":[)";
  // Values are i * 7 % 1000 with .25 added: 5999 * 7 = 41993 gives 993.25. With 6000 members of
  // mostly 18 bytes the text is over 100,000 bytes, past the 65,535 that a 16-bit frame length can
  // hold.
  for (int i = 0; i < 6000; ++i)
    batch += (i ? "," : "") + std::string(R"({"key":"ZIP_)") + std::to_string(i) + R"(","value":")" +
             std::to_string(i * 7 % 1000) + R"(.25"})";
  batch += "]}";
  send("POST", "/api/rtu-ingest", batch);

  // The last argument makes the client offer compression. Both such clients run alongside the
  // plain one, so that the three see ticks in common.
  auto compressed = std::async(std::launch::async, [] { return read_websocket(port(), "/ws/tags", Ms(2500), 3, {}, true); });
  auto compressed2 = std::async(std::launch::async, [] { return read_websocket(port(), "/ws/tags", Ms(2500), 3, {}, true); });
  auto plain = read_websocket(port(), "/ws/tags", Ms(2500), 3);
  auto zipped = compressed.get();
  auto zipped2 = compressed2.get();
  for (const auto* r : {&plain, &zipped, &zipped2}) {
    ASSERT_TRUE(r->connected) << r->error;
    ASSERT_GE(r->messages.size(), 3u) << r->error;
    EXPECT_TRUE(r->close_ok) << r->error;
  }
  EXPECT_EQ(plain.extensions, "");
  EXPECT_TRUE(zipped.extensions.starts_with("permessage-deflate")) << zipped.extensions;
  // Each message must inflate without the ones before it, or a payload shared by clients that
  // joined at different ticks could not be read by all of them.
  EXPECT_NE(zipped.extensions.find("server_no_context_takeover"), std::string::npos) << zipped.extensions;
  for (const auto* r : {&plain, &zipped, &zipped2}) {
    auto snapshot = json::parse(r->messages.back(), nullptr, false);
    ASSERT_TRUE(snapshot.is_object());
    // At least 6000 and not exactly, because the cache also holds tags from other tests.
    EXPECT_GE(snapshot.size(), 6000u);
    EXPECT_EQ(snapshot["ZIP_0"], 0.25);
    EXPECT_EQ(snapshot["ZIP_5999"], 993.25);
  }
  // Byte for byte the text the plain client got for the same tick (the
  // clients read the same ticks, give or take one at either end).
  auto shares_a_tick = [&](const WsResult& r) {
    // Compares whole texts, so a snapshot with equal values but another member order or number
    // format would not count as the same.
    for (const auto& m : r.messages)
      if (std::find(plain.messages.begin(), plain.messages.end(), m) != plain.messages.end()) return true;
    return false;
  };
  EXPECT_TRUE(shares_a_tick(zipped));
  EXPECT_TRUE(shares_a_tick(zipped2));
}

}  // namespace
}  // namespace ombrel::test
