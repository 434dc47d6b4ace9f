#pragma once
// Small text helpers shared by every module.
#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::util::text {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Removes leading and trailing white space: ASCII white space and the Unicode
// White_Space characters encoded in UTF-8.
std::string_view trim_unicode(std::string_view s);

// Removes leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trim_ascii(std::string_view s);

std::string to_upper_ascii(std::string_view s);
std::string to_lower_ascii(std::string_view s);

bool iequals_ascii(std::string_view a, std::string_view b);

// Value of one hexadecimal digit, -1 for anything else.
int hex_digit_value(char c);

// %XX escapes decoded; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view s);

// The "/"-separated segments of an absolute path ("/a/b/" gives a, b, "");
// none for a path that does not begin with "/".
std::vector<std::string_view> split_path_segments(std::string_view path);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by one
// U+FFFD (the usual lossy decoding of outside bytes and file names).
std::string utf8_lossy(std::string_view bytes);

// The bytes as UTF-8 text, each byte that does not begin a complete valid
// sequence replaced by a U+FFFD of its own: a cut-off three-byte sequence
// gives two, where utf8_lossy gives one. Device names, stream lines and
// project file names are shown this way.
std::string utf8_lossy_per_byte(std::string_view bytes);

// A whole decimal number as written in settings and addresses: an optional
// "+", then ASCII digits only, within T's range. No blanks, no "-", no "0x".
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace ombrel::util::text
