/*
 * Checks how serial ports, registers and channel names are read out of tag ids and addresses, and
 * how channels are given to configured ports. assign_rtu_channels returns the completed config
 * along with port and channel pairs, and normalize_tag_comm_port uses such pairs to turn a tag's
 * port into its channel. Most cases are tables whose name or address is printed when a row fails.
 */
#include "tags/rtu_channels.h"
#include "tags/tag_ids.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace ombrel::tags;

TEST(TagIds, PortAndRegisterFromIdsAndAddresses) {
  // The port keeps the case it was written in. COM must be followed by digits up to the next
  // underscore, which is why COM_1 and COM3X give nothing below.
  EXPECT_EQ(port_from_tag_id("AI_COM3_40001"), "COM3");
  EXPECT_EQ(port_from_tag_id("ai_com3_1"), "com3");
  EXPECT_EQ(port_from_tag_id("COM3_1_30005"), "COM3");
  EXPECT_EQ(port_from_tag_id("AI_/dev/ttyUSB0_5"), "/dev/ttyUSB0");
  // This variant takes COM names alone; a device path that port_from_tag_id accepts gives nothing
  // here.
  EXPECT_EQ(com_port_from_tag_id("AI_/dev/ttyUSB0_5"), std::nullopt);
  EXPECT_EQ(port_from_tag_id("AI_COM_1"), std::nullopt);
  EXPECT_EQ(port_from_tag_id("AI_COM3X_1"), std::nullopt);

  struct Case { const char* address; const char* id; int reg; };
  // The address is tried first, and an empty or zero one falls back on the number ending the id:
  // "0" with AI_9 gives 9. A negative number, or one too large for int, gives 0 when the id has no
  // number either.
  const Case cases[] = {
      {"40010", "x", 40010}, {"40001:virtual", "x", 40001}, {" +7 ", "x", 7},
      {"HR:tag_40001", "x", 40001}, {"", "COM3_1_30005", 30005}, {"0", "AI_9", 9},
      {"-5", "none", 0}, {"abc", "tag", 0}, {"99999999999", "x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(register_from_address(c.address, c.id), c.reg) << c.address;
}

TEST(RtuChannels, ChannelNames) {
  for (const char* yes : {"CH7", " ch12 ", "CH0"}) EXPECT_TRUE(is_channel_name(yes)) << yes;
  for (const char* no : {"CH", "CH-1", "CH 2", "CHANNEL1", "COM3", ""}) EXPECT_FALSE(is_channel_name(no)) << no;
  EXPECT_EQ(channel_number("ch12"), 12u);
  // A number that does not fit gives nullopt instead of wrapping round to some other channel.
  EXPECT_EQ(channel_number("CH99999999999"), std::nullopt);
}

TEST(RtuChannels, Numbering) {
  // previous is the config being replaced, in_use the channels that tags still name, and pairs the
  // expected port to channel list.
  struct Case {
    const char* name;
    std::optional<json> previous;
    json value;
    std::set<std::string> in_use;
    json config;
    std::vector<PortChannel> pairs;
  };
  // A new number is one above the highest kept or in use: CH1 kept and CH9 in use give CH10, not
  // CH2. An entry without an id inherits from the previous config by port first, then by position.
  // When COM7 takes the place of COM3, both ports are paired with CH1, so a tag that still names
  // COM3 resolves.
  const Case cases[] = {
      {"fresh entries numbered in order", std::nullopt,
       json::parse(R"([{"port":"COM3"},{"port":"COM4"}])"), {},
       json::parse(R"([{"port":"COM3","channelId":"CH1"},{"port":"COM4","channelId":"CH2"}])"),
       {{"COM3", "CH1"}, {"COM4", "CH2"}}},
      {"kept id is trimmed and upper-cased, next is higher", std::nullopt,
       json::parse(R"([{"port":"COM1","channelId":" ch5"},{"port":"COM2"}])"), {},
       json::parse(R"([{"port":"COM1","channelId":"CH5"},{"port":"COM2","channelId":"CH6"}])"),
       {{"COM1", "CH5"}, {"COM2", "CH6"}}},
      {"duplicate id gets a new number", std::nullopt,
       json::parse(R"([{"port":"A","channelId":"CH2"},{"port":"B","channelId":"CH2"}])"), {},
       json::parse(R"([{"port":"A","channelId":"CH2"},{"port":"B","channelId":"CH3"}])"),
       {{"A", "CH2"}, {"B", "CH3"}}},
      {"a number a tag still uses is never reused", std::nullopt,
       json::parse(R"([{"port":"COM1","channelId":"CH1"},{"port":"COM2"}])"), {"CH9"},
       json::parse(R"([{"port":"COM1","channelId":"CH1"},{"port":"COM2","channelId":"CH10"}])"),
       {{"COM1", "CH1"}, {"COM2", "CH10"}}},
      {"inherit by port ignoring case", json::parse(R"([{"port":"COM3","channelId":"CH1"}])"),
       json::parse(R"([{"port":"com3"}])"), {},
       json::parse(R"([{"port":"com3","channelId":"CH1"}])"), {{"COM3", "CH1"}}},
      {"inherit by position keeps the old port pointing at the channel",
       json::parse(R"([{"port":"COM3","channelId":"CH1"}])"), json::parse(R"([{"port":"COM7"}])"), {},
       json::parse(R"([{"port":"COM7","channelId":"CH1"}])"), {{"COM3", "CH1"}, {"COM7", "CH1"}}},
      {"single object stays an object", std::nullopt, json::parse(R"({"port":"COM1"})"), {},
       json::parse(R"({"port":"COM1","channelId":"CH1"})"), {{"COM1", "CH1"}}},
      {"null becomes an empty array", std::nullopt, json(nullptr), {}, json::array(), {}},
  };
  for (const auto& c : cases) {
    auto r = assign_rtu_channels(c.previous, c.value, c.in_use);
    EXPECT_EQ(r.config, c.config) << c.name;
    EXPECT_EQ(r.port_channels, c.pairs) << c.name;
  }
}

TEST(RtuChannels, NormalizeTagPort) {
  const std::vector<PortChannel> pairs{{"COM3", "CH1"}};
  // The port is trimmed and compared without case, so "com3 " finds COM3.
  EXPECT_EQ(normalize_tag_comm_port("x", std::string("com3 "), pairs), "CH1");
  // nullopt means there is no replacement, here because the port is a channel name already, and
  // below because COM4 has no pair.
  EXPECT_EQ(normalize_tag_comm_port("x", std::string("ch1"), pairs), std::nullopt);
  // An empty port falls back on the one inside the tag id: COM3, hence CH1.
  EXPECT_EQ(normalize_tag_comm_port("tag_COM3_40001", std::string(""), pairs), "CH1");
  EXPECT_EQ(normalize_tag_comm_port("COM3_40001", std::nullopt, pairs), std::nullopt);
  EXPECT_EQ(normalize_tag_comm_port("x", std::string("COM4"), pairs), std::nullopt);
}
