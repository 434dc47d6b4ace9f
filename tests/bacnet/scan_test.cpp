/*
 * Feeds JSON request bodies and raw octets to the scan's parsers and compares the plain values
 * that come out. A body first becomes a request, and the mode and batch size are then chosen from
 * that request, so one table row covers both steps. The decoding tests need no request: they hand
 * over tagged octets directly, and malformed input must give an empty result or the caller's
 * fallback.
 */
#include "bacnet/scan.h"
#include "hex.h"

#include <gtest/gtest.h>

namespace ombrel::bacnet {
namespace {

using nlohmann::json;
using test::hex;

// Values inside "config" win over top-level ones, even when unusable: "+5" beside a config value
// of "x" gives network 0. Numbers too large for the field keep their low bits, so 70000 becomes
// 70000 - 65536 = 4464.
TEST(BacnetScanRequest, KeysAndModes) {
  struct Case {
    const char* body;
    const char* ip;
    std::uint16_t network;
    std::uint32_t device;
    const char* local_ip;  // nullptr: none
    const char* mode;
    // 20 for a direct device, 4 behind a router or on a shared bus.
    std::size_t batch;
  } cases[] = {
      {R"({"config":{"ip":"10.0.0.5","deviceId":"1200"}})", "10.0.0.5", 0, 1200, nullptr, "direct", 20},
      {R"({"ip":"10.0.0.5","deviceId":"1200"})", "10.0.0.5", 0, 0, nullptr, "direct", 20},
      {R"({"ip":"a","networkNumber":70000})", "a", 4464, 0, nullptr, "routed", 4},
      {R"({"ip":"a","networkNumber":"+5","config":{"networkNumber":"x"}})", "a", 0, 0, nullptr, "direct", 20},
      {R"({"ip":"a","networkNumber":"x"})", "a", 0, 0, nullptr, "direct", 20},
      {R"({"ip":"a","macAddress":"  "})", "a", 0, 0, nullptr, "direct", 20},
      {R"({"ip":"a","macAddress":"12"})", "a", 0, 0, nullptr, "routed", 4},
      {R"({"ip":"a","localIp":"0.0.0.0","deviceId":-1})", "a", 0, 0, nullptr, "direct", 20},
      {R"({"ip":"a","localIp":"10.1.1.1","config":{"ip":"b","localIp":"10.2.2.2"}})", "a", 0, 0, "10.2.2.2",
       "direct", 20},
      {R"({"ip":"a","config":[{"sharedBus":" Shared "}]})", "a", 0, 0, nullptr, "shared", 4},
      {R"({"ip":"a","deviceId":4294967297,"sharedBus":1})", "a", 0, 1, nullptr, "shared", 4},
  };
  for (const auto& c : cases) {
    const auto r = read_scan_request(json::parse(c.body));
    EXPECT_EQ(r.ip, c.ip) << c.body;
    EXPECT_EQ(r.network, c.network) << c.body;
    EXPECT_EQ(r.device, c.device) << c.body;
    EXPECT_EQ(r.local_ip, c.local_ip ? std::optional<std::string>(c.local_ip) : std::nullopt) << c.body;
    const auto m = choose_scan_mode(r);
    EXPECT_STREQ(m.name, c.mode) << c.body;
    EXPECT_EQ(m.batch, c.batch) << c.body;
  }
}

TEST(BacnetScanDecoding, ListSizeAndIdentifiers) {
  EXPECT_EQ(decode_unsigned_tag(hex("22 01 2C")), 300u);
  // 2A differs from 22 only in its class bit, so a context tag is accepted as well.
  EXPECT_EQ(decode_unsigned_tag(hex("2A 01 2C")), 300u);
  EXPECT_EQ(decode_unsigned_tag(hex("23 00 01 00")), 256u);
  // The tag announces two octets and only one follows.
  EXPECT_EQ(decode_unsigned_tag(hex("22 01")), std::nullopt);
  EXPECT_EQ(decode_unsigned_tag(hex("44 42 28 00 00")), std::nullopt);
  EXPECT_EQ(decode_unsigned_tag({}), std::nullopt);
  // C4 announces a four-octet identifier: the top 10 bits are the type and the low 22 the
  // instance, so 02 00 00 01 is type 8, instance 1.
  auto ids = parse_object_identifiers(hex("C4 02 00 00 01 C4 00 00 00 05"));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], (ObjectId{8, 1}));
  EXPECT_EQ(ids[1], (ObjectId{0, 5}));
  EXPECT_TRUE(parse_object_identifiers(hex("C4 02 00 00")).empty());
}

// The octet after the length selects the character set: 00 is UTF-8, 04 two-octet characters, 05
// Latin-1. Octets without a string tag are taken as text, control characters become spaces, outer
// blanks are trimmed, and an empty result gives the fallback.
TEST(BacnetScanDecoding, ObjectNames) {
  struct Case {
    const char* octets;
    std::string name;
  } cases[] = {
      {"75 0B 00 52 6F 6F 6D 20 31 30 31 0D 0A", "Room 101"},
      {"75 09 04 00 4F 00 41 00 54 00 31", "OAT1"},
      {"74 05 C4 E9 F8", "\xC3\x84\xC3\xA9\xC3\xB8"},
      {"41 48 55 2D 31", "AHU-1"},
      {"75 05 00 41 0D 0A 42", "A  B"},
      {"77 00", "fallback"},
      {"75 00", "fallback"},
      {"72 00 20", "fallback"},
      {"74 00 41 FF 42", "A\xEF\xBF\xBD" "B"},
  };
  for (const auto& c : cases) {
    ValueMap values;
    values["2_7"][kPropObjectName] = hex(c.octets);
    EXPECT_EQ(decode_object_name(values, "2_7", "fallback"), c.name) << c.octets;
  }
  ValueMap long_name;
  // Well formed: 91 counts the character set octet and 90 letters. The fallback is therefore due
  // to the name's length.
  RawValue raw = {0x75, 91, 0x00};
  raw.insert(raw.end(), 90, 'x');
  long_name["2_7"][kPropObjectName] = raw;
  EXPECT_EQ(decode_object_name(long_name, "2_7", "key"), "key");
  EXPECT_EQ(decode_object_name({}, "2_7", "key"), "key");
}

}  // namespace
}  // namespace ombrel::bacnet
