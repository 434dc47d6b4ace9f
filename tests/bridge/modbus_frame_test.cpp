// Request PDUs of every served function code against a small register space:
// replies, exceptions, and the malformed frames that must drop the client.
#include "bridge/modbus_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ombrel::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Holding registers hold their address; coil N is on when N is odd. Writes
// are recorded; addresses from 100 upward refuse them.
struct FakeSpace final : RegisterSpace {
  // Units other than 1 are turned down here, which is what lets the unit 7 request of the ADU test
  // end in an exception.
  bool accepts_unit(std::uint8_t unit) const override { return unit == 1; }
  ModbusException read(std::uint8_t fc, std::uint16_t address, std::span<std::uint16_t> out) override {
    // Every coil or register takes one element of `out`; packing coils into bits is left to
    // answer_pdu. Ten coils from address 1 come out as 1,0,1,0,1,0,1,0 and 1,0, which packed
    // lowest bit first is 0b01010101, 0b01.
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = fc <= 2 ? ((address + i) % 2) : static_cast<std::uint16_t>(address + i);
    return ModbusException::none;
  }
  ModbusException write(std::uint8_t fc, std::uint16_t address, std::span<const std::uint16_t> values) override {
    // Only the start address is compared, and a refusal returns before anything is recorded.
    if (address >= 100) return ModbusException::illegal_data_address;
    last_fc = fc;
    last_address = address;
    written.assign(values.begin(), values.end());
    return ModbusException::none;
  }
  std::uint8_t last_fc = 0;
  std::uint16_t last_address = 0;
  std::vector<std::uint16_t> written;
};

struct PduCase {
  const char* name;
  Bytes request;
  Bytes reply;  // empty: malformed
};

TEST(ModbusFrame, AnswersEachFunctionCode) {
  // An exception reply is the function code with its high bit set, then the exception code: a
  // refused FC3 gives 0x83. The overflow case asks for 2 registers from 0xFFFF, so the second
  // would lie past the last address and the answer is code 2.
  const std::vector<PduCase> cases = {
      {"fc3 two registers", {3, 0, 10, 0, 2}, {3, 4, 0, 10, 0, 11}},
      {"fc4 one register", {4, 0x12, 0x34, 0, 1}, {4, 2, 0x12, 0x34}},
      {"fc1 ten coils from 1", {1, 0, 1, 0, 10}, {1, 2, 0b01010101, 0b01}},
      {"fc2 three inputs", {2, 0, 0, 0, 3}, {2, 1, 0b010}},
      {"fc3 count 0", {3, 0, 0, 0, 0}, {0x83, 3}},
      {"fc3 count 126", {3, 0, 0, 0, 126}, {0x83, 3}},
      {"fc3 125 at top overflows", {3, 0xFF, 0xFF, 0, 2}, {0x83, 2}},
      {"fc1 count 2001", {1, 0, 0, 0x07, 0xD1}, {0x81, 3}},
      {"fc5 on", {5, 0, 7, 0xFF, 0}, {5, 0, 7, 0xFF, 0}},
      {"fc5 bad value", {5, 0, 7, 0x12, 0x34}, {0x85, 3}},
      {"fc6 refused address", {6, 0, 200, 0, 1}, {0x86, 2}},
      {"fc16 two registers", {16, 0, 4, 0, 2, 4, 0, 1, 0, 2}, {16, 0, 4, 0, 2}},
      {"fc16 byte count disagrees", {16, 0, 4, 0, 2, 2, 0, 1}, {0x90, 3}},
      {"fc15 nine coils", {15, 0, 0, 0, 9, 2, 0xFF, 0x01}, {15, 0, 0, 0, 9}},
      {"unknown function", {43, 14, 1, 0}, {43 | 0x80, 1}},
      {"fc3 short", {3, 0, 0, 0}, {}},
      {"fc3 long", {3, 0, 0, 0, 1, 0}, {}},
      {"fc16 payload shorter than byte count", {16, 0, 0, 0, 2, 4, 0, 1}, {}},
      {"fc15 no byte count", {15, 0, 0, 0, 1}, {}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    // A fresh space for each case, so a recorded write can't carry over into the next.
    FakeSpace space;
    auto reply = answer_pdu(space, c.request);
    // A malformed frame yields an error and no bytes at all, unlike a refused request, whose
    // exception is an ordinary reply value.
    if (c.reply.empty()) {
      EXPECT_FALSE(reply.has_value()) << c.name;
    } else {
      ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error();
      EXPECT_EQ(*reply, c.reply) << c.name;
    }
  }
}

TEST(ModbusFrame, WritesReachTheSpaceDecoded) {
  FakeSpace space;
  // Coils are unpacked from the lowest bit up: 0b10000001 gives 1,0,0,0,0,0,0,1 and the low two
  // bits of 0b10 give 0,1. The remaining six bits are padding and must not reach the space.
  ASSERT_TRUE(answer_pdu(space, Bytes{15, 0, 3, 0, 10, 2, 0b10000001, 0b10}));
  EXPECT_EQ(space.last_fc, 15);
  EXPECT_EQ(space.last_address, 3);
  EXPECT_EQ(space.written, (std::vector<std::uint16_t>{1, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
  // Registers travel high byte first, so 0xAB, 0xCD arrives as 0xABCD.
  ASSERT_TRUE(answer_pdu(space, Bytes{16, 0, 1, 0, 2, 4, 0xAB, 0xCD, 0x00, 0x01}));
  EXPECT_EQ(space.written, (std::vector<std::uint16_t>{0xABCD, 1}));
  ASSERT_TRUE(answer_pdu(space, Bytes{5, 0, 9, 0, 0}));
  EXPECT_EQ(space.written, (std::vector<std::uint16_t>{0}));
}

TEST(ModbusFrame, AduKeepsTransactionAndChecksHeader) {
  FakeSpace space;
  // The header's length field counts the unit byte and the PDU: 6 in this request, 5 in the reply
  // (the unit and four PDU bytes).
  auto reply = answer_adu(space, Bytes{0x12, 0x34, 0, 0, 0, 6, 1, 3, 0, 10, 0, 1});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (Bytes{0x12, 0x34, 0, 0, 0, 5, 1, 3, 2, 0, 10}));

  // A unit the space does not serve: gateway exception, same transaction.
  reply = answer_adu(space, Bytes{0, 9, 0, 0, 0, 6, 7, 3, 0, 10, 0, 1});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (Bytes{0, 9, 0, 0, 0, 3, 7, 0x83, 0x0B}));

  // Length 1 does agree with its bytes, but leaves room for the unit only and none for a function
  // code. Length 255 is one more than the largest Modbus frame allows, 254 for the unit and a 253
  // byte PDU.
  const std::vector<std::pair<const char*, Bytes>> bad = {
      {"protocol id 1", {0, 1, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1}},
      {"length 1", {0, 1, 0, 0, 0, 1, 1}},
      {"length 255", {0, 1, 0, 0, 0, 255, 1}},
      {"length disagrees with bytes", {0, 1, 0, 0, 0, 9, 1, 3, 0, 0, 0, 1}},
      {"short header", {0, 1, 0, 0, 0}},
  };
  for (const auto& [name, adu] : bad) EXPECT_FALSE(answer_adu(space, adu)) << name;
}

}  // namespace
}  // namespace ombrel::bridge
