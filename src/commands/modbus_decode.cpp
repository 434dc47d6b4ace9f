/*
 * Turns raw register words into a value's decimal text. The data type decides how many words are
 * used; two words are first joined into 32 bits in the named byte order, then read as that type.
 * An unknown type or too few words gives "0".
 */
#include "commands/modbus_decode.h"

#include "commands/expr/plain_number.h"

#include <bit>
#include <string>

namespace ombrel::commands {
namespace {

// Bytes A B (first word) and C D (second word) assembled most significant
// byte first in the named order.
std::uint32_t assemble32(std::uint16_t w0, std::uint16_t w1, std::string_view order) {
  // For words 0x1234 and 0x5678, CDAB gives 0x56781234, BADC 0x34127856 and DCBA 0x78563412; a
  // name not listed is read as ABCD, 0x12345678.
  const std::uint32_t a = w0 >> 8, b = w0 & 0xFF, c = w1 >> 8, d = w1 & 0xFF;
  auto be = [](std::uint32_t m3, std::uint32_t m2, std::uint32_t m1, std::uint32_t m0) {
    return (m3 << 24) | (m2 << 16) | (m1 << 8) | m0;
  };
  if (order == "CDAB") return be(c, d, a, b);
  if (order == "BADC") return be(b, a, d, c);
  if (order == "DCBA") return be(d, c, b, a);
  return be(a, b, c, d);
}

}  // namespace

std::size_t register_words_needed(std::string_view data_type) {
  return data_type == "Int32" || data_type == "UInt32" || data_type == "Float32" ? 2 : 1;
}

std::string decode_register_value(std::span<const std::uint16_t> words,
                                  std::string_view data_type,
                                  std::string_view byte_order) {
  if (data_type == "Int16" && !words.empty())
    return std::to_string(static_cast<std::int16_t>(words[0]));
  if (data_type == "UInt16" && !words.empty()) return std::to_string(words[0]);
  if (words.size() >= 2) {
    const std::uint32_t raw = assemble32(words[0], words[1], byte_order);
    if (data_type == "Int32") return std::to_string(static_cast<std::int32_t>(raw));
    if (data_type == "UInt32") return std::to_string(raw);
    // The value stays a float so that the float overload picks the digits: 0.1f prints as 0.1, not
    // 0.10000000149011612.
    if (data_type == "Float32") return expr::plain_decimal(std::bit_cast<float>(raw));
  }
  return "0";
}

}  // namespace ombrel::commands
