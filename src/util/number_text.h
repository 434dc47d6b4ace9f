#pragma once
// Number texts shared by every module: the shortest digits that read back to
// the same value, laid out as JSON numbers or as plain decimals.
//
// std::to_chars in fixed format prints the exact binary expansion (1e20 as a
// float becomes "100000002004087734272"), so every layout here starts from
// the shortest scientific form and places the digits by hand.
#include <string>
#include <string_view>

namespace ombrel::util::number_text {

// Shortest decimal form of a finite value: value = digits x 10^exponent,
// digits without leading or trailing zeros ("0" for zero).
struct ShortestDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
ShortestDecimal shortest_decimal(double v);
ShortestDecimal shortest_decimal(float v);

// JSON number text: shortest round trip, whole numbers with ".0" (1.0,
// 12340000000.0), exponent form outside the plain range ("1e20", "1.5e-7").
// A value that is not finite gives "null".
std::string json_number(double v);
std::string json_number(float v);

// Plain decimal: shortest round-trip digits, never an exponent, no ".0" for
// whole numbers ("50", "0.25", "100000000000000000000", "0.0000001").
// Not finite: "NaN", "inf", "-inf".
std::string plain_decimal(double v);

// plain_decimal with ".0" added to finite whole numbers ("2.0", "1000.0").
std::string plain_decimal_with_point(double v);

}  // namespace ombrel::util::number_text
