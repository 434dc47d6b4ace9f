/*
 * Decodes raw BACnet property values by walking their tag octets, with length checks before
 * multi-octet reads. Numbers and object identifiers are assembled high octet first; names are
 * converted to UTF-8 from the character set they declare, then cleaned. Input that yields nothing
 * usable gives an empty optional, an empty list or the caller's fallback.
 */
#include "bacnet/scan_values.h"

#include <algorithm>

#include "util/text.h"

namespace ombrel::bacnet {

namespace {

// Does no range check itself: callers must pass a code point up to 0x10FFFF that is not a
// surrogate.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string strip_nul(std::string_view s) {
  while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return std::string(s);
}

std::string clean_name(std::string_view s) {
  std::string t = strip_nul(util::text::trim_unicode(s));
  std::replace(t.begin(), t.end(), '\r', ' ');
  std::replace(t.begin(), t.end(), '\n', ' ');
  // The second trim catches blanks that sat behind NULs: "AHU \0" becomes "AHU " after stripping,
  // then "AHU".
  return std::string(util::text::trim_unicode(t));
}

std::optional<std::string> name_text(ByteView r) {
  std::size_t p = 0;
  while (p < r.size() && (r[p] < 0x70 || r[p] > 0x77)) ++p;
  // With no octet from 0x70 to 0x77 there is no string tag to follow, so the whole value is taken
  // as text.
  if (p == r.size()) {
    auto t = strip_nul(
        util::text::trim_unicode(util::text::utf8_lossy_per_byte(std::string_view(reinterpret_cast<const char*>(r.data()), r.size()))));
    if (t.empty()) return std::nullopt;
    return t;
  }
  // The low three bits hold the length, or select a length that follows. Example: 75 05 04 00 41
  // 00 42 has l = 5, len = 5 and charset 4, leaving four body octets that give "AB".
  const unsigned l = r[p] & 0x07;
  std::size_t q = p + 1, len = l;
  if (l == 7) return std::nullopt;
  if (l == 5) {
    if (q >= r.size()) return std::nullopt;
    len = r[q++];
  } else if (l == 6) {
    if (q + 1 >= r.size()) return std::nullopt;
    len = (static_cast<std::size_t>(r[q]) << 8) | r[q + 1];
    q += 2;
  }
  if (len == 0 || q >= r.size()) return std::nullopt;
  const std::uint8_t charset = r[q];
  // The length counts the charset octet, so the text ends at q + len; a value cut short is decoded
  // as far as it goes.
  const std::size_t begin = q + 1, end = std::min(r.size(), q + len);
  const ByteView body = begin < end ? r.subspan(begin, end - begin) : ByteView{};
  std::string out;
  switch (charset) {
    case 3:
      for (std::size_t i = 0; i + 4 <= body.size(); i += 4) {
        const char32_t c = (char32_t(body[i]) << 24) | (char32_t(body[i + 1]) << 16) | (char32_t(body[i + 2]) << 8) |
                           body[i + 3];
        if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) append_utf8(out, c);
      }
      break;
    case 4: {
      if (body.size() < 2) return std::nullopt;
      for (std::size_t i = 0; i + 2 <= body.size(); i += 2) {
        const char32_t u = (char32_t(body[i]) << 8) | body[i + 1];
        if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= body.size()) {
          const char32_t lo = (char32_t(body[i + 2]) << 8) | body[i + 3];
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of two skips the low half.
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            i += 2;
            continue;
          }
        }
        // A surrogate without its partner becomes the replacement character, which keeps the
        // output valid UTF-8.
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : u);
      }
      break;
    }
    case 5:
      for (auto b : body) append_utf8(out, b);
      break;
    default:
      out = util::text::utf8_lossy_per_byte(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  }
  out = clean_name(out);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Accepts one to four value octets: 22 01 2C has length 2 and gives 300.
std::optional<std::uint32_t> decode_unsigned_tag(ByteView r) {
  const std::size_t l = r.size();
  if (l == 0 || r[0] < 0x20 || r[0] > 0x2F) return std::nullopt;
  const std::size_t n = r[0] & 0x07;
  if (n < 1 || n > 4 || l < n + 1) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i <= n; ++i) v = (v << 8) | r[i];
  return v;
}

std::vector<ObjectId> parse_object_identifiers(ByteView r) {
  std::vector<ObjectId> out;
  for (std::size_t p = 0; p + 4 < r.size();) {
    // Masking bit 3 lets C4 and CC both match. Any other octet is skipped singly, so identifiers
    // are found between other tags.
    if ((r[p] & ~0x08) == 0xC4) {
      const std::uint32_t v = (std::uint32_t(r[p + 1]) << 24) | (std::uint32_t(r[p + 2]) << 16) |
                              (std::uint32_t(r[p + 3]) << 8) | r[p + 4];
      out.push_back(decode_object_id(v));
      p += 5;
    } else {
      ++p;
    }
  }
  return out;
}

std::optional<std::string> object_type_label(std::uint16_t type) {
  switch (type) {
    case 0: return "AI";
    case 1: return "AO";
    case 2: return "AD";
    case 3: return "BI";
    case 4: return "BO";
    case 5: return "BD";
    case 13: return "MI";
    case 14: return "MO";
    case 19: return "MV";
    default: return std::nullopt;
  }
}

std::string decode_object_name(const ValueMap& values, const std::string& key, const std::string& fallback) {
  auto it = values.find(key);
  if (it == values.end()) return fallback;
  auto nit = it->second.find(kPropObjectName);
  if (nit == it->second.end() || nit->second.empty()) return fallback;
  auto name = name_text(nit->second);
  // The limit counts UTF-8 bytes, not characters: 80 bytes pass, 81 give the fallback.
  if (!name || name->size() >= 81) return fallback;
  return *name;
}

}  // namespace ombrel::bacnet
