#include "util/plain_number.h"

#include "util/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ombrel::util {
namespace {

std::optional<std::string> special_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return std::nullopt;
}

// Lays out the shortest digits as a plain decimal: the shared module has this
// for doubles only, and single-precision values need their own shortest
// digits (a widened float would print its binary noise).
std::string plain_layout(const util::number_text::ShortestDecimal& d) {
  std::string out;
  if (d.negative) out.push_back('-');
  if (d.digits == "0") return out + "0";
  const int length = static_cast<int>(d.digits.size());
  const int point = length + d.exponent;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - length), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string plain_decimal(double v) { return util::number_text::plain_decimal(v); }

std::string plain_decimal(float v) {
  if (auto s = special_text(v)) return *s;
  return plain_layout(util::number_text::shortest_decimal(v));
}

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

}  // namespace ombrel::util
