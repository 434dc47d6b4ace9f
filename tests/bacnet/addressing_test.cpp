/*
 * Checks how settings, comm port texts and tag rows become the target of a BACnet request, with no
 * network traffic. A comm port and the device list resolve to an address, network and MAC; a write
 * plan adds object type, instance and priority to such a target. Most unusable input falls back to
 * a default or to no value. The table of discovered devices is shared by the whole process, so the
 * test that fills it removes its entry again.
 */
#include "bacnet/addressing.h"
#include "bacnet/control.h"
#include "bacnet/devices.h"
#include "bacnet/whois.h"

#include <gtest/gtest.h>

namespace ombrel::bacnet {
namespace {

using nlohmann::json;

TEST(BacnetAddressing, NormaliseParseAndFlags) {
  EXPECT_EQ(normalize_bacnet_address("192.168.0.20"), "192.168.0.20:47808");
  EXPECT_EQ(normalize_bacnet_address("192.168.0.20:47809"), "192.168.0.20:47809");
  EXPECT_EQ(normalize_bacnet_address("fe80::1"), "fe80::1");

  EXPECT_EQ(parse_bacnet_port("  bacnet:1201 "), 1201u);
  EXPECT_EQ(parse_bacnet_port("bacnet:+7"), 7u);
  // Spaces are trimmed around the text but not accepted after the colon, the prefix is
  // case-sensitive, 0 is no device, and 4294967296 is one past 32 bits.
  for (const char* none : {"bacnet:0", "bacnet:", "bacnet:-3", "bacnet: 5", "BACNET:5", "bacnet:4294967296", "10.0.0.1"})
    EXPECT_EQ(parse_bacnet_port(none), std::nullopt) << none;

  for (const json& yes : {json(true), json(1), json("1"), json(" TRUE "), json("Shared")})
    EXPECT_TRUE(read_loose_flag(yes)) << yes.dump();
  // Among numbers only the integer 1 is on: 2 and the floating-point 1.0 are off.
  for (const json& no : {json(false), json(0), json(2), json(1.0), json("yes"), json(nullptr), json::object()})
    EXPECT_FALSE(read_loose_flag(no)) << no.dump();
}

struct TargetCase {
  const char* name;
  json config;  // null: no settings
  const char* comm_port;
  const char* address;
  std::uint16_t network;
  const char* mac;
  std::optional<std::string> local_ip;
};

TEST(BacnetAddressing, ResolvesTargets) {
  // The entry for 1201 has no ip, so host and port come from the first entry while network 5 and
  // mac 3 are its own. Its isEndpoint also makes it the preferred entry for "default".
  const json routed = json::parse(R"([{"ip":"10.0.0.5","port":"47808"},
      {"deviceId":1201,"networkNumber":5,"macAddress":"3","isEndpoint":true}])");
  // A network beyond 16 bits depends on its JSON type: the text "70000" gives 0, the number wraps
  // to 70000 - 65536 = 4464. Device ids match as text or number, but a port counts only as text.
  const TargetCase cases[] = {
      {"device behind router borrows host and port", routed, "bacnet:1201", "10.0.0.5:47808", 5, "3", std::nullopt},
      {"default comm port takes the preferred entry", routed, "default", "10.0.0.5:47808", 5, "3", std::nullopt},
      {"endpoint preferred among matches",
       json::parse(R"([{"deviceId":"1201","ip":"10.0.0.1"},{"deviceId":1201,"ip":"10.0.0.2","isEndpoint":true}])"),
       "bacnet:1201", "10.0.0.2:47808", 0, "", std::nullopt},
      {"network text beyond 16 bits", json::parse(R"([{"deviceId":1,"ip":"h","networkNumber":"70000"}])"),
       "bacnet:1", "h:47808", 0, "", std::nullopt},
      {"network number cut to 16 bits", json::parse(R"([{"deviceId":1,"ip":"h","networkNumber":70000}])"),
       "bacnet:1", "h:47808", 4464, "", std::nullopt},
      {"numeric port is not read", json::parse(R"([{"deviceId":1,"ip":"h","port":47809}])"), "bacnet:1",
       "h:47808", 0, "", std::nullopt},
      {"unknown device: defaults", nullptr, "bacnet:77", "127.0.0.1:47808", 0, "", std::nullopt},
      {"address with local interface",
       json::parse(R"([{"ip":"192.168.1.9","localIp":"192.168.1.2"}])"), "192.168.1.9", "192.168.1.9:47808", 0, "",
       "192.168.1.2"},
      {"local interface 0.0.0.0 is none", json::parse(R"([{"ip":"192.168.1.9","localIp":"0.0.0.0"}])"),
       "192.168.1.9", "192.168.1.9:47808", 0, "", std::nullopt},
      {"address with port kept", nullptr, "10.0.0.7:47809", "10.0.0.7:47809", 0, "", std::nullopt},
      {"nothing names a device", nullptr, "default", "127.0.0.1:47808", 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // A null in the table becomes a null pointer; the function is not handed a JSON null.
    auto t = resolve_bacnet_target(c.config.is_null() ? nullptr : &c.config, c.comm_port);
    EXPECT_EQ(t.address, c.address) << c.name;
    EXPECT_EQ(t.network, c.network) << c.name;
    EXPECT_EQ(t.mac, c.mac) << c.name;
    EXPECT_EQ(t.local_ip, c.local_ip) << c.name;
  }
}

TEST(BacnetAddressing, DiscoveredDeviceIsAddressedThroughItsRouter) {
  {
    auto& s = whois_state();
    // The lock ends with this block, before resolve_bacnet_target looks the device up in the same
    // table.
    std::lock_guard lock(s.mutex);
    s.devices[4177] = BacnetDevice{4177, "192.168.1.40", 1476, 0, 3, "12"};
  }
  auto t = resolve_bacnet_target(nullptr, "bacnet:4177");
  EXPECT_EQ(t.address, "192.168.1.40:47808");
  EXPECT_EQ(t.network, 3);
  EXPECT_EQ(t.mac, "12");
  auto& s = whois_state();
  std::lock_guard lock(s.mutex);
  s.devices.erase(4177);
}

TEST(BacnetControlPlan, TagRowToWrite) {
  EXPECT_EQ(object_type_of_tag("AV"), 2);
  EXPECT_EQ(object_type_of_tag("DO"), 4);
  EXPECT_EQ(object_type_of_tag("MV"), 19);
  EXPECT_EQ(object_type_of_tag("XY"), 1);
  EXPECT_EQ(object_type_of_tag("ao"), 1);
  EXPECT_EQ(read_write_priority(std::nullopt), 16u);
  EXPECT_EQ(read_write_priority("+3"), 3u);
  EXPECT_EQ(read_write_priority("0"), 0u);  // limited to 16 when encoded
  // Unlike the comm port, this text is not trimmed, and 256 does not fit 8 bits. Each of these
  // gives 16, the lowest BACnet priority.
  for (const char* bad : {"", "+", "256", "8a", " 8"}) EXPECT_EQ(read_write_priority(std::string(bad)), 16u) << bad;

  const json config = json::parse(R"([{"deviceId":"12","ip":"10.1.1.40","port":"47809"}])");
  // A tag without a device falls back to the Modbus settings' "ip".
  auto plan = plan_control_write(std::nullopt, std::string("bacnet:12"), &config, "AV", 3, std::string("8"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->connection.address, "10.1.1.40:47809");
  EXPECT_EQ(plan->connection.device, 12u);
  EXPECT_EQ(plan->object_type, 2);
  EXPECT_EQ(plan->instance, 3u);
  EXPECT_EQ(describe_control_write(*plan, 21.5),
            "Sending BACnet Write: IP=10.1.1.40:47809, local_ip=None, network_number=0, mac_address=, obj_type=2, "
            "instance=3, value=21.5, priority=8");
  // A negative instance cannot name an object, so there is no plan even though the device is
  // known.
  EXPECT_FALSE(plan_control_write(std::string("bacnet:12"), std::nullopt, &config, "AV", -1, std::nullopt));
}

TEST(BacnetWhois, ScanOptionsFromTheStartBody) {
  // Only the first number of a list or range is used, so "12-20" gives network 12. A number is cut
  // to 16 bits, 65541 - 65536 = 5, and text without a number gives 65535, the BACnet broadcast to
  // all networks.
  struct Case {
    json body;
    std::uint16_t dnet;
    std::optional<std::uint32_t> low, high;
  } cases[] = {
      {nullptr, 65535, std::nullopt, std::nullopt},
      {json{{"targetNetwork", "5,7"}}, 5, std::nullopt, std::nullopt},
      {json{{"targetNetwork", "12-20"}}, 12, std::nullopt, std::nullopt},
      {json{{"targetNetwork", "*"}}, 65535, std::nullopt, std::nullopt},
      {json{{"targetNetwork", "abc"}}, 65535, std::nullopt, std::nullopt},
      {json{{"targetNetwork", 65541}}, 5, std::nullopt, std::nullopt},
      {json{{"low", " 100 "}, {"high", 2000}}, 65535, 100u, 2000u},
      {json{{"low", -1}, {"high", "x"}}, 65535, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto o = read_whois_options(c.body);
    EXPECT_EQ(o.target_network, c.dnet) << c.body.dump();
    EXPECT_EQ(o.low, c.low) << c.body.dump();
    EXPECT_EQ(o.high, c.high) << c.body.dump();
  }
  // A numeric localPort is accepted here and turned into text, unlike the port in the device
  // settings.
  auto o = read_whois_options(json{{"localPort", 47809}, {"config", {{"ip", "0.0.0.0"}}}, {"localIp", "10.0.0.2"}});
  EXPECT_EQ(o.local_port, "47809");
  EXPECT_FALSE(o.config_ip);  // "0.0.0.0" is not usable
  EXPECT_EQ(o.local_ip, "10.0.0.2");
}

}  // namespace
}  // namespace ombrel::bacnet
