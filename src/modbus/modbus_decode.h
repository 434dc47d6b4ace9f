#pragma once
// Register words of one tag mapping (function codes 3 and 4) to the tag's
// value text, by data type and byte order. Pure: no state, no failure.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ombrel::modbus {

// Words a data type needs from the mapping's offset on: 2 for "Int32",
// "UInt32" and "Float32" (exact letter case), else 1. The poll loop skips a
// mapping when fewer words than this were read.
std::size_t register_words_needed(std::string_view data_type);

// words: the registers from the mapping's offset on, as read (each word high
// byte first on the wire); its size is the number of words available.
// data_type: "Int16", "UInt16", "Int32", "UInt32", "Float32" (exact case);
// byte_order: "ABCD" (also any unknown text), "CDAB", "BADC", "DCBA".
// Unknown types and too few words give "0".
std::string decode_register_value(std::span<const std::uint16_t> words,
                                  std::string_view data_type,
                                  std::string_view byte_order);

// The same with the texts resolved once, for callers that decode one
// mapping every poll cycle: identical results.
enum class RegisterType : std::uint8_t { int16, uint16, int32, uint32, float32, unknown };
enum class ByteOrder : std::uint8_t { abcd, cdab, badc, dcba };
RegisterType register_type_of(std::string_view data_type);
ByteOrder byte_order_of(std::string_view byte_order);
std::size_t register_words_needed(RegisterType type);
std::string decode_register_value(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order);

// The two halves of decoding, for the poll loop, which keeps numbers and
// makes texts only where they are carried on. The number is exactly the
// value the text shows (a float's single-precision value); too few words
// give 0. The text of a number from register_value_number is what
// decode_register_value gives.
double register_value_number(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order);
std::string register_value_text(RegisterType type, double number);

}  // namespace ombrel::modbus
