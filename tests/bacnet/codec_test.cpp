/*
 * Checks the BACnet/IP encoders and decoders against hand-written octet strings, without a socket.
 * Requests are built and compared whole. Replies follow the order the decoders depend on:
 * locate_apdu steps past the routing fields and yields the APDU offset, matching and
 * classification judge the PDU type there, and the value parsers then read the contents. The
 * parsers take the whole datagram plus that offset, which is 6 for a direct frame. The last test
 * sends damaged datagrams down the same path.
 */
#include "bacnet/codec.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ombrel::bacnet {
namespace {

using test::datagram;
using test::hex;

// In the routed frames the control octet 24 combines "destination present" (20) with "reply
// expected" (04). Network 5 and MAC "12" then become 00 05 01 0C, and the hop count FF follows.
// Numbers use the fewest octets that hold them: index 5 is 29 05, but index 300 is 2A 01 2C.
TEST(BacnetCodec, RequestFramesMatchTheirOctetStrings) {
  struct Case {
    const char* name;
    Bytes frame;
    const char* expected;
  } cases[] = {
      {"direct ReadProperty AV1 PV",
       build_confirmed_request(0, "", kInvokeReadProperty, kServiceReadProperty,
                               read_property_service_data(2, 1, 85, std::nullopt)),
       "81 0A 00 11 01 04 00 05 01 0C 0C 00 80 00 01 19 55"},
      {"routed NPDU net 5 mac 12", build_confirmed_request(5, "12", 1, 0x0C, {}),
       "81 0A 00 0F 01 24 00 05 01 0C FF 00 05 01 0C"},
      {"ReadProperty array index 5", build_confirmed_request(0, "", 1, 0x0C, read_property_service_data(8, 1, 76, 5)),
       "81 0A 00 13 01 04 00 05 01 0C 0C 02 00 00 01 19 4C 29 05"},
      {"ReadProperty array index 300",
       build_confirmed_request(0, "", 1, 0x0C, read_property_service_data(8, 1, 76, 300)),
       "81 0A 00 14 01 04 00 05 01 0C 0C 02 00 00 01 19 4C 2A 01 2C"},
      {"RPM AI3 PV+name",
       build_confirmed_request(0, "", 2, 0x0E, rpm_service_data({{0, 3, {85, 77}}})),
       "81 0A 00 15 01 04 00 05 02 0E 0C 00 00 00 03 1E 09 55 09 4D 1F"},
      {"Object_List indices 1 2 300",
       build_confirmed_request(0, "", 2, 0x0E, object_list_service_data(1201, {1, 2, 300})),
       "81 0A 00 1E 01 04 00 05 02 0E 0C 02 00 04 B1 1E 09 4C 19 01 09 4C 19 02 09 4C 1A 01 2C 1F"},
      {"WriteProperty AV7 21.5 prio 8",
       build_confirmed_request(0, "", 2, 0x0F, write_property_service_data(2, 7, 21.5, 8)),
       "81 0A 00 1A 01 04 00 05 02 0F 0C 00 80 00 07 19 55 3E 44 41 AC 00 00 3F 49 08"},
      {"WriteProperty BO1 0.5 routed net 2 mac 5",
       build_confirmed_request(2, "5", 2, 0x0F, write_property_service_data(4, 1, 0.5, 16)),
       "81 0A 00 1C 01 24 00 02 01 05 FF 00 05 02 0F 0C 01 00 00 01 19 55 3E 91 01 3F 49 10"},
      {"Who-Is no limits", build_whois(65535, std::nullopt, std::nullopt), "81 0B 00 0C 01 20 FF FF 00 FF 10 08"},
      {"Who-Is 100..2000", build_whois(65535, 100, 2000),
       "81 0B 00 11 01 20 FF FF 00 FF 10 08 09 64 1A 07 D0"},
  };
  // Both sides are turned into text, so a failure prints the octets and the spacing of the
  // expected string does not matter.
  for (const auto& c : cases) EXPECT_EQ(hex_list(c.frame), hex_list(hex(c.expected))) << c.name;
}

TEST(BacnetCodec, DadrAndObjectIdentifiers) {
  // The MAC text is read as a decimal number that must fit one octet.
  EXPECT_EQ(mac_text_to_dadr("12"), 12);
  EXPECT_EQ(mac_text_to_dadr("+7"), 7);
  EXPECT_EQ(mac_text_to_dadr("255"), 255);
  // Unreadable or out-of-range text gives 0. So 300 is refused, not wrapped to 44, and the result
  // alone cannot tell a bad MAC from "0".
  for (const char* bad : {"300", "abc", "-3", "", "+", "1 2"}) EXPECT_EQ(mac_text_to_dadr(bad), 0) << bad;
  // 4194304 is 2^22, one past the largest instance. Cutting it leaves instance 0; without the cut
  // the extra bit would spill into the type and turn 8 into 9.
  EXPECT_EQ(encode_object_id(8, 4194304), 0x02000000u);  // instance cut to 22 bits
  EXPECT_EQ(encode_object_id(2, 62), 0x0080003Eu);
  // The type is the top 10 bits and the instance the low 22: 020004B1 splits into 8 and 4B1, which
  // is 1201.
  EXPECT_EQ(decode_object_id(0x020004B1), (ObjectId{8, 1201}));
}

// The object type picks the encoding. Types 4 and 5 send an Enumerated that is 1 just for values
// above zero, so -3.0 and NAN both give 0. Types 13, 14 and 19 send an Unsigned, with -2.0 raised
// to 0. Types 0 and 1 send a Real.
TEST(BacnetCodec, WriteValueEncodingByObjectType) {
  struct Case {
    std::uint16_t type;
    double value;
    std::uint8_t priority;
    const char* value_octets;
    // Priorities outside 1 to 16 are sent as 16, as the rows with 0, 17 and 200 show.
    std::uint8_t sent_priority;
  } cases[] = {
      {4, 5.0, 1, "91 01", 1},       {4, 0.0, 16, "91 00", 16},       {4, -3.0, 0, "91 00", 16},
      {5, NAN, 200, "91 00", 16},    {1, 0.1, 8, "44 3D CC CC CD", 8}, {0, 21.5, 17, "44 41 AC 00 00", 16},
      {19, 3.0, 8, "21 03", 8},      {14, 300.0, 8, "22 01 2C", 8},   {13, -2.0, 8, "21 00", 8},
  };
  for (const auto& c : cases) {
    auto data = write_property_service_data(c.type, 1, c.value, c.priority);
    // 0C + 4, 19 55, 3E | value | 3F 49 pp
    Bytes value(data.begin() + 8, data.end() - 3);
    EXPECT_EQ(hex_list(value), hex_list(hex(c.value_octets))) << c.type << " " << c.value;
    // The priority is a single octet at the very end, so back() reads it whatever the length of
    // the value.
    EXPECT_EQ(data.back(), c.sent_priority);
  }
}

TEST(BacnetCodec, LocateApduChecksEveryLength) {
  struct Case {
    const char* name;
    Bytes reply;
    // On success this is the offset of the first APDU octet, counted from the start of the
    // datagram. A source of one octet adds 4 to the direct 6, giving 10. A one-octet destination
    // adds 4 more and the hop count, which comes after the source, adds 1, giving 15.
    std::expected<std::size_t, std::string> expected;
  } cases[] = {
      {"5 octets", hex("81 0A 00 05 01"), std::unexpected("Invalid BVLC")},
      {"not BACnet/IP", hex("82 0A 00 07 01 00 30"), std::unexpected("Invalid BVLC")},
      {"length field too long", hex("81 0A 00 09 01 00 30 01"), std::unexpected("Invalid BVLC")},
      {"dest bit, 8 octets", hex("81 0A 00 08 01 20 00 05"), std::unexpected("Invalid NPDU")},
      {"direct", datagram("01 00", "30 01 0C"), 6},
      {"from router", datagram("01 08 00 02 01 07", "30 01 0C"), 10},
      {"router, SLEN past end", datagram("01 08 00 02 09", ""), std::unexpected("Invalid NPDU")},
      {"dest + source + hop", datagram("01 28 00 05 01 0C 00 02 01 07 FF", "20 02 0F"), 15},
      {"DLEN past end", datagram("01 20 00 05 09 01", ""), std::unexpected("Invalid NPDU")},
  };
  // A declared length that disagrees with the datagram is refused before the NPDU is looked at, so
  // the two error texts tell which layer failed.
  for (const auto& c : cases) EXPECT_EQ(locate_apdu(c.reply), c.expected) << c.name;
}

// The high half of the first octet selects the outcome. 38 is a ComplexACK with the segmented bit
// set, whose header has two more octets and is still accepted. 30 01 0C has a complete header but
// nothing behind it, so there is no content to parse.
TEST(BacnetCodec, ClassifiesRepliesByPduType) {
  struct Case {
    const char* apdu;
    const char* error;  // nullptr: ComplexACK to parse
  } cases[] = {
      {"50 01 0C 91 02 91 20", "BACnet Error returned"}, {"60 07 09", "BACnet Reject: 7"},
      {"70 02 04", "BACnet Abort: 2"},                    {"20 01 0C", "Not ComplexACK"},
      {"10 00 C4 02 00 04 B1", "Not ComplexACK"},          {"38 01 00 00 0C", nullptr},
      {"30 01 0C", "Invalid APDU"},
  };
  for (const auto& c : cases) {
    auto d = datagram("01 00", c.apdu);
    // The last argument is the text reported for an Error PDU, so a caller can supply its own
    // wording.
    auto v = classify_reply(d, 6, "BACnet Error returned");
    if (c.error) EXPECT_EQ(v, std::unexpected(std::string(c.error))) << c.apdu;
    else EXPECT_TRUE(v.has_value()) << c.apdu;
  }
}

// A Reject or Abort carries a reason where other replies have the service choice, so the invoke ID
// alone decides: 60 01 09 matches although 09 is not the service. In the segmented 3C 01 00 04 0C,
// the sequence number and window size push the service to the fifth octet. Requests such as 00 05
// 01 0C do not match, even with the right numbers inside.
TEST(BacnetCodec, AnswerMatchingNeedsInvokeIdAndService) {
  struct Case {
    const char* apdu;
    bool answers;
  } cases[] = {
      {"30 01 0C 0C", true},  {"30 02 0C 0C", false}, {"30 01 0E 0C", false}, {"20 01 0C", true},
      {"50 01 0C 91 02", true}, {"50 01 0F", false}, {"60 01 09", true},     {"70 03 04", false},
      {"10 00 C4 02 00 04 B1", false}, {"00 05 01 0C", false}, {"3C 01 00 04 0C", true},
  };
  for (const auto& c : cases) {
    auto d = datagram("01 00", c.apdu);
    // Asks about invoke ID 1 and service 0C in a direct frame.
    EXPECT_EQ(answers_request(d, 6, 1, 0x0C), c.answers) << c.apdu;
  }
}

// Content that is cut short yields no value, so a reader can tell it from a real 0.0. A Boolean
// keeps its value in the tag octet itself, which is why 10 and 11 are complete. 31 FE is signed,
// giving -2. The context tag 29 is read as an Unsigned, while strings and opening tags have no
// number.
TEST(BacnetCodec, PresentValueDecodingNeverInventsAZero) {
  struct Case {
    const char* raw;
    std::optional<double> value;
  } cases[] = {
      {"44 41 AC 00 00", 21.5}, {"44 41 AC", std::nullopt}, {"91 01", 1.0},     {"91", std::nullopt},
      {"21 05", 5.0},           {"22 01 2C", 300.0},        {"22 01", std::nullopt}, {"23 01 00 00", 65536.0},
      {"10", 0.0},              {"11", 1.0},                {"", std::nullopt},  {"31 FE", -2.0},
      {"55 08 40 35 80 00 00 00 00 00", 21.5},              {"75 03 00 41 42", std::nullopt},
      {"29 07", 7.0},           {"3E 44", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_present_value(hex(c.raw)), c.value) << c.raw;
}

// Searching for the octets 3E and 3F would go wrong, since both can occur as content: instance 62
// ends in 3E, and the Real 1.0 is 3F 80 00 00. The parser has to step tag by tag. An empty value
// between the two tags is a success, not an error.
TEST(BacnetCodec, ReadPropertyAckValueIsDelimitedByTags) {
  struct Case {
    const char* apdu;
    std::expected<const char*, const char*> value;
  } cases[] = {
      {"30 01 0C 0C 00 80 00 01 19 55 3E 44 41 AC 00 00 3F", "44 41 AC 00 00"},
      {"30 01 0C 0C 00 80 00 01 19 55 3E 44 3F 80 00 00 3F", "44 3F 80 00 00"},  // 3F inside a Real
      {"30 01 0C 0C 00 80 00 3E 19 55 3E 21 07 3F", "21 07"},                    // instance 62
      {"30 01 0C 0C 00 80 00 01 19 55 29 05 3E 21 09 3F", "21 09"},
      {"30 01 0C 0C 00 80 00 01 19 55 3E 3F", ""},
      {"30 01 0C 0C 00 80 00 01 19 55 44 41", std::unexpected("No data tag found")},
      {"30 01 0C 0C 00 80", std::unexpected("No data tag found")},
      {"30 01 0C 0C 00 80 00 01 19 55 3E 44 41 AC", "44 41 AC"},  // cut short: runs to the end
  };
  for (const auto& c : cases) {
    auto d = datagram("01 00", c.apdu);
    auto v = parse_read_property_ack(d, 6);
    if (c.value) {
      // Stops the test here, because the next line dereferences v.
      ASSERT_TRUE(v.has_value()) << c.apdu;
      EXPECT_EQ(hex_list(*v), hex_list(hex(*c.value))) << c.apdu;
    } else {
      EXPECT_EQ(v, std::unexpected(std::string(c.value.error()))) << c.apdu;
    }
  }
}

TEST(BacnetCodec, ReadPropertyMultipleAck) {
  auto parse = [](const char* apdu) { return parse_rpm_ack(datagram("01 00", apdu), 6); };
  auto v = parse("30 02 0E 0C 00 80 00 05 1E 29 55 4E 44 41 20 00 00 4F 1F");
  // Checked before the lookups, since operator[] on a map adds a missing key and would change the
  // size.
  ASSERT_EQ(v.size(), 1u);
  // The key is "type_instance": 00 80 00 05 is type 2, instance 5. The stored octets include the
  // tag, ready for decode_present_value.
  EXPECT_EQ(hex_list(v["2_5"][85]), hex_list(hex("44 41 20 00 00")));

  // Index skipped; an access error stores nothing; 4F and 5F content octets;
  // a second object follows.
  v = parse(
      "30 02 0E 0C 00 00 00 01 1E 29 55 39 02 4E 44 4F 6E 6B 28 4F 29 4D 5E 91 02 91 5F 5F 1F "
      "0C 00 80 00 02 1E 29 55 4E 44 3F 80 00 00 4F 1F");
  ASSERT_EQ(v.size(), 2u);
  // The value holds a 4F, the same octet as the closing tag, and must come out whole.
  EXPECT_EQ(hex_list(v["0_1"][85]), hex_list(hex("44 4F 6E 6B 28")));
  EXPECT_FALSE(v["0_1"].contains(77));
  EXPECT_EQ(hex_list(v["2_2"][85]), hex_list(hex("44 3F 80 00 00")));

  // A two-octet index ends the parse, keeping what came before.
  v = parse("30 02 0E 0C 00 00 00 01 1E 29 4D 4E 21 01 4F 29 55 3A 00 02 4E 21 02 4F 1F");
  ASSERT_EQ(v.size(), 1u);
  // Property 77 was complete before the two-octet index 3A 00 02 appeared; property 85 stood
  // behind it.
  EXPECT_TRUE(v["0_1"].contains(77));
  EXPECT_FALSE(v["0_1"].contains(85));

  EXPECT_TRUE(parse("30 02 0E 0C 00 00").empty());  // object id cut short
}

TEST(BacnetCodec, ObjectListAckMatchesIndices) {
  std::vector<std::uint32_t> requested{1, 2, 3};
  // Indices given by the device.
  auto with = parse_object_list_ack(
      datagram("01 00",
               "30 02 0E 0C 02 00 04 B1 1E 29 4C 39 01 4E C4 02 00 04 B1 4F 29 4C 39 02 4E C4 00 00 00 07 4F 1F"),
      6, requested);
  // Each element is index, object type, instance. C4 02 00 04 B1 is the device object itself, type
  // 8 and instance 1201. Requested index 3 was not answered and simply has no element.
  EXPECT_EQ(with, (std::vector<ObjectListElement>{{1, 8, 1201}, {2, 0, 7}}));
  // Without indices: by position among the decodable values; an error entry
  // does not advance.
  auto without = parse_object_list_ack(
      datagram("01 00", "30 02 0E 0C 02 00 04 B1 1E 29 4C 4E C4 00 80 00 01 4F 29 4C 5E 91 02 91 20 5F 29 4C 4E "
                        "C4 00 40 00 02 4F 1F"),
      6, requested);
  // The first value takes requested index 1. The error entry uses none up, so the value after it
  // takes index 2. 00 80 00 01 is type 2, instance 1, and 00 40 00 02 is type 1, instance 2.
  EXPECT_EQ(without, (std::vector<ObjectListElement>{{1, 2, 1}, {2, 1, 2}}));
  // Index 0 (the list length) is dropped.
  auto zero = parse_object_list_ack(
      datagram("01 00", "30 02 0E 0C 02 00 04 B1 1E 29 4C 39 00 4E C4 00 00 00 01 4F 1F"), 6, requested);
  EXPECT_TRUE(zero.empty());
}

// The same SimpleACK is tried behind three NPDU layouts, putting its 20 at offset 6, 10 or 15. The
// verdict must therefore come from the located offset and not from a fixed position.
TEST(BacnetCodec, WriteReplyIsJudgedByItsPduType) {
  struct Case {
    Bytes reply;
    bool ok;
    // Empty on success, as the verdict's own error text is then expected to be.
    const char* error;
  } cases[] = {
      {datagram("01 00", "20 02 0F"), true, ""},
      {datagram("01 08 00 02 01 07", "20 02 0F"), true, ""},
      {datagram("01 28 00 05 01 0C 00 02 01 07 FF", "20 02 0F"), true, ""},
      {datagram("01 00", "50 02 0F 91 02 91 20"), false, "Device returned error"},
      {datagram("01 00", "60 02 09"), false, "Device rejected write"},
      {datagram("01 00", "70 02 04 20"), false, "Device returned error"},
      // A ComplexACK carrying 0x20 octets is no status: classified by type.
      {datagram("01 00", "30 02 0F 20 20"), false, "No response status found"},
  };
  for (const auto& c : cases) {
    auto p = locate_apdu(c.reply);
    ASSERT_TRUE(p.has_value());
    auto v = classify_write_reply(c.reply, *p);
    EXPECT_EQ(v.ok, c.ok) << hex_list(c.reply);
    EXPECT_EQ(v.error, c.error) << hex_list(c.reply);
  }
}

TEST(BacnetCodec, IAmReading) {
  // Source network 5 and the address octet 0C come back as 5 and "12", the decimal form that
  // mac_text_to_dadr reads. 22 05 C4 is the maximum APDU size, 1476. With no vendor field in the
  // datagram, vendor_id stays 0.
  auto routed = parse_i_am(hex("81 0B 00 14 01 08 00 05 01 0C 10 00 C4 02 00 04 B1 22 05 C4"));
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->instance, 1201u);
  EXPECT_EQ(routed->network, 5);
  EXPECT_EQ(routed->mac, "12");
  EXPECT_EQ(routed->max_apdu, 1476u);
  EXPECT_EQ(routed->vendor_id, 0);

  // The header claims 25 octets, but 24 are present.
  auto direct = parse_i_am(hex("81 0B 00 19 01 00 10 00 C4 02 00 04 B1 22 05 C4 91 03 22 01 04 00 00 00"));
  ASSERT_FALSE(direct);  // BVLC length disagrees with the datagram
  direct = parse_i_am(hex("81 0B 00 15 01 00 10 00 C4 02 00 04 B1 22 05 C4 91 03 22 01 04"));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->network, 0);
  EXPECT_EQ(direct->mac, "");
  // 22 01 04 is 260. A direct datagram has no source fields, hence network 0 and an empty MAC
  // above.
  EXPECT_EQ(direct->vendor_id, 260);

  // Not an I-Am of a device object, cut short, or not BACnet/IP.
  EXPECT_FALSE(parse_i_am(hex("81 0B 00 10 01 00 10 00 C4 00 00 00 07 22 05 C4")));
  EXPECT_FALSE(parse_i_am(hex("81 0B 00 0B 01 00 10 00 C4 02 00")));
  // Service 08 is Who-Is, so the datagram is refused although a device identifier follows.
  EXPECT_FALSE(parse_i_am(hex("81 0B 00 10 01 00 10 08 C4 02 00 04 B1 22 05 C4")));
  // The source length 09 points past the 14 octets of the datagram.
  EXPECT_FALSE(parse_i_am(hex("81 0B 00 0E 01 08 00 05 09 0C 10 00 C4 02")));
}

TEST(BacnetCodec, StepOverTagClampsToTheEnd) {
  auto d = hex("75 FE 01 00 41");  // extended length 256, only one octet present
  // The octets after FE give a length of 256, which would lead far beyond the buffer; next stops
  // at its end.
  EXPECT_EQ(step_over_tag(d, 0).next, d.size());
  auto open = hex("3E 3F 10 45 FF");
  // depth is the change in nesting, +1 for an opening tag and -1 for a closing one, so a caller
  // can add it up to find the matching end.
  EXPECT_EQ(step_over_tag(open, 0).depth, 1);
  EXPECT_EQ(step_over_tag(open, 1).depth, -1);
  EXPECT_EQ(step_over_tag(open, 2).next, 3u);  // Boolean: no content octets
  // FF announces a four-octet length that is not there.
  EXPECT_EQ(step_over_tag(open, 3).next, open.size());
}

// Every decoder over cut-short and randomly damaged datagrams: under the
// sanitizer build an out-of-bounds read fails the test.
TEST(BacnetCodec, DecodersSurviveDamagedDatagrams) {
  const Bytes samples[] = {
      datagram("01 28 00 05 01 0C 00 02 01 07 FF",
               "30 02 0E 0C 00 80 00 05 1E 29 55 39 01 4E 44 41 20 00 00 4F 29 4D 5E 91 02 91 20 5F 1F"),
      datagram("01 08 00 02 01 07", "30 01 0C 0C 00 80 00 01 19 55 29 05 3E 75 FE 00 04 41 42 3F"),
      datagram("01 00", "30 02 0E 0C 02 00 04 B1 1E 29 4C 3A 01 2C 4E C4 00 00 00 07 4F 29 4C 4E CC 00 40 00 01 4F 1F"),
      hex("81 0B 00 15 01 00 10 00 C4 02 00 04 B1 22 05 C4 91 03 22 01 04"),
      hex("81 04 00 1A 0A 00 00 02 BA C0 01 08 00 05 01 0C 10 00 C4 02 00 04 B1 22 05 C4"),
  };
  // A fixed seed makes each run damage the same octets, so a failure can be repeated.
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on.
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  // Keeps the order real callers need: no parser runs without a located APDU, and the content
  // parsers run just on what classify_reply accepts. Results are dropped, as only the memory
  // accesses matter.
  auto exercise = [](const Bytes& d) {
    (void)parse_i_am(d);
    auto p = locate_apdu(d);
    if (!p) return;
    (void)answers_request(d, *p, 1, 0x0C);
    (void)classify_write_reply(d, *p);
    if (!classify_reply(d, *p, "e")) return;
    if (auto v = parse_read_property_ack(d, *p)) (void)decode_present_value(*v);
    for (auto& [key, props] : parse_rpm_ack(d, *p))
      for (auto& [prop, raw] : props) (void)decode_present_value(raw);
    (void)parse_object_list_ack(d, *p, {1, 2});
  };
  for (const auto& sample : samples) {
    // Includes both the empty datagram and the full sample.
    for (std::size_t n = 0; n <= sample.size(); ++n) {
      Bytes cut(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n));
      exercise(cut);
      // With fewer than four octets there is no length field to rewrite.
      if (n >= 4) {  // keep the BVLC length consistent so the inner parsers run
        cut[2] = static_cast<std::uint8_t>(n >> 8);
        cut[3] = static_cast<std::uint8_t>(n & 0xFF);
        exercise(cut);
      }
    }
    for (int i = 0; i < 3000; ++i) {
      Bytes d = sample;
      // Damages one to four octets, starting at offset 4. The BVLC header stays intact, so its
      // length still agrees and the damage reaches the parsers behind it.
      for (int k = 1 + rnd() % 4; k > 0; --k) d[4 + rnd() % (d.size() - 4)] = static_cast<std::uint8_t>(rnd() >> 24);
      exercise(d);
    }
  }
}

}  // namespace
}  // namespace ombrel::bacnet
