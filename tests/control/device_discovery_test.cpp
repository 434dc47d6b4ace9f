// Request reading, reply decoding and REST point shapes of the device probes.
#include "control/device_discovery.h"

#include <gtest/gtest.h>

namespace ombrel::control {
namespace {

using nlohmann::json;

TEST(DeviceDiscovery, RequestMembersDefaultsAndCutting) {
  // An empty object shows the defaults alone.
  auto d = control::read_discovery_request(json::object());
  EXPECT_EQ(d.ip, "127.0.0.1");
  EXPECT_EQ(d.port, 502);
  EXPECT_EQ(d.fc, 3);
  EXPECT_EQ(d.length, 20);
  // Numbers too large for their field keep the low bits: 70000 - 65536 = 4464 for the 16-bit port,
  // and 256 becomes 0 in the 8-bit slave id. A negative offset becomes 0 and does not wrap to
  // 65535.
  auto c = control::read_discovery_request(json{{"port", 70000}, {"slaveId", 256}, {"fc", "3"}, {"offset", -1}});
  EXPECT_EQ(c.port, 4464);
  EXPECT_EQ(c.slave_id, 0);
  EXPECT_EQ(c.fc, 3);
  EXPECT_EQ(c.offset, 0);
  // A port given as text must be digits with at most a leading plus; anything else falls back to
  // 502, with no partial reading of "15a" as 15.
  for (auto [text, port] : std::vector<std::pair<const char*, int>>{{"1502", 1502}, {"+1502", 1502}, {"-1502", 502},
                                                                   {"15a", 502}, {"+", 502}, {"", 502}})
    EXPECT_EQ(control::port_member(json{{"port", text}}), port) << text;
}

TEST(DeviceDiscovery, PduDecoding) {
  control::DiscoveryRequest regs;
  regs.offset = 100;
  // The length is passed explicitly because the reply contains zero bytes, which would end a C
  // string early. After the function code and byte count come big-endian signed words: FF FE is
  // -2.
  auto r = control::decode_discovery_pdu(regs, std::string("\x03\x06\xFF\xFE\x80\x00\x00\x64", 8));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  // The address counts from 0 within the reply, while the name carries the requested offset of
  // 100.
  EXPECT_EQ((*r)[0], json::parse(R"({"address":0,"name":"Point_100","status":"OK","value":-2})"));
  EXPECT_EQ((*r)[1]["value"], -32768);
  EXPECT_EQ((*r)[2]["value"], 100);

  control::DiscoveryRequest bits;
  bits.fc = 1;
  bits.length = 20;
  auto b = control::decode_discovery_pdu(bits, std::string("\x01\x02\x05\x02", 4));
  ASSERT_TRUE(b);
  // Twenty bits were asked for, but two data bytes hold only 16, so the reply decides the count.
  ASSERT_EQ(b->size(), 16u);
  std::vector<int> first10;
  for (int i = 0; i < 10; ++i) first10.push_back((*b)[i]["value"]);
  // Bits are taken lowest first: 0x05 sets points 0 and 2, and 0x02 in the second byte sets point
  // 9.
  EXPECT_EQ(first10, (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));

  // A set high bit in the function code marks an exception; if the code byte after it is missing,
  // 0 is reported.
  EXPECT_EQ(control::decode_discovery_pdu(regs, std::string("\x83\x02", 2)).error(), "Modbus 예외 응답 (FC: 0x83, Code: 2)");
  EXPECT_EQ(control::decode_discovery_pdu(regs, std::string("\x84", 1)).error(), "Modbus 예외 응답 (FC: 0x84, Code: 0)");
  EXPECT_EQ(control::decode_discovery_pdu(regs, std::string("\x03", 1)).error(), "PDU too short");
  EXPECT_EQ(control::decode_discovery_pdu(regs, std::string("\x03\x04\x00", 3)).error(), "데이터 부족: expected 4 bytes, got 1");
}

TEST(DeviceDiscovery, PointTypesAndRestShapes) {
  // A type code counts only at the start or after an underscore, and with an underscore following
  // it. That is why PUMP_AI and XAI_1 give nothing.
  EXPECT_EQ(control::infer_point_type("ahu1_ai_temp"), "AI");
  EXPECT_EQ(control::infer_point_type("BI_DOOR"), "BI");
  EXPECT_EQ(control::infer_point_type("AI_X_BO_Y"), "AI");
  EXPECT_FALSE(control::infer_point_type("PUMP_AI"));
  EXPECT_FALSE(control::infer_point_type("XAI_1"));

  auto plain = control::restapi_tag_entries(json::parse(R"([{"name":"T1","value":5},{"address":"40001","type":"AO"},
                                                  {"name":"x","type":"AV"}, 7])"));
  // Four elements give three points: the AV entry is dropped, while the bare 7 is kept under the
  // name unknown.
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], json::parse(R"({"address":"T1","key":"T1","name":"T1","status":"OK","type":"AI","value":5})"));
  EXPECT_EQ(plain[1]["name"], "40001");
  EXPECT_EQ(plain[1]["value"], 0);
  EXPECT_EQ(plain[2]["name"], "unknown");

  auto rows = control::restapi_tag_entries(json::parse(
      R"({"data":[{"values":{"AHU_AI_01":1,"FAN_BO_02":null,"MISC":3}},{"values":{"AHU_AI_01":2}}]})"));
  ASSERT_EQ(rows.size(), 2u);
  // When a key recurs in a later row, the later value wins, so AHU_AI_01 is 2. A null value
  // becomes 0, and MISC is left out because its name gives no type.
  for (const auto& e : rows) EXPECT_EQ(e["value"], e["key"] == "AHU_AI_01" ? 2 : 0);

  auto keyed = control::restapi_tag_entries(json::parse(R"({"AI":{"t1":{"name":"Temp","value":21.5}},"BO":{"p1":{}},
                                                  "tags":{"x":1},"data":[{"name":"ignored"}]})"));
  // Once groups named by type are present, the tags and data members add no points.
  ASSERT_EQ(keyed.size(), 2u);
  EXPECT_EQ(keyed[0]["name"], "Temp");
  EXPECT_EQ(keyed[0]["key"], "t1");
  EXPECT_EQ(keyed[1]["type"], "BO");
  EXPECT_TRUE(control::restapi_tag_entries(json(5)).empty());
}

}  // namespace
}  // namespace ombrel::control
