#include "util/number_text.h"

#include <charconv>
#include <cmath>

namespace ombrel::util::number_text {

namespace {

template <class F>
ShortestDecimal shortest_of(F v) {
  ShortestDecimal d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  if (!s.empty() && s[0] == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  auto e = s.find('e');
  std::string_view mant = s.substr(0, e);
  int exp10 = 0;
  std::string_view exps = s.substr(e + 1);
  bool eneg = false;
  if (!exps.empty() && (exps[0] == '+' || exps[0] == '-')) {
    eneg = exps[0] == '-';
    exps.remove_prefix(1);
  }
  std::from_chars(exps.data(), exps.data() + exps.size(), exp10);
  if (eneg) exp10 = -exp10;
  for (char c : mant)
    if (c != '.') d.digits.push_back(c);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits == "0") {
    d.exponent = 0;
    return d;
  }
  d.exponent = exp10 - static_cast<int>(d.digits.size()) + 1;
  return d;
}

// Layout of the shortest digits as a JSON number; `limit` is the largest
// decimal exponent written without an exponent part, `low` the smallest.
std::string json_layout(const ShortestDecimal& d, int limit, int low) {
  std::string out;
  if (d.negative) out.push_back('-');
  if (d.digits == "0") {
    out += "0.0";
    return out;
  }
  const int length = static_cast<int>(d.digits.size());
  const int k = d.exponent;
  const int kk = length + k;  // 10^(kk-1) <= |v| < 10^kk
  if (k >= 0 && kk <= limit) {
    out += d.digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= limit) {
    out.append(d.digits, 0, static_cast<size_t>(kk));
    out.push_back('.');
    out.append(d.digits, static_cast<size_t>(kk));
  } else if (kk > low && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.digits;
  } else {
    out.push_back(d.digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

ShortestDecimal shortest_decimal(double v) { return shortest_of(v); }
ShortestDecimal shortest_decimal(float v) { return shortest_of(v); }

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  return json_layout(shortest_of(v), 16, -5);
}

std::string json_number(float v) {
  if (!std::isfinite(v)) return "null";
  return json_layout(shortest_of(v), 13, -6);
}

std::string plain_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  ShortestDecimal d = shortest_of(v);
  std::string out;
  if (d.negative) out.push_back('-');
  if (d.digits == "0") {
    out.push_back('0');
    return out;
  }
  const int length = static_cast<int>(d.digits.size());
  const int kk = length + d.exponent;
  if (kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.digits;
  } else if (kk >= length) {
    out += d.digits;
    out.append(static_cast<size_t>(kk - length), '0');
  } else {
    out.append(d.digits, 0, static_cast<size_t>(kk));
    out.push_back('.');
    out.append(d.digits, static_cast<size_t>(kk));
  }
  return out;
}

std::string plain_decimal_with_point(double v) {
  std::string s = plain_decimal(v);
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace ombrel::util::number_text
