/*
 * Turns raw register words into a number and then into text. The type and byte order names are
 * resolved to enums, the words are joined in the chosen order and read as the chosen type, and the
 * double in between carries each supported type exactly, so splitting the two halves loses
 * nothing. Nothing here throws for bad input: unknown types and short reads end as zero.
 */
#include "modbus/modbus_decode.h"

#include "util/plain_number.h"

#include <bit>
#include <charconv>
#include <string>

namespace ombrel::modbus {
namespace {

// Bytes A B (first word) and C D (second word) of a two-word value,
// assembled most significant byte first in the named order.
std::uint32_t register_word_pair(std::uint16_t w0, std::uint16_t w1, ByteOrder order) {
  // For words 0x1234 and 0x5678 the bytes are 12, 34, 56, 78: ABCD gives 0x12345678, CDAB
  // 0x56781234, BADC 0x34127856 and DCBA 0x78563412.
  const std::uint32_t a = w0 >> 8, b = w0 & 0xFF, c = w1 >> 8, d = w1 & 0xFF;
  auto be = [](std::uint32_t m3, std::uint32_t m2, std::uint32_t m1, std::uint32_t m0) {
    return (m3 << 24) | (m2 << 16) | (m1 << 8) | m0;
  };
  switch (order) {
    case ByteOrder::cdab: return be(c, d, a, b);
    case ByteOrder::badc: return be(b, a, d, c);
    case ByteOrder::dcba: return be(d, c, b, a);
    case ByteOrder::abcd: break;
  }
  return be(a, b, c, d);
}

}  // namespace

RegisterType register_type_of(std::string_view data_type) {
  if (data_type == "Int16") return RegisterType::int16;
  if (data_type == "UInt16") return RegisterType::uint16;
  if (data_type == "Int32") return RegisterType::int32;
  if (data_type == "UInt32") return RegisterType::uint32;
  if (data_type == "Float32") return RegisterType::float32;
  return RegisterType::unknown;
}

ByteOrder byte_order_of(std::string_view byte_order) {
  if (byte_order == "CDAB") return ByteOrder::cdab;
  if (byte_order == "BADC") return ByteOrder::badc;
  if (byte_order == "DCBA") return ByteOrder::dcba;
  return ByteOrder::abcd;
}

std::size_t register_words_needed(RegisterType type) {
  return type == RegisterType::int32 || type == RegisterType::uint32 || type == RegisterType::float32 ? 2 : 1;
}

std::size_t register_words_needed(std::string_view data_type) {
  return register_words_needed(register_type_of(data_type));
}

double register_value_number(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order) {
  // Guards the reads of words[0] and words[1] below, as a span does not check its index.
  if (words.size() < register_words_needed(type)) return 0;
  switch (type) {
    // The cast restores the sign: 0xFFFE becomes -2, where uint16 gives 65534.
    case RegisterType::int16: return static_cast<std::int16_t>(words[0]);
    case RegisterType::uint16: return words[0];
    case RegisterType::int32: return static_cast<std::int32_t>(register_word_pair(words[0], words[1], order));
    case RegisterType::uint32: return register_word_pair(words[0], words[1], order);
    // Reinterprets the bits instead of converting the integer: 0x41C80000 becomes 25.0.
    case RegisterType::float32: return std::bit_cast<float>(register_word_pair(words[0], words[1], order));
    case RegisterType::unknown: break;
  }
  return 0;
}

std::string register_value_text(RegisterType type, double number) {
  switch (type) {
    case RegisterType::int16:
    case RegisterType::uint16:
    case RegisterType::int32:
    case RegisterType::uint32: {
      char buf[24];
      // Lossless for numbers from register_value_number, since a double holds every 32-bit integer
      // exactly. The longest 64-bit value takes 20 characters, so the buffer cannot run out.
      const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(number)).ptr;
      return std::string(buf, end);
    }
    // Narrowing gives back the very float that was read, so the text is made from the
    // single-precision value and not from its widened form.
    case RegisterType::float32: return util::plain_decimal(static_cast<float>(number));
    case RegisterType::unknown: break;
  }
  return "0";
}

std::string decode_register_value(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order) {
  // Short input is answered here, so its text does not depend on how a float zero is written.
  if (words.size() < register_words_needed(type)) return "0";
  return register_value_text(type, register_value_number(words, type, order));
}

std::string decode_register_value(std::span<const std::uint16_t> words,
                                  std::string_view data_type,
                                  std::string_view byte_order) {
  return decode_register_value(words, register_type_of(data_type), byte_order_of(byte_order));
}

}  // namespace ombrel::modbus
