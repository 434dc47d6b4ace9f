/*
 * Checks and repairs UTF-8, trims white space, and does ASCII-only case, hex, percent and path
 * handling on byte strings. Trimming and splitting return views into the caller's buffer, which
 * must outlive them; the case, decoding and lossy functions build new strings. is_valid_utf8 is
 * the common judge: both lossy decoders return input that passes it unchanged and walk the bytes
 * only when it fails, and the per-byte one asks it again for each candidate sequence. Nothing is
 * kept between calls.
 */
#include "util/text.h"

#include <cstdint>

namespace ombrel::util::text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) { ++p; continue; }
    int n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    // The lead byte and n continuation bytes must all be there: with n = 2 and two bytes left, 2
    // <= 2 refuses before p[2] could be read past the end.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // A code point that would fit a shorter form is an overlong: C0 80 decodes to 0 with n = 1 and
    // fails here.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

namespace {

bool ascii_ws(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool unicode_ws(uint32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the white-space character at the front of s, 0 when none.
size_t ws_prefix(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  if (ascii_ws(c)) return 1;
  // C2 leads U+0080 to U+00BF, where both two-byte white-space characters lie: C2 A0 gives (2 <<
  // 6) | 0x20 = 0xA0.
  if (c == 0xC2 && s.size() >= 2) {
    uint32_t cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F);
    return unicode_ws(cp) ? 2 : 0;
  }
  // These three leads cover U+1000 to U+3FFF, which holds the remaining entries of unicode_ws: E3
  // 80 80 gives 0x3000.
  if ((c == 0xE1 || c == 0xE2 || c == 0xE3) && s.size() >= 3) {
    uint32_t cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3F) << 6) |
                  (static_cast<unsigned char>(s[2]) & 0x3F);
    return unicode_ws(cp) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space character at the back of s, 0 when none.
size_t ws_suffix(std::string_view s) {
  if (s.empty()) return 0;
  if (ascii_ws(static_cast<unsigned char>(s.back()))) return 1;
  for (size_t n : {size_t{2}, size_t{3}}) {
    // The match must fill all n bytes: for a tail of a space and "x", ws_prefix gives 1, not 2, so
    // the "x" is not cut off.
    if (s.size() >= n && ws_prefix(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  while (size_t n = ws_prefix(s)) s.remove_prefix(n);
  while (size_t n = ws_suffix(s)) s.remove_suffix(n);
  return s;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && ascii_ws(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && ascii_ws(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string to_upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside s, so a final "%4" is copied as it stands. "%41" gives 4 * 16 +
    // 1 = 65, "A". Decoded bytes are not looked at again: "%2541" becomes "%41".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_digit_value(s[i + 1]), lo = hex_digit_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<std::string_view> split_path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  // The rest after the last slash is pushed even when empty, so "/" alone gives one empty segment.
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string utf8_lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // C0, C1 and F5 upwards get 0, as continuation bytes do: no valid sequence starts with them,
    // so each is replaced alone.
    const std::size_t need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    // The longest prefix of a valid sequence starting here: one U+FFFD for
    // the whole prefix when the sequence breaks off.
    std::size_t len = 1;
    if (need) {
      while (len < need && i + len < s.size()) {
        const auto c = static_cast<unsigned char>(s[i + len]);
        // Only the second byte has a narrower range, which keeps out overlongs (E0, F0),
        // surrogates (ED) and values above U+10FFFF (F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (len == 1) {
          if (b == 0xE0) lo = 0xA0;
          if (b == 0xED) hi = 0x9F;
          if (b == 0xF0) lo = 0x90;
          if (b == 0xF4) hi = 0x8F;
        }
        if (c < lo || c > hi) break;
        ++len;
      }
      if (len == need) {
        out.append(s.substr(i, len));
        i += len;
        continue;
      }
    }
    out += "\xEF\xBF\xBD";
    // len is at least 1, so the loop moves on. E2 82 41 stops at len 2: one U+FFFD, then "A" is
    // read afresh.
    i += len;
  }
  return out;
}

std::string utf8_lossy_per_byte(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // len comes from the lead byte's bit pattern alone, so the validity check must refuse
    // overlongs and surrogates. For E2 82 41 it fails, and E2 and then 82 each give a U+FFFD
    // before "A".
    if (len != 0 && i + len <= s.size() && is_valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace ombrel::util::text
