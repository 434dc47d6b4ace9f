#include "commands/expr/plain_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ombrel::expr {
namespace {

std::optional<std::string> special_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return std::nullopt;
}

// Turns the shortest scientific text ("-1.25e+02") into plain decimal
// ("-125"). Fixed formatting of to_chars would print the exact binary
// expansion instead of the shortest digits, hence the detour.
std::string expand_scientific(std::string_view s) {
  std::string out;
  if (!s.empty() && s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const auto e = s.find('e');
  const std::string_view mantissa = s.substr(0, e);
  int exponent = 0;
  std::string_view exp_text = s.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  const int point = exponent + 1;  // digits before the decimal point
  const int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

template <class F>
std::string shortest_plain(F v) {
  if (auto s = special_text(static_cast<double>(v))) return *s;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return expand_scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace

std::string plain_decimal(double v) { return shortest_plain(v); }
std::string plain_decimal(float v) { return shortest_plain(v); }

std::string fixed_two_decimals(double v) {
  if (auto s = special_text(v)) return *s;
  // Up to 309 integer digits plus sign, point and two decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

std::optional<double> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // from_chars takes no leading '+'; one is allowed, but not "+-1".
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  }
  // from_chars would accept "nan(...)" payloads; the plain words only.
  if (s.find('(') != std::string_view::npos) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, like a correctly
    // rounding parser does.
    v = std::strtod(std::string(s).c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace ombrel::expr
