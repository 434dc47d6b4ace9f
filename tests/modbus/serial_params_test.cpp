// How the maintenance pages' loosely typed numbers and line settings are read.
#include "modbus/serial_params.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel::modbus {
namespace {

using json = nlohmann::json;

// Every case reads the key "k" with 9 as the default, so an expected 9 means the value was
// rejected. Numbers and texts differ once they exceed the width: the number 257 in 8 bits keeps
// its low byte, 1, while the text "300" is past 255 and gives 9.
TEST(SerialParams, NumbersAsIntegersOrDecimalTextsElseTheDefault) {
  struct Case {
    json value;
    unsigned bits;
    std::uint64_t expected;
  };
  // A negative number is not cut to its low bits: -1 in 8 bits gives the default, not 255. The
  // number 1.0 is rejected too, although its value is whole.
  const Case cases[] = {
      {17, 8, 17},           {"17", 8, 17},         {"+17", 8, 17},          {257, 8, 1},  // low bits of a number
      {"300", 8, 9},         {"-1", 8, 9},          {-1, 8, 9},              {1.0, 8, 9},
      {"1.0", 8, 9},         {"", 8, 9},            {"+", 8, 9},             {"++1", 8, 9},
      {" 1", 8, 9},          {"0x10", 8, 9},        {true, 8, 9},            {nullptr, 8, 9},
      {json::array(), 8, 9}, {"65535", 16, 65535},  {"65536", 16, 9},        {70000, 16, 70000 & 0xFFFF},
      {"4294967295", 32, 4294967295u}, {"4294967296", 32, 9}, {4294967296 + 19200, 32, 19200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump() + " in " + std::to_string(c.bits) + " bits");
    EXPECT_EQ(modbus::lenient_uint(json{{"k", c.value}}, "k", c.bits, 9), c.expected);
  }
  // A missing key, and a container that is not an object at all, give the default instead of
  // throwing.
  EXPECT_EQ(modbus::lenient_uint(json::object(), "k", 8, 9), 9u);
  EXPECT_EQ(modbus::lenient_uint(json::array({1}), "k", 8, 9), 9u);
}

TEST(SerialParams, LineSettingsFromThePageWithDefaults) {
  auto line = modbus::serial_line_params(json::object(), 500);
  EXPECT_EQ(line.device, "COM1");
  EXPECT_EQ(line.baud_rate, 9600u);
  EXPECT_EQ(line.data_bits, 8);
  EXPECT_EQ(line.stop_bits, 1);
  EXPECT_EQ(line.parity, modbus::Parity::none);
  EXPECT_EQ(line.timeout_ms, 500u);

  line = modbus::serial_line_params(
      json{{"port", " /dev/ttyS1"}, {"baudRate", "19200"}, {"dataBits", 7}, {"stopBits", "2"}, {"parity", "EVEN"}}, 1500);
  EXPECT_EQ(line.device, " /dev/ttyS1");  // unchanged, not trimmed
  EXPECT_EQ(line.baud_rate, 19200u);
  EXPECT_EQ(line.data_bits, 7);
  EXPECT_EQ(line.stop_bits, 2);
  EXPECT_EQ(line.parity, modbus::Parity::even);

  // Of the data bits tried here, 9 and 4 fall back to 8 just as unreadable text does, whereas 7
  // was accepted above.
  for (const json& bits : {json(9), json(4), json("x")}) EXPECT_EQ(modbus::serial_line_params({{"dataBits", bits}}, 1).data_bits, 8);
  EXPECT_EQ(modbus::serial_line_params({{"stopBits", 3}}, 1).stop_bits, 1);
  // Parity names match in any letter case, as "EVEN" did above; an unsupported name such as "mark"
  // means no parity.
  EXPECT_EQ(modbus::serial_line_params({{"parity", "Odd"}}, 1).parity, modbus::Parity::odd);
  EXPECT_EQ(modbus::serial_line_params({{"parity", "mark"}}, 1).parity, modbus::Parity::none);
  // A port given as a number is not turned into text; the default device is used.
  EXPECT_EQ(modbus::serial_line_params({{"port", 3}}, 1).device, "COM1");
}

}  // namespace
}  // namespace ombrel::modbus
