#pragma once
// Number texts of decoding, expressions and events, on top of the shared
// number-text module (which gives the shortest digits).
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::util {

// Shortest decimal that reads back as the same double, never in exponent
// form, no fraction when whole: 12.5, 1, 0.1, 1e21 -> "1" + 21 zeros, -0.
// NaN -> "NaN", infinities -> "inf" / "-inf".
std::string plain_decimal(double v);
// The same for single precision (shortest that reads back as the same float).
std::string plain_decimal(float v);

// Fixed point with exactly two decimals, nearest to the exact binary value,
// exact ties to even (0.125 -> "0.12", 0.375 -> "0.38"). NaN/inf as above.
std::string fixed_two_decimals(double v);

// Decimal floating-point text: optional sign, digits, optional fraction and
// exponent, or inf/infinity/nan in any letter case; no surrounding blanks.
std::optional<double> parse_decimal(std::string_view s);

}  // namespace ombrel::util
