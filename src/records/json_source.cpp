/*
 * Implements the two pull readers and the wording of their type errors. A caller peeks at the next
 * value's kind, then reads a scalar or opens a container and loops over next_key or next_element;
 * in an object, colon comes between key and value. TextSource moves one cursor, p_, through the
 * text and tracks nesting with depth_ and a first-item flag per level, while ValueSource keeps a
 * stack of iterators over a parsed tree. Errors leave by throwing ReadFailure, so a source is not
 * resumed after one. The read methods rely on the preceding peek and do not check the kind again.
 */
#include "records/json_source.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "util/number_text.h"
#include "util/text.h"

namespace ombrel::records::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence at p (first byte >= 0x80), 0 when
// it is not one.
int utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  int n;
  // Bounds for the second byte, narrowed for four lead bytes: after E0 and F0 they exclude
  // overlong forms, after ED surrogates, and after F4 code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 1;
  else if (c == 0xE0) { n = 2; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) n = 2;
  else if (c == 0xED) { n = 2; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) n = 2;
  else if (c == 0xF0) { n = 3; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) n = 3;
  else if (c == 0xF4) { n = 3; hi = 0x8F; }
  else return 0;
  // n counts the bytes after the first, so n + 1 must remain; this check has to precede the read
  // of p[1].
  if (end - p <= n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i <= n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n + 1;
}

}  // namespace

std::string found_number(const Number& n) {
  switch (n.type) {
    case Number::U64: return fmt::format("integer `{}`", n.u);
    case Number::I64: return fmt::format("integer `{}`", n.i);
    default: return fmt::format("floating point `{}`", util::number_text::plain_decimal_with_point(n.f));
  }
}

std::string found_integer(const Number& n) { return found_number(n); }

std::string found_string(std::string_view s) {
  std::string out = "string \"";
  // The bytes are taken as unsigned because a signed char of 0x80 or more would be negative and
  // pass for a control character below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

// ---------------------------------------------------------------- text source

void TextSource::fail_at(std::size_t index, std::string message, ErrorClass cls) {
  // The position is worked out only on failure, by rescanning the text up to index. Lines count
  // from 1 and columns are in bytes; when the last character before index is a newline, the column
  // is 0.
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (begin_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  ReadFailure f;
  f.message = std::move(message);
  f.cls = cls;
  f.positioned = true;
  f.line = line;
  f.column = index - start_of_line;
  throw f;
}

// The column equals the bytes consumed on the line, so callers step over the offending character
// first to have it counted.
void TextSource::fail_syntax(std::string message) {
  fail_at(static_cast<std::size_t>(p_ - begin_), std::move(message), ErrorClass::Syntax);
}

// Gives the column of the character still unread, without moving p_. In `[x` with p_ on the `x`,
// that is column 2; at the end of the text it stays at the last character.
void TextSource::fail_syntax_peek(std::string message) {
  std::size_t len = static_cast<std::size_t>(end_ - begin_);
  std::size_t at = std::min(len, static_cast<std::size_t>(p_ - begin_) + 1);
  fail_at(at, std::move(message), ErrorClass::Syntax);
}

void TextSource::fail_data(std::string message) {
  fail_at(static_cast<std::size_t>(p_ - begin_), std::move(message), ErrorClass::Data);
}

// The first letter is skipped unchecked because peek has already chosen the word by it.
void TextSource::ident(std::string_view word) {
  ++p_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (p_ == end_) fail_syntax_peek("EOF while parsing a value");
    if (*p_ != word[i]) {
      ++p_;
      fail_syntax("expected ident");
    }
    ++p_;
  }
}

// Expects p_ just past the opening quote and consumes the closing one. Without escapes the result
// is a view into the input text itself; otherwise it points into scratch and lasts only until that
// buffer is written again.
std::string_view TextSource::string_body(std::string& scratch) {
  const char* start = p_;
  for (;;) {
    while (p_ != end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') ++p_;
      else break;
    }
    if (p_ == end_) fail_syntax_peek("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      std::string_view v(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return v;
    }
    if (c == '\\') {
      // Keeps what was scanned so far; p_ still stands on the backslash, so string_slow handles
      // the escape itself.
      scratch.assign(start, p_);
      string_slow(scratch);
      return scratch;
    }
    if (c < 0x20) {
      ++p_;
      fail_syntax("control character (\\u0000-\\u001F) found while parsing a string");
    }
    int n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
    if (n == 0) {
      ++p_;
      fail_syntax("invalid unicode code point");
    }
    p_ += n;
  }
}

// Appends the rest of the string to out, decoding escapes, and returns once the closing quote is
// consumed.
void TextSource::string_slow(std::string& out) {
  for (;;) {
    if (p_ == end_) fail_syntax_peek("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return;
    }
    if (c < 0x20) {
      ++p_;
      fail_syntax("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      int n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) {
        ++p_;
        fail_syntax("invalid unicode code point");
      }
      out.append(p_, static_cast<std::size_t>(n));
      p_ += n;
      continue;
    }
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      ++p_;
      continue;
    }
    ++p_;
    if (p_ == end_) fail_syntax_peek("EOF while parsing a string");
    char e = *p_++;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Reads exactly four hex digits, most significant first, and leaves p_ after them.
        auto hex4 = [&]() -> std::uint32_t {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (p_ == end_) fail_syntax_peek("EOF while parsing a string");
            int h = util::text::hex_digit_value(*p_++);
            if (h < 0) fail_syntax("invalid escape");
            v = (v << 4) | static_cast<std::uint32_t>(h);
          }
          return v;
        };
        std::uint32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail_syntax("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p_ == end_) fail_syntax_peek("EOF while parsing a string");
          if (*p_ != '\\') {
            ++p_;
            fail_syntax("unexpected end of hex escape");
          }
          ++p_;
          if (p_ == end_) fail_syntax_peek("EOF while parsing a string");
          if (*p_ != 'u') {
            ++p_;
            fail_syntax("unexpected end of hex escape");
          }
          ++p_;
          std::uint32_t lo = hex4();
          if (lo < 0xDC00 || lo > 0xDFFF) fail_syntax("lone leading surrogate in hex escape");
          // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: fail_syntax("invalid escape");
    }
  }
}

// Checks the JSON number grammar and moves p_ past the number without converting it. p_ must be on
// a character, as it is after peek. A fraction or an exponent sets is_float, so `1e2` counts as
// floating point.
void TextSource::scan_number(bool& is_float) {
  is_float = false;
  if (*p_ == '-') ++p_;
  if (p_ == end_) fail_syntax_peek("EOF while parsing a value");
  char c = *p_++;
  if (c == '0') {
    // A leading zero must stand alone: `0` and `0.5` pass, `01` does not.
    if (p_ != end_ && is_digit(*p_)) fail_syntax_peek("invalid number");
  } else if (is_digit(c)) {
    while (p_ != end_ && is_digit(*p_)) ++p_;
  } else {
    fail_syntax("invalid number");
  }
  if (p_ != end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ == end_) fail_syntax_peek("EOF while parsing a value");
    if (!is_digit(*p_)) fail_syntax_peek("invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) fail_syntax_peek("EOF while parsing a value");
    if (!is_digit(*p_)) {
      ++p_;
      fail_syntax("invalid number");
    }
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
}

// The grammar is checked first, so the conversions below run on exactly the characters from start
// to p_. A whole number without a minus sign becomes U64, one with it I64.
Number TextSource::read_number() {
  skip_ws();
  const char* start = p_;
  bool is_float = false;
  scan_number(is_float);
  Number n;
  if (!is_float) {
    bool negative = *start == '-';
    const char* digits = negative ? start + 1 : start;
    std::uint64_t mag = 0;
    auto r = std::from_chars(digits, p_, mag);
    if (r.ec == std::errc()) {
      if (!negative) {
        n.type = Number::U64;
        n.u = mag;
        return n;
      }
      // The negative side reaches 2^63, one further than the positive int64_t range; that value is
      // assigned directly because it cannot be negated as an int64_t.
      if (mag <= (std::uint64_t{1} << 63)) {
        n.type = Number::I64;
        n.i = mag == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mag);
        return n;
      }
    }
    // Whole numbers beyond the 64-bit range read as floating point.
  }
  n.type = Number::F64;
  auto r = std::from_chars(start, p_, n.f);
  // std::from_chars reports overflow and underflow alike and stores no value. strtod tells them
  // apart: `1e400` becomes infinity and is refused below, while `1e-400` becomes a tiny value or
  // zero and is accepted. It needs a terminated string, hence the copy.
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(start, p_);
    n.f = std::strtod(copy.c_str(), nullptr);
  }
  if (std::isinf(n.f)) fail_syntax("number out of range");
  return n;
}

bool TextSource::next_key(std::string_view& key) {
  skip_ws();
  if (p_ == end_) fail_syntax_peek("EOF while parsing an object");
  // The flag marks a container with nothing read yet, where no comma is due. When a container
  // closes, depth_ falls back to its parent, whose flag is already cleared, so a comma or a
  // closing bracket is expected there.
  if (first_[depth_]) {
    first_[depth_] = false;
    if (*p_ == '}') {
      ++p_;
      --depth_;
      return false;
    }
  } else {
    if (*p_ == '}') {
      ++p_;
      --depth_;
      return false;
    }
    if (*p_ != ',') fail_syntax_peek("expected `,` or `}`");
    ++p_;
    skip_ws();
    if (p_ == end_) fail_syntax_peek("EOF while parsing a value");
    // Caught here so that `{"a":1,}` is reported as a trailing comma, not as a bad key.
    if (*p_ == '}') fail_syntax_peek("trailing comma");
  }
  if (*p_ != '"') fail_syntax_peek("key must be a string");
  ++p_;
  // Each depth has its own buffer, so nested objects cannot overwrite this key; the next key of
  // the same object may.
  key = string_body(key_scratch_[static_cast<std::size_t>(depth_)]);
  return true;
}

// On true, p_ stands at the next element, which the caller must read or skip before calling again.
// On false, the bracket is consumed and the level closed.
bool TextSource::next_element() {
  skip_ws();
  if (p_ == end_) fail_syntax_peek("EOF while parsing a list");
  if (first_[depth_]) {
    first_[depth_] = false;
    if (*p_ == ']') {
      ++p_;
      --depth_;
      return false;
    }
    // The element itself is not checked here: `[,` returns true, and the next peek refuses the
    // comma.
    return true;
  }
  if (*p_ == ']') {
    ++p_;
    --depth_;
    return false;
  }
  if (*p_ != ',') fail_syntax_peek("expected `,` or `]`");
  ++p_;
  skip_ws();
  if (p_ == end_) fail_syntax_peek("EOF while parsing a value");
  if (*p_ == ']') fail_syntax_peek("trailing comma");
  return true;
}

// Takes the place of the last next_element call, since both consume the bracket and lower depth_;
// after next_element has returned false, it must not be called.
void TextSource::end_fixed_array(std::size_t) {
  skip_ws();
  if (p_ == end_) fail_syntax_peek("EOF while parsing a list");
  if (*p_ == ']') {
    ++p_;
    --depth_;
    return;
  }
  if (*p_ == ',') {
    ++p_;
    skip_ws();
    if (p_ != end_ && *p_ == ']') fail_syntax_peek("trailing comma");
  }
  // Anything but the closing bracket ends here, including a surplus element after a comma.
  fail_syntax_peek("trailing characters");
}

// Skipped input is still checked as JSON, strings and keys included. The recursion is bounded
// because enter refuses nesting beyond kMaxDepth.
void TextSource::skip_value() {
  switch (peek()) {
    case Kind::Null: read_null(); return;
    case Kind::Bool: read_bool(); return;
    case Kind::Number: {
      bool f;
      // Only the grammar is checked, so the number's range plays no part in skipping.
      scan_number(f);
      return;
    }
    case Kind::String: read_string(); return;
    case Kind::Array:
      begin_array();
      while (next_element()) skip_value();
      return;
    case Kind::Object: {
      begin_object();
      std::string_view key;
      while (next_key(key)) {
        colon();
        skip_value();
      }
      return;
    }
  }
}

nlohmann::json TextSource::read_any() { return read_any_at(peek()); }

// Expects k from a peek at the current position. Numbers keep the type read_number chose, so
// integers do not pass through double.
nlohmann::json TextSource::read_any_at(Kind k) {
  switch (k) {
    case Kind::Null: read_null(); return nullptr;
    case Kind::Bool: return read_bool();
    case Kind::Number: {
      Number n = read_number();
      if (n.type == Number::U64) return n.u;
      if (n.type == Number::I64) return n.i;
      return n.f;
    }
    case Kind::String: return std::string(read_string());
    case Kind::Array: {
      nlohmann::json arr = nlohmann::json::array();
      begin_array();
      while (next_element()) arr.push_back(read_any_at(peek()));
      return arr;
    }
    case Kind::Object: {
      nlohmann::json obj = nlohmann::json::object();
      begin_object();
      std::string_view key;
      while (next_key(key)) {
        // key is only a view, into the input or a scratch buffer, so the tree gets its own copy.
        std::string k2(key);
        colon();
        obj[std::move(k2)] = read_any_at(peek());  // a repeated key keeps its later value
      }
      return obj;
    }
  }
  return nullptr;
}

// Scalars are read before failing, which puts the position at their end: for `{"a": "x"}` it is
// column 9, the closing quote of the value. Arrays and objects are not entered, so the position
// stays just before their bracket. A malformed scalar raises its own syntax error instead.
void TextSource::fail_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case Kind::Null: read_null(); found = "null"; break;
    case Kind::Bool: found = read_bool() ? "boolean `true`" : "boolean `false`"; break;
    case Kind::Number: found = found_number(read_number()); break;
    case Kind::String: found = found_string(read_string()); break;
    case Kind::Array: found = "sequence"; break;
    case Kind::Object: found = "map"; break;
  }
  fail_data(fmt::format("invalid type: {}, expected {}", found, expected));
}

// --------------------------------------------------------------- value source

Kind ValueSource::peek() const {
  using T = nlohmann::json::value_t;
  switch (cur_->type()) {
    case T::boolean: return Kind::Bool;
    case T::number_integer:
    case T::number_unsigned:
    case T::number_float: return Kind::Number;
    case T::string: return Kind::String;
    case T::array: return Kind::Array;
    case T::object: return Kind::Object;
    // Takes in null and whatever other type the library has besides those listed.
    default: return Kind::Null;
  }
}

Number ValueSource::read_number() const {
  Number n;
  // Must come first, because is_number_integer is also true for unsigned values.
  if (cur_->is_number_unsigned()) {
    n.type = Number::U64;
    n.u = cur_->get<std::uint64_t>();
  } else if (cur_->is_number_integer()) {
    std::int64_t v = cur_->get<std::int64_t>();
    // A tree built in code may hold 5 as a signed integer; it is turned into U64 so that it looks
    // the same as `5` read from text.
    if (v >= 0) {
      n.type = Number::U64;
      n.u = static_cast<std::uint64_t>(v);
    } else {
      n.type = Number::I64;
      n.i = v;
    }
  } else {
    n.type = Number::F64;
    n.f = cur_->get<double>();
  }
  return n;
}

// Closes the array in place of a last next_element call, which would have popped the frame itself.
void ValueSource::end_fixed_array(std::size_t) {
  Frame& f = stack_.back();
  // The iterator stands after the elements already read, so anything left is surplus. The message
  // gives the full length: 3 for `[1,2,3]` when two were read.
  if (f.it != f.container->cend())
    fail_data(fmt::format("invalid length {}, expected fewer elements in array", f.container->size()));
  stack_.pop_back();
}

void ValueSource::fail_type(std::string_view expected) const {
  std::string found;
  switch (peek()) {
    case Kind::Null: found = "null"; break;
    case Kind::Bool: found = read_bool() ? "boolean `true`" : "boolean `false`"; break;
    case Kind::Number: found = found_number(read_number()); break;
    case Kind::String: found = found_string(read_string()); break;
    case Kind::Array: found = "sequence"; break;
    case Kind::Object: found = "map"; break;
  }
  fail_data(fmt::format("invalid type: {}, expected {}", found, expected));
}

// A parsed tree has no text position, so positioned stays false and line and column stay 0.
void ValueSource::fail_data(std::string message) const {
  ReadFailure f;
  f.message = std::move(message);
  f.cls = ErrorClass::Data;
  throw f;
}

}  // namespace ombrel::records::detail
