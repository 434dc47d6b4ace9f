/*
 * Checks how raw register words become the text of a tag value, and how many words a data type
 * needs. One table drives the decoder through integer limits, the four byte orders, float
 * formatting and input that cannot be decoded, which gives "0" and no error. The word counts are
 * checked on their own, because a reader needs them before it has words to decode.
 */
#include "modbus/modbus_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ombrel::modbus::decode_register_value;
using ombrel::modbus::register_words_needed;

namespace {

// One decoder call and its result. The result is compared as text, which keeps apart values that
// are equal or not comparable as numbers, such as -0 and NaN.
struct DecodeCase {
  std::vector<std::uint16_t> words;
  std::string type;
  std::string order;
  std::string expected;
};

}  // namespace

// The order letters name the four bytes as they arrive. Words 0x0001 0x0002 are bytes 00 01 00 02:
// CDAB swaps the words to 0x00020001 = 131073, BADC swaps the bytes within each word to 0x01000200
// = 16777728, and DCBA reverses all four to 0x02000100 = 33554688. Type and order names are
// case-sensitive: "abcd" falls back to ABCD, while "float32" is an unknown type.
TEST(RegisterDecode, DataTypesByteOrdersAndEdgeValues) {
  const std::vector<DecodeCase> cases = {
      // 16-bit: signed and unsigned, byte order ignored
      {{0x0000}, "Int16", "ABCD", "0"},
      {{0x7FFF}, "Int16", "DCBA", "32767"},
      {{0x8000}, "Int16", "ABCD", "-32768"},
      {{0xFFFF}, "Int16", "ABCD", "-1"},
      {{0xFFFF}, "UInt16", "ABCD", "65535"},
      {{0x8000}, "UInt16", "CDAB", "32768"},
      {{0x1234, 0x5678}, "Int16", "ABCD", "4660"},  // only the first word counts
      // 32-bit integer in every byte order; unknown order means ABCD
      {{0x0001, 0x0002}, "Int32", "ABCD", "65538"},
      {{0x0001, 0x0002}, "Int32", "CDAB", "131073"},
      {{0x0001, 0x0002}, "Int32", "BADC", "16777728"},
      {{0x0001, 0x0002}, "Int32", "DCBA", "33554688"},
      {{0x0001, 0x0002}, "Int32", "abcd", "65538"},
      {{0x0001, 0x0002}, "Int32", "", "65538"},
      {{0xFFFF, 0xFFFE}, "Int32", "ABCD", "-2"},
      {{0x8000, 0x0000}, "Int32", "ABCD", "-2147483648"},
      {{0x7FFF, 0xFFFF}, "Int32", "ABCD", "2147483647"},
      {{0xFFFF, 0xFFFE}, "UInt32", "ABCD", "4294967294"},
      {{0x8000, 0x0000}, "UInt32", "ABCD", "2147483648"},
      {{0x0001, 0x0002}, "UInt32", "CDAB", "131073"},
      {{0x0201, 0x0403}, "UInt32", "DCBA", "50594050"},
      // Float32: 12.5 in every order, shortest plain text, specials
      {{0x4148, 0x0000}, "Float32", "ABCD", "12.5"},
      {{0x0000, 0x4148}, "Float32", "CDAB", "12.5"},
      {{0x4841, 0x0000}, "Float32", "BADC", "12.5"},
      {{0x0000, 0x4841}, "Float32", "DCBA", "12.5"},
      {{0x3F80, 0x0000}, "Float32", "ABCD", "1"},
      {{0x3DCC, 0xCCCD}, "Float32", "ABCD", "0.1"},
      {{0x60AD, 0x78EC}, "Float32", "ABCD", "100000000000000000000"},
      {{0x33D6, 0xBF95}, "Float32", "ABCD", "0.0000001"},
      {{0xC2F6, 0xE979}, "Float32", "ABCD", "-123.456"},
      {{0x7FC0, 0x0000}, "Float32", "ABCD", "NaN"},
      {{0x7F80, 0x0000}, "Float32", "ABCD", "inf"},
      {{0xFF80, 0x0000}, "Float32", "ABCD", "-inf"},
      {{0x8000, 0x0000}, "Float32", "ABCD", "-0"},
      // no decoding: unknown or miscased type, too few words
      {{0x4148, 0x0000}, "float32", "ABCD", "0"},
      {{0x0001}, "Bool", "ABCD", "0"},
      {{0x4148}, "Float32", "ABCD", "0"},
      {{0x0001}, "Int32", "ABCD", "0"},
      {{0x0001}, "UInt32", "ABCD", "0"},
      {{}, "Int16", "ABCD", "0"},
      {{}, "UInt16", "ABCD", "0"},
  };
  for (const auto& c : cases) {
    // EXPECT, not ASSERT, so that one wrong row does not hide the rows after it; the streamed text
    // tells which row it was.
    EXPECT_EQ(decode_register_value(c.words, c.type, c.order), c.expected)
        << c.type << " " << c.order << " words=" << c.words.size();
  }
}

// Unknown names count as one word, and so does the miscased "float32".
TEST(RegisterDecode, WordsNeededPerType) {
  EXPECT_EQ(register_words_needed("Float32"), 2u);
  EXPECT_EQ(register_words_needed("Int32"), 2u);
  EXPECT_EQ(register_words_needed("UInt32"), 2u);
  EXPECT_EQ(register_words_needed("Int16"), 1u);
  EXPECT_EQ(register_words_needed("UInt16"), 1u);
  EXPECT_EQ(register_words_needed("float32"), 1u);
  EXPECT_EQ(register_words_needed("Bool"), 1u);
}
