#pragma once
// Small text helpers shared by every module.
#include <string>
#include <string_view>

namespace ombrel::text {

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

}  // namespace ombrel::text
