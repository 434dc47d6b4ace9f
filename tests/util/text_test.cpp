/*
 * Runs tables of inputs through a strict decimal parser at two integer widths, and through two
 * ways of replacing malformed UTF-8. Each row states what both variants must give, so rows where
 * the two differ pin down the boundary between them.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

using namespace ombrel;

TEST(ParseUnsigned, WholeDecimalTextWithinTheType) {
  struct Case {
    const char* text;
    // An empty optional means the text is refused: 65536 fits 32 bits but not 16, so only u16 is
    // empty there.
    std::optional<std::uint64_t> u32;
    std::optional<std::uint64_t> u16;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"+47808", 47808, 47808},
      {"0065535", 65535, 65535},
      {"65536", 65536, std::nullopt},
      {"4294967295", 4294967295u, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"\xD9\xA3", std::nullopt, std::nullopt},  // a non-ASCII digit
  };
  for (const auto& c : cases) {
    auto u32 = util::text::parse_unsigned<std::uint32_t>(c.text);
    auto u16 = util::text::parse_unsigned<std::uint16_t>(c.text);
    // Widening keeps a parsed 0 distinct from a refusal.
    EXPECT_EQ(u32 ? std::optional<std::uint64_t>(*u32) : std::nullopt, c.u32) << c.text;
    EXPECT_EQ(u16 ? std::optional<std::uint64_t>(*u16) : std::nullopt, c.u16) << c.text;
  }
}

TEST(Utf8Lossy, MaximalSubpartAndPerByteRules) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    // For F0 9F 98, a valid start cut short, maximal expects one U+FFFD and per_byte three; ED A0
    // 80 gives three in both, since A0 cannot follow ED.
    std::string bytes, maximal, per_byte;
  };
  // Literals are split before b and c, which would otherwise extend the hex escape.
  const Case cases[] = {
      {"plain \xEC\x98\xA8", "plain \xEC\x98\xA8", "plain \xEC\x98\xA8"},
      {"a\xE2\x82", "a" + r, "a" + r + r},                    // cut-off sequence
      {"\xE2\x82" "b", r + "b", r + r + "b"},
      {"\xED\xA0\x80", r + r + r, r + r + r},                // surrogate
      {"\xC0\xAF", r + r, r + r},                            // overlong
      {"\xF4\x90\x80\x80", r + r + r + r, r + r + r + r},    // above U+10FFFF
      {"\xF0\x9F\x98", r, r + r + r},
      {"\xFF" "c\x80", r + "c" + r, r + "c" + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::text::utf8_lossy(c.bytes), c.maximal) << c.bytes;
    EXPECT_EQ(util::text::utf8_lossy_per_byte(c.bytes), c.per_byte) << c.bytes;
  }
}
