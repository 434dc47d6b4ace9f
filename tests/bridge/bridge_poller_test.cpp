// What the bridge poller reads in one cycle (device order, chunk sizes,
// where the requests go), its period, and the live values it keeps.
#include "bridge/bridge_live.h"
#include "bridge/bridge_poller.h"
#include "bridge/bridge_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace ombrel::bridge {
namespace {

using nlohmann::json;

// The defaults are a holding register (fc 3) and an analog value (type 2). Address and scale stay
// at the record's own defaults, since planning and live values are what these points are for.
BridgePoint point(std::string device, std::uint32_t instance, std::uint8_t fc = 3, std::uint16_t type = 2) {
  BridgePoint p;
  p.deviceId = std::move(device);
  p.instance = instance;
  p.objectType = type;
  p.fc = fc;
  p.dataType = "Int16";
  return p;
}

// A chunk holds indexes into the list of points, so its size is the number of objects read
// together.
std::vector<std::size_t> chunk_sizes(const BridgeDevicePoll& d) {
  std::vector<std::size_t> out;
  for (const auto& c : d.chunks) out.push_back(c.size());
  return out;
}

TEST(BridgePollPlan, DeviceOrderChunksAndTargets) {
  std::vector<BridgePoint> points;
  // Indexes 0 to 8 belong to device "9", 9 to 17 to device "10", and 18 to "x". The plan sorts
  // devices but must still refer to these positions.
  for (std::uint32_t i = 0; i < 9; ++i) points.push_back(point("9", i));
  for (std::uint32_t i = 0; i < 9; ++i) points.push_back(point("10", i));
  points.push_back(point("x", 1));
  // One device id is a number and the other a string; both must match the text ids of the points.
  const json config = json::parse(R"([
      {"deviceId": 9, "ip": "10.1.0.9", "localIp": "10.1.0.2"},
      {"deviceId": "10", "ip": "10.1.0.1", "networkNumber": 5, "macAddress": "7"}])");

  const auto plan = plan_bridge_polls(points, config, "192.168.5.5");
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].deviceId, "10");  // byte order: "10" before "9"
  EXPECT_EQ(plan[1].deviceId, "9");
  EXPECT_EQ(plan[2].deviceId, "x");
  EXPECT_EQ(chunk_sizes(plan[0]), (std::vector<std::size_t>{4, 4, 1}));  // behind a router
  // Nine points on a directly reached device: one full chunk of 8 and one left over.
  EXPECT_EQ(chunk_sizes(plan[1]), (std::vector<std::size_t>{8, 1}));
  // Chunks keep the points' list order.
  EXPECT_EQ(plan[0].chunks[0], (std::vector<std::size_t>{9, 10, 11, 12}));
  EXPECT_EQ(plan[1].chunks[1], (std::vector<std::size_t>{8}));

  // The configured address has no port, so the standard BACnet/IP port is added.
  EXPECT_EQ(plan[0].connection.address, "10.1.0.1:47808");
  EXPECT_EQ(plan[0].connection.network, 5);
  EXPECT_EQ(plan[0].connection.mac, "7");
  EXPECT_EQ(plan[0].connection.device, 10u);
  EXPECT_EQ(plan[0].connection.local_ip, "192.168.5.5");  // the bridge's own when the device names none
  EXPECT_EQ(plan[1].connection.local_ip, "10.1.0.2");
  EXPECT_EQ(plan[2].connection.device, std::nullopt);  // not a device number: not counted by device

  // The flag sits in an entry without a device, yet it applies to the whole list: device 9, at
  // plan index 1, drops from chunks of 8 to chunks of 4.
  const json shared = json::parse(R"([{"deviceId": 9, "ip": "10.1.0.9"}, {"sharedBus": "Shared"}])");
  EXPECT_EQ(chunk_sizes(plan_bridge_polls(points, shared, "")[1]), (std::vector<std::size_t>{4, 4, 1}));
}

// Text is trimmed and compared without regard to case, and of the numbers tried 1 marks the bus
// but 2 does not. An array is searched one level deep, so the flag in the nested array is not
// found.
TEST(BridgePollPlan, SharedBusAndPeriod) {
  const struct {
    const char* config;
    bool shared;
  } cases[] = {{"null", false},
               {R"({"sharedBus": true})", true},
               {R"({"sharedBus": " TRUE "})", true},
               {R"({"sharedBus": 1})", true},
               {R"({"sharedBus": 2})", false},
               {R"({"sharedBus": "no"})", false},
               {R"([{"ip": "1.2.3.4"}, {"sharedBus": "1"}])", true},
               {R"([[{"sharedBus": true}]])", false}};
  for (const auto& c : cases) EXPECT_EQ(marks_shared_bus(json::parse(c.config)), c.shared) << c.config;

  using Ms = std::chrono::milliseconds;
  // The period has a floor of 200 ms, raised to 5000 ms on a shared bus; 7000 lies above both and
  // is kept.
  EXPECT_EQ(bridge_poll_period(100, false), Ms(200));
  EXPECT_EQ(bridge_poll_period(100, true), Ms(5000));
  EXPECT_EQ(bridge_poll_period(7000, true), Ms(7000));
  EXPECT_GT(bridge_poll_period(~0ull, false), Ms(0));  // no overflow into a negative period
}

TEST(BridgeLivePoints, QualitiesKeysAndTheValuesReply) {
  // The live points are shared by the whole process, so what another test left must go before the
  // empty reply is checked.
  clear_live_points();
  EXPECT_EQ(bridge_values(false), json::parse(R"({"enabled": false, "status": "success", "values": []})"));

  const BridgePoint holding = point("12", 15, 3, 2);
  const BridgePoint same_object_as_coil = point("12", 15, 1, 2);
  const BridgePoint never_read = point("12", 16, 4, 0);
  // An object that was never read still gets an entry, with quality "none" and value 0.
  mark_stale_points({&never_read});
  mark_stale_points({&never_read});  // still never read: no last good value to be stale
  update_live_point(holding, 23.5, "good");
  update_live_point(same_object_as_coil, 24.0, "good");  // one entry per object
  // Device, type and instance find the entry, whatever the function code. Only the quality
  // changes: the value 24.0 and fc 1 from the last update must survive, although this point has fc
  // 3.
  mark_stale_points({&holding});

  auto reply = bridge_values(true);
  EXPECT_EQ(reply["enabled"], true);
  // Keyed by object, so the checks do not depend on the order of the reply's values.
  std::map<std::string, json> by_key;
  for (const auto& v : reply["values"])
    by_key[fmt::format("{}:{}:{}", v["deviceId"].get<std::string>(), v["objectType"].get<int>(), v["instance"].get<int>())] = v;
  ASSERT_EQ(by_key.size(), 2u);
  EXPECT_EQ(by_key["12:2:15"]["quality"], "stale");
  EXPECT_EQ(by_key["12:2:15"]["value"], 24.0);
  EXPECT_EQ(by_key["12:2:15"]["fc"], 1);
  EXPECT_EQ(by_key["12:0:16"]["quality"], "none");
  EXPECT_EQ(by_key["12:0:16"]["value"], 0.0);
  EXPECT_GT(by_key["12:0:16"]["tsMs"].get<std::int64_t>(), 0);
  // Members in name order at both levels.
  EXPECT_EQ(reply.dump().substr(0, 30), R"({"enabled":true,"status":"succ)");
  EXPECT_NE(reply.dump().find(R"({"deviceId":"12","fc":)"), std::string::npos);
  // Leaves the shared state empty for whatever runs next in this process.
  clear_live_points();
  EXPECT_TRUE(bridge_values(false)["values"].empty());
}

// Outer blanks and a sign are accepted, but the rest must be digits, so "4x0001" gives nothing and
// not 4. One past either limit would not fit 64 bits: 9223372036854775808 is refused rather than
// wrapped, while the same digits with a minus sign are exactly INT64_MIN and must parse.
TEST(BridgeTagAddresses, ParseLikeTheTagsColumn) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {{" 40001 ", 40001},
               {"+7", 7},
               {"-5", -5},
               {"+", std::nullopt},
               {"4x0001", std::nullopt},
               {"9223372036854775807", INT64_MAX},
               {"9223372036854775808", std::nullopt},
               {"-9223372036854775808", INT64_MIN},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_tag_address(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace ombrel::bridge
