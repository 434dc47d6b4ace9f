#pragma once
// libc++ 16 has no floating-point std::from_chars, which the number readers
// use. The fuzz build force-includes this stand-in: it scans exactly the
// grammar from_chars accepts (no leading '+' or blank, no hexadecimal in the
// general format) and lets strtod, in the C locale, do the rounding, so the
// readers see the same end pointer, value and errors as with libstdc++.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
namespace ombrel_fuzz_detail {

inline bool starts_with_word(const char* p, const char* end, const char* word) {
  for (; *word; ++word, ++p) {
    if (p == end) return false;
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return true;
}

inline std::from_chars_result from_chars_double(const char* first, const char* last, double& value) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const char* body = p;
  auto digit = [&](const char* q) { return q != last && *q >= '0' && *q <= '9'; };
  if (starts_with_word(p, last, "inf")) {
    p += starts_with_word(p, last, "infinity") ? 8 : 3;
  } else if (starts_with_word(p, last, "nan")) {
    p += 3;
    if (p != last && *p == '(') {
      const char* q = p + 1;
      while (q != last && (digit(q) || *q == '_' || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++q;
      if (q != last && *q == ')') p = q + 1;
    }
  } else {
    bool any = false;
    while (digit(p)) ++p, any = true;
    if (p != last && *p == '.') {
      ++p;
      while (digit(p)) ++p, any = true;
    }
    if (!any) return {first, std::errc::invalid_argument};
    if (p != last && (*p == 'e' || *p == 'E')) {
      const char* q = p + 1;
      if (q != last && (*q == '+' || *q == '-')) ++q;
      if (digit(q)) {
        while (digit(q)) ++q;
        p = q;
      }
    }
  }
  if (p == body) return {first, std::errc::invalid_argument};
  const std::string copy(first, p);
  errno = 0;
  const double v = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE) return {p, std::errc::result_out_of_range};
  value = v;
  return {p, std::errc()};
}

}  // namespace ombrel_fuzz_detail

namespace std {
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  return ombrel_fuzz_detail::from_chars_double(first, last, value);
}
}  // namespace std
#endif
