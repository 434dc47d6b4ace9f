/*
 * Drives the BACnet server's logic without a socket: a datagram goes in as octets, and the reply
 * frame, or its absence, is compared octet by octet. The fixture supplies the two things an answer
 * depends on, the map from analog value instance to tag id and the lookup of a tag's live value.
 * Notifications take the same entry point but hand their values to a sink. Pacing of I-Am answers
 * runs on a fake clock, where the order of calls matters because each accepted request changes
 * what the next one gets. The last tests cover the object map and the configuration, which are
 * plain conversions.
 */
#include "bacnet/server.h"
#include "hex.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace ombrel::bacnet {
namespace {

using test::hex;

// Analog value 5 has a live 21.5, analog value 6 is a tag without a value.
struct BacnetServerAnswers : ::testing::Test {
  // Instance to tag id. An instance missing here is an unknown object, while a mapped tag without
  // a live value gives a different error.
  BacnetObjectMap objects{{5, "t5"}, {6, "t6"}};
  LiveValue live = [](const std::string& id) -> std::optional<double> {
    if (id == "t5") return 21.5;
    return std::nullopt;
  };
  // The default device number 12345 is 0x3039, which is why the expected I-Am frames contain C4 02
  // 00 30 39: type 8, instance 12345.
  std::optional<ServerReply> answer(std::string_view text, std::uint32_t device = 12345) {
    return answer_datagram(hex(text), device, objects, live);
  }
};

// In the first row, 00 80 00 05 is type 2, instance 5, and 19 55 asks for property 85. The reply
// repeats both and wraps the value in 3E and 3F; 44 announces a Real, and 41 AC 00 00 is 21.5. The
// invoke id of each confirmed request must come back in its reply, so the rows use different ids
// to show a mix-up.
TEST_F(BacnetServerAnswers, AnswersTable) {
  struct Case {
    const char* name;
    const char* request;
    const char* reply;  // nullptr: no reply at all
  } cases[] = {
      {"ReadProperty PV of a live analog value", "81 0A 00 11 01 04 00 05 01 0C 0C 00 80 00 05 19 55",
       "81 0A 00 17 01 04 30 01 0C 0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F"},
      {"routed request (source network and address)",
       "81 0A 00 15 01 0C 00 07 01 09 00 05 09 0C 0C 00 80 00 05 19 55",
       "81 0A 00 17 01 04 30 09 0C 0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F"},
      {"array index is read past", "81 0A 00 13 01 04 00 05 01 0C 0C 00 80 00 05 19 55 29 00",
       "81 0A 00 17 01 04 30 01 0C 0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F"},
      {"unmapped analog value: unknown object", "81 0A 00 11 01 04 00 05 02 0C 0C 00 80 00 07 19 55",
       "81 0A 00 0D 01 04 50 02 0C 91 01 91 1F"},
      {"tag without live value: value not initialized", "81 0A 00 11 01 04 00 05 03 0C 0C 00 80 00 06 19 55",
       "81 0A 00 0D 01 04 50 03 0C 91 02 91 48"},
      {"analog input: unknown object", "81 0A 00 11 01 04 00 05 04 0C 0C 00 00 00 05 19 55",
       "81 0A 00 0D 01 04 50 04 0C 91 01 91 1F"},
      {"Object_Name: unknown property", "81 0A 00 11 01 04 00 05 05 0C 0C 00 80 00 05 19 4D",
       "81 0A 00 0D 01 04 50 05 0C 91 02 91 20"},
      {"service data cut short: reject invalid tag", "81 0A 00 0D 01 04 00 05 06 0C 0C 00 80",
       "81 0A 00 09 01 04 60 06 04"},
      {"no service data: reject missing parameter", "81 0A 00 0A 01 04 00 05 07 0C",
       "81 0A 00 09 01 04 60 07 05"},
      {"trailing octets after the property: reject", "81 0A 00 12 01 04 00 05 08 0C 0C 00 80 00 05 19 55 00",
       "81 0A 00 09 01 04 60 08 04"},
      {"unknown confirmed service: reject", "81 0A 00 0A 01 04 00 05 09 1F", "81 0A 00 09 01 04 60 09 09"},
      {"segmented request: abort", "81 0A 00 0D 01 04 08 05 0A 00 01 0C 0C",
       "81 0A 00 09 01 04 71 0A 04"},
      {"Who-Is without range", "81 0B 00 08 01 00 10 08",
       "81 0B 00 18 01 20 FF FF 00 FF 10 00 C4 02 00 30 39 22 05 C4 91 03 21 00"},
      {"Who-Is with range around us", "81 0B 00 0E 01 00 10 08 0A 30 39 1A 30 39",
       "81 0B 00 18 01 20 FF FF 00 FF 10 00 C4 02 00 30 39 22 05 C4 91 03 21 00"},
      {"Who-Is with range 100-200", "81 0B 00 0D 01 00 10 08 09 64 1A 00 C8", nullptr},
      {"five octets", "81 0A 00 05 01", nullptr},
      {"ends after the APDU type octet", "81 0A 00 07 01 04 00", nullptr},
      {"ends after max-APDU octet (no invoke id)", "81 0A 00 08 01 04 00 05", nullptr},
      {"BVLC length beyond the datagram", "81 0A 00 40 01 04 00 05 01 0C", nullptr},
      {"NPDU version 2", "81 0A 00 08 02 00 10 08", nullptr},
      {"not BACnet/IP", "82 0A 00 08 01 00 10 08", nullptr},
      {"destination length beyond the datagram", "81 0A 00 0A 01 20 00 05 09 00", nullptr},
      {"an acknowledgement", "81 0A 00 09 01 00 20 01 0F", nullptr},
      {"I-Am of another device", "81 0B 00 14 01 00 10 00 C4 02 00 00 01 22 05 C4 91 03 21 00", nullptr},
      {"Who-Is under an unknown BVLC function", "81 FF 00 08 01 00 10 08", nullptr},
      {"Who-Is under Distribute-Broadcast-To-Network", "81 09 00 08 01 00 10 08", nullptr},
      {"ReadProperty under an unknown BVLC function", "81 FF 00 11 01 04 00 05 01 0C 0C 00 80 00 05 19 55", nullptr},
      {"ReadProperty under Distribute-Broadcast-To-Network", "81 09 00 11 01 04 00 05 01 0C 0C 00 80 00 05 19 55",
       nullptr},
      {"ReadProperty sent as a broadcast", "81 0B 00 11 01 04 00 05 01 0C 0C 00 80 00 05 19 55",
       "81 0A 00 17 01 04 30 01 0C 0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F"},
  };
  for (const auto& c : cases) {
    auto got = answer(c.request);
    if (!c.reply) {
      // The streamed part is evaluated only when the expectation fails, that is when got holds a
      // reply, so the dereference is valid.
      EXPECT_FALSE(got) << c.name << ": " << hex_list(got->frame);
      continue;
    }
    // ASSERT leaves the whole test, which protects the dereferences below but also skips the
    // remaining rows.
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(hex_list(got->frame), hex_list(hex(c.reply))) << c.name;
    // Among these replies only the I-Am is framed as a broadcast (0B). A confirmed request is
    // answered with 0A even if it arrived as a broadcast, so the second octet tells which kind to
    // expect.
    const bool is_i_am = got->frame[1] == 0x0B;
    EXPECT_EQ(got->kind == ServerReply::Kind::i_am, is_i_am) << c.name;
  }
}

// The padding alone would count as trailing octets and give reject reason 04, as in the table
// above. Reason 01 shows that the size is checked before the service data is parsed.
TEST_F(BacnetServerAnswers, OversizedRequestIsRejectedNotRead) {
  Bytes d = hex("81 0A 00 00 01 04 00 05 0B 0C 0C 00 80 00 05 19 55");
  // 4 octets of BVLC header and 2 of NPDU come before the APDU, which ends up exactly one octet
  // over the limit.
  d.resize(6 + kServerMaxApdu + 1, 0);
  // The length must match the resized datagram, high octet first, or the request would be dropped
  // without a reply.
  d[2] = static_cast<std::uint8_t>(d.size() >> 8);
  d[3] = static_cast<std::uint8_t>(d.size());
  auto got = answer_datagram(d, 12345, objects, live);
  ASSERT_TRUE(got);
  EXPECT_EQ(hex_list(got->frame), hex_list(hex("81 0A 00 09 01 04 60 0B 01")));
}

TEST_F(BacnetServerAnswers, EveryReplyFitsTheAnnouncedApduAndNoInputCrashes) {
  // Random mutations of valid requests: the answer must never read outside
  // the datagram (the sanitizer build catches that) and must stay within the
  // announced, unsegmented APDU size.
  const Bytes seeds[] = {hex("81 0A 00 11 01 04 00 05 01 0C 0C 00 80 00 05 19 55"),
                         hex("81 0B 00 0E 01 00 10 08 0A 30 39 1A 30 39"),
                         hex("81 0A 00 15 01 0C 00 07 01 09 00 05 09 0C 0C 00 80 00 05 19 55"),
                         hex("81 0A 00 26 01 08 00 05 01 0C 10 02 2C 00 C0 00 03 4E 09 55 2E 11 2F 09 6F 2E 82 04 00 "
                             "2F 4F 09 55 2E 21 07 2F")};
  int notified = 0;
  const CovSink sink = [&](const CovValue&) { ++notified; };
  // A fixed seed makes every run produce the same mutations, so a failure can be repeated.
  std::mt19937 rng(24);
  for (int i = 0; i < 200000; ++i) {
    // A copy, so edits do not pile up in the seeds; each of the four is used 50000 times.
    Bytes d = seeds[i % 4];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 3) {
        case 0: d[rng() % d.size()] = static_cast<std::uint8_t>(rng()); break;
        // The + 1 lets the new length be anything from 0 up to the present size.
        case 1: d.resize(rng() % (d.size() + 1)); break;
        case 2: d.push_back(static_cast<std::uint8_t>(rng())); break;
      }
      // Outside the switch, so it leaves the edit loop. Another round on an empty datagram could
      // compute rng() % 0.
      if (d.empty()) break;
    }
    // The size check comes first because octets 2 and 3 are written below.
    if (d.size() >= 4 && rng() % 2) {  // keep the BVLC length honest half the time
      d[2] = static_cast<std::uint8_t>(d.size() >> 8);
      d[3] = static_cast<std::uint8_t>(d.size());
    }
    auto got = answer_datagram(d, 12345, objects, live, sink);
    // 6 is the BVLC header of 4 octets plus an NPDU of 2. The I-Am has a longer NPDU, but its
    // whole frame is only 24 octets.
    if (got) EXPECT_LE(got->frame.size(), 6 + kServerMaxApdu);
  }
  // Without this the test could pass although no mutated notification ever got as far as the sink.
  EXPECT_GT(notified, 0);
}

// In the routed row the source is network 5 with the one-octet address 0C, handed over as the
// decimal text "12". Its Boolean 11 carries the value in the tag itself and becomes 1.0. The
// present value after the closing 4F lies outside the list and is not handed over.
TEST_F(BacnetServerAnswers, CovNotificationsHandOverPresentValues) {
  struct Case {
    const char* name;
    const char* datagram;
    const char* reply;  // nullptr: none
    // Source network, source address, object type, instance and value, in the order the sink must
    // receive them.
    std::vector<std::tuple<std::uint16_t, std::string, std::uint16_t, std::uint32_t, double>> values;
  } cases[] = {
      {"unconfirmed, Real", "81 0A 00 00 01 00 10 02 09 01 1C 02 00 00 01 2C 00 80 00 0C 4E 09 55 2E 44 42 28 00 00 2F 4F",
       nullptr, {{0, "", 2, 12, 42.0}}},
      {"confirmed, nothing registered, acknowledged", "81 0A 00 00 01 04 00 05 07 01 09 01 2C 00 80 00 0C 4E 4F",
       "81 0A 00 09 01 04 20 07 01", {}},
      {"through a router, two properties, Boolean, status flags ignored",
       "81 0A 00 00 01 08 00 05 01 0C 10 02 2C 00 C0 00 03 4E 09 55 2E 11 2F 09 6F 2E 82 04 00 2F 4F 09 55 2E 21 07 2F",
       nullptr, {{5, "12", 3, 3, 1.0}}},
      {"Unsigned and Enumerated", "81 0A 00 00 01 00 10 02 2C 04 C0 00 07 4E 09 55 2E 21 07 2F 09 55 2E 91 02 2F 4F",
       nullptr, {{0, "", 19, 7, 7.0}, {0, "", 19, 7, 2.0}}},
      {"Double is not decoded", "81 0A 00 00 01 00 10 02 2C 00 80 00 01 4E 09 55 2E 55 08 40 45 00 00 00 00 00 00 2F 4F",
       nullptr, {}},
      {"value cut short", "81 0A 00 00 01 00 10 02 2C 00 80 00 01 4E 09 55 2E 44 42 28", nullptr, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::tuple<std::uint16_t, std::string, std::uint16_t, std::uint32_t, double>> got;
    CovSink sink = [&](const CovValue& v) { got.emplace_back(v.network, v.mac, v.object.type, v.object.instance, v.value); };
    Bytes d = hex(c.datagram);  // the BVLC length is set here, not counted by hand
    d[2] = static_cast<std::uint8_t>(d.size() >> 8);
    d[3] = static_cast<std::uint8_t>(d.size());
    auto reply = answer_datagram(d, 12345, objects, live, sink);
    // Vector equality also checks order and count: two present values for one object must arrive
    // as two calls, 7.0 before 2.0.
    EXPECT_EQ(got, c.values) << c.name;
    if (c.reply) {
      ASSERT_TRUE(reply) << c.name;
      EXPECT_EQ(hex_list(reply->frame), hex_list(hex(c.reply))) << c.name;
    } else {
      EXPECT_FALSE(reply) << c.name;
    }
  }
}

TEST(BacnetIAmPacing, OneAnswerPerRequesterAndOneBroadcastPerInterval) {
  auto clock = std::make_shared<platform::FakeClock>();
  IAmPacer pacer(clock);
  // Asking changes the pacer's state, so both flags are taken from a single call.
  auto sends = [&](const std::string& who) {
    auto s = pacer.on_who_is(who);
    return std::pair{s.to_requester, s.broadcast};
  };
  EXPECT_EQ(sends("10.0.0.1"), std::pair(true, true));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sends("10.0.0.1"), std::pair(false, false)) << i;
  // Another requester gets its own answer; the broadcast already went out.
  EXPECT_EQ(sends("10.0.0.2"), std::pair(true, false));
  // One millisecond short of the interval the requester is still refused.
  clock->advance(kIAmInterval - std::chrono::milliseconds(1));
  EXPECT_EQ(sends("10.0.0.1"), std::pair(false, false));
  clock->advance(std::chrono::milliseconds(1));
  // Due exactly at the interval, counted from the last answer: the refused requests in between did
  // not restart the wait.
  EXPECT_EQ(sends("10.0.0.1"), std::pair(true, true));
  // This requester's own interval has passed too, but the call before it has just used up the
  // broadcast.
  EXPECT_EQ(sends("10.0.0.2"), std::pair(true, false));

  // A flood from ever new addresses brings one broadcast per interval, and
  // once the interval passed new and known requesters are answered again.
  clock->advance(kIAmInterval);
  int broadcasts = 0;
  // i / 250 runs from 0 to 79 and i % 250 from 0 to 249, which makes 20000 different addresses.
  for (int i = 0; i < 20000; ++i)
    broadcasts += pacer.on_who_is("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)).broadcast;
  EXPECT_EQ(broadcasts, 1);
  clock->advance(kIAmInterval);
  EXPECT_EQ(sends("10.9.9.9"), std::pair(true, true));
  EXPECT_EQ(sends("10.0.0.1"), std::pair(true, false));
}

// Instance 2 stays reserved for "d" although that tag is not exposed, so the free tags start at 3.
// The negative instance of "e" counts as none and gets 5. "a" and "f" both claim 1, and the later
// row wins.
TEST(BacnetServerObjects, FixedInstancesAreKeptAndFreeOnesAllocated) {
  const std::vector<TagExposure> rows = {{"a", 1, true}, {"b", std::nullopt, true}, {"c", std::nullopt, true},
                                         {"d", 2, false}, {"e", -4, true}, {"f", 1, true}};
  const BacnetObjectMap expected = {{1, "f"}, {3, "b"}, {4, "c"}, {5, "e"}};
  EXPECT_EQ(build_object_map(rows), expected);
}

// A value of the wrong kind gives that field its default without touching the others. Whole
// numbers that are too large keep their low bits instead: 113436 - 65536 = 47900, and 4294967297
// becomes 1.
TEST(BacnetServerConfig, WrongKindsFallBackToDefaults) {
  struct Case {
    const char* text;
    bool enabled;
    std::uint16_t port;
    std::uint32_t device;
  } cases[] = {
      {R"({"enabled":true,"port":47900,"deviceId":777})", true, 47900, 777},
      {R"({"enabled":"true","port":-1,"deviceId":1.5})", false, 47808, 12345},
      {R"({"enabled":true,"port":113436,"deviceId":4294967297})", true, 47900, 1},
      {"not json", false, 47808, 12345},
      {"[1]", false, 47808, 12345},
  };
  // Text that does not parse, or parses to something other than an object, must return defaults
  // and not throw.
  for (const auto& c : cases) {
    auto got = read_server_config(c.text);
    EXPECT_EQ(got.enabled, c.enabled) << c.text;
    EXPECT_EQ(got.port, c.port) << c.text;
    EXPECT_EQ(got.device_id, c.device) << c.text;
  }
}

}  // namespace
}  // namespace ombrel::bacnet
