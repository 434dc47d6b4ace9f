/*
 * Supplies the non-template steps that turn a request body or a query string into a record. For a
 * body, read_json_body asks check_json_request whether to parse at all, and passes any later parse
 * error to body_rejection, which picks the status. For a query, parse_query_pairs splits and
 * decodes the raw text, and the integer parsers then convert single values. The functions share no
 * state. In check_json_request and the integer parsers an empty optional means success, so a value
 * in hand is the refusal.
 */
#include "records/http_reader.h"

#include "util/text.h"

namespace ombrel::records {

// Only the part before the first `;` counts, so `Application/Problem+JSON; charset=utf-8` is
// reduced to `application` and `problem+json` and passes.
bool is_json_content_type(std::string_view content_type) {
  std::string_view media = content_type.substr(0, content_type.find(';'));
  media = util::text::trim_ascii(media);
  auto slash = media.find('/');
  if (slash == std::string_view::npos) return false;
  std::string type = util::text::to_lower_ascii(util::text::trim_ascii(media.substr(0, slash)));
  std::string sub = util::text::to_lower_ascii(util::text::trim_ascii(media.substr(slash + 1)));
  if (type != "application" || sub.empty()) return false;
  // The length test demands something before the suffix: a bare `+json` has exactly 5 characters
  // and is refused.
  return sub == "json" || (sub.size() > 5 && sub.ends_with("+json"));
}

namespace detail {

// The type is tested before the size, so an oversized body of the wrong type gets 415, not 413.
std::optional<HttpRejection> check_json_request(std::optional<std::string_view> content_type, std::string_view body) {
  if (!content_type || !is_json_content_type(*content_type))
    return HttpRejection{415, "Expected request with `Content-Type: application/json`"};
  // The limit is inclusive: a body of exactly 2097152 bytes passes.
  if (body.size() > kMaxJsonBodyBytes)
    return HttpRejection{413, "Failed to buffer the request body: length limit exceeded"};
  return std::nullopt;
}

HttpRejection body_rejection(const RecordError& e) {
  if (e.cls == ErrorClass::Syntax)
    return HttpRejection{400, "Failed to parse the request body as JSON: " + e.with_path()};
  return HttpRejection{422, "Failed to deserialize the JSON body into the target type: " + e.with_path()};
}

std::optional<std::string> parse_query_u64(std::string_view v, std::uint64_t& out) {
  if (v.empty()) return std::string("cannot parse integer from empty string");
  std::string_view digits = v;
  // std::from_chars takes no plus sign, so one is dropped here; in `++5` the second one fails the
  // digit test.
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::string("invalid digit found in string");
  // std::from_chars stops quietly at the first non-digit and would read `12a` as 12, so each
  // character is checked beforehand.
  for (char c : digits)
    if (c < '0' || c > '9') return std::string("invalid digit found in string");
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (r.ec == std::errc::result_out_of_range) return std::string("number too large to fit in target type");
  return std::nullopt;
}

std::optional<std::string> parse_query_i64(std::string_view v, std::int64_t& out) {
  if (v.empty()) return std::string("cannot parse integer from empty string");
  bool negative = false;
  std::string_view digits = v;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::string("invalid digit found in string");
  for (char c : digits)
    if (c < '0' || c > '9') return std::string("invalid digit found in string");
  // The magnitude is read unsigned because 2^63, the size of the lowest value, does not fit in an
  // int64_t.
  std::uint64_t mag = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
  const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  // Both tests are needed: on overflow std::from_chars leaves mag at 0, which would pass the
  // limit.
  if (r.ec == std::errc::result_out_of_range || mag > limit)
    return std::string(negative ? "number too small to fit in target type" : "number too large to fit in target type");
  // 2^63 gets its own branch because negating it as an int64_t would overflow.
  out = negative ? (mag == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mag))
                 : static_cast<std::int64_t>(mag);
  return std::nullopt;
}

}  // namespace detail

namespace {

// Bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(const std::string& bytes) {
  if (util::text::is_valid_utf8(bytes)) return bytes;
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The lead byte gives the expected length; stray continuation bytes and 0xC0 or 0xC1 get 1 and
    // are replaced singly.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    // Take the longest valid prefix of the expected length.
    bool ok = false;
    if (len > 1 && i + len <= bytes.size() && util::text::is_valid_utf8(std::string_view(bytes).substr(i, len))) ok = true;
    if (ok) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    out += "\xEF\xBF\xBD";
    ++i;
    // Skip continuation bytes that belonged to the broken sequence.
    std::size_t skipped = 1;
    // One broken sequence yields one replacement: for E2 82 41, the 82 is skipped along with E2,
    // and 41 is kept as `A`.
    while (len > 1 && skipped < len && i < bytes.size() &&
           (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) {
      ++i;
      ++skipped;
    }
  }
  return out;
}

// A `%` without two hex digits after it is kept literally rather than refused.
std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && util::text::hex_digit_value(s[i + 1]) >= 0 &&
               util::text::hex_digit_value(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(util::text::hex_digit_value(s[i + 1]) * 16 + util::text::hex_digit_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // UTF-8 is checked only after all escapes are decoded, since one character may span several:
  // `%C3%A9` is a single two-byte character.
  return utf8_lossy(bytes);
}

}  // namespace

// Splitting comes before decoding, so an escaped `%26` or `%3D` stays part of its key or value.
// Order and repeated keys are kept.
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t pos = 0;
  // `<=` lets pos reach the end after a trailing `&`; the empty piece there is skipped, like the
  // one in `a=1&&b=2`.
  while (pos <= raw.size()) {
    std::size_t amp = raw.find('&', pos);
    std::string_view piece = raw.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    if (!piece.empty()) {
      // Only the first `=` separates, so `a=b=c` gives key `a` and value `b=c`.
      auto eq = piece.find('=');
      if (eq == std::string_view::npos) pairs.emplace_back(form_decode(piece), std::string());
      else pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return pairs;
}

}  // namespace ombrel::records
