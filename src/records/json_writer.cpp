/*
 * Builds JSON text by appending to one string. The scalar writers and both begin calls first go
 * through before_value, which decides on commas and line breaks from a stack of open containers;
 * key does this itself for object members and sets a flag so that the value after it adds nothing.
 * Callers must therefore pair each begin with its end and call key before a member's value. value
 * drives the same calls recursively over a parsed tree.
 */
#include "records/json_writer.h"

#include <charconv>

#include "util/number_text.h"

namespace ombrel::records {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the pending bytes that need no escape, copied in one append when an escape or the end
  // is reached. For a"b, the quote at index 1 flushes a, run becomes 2, and the final append adds
  // b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would compare below 0x20 without this cast
    // and be escaped.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void TextWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(levels_.size() * 2, ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& l = levels_.back();
  // The count rises even for the first element, which gets no comma itself but makes the next one
  // write it.
  if (l.count++ > 0) out_.push_back(',');
  if (pretty_) newline_indent();
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

void TextWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void TextWriter::integer(std::uint64_t v) {
  before_value();
  // 24 bytes hold any 64-bit value: the longest, 18446744073709551615, has 20 digits.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::integer(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::number(double v) {
  before_value();
  out_ += util::number_text::json_number(v);
}

void TextWriter::number(float v) {
  before_value();
  out_ += util::number_text::json_number(v);
}

void TextWriter::string(std::string_view v) {
  before_value();
  append_json_string(out_, v);
}

void TextWriter::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({false, 0});
}

void TextWriter::key(std::string_view k) {
  Level& l = levels_.back();
  if (l.count++ > 0) out_.push_back(',');
  if (pretty_) newline_indent();
  append_json_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::end_object() {
  // Read before the pop discards the level. Popping before the indent lines the brace up with the
  // line that opened it, and an empty object stays {} even when indenting.
  bool had = levels_.back().count > 0;
  levels_.pop_back();
  if (pretty_ && had) newline_indent();
  out_.push_back('}');
}

void TextWriter::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({true, 0});
}

void TextWriter::end_array() {
  bool had = levels_.back().count > 0;
  levels_.pop_back();
  if (pretty_ && had) newline_indent();
  out_.push_back(']');
}

void TextWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean: boolean(v.get<bool>()); return;
    case T::number_integer: integer(v.get<std::int64_t>()); return;
    case T::number_unsigned: integer(v.get<std::uint64_t>()); return;
    case T::number_float: number(v.get<double>()); return;
    case T::string: string(v.get_ref<const std::string&>()); return;
    case T::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      return;
    case T::object:
      begin_object();
      for (auto it = v.cbegin(); it != v.cend(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      return;
    // Covers null itself and the remaining nlohmann kinds, such as binary.
    default: null(); return;
  }
}

std::string dump_value(const nlohmann::json& v, bool pretty) {
  TextWriter w(pretty);
  w.value(v);
  return w.take();
}

}  // namespace ombrel::records
