#pragma once
// The two sources a record is read from: JSON text, read in one pass straight
// into the record, and an already parsed generic value. Both offer the same
// pull interface, so each value type is read by one piece of code.
//
// Failures are thrown as ReadFailure inside the record engine only; the
// public entry points of record.h catch them and return them as values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::records {

enum class ErrorClass : std::uint8_t {
  Syntax,  // malformed text, trailing characters, nesting too deep
  Data,    // well-formed JSON of the wrong shape for the record
};

namespace detail {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Number {
  enum Type : std::uint8_t { U64, I64, F64 } type = U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  double as_double() const { return type == U64 ? double(u) : type == I64 ? double(i) : f; }
};

struct ReadFailure {
  std::string message;
  ErrorClass cls = ErrorClass::Data;
  bool positioned = false;
  std::size_t line = 0;
  std::size_t column = 0;
  std::vector<std::string> path;  // innermost segment first; "[3]" for list positions
};

// Texts of the "found" part of type and value refusals.
std::string found_integer(const Number& n);
std::string found_number(const Number& n);
std::string found_string(std::string_view s);

constexpr int kMaxDepth = 128;

class TextSource {
 public:
  explicit TextSource(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {
    key_scratch_.resize(kMaxDepth + 2);
  }

  Kind peek() {
    skip_ws();
    if (p_ == end_) fail_syntax_peek("EOF while parsing a value");
    switch (*p_) {
      case '{': return Kind::Object;
      case '[': return Kind::Array;
      case '"': return Kind::String;
      case 't': case 'f': return Kind::Bool;
      case 'n': return Kind::Null;
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': return Kind::Number;
      default: fail_syntax_peek("expected value");
    }
  }

  void read_null() { skip_ws(); ident("null"); }
  bool read_bool() {
    skip_ws();
    if (*p_ == 't') { ident("true"); return true; }
    ident("false");
    return false;
  }
  Number read_number();
  std::string_view read_string() {
    skip_ws();
    ++p_;  // opening quote
    return string_body(scratch_);
  }

  void begin_object() { enter(); ++p_; }
  // Reads the next key of the object; false (and the closing brace consumed)
  // at its end. The colon after the key is left for colon().
  bool next_key(std::string_view& key);
  void colon() {
    skip_ws();
    if (p_ == end_) fail_syntax_peek("EOF while parsing an object");
    if (*p_ != ':') fail_syntax_peek("expected `:`");
    ++p_;
  }

  void begin_array() { enter(); ++p_; }
  bool next_element();
  // The array of a fixed-size form must end here.
  void end_fixed_array(std::size_t);

  void skip_value();
  nlohmann::json read_any();

  [[noreturn]] void fail_type(std::string_view expected);
  [[noreturn]] void fail_data(std::string message);
  [[noreturn]] void fail_untagged(std::string message) {
    skip_value();
    fail_data(std::move(message));
  }
  // After the top-level value: only white space may follow.
  void finish() {
    skip_ws();
    if (p_ != end_) fail_syntax_peek("trailing characters");
  }

 private:
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  void enter() {
    if (depth_ >= kMaxDepth) fail_syntax_peek("recursion limit exceeded");
    ++depth_;
    first_[depth_] = true;
  }
  void ident(std::string_view word);
  std::string_view string_body(std::string& scratch);
  void string_slow(std::string& out);
  void scan_number(bool& is_float);
  nlohmann::json read_any_at(Kind k);

  [[noreturn]] void fail_at(std::size_t index, std::string message, ErrorClass cls);
  [[noreturn]] void fail_syntax(std::string message);       // at the consumed position
  [[noreturn]] void fail_syntax_peek(std::string message);  // at the next character

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  bool first_[kMaxDepth + 2] = {};
  std::string scratch_;
  std::vector<std::string> key_scratch_;  // one per depth: a key stays valid while its value is read
};

class ValueSource {
 public:
  explicit ValueSource(const nlohmann::json& v) : cur_(&v) {}

  Kind peek() const;
  void read_null() {}
  bool read_bool() const { return cur_->get<bool>(); }
  Number read_number() const;
  std::string_view read_string() const { return cur_->get_ref<const std::string&>(); }

  void begin_object() { stack_.push_back(Frame{cur_, cur_->cbegin()}); }
  bool next_key(std::string_view& key) {
    Frame& f = stack_.back();
    if (f.it == f.container->cend()) {
      stack_.pop_back();
      return false;
    }
    key = f.it.key();
    cur_ = &f.it.value();
    ++f.it;
    return true;
  }
  void colon() {}

  void begin_array() { stack_.push_back(Frame{cur_, cur_->cbegin()}); }
  bool next_element() {
    Frame& f = stack_.back();
    if (f.it == f.container->cend()) {
      stack_.pop_back();
      return false;
    }
    cur_ = &*f.it;
    ++f.it;
    return true;
  }
  void end_fixed_array(std::size_t);

  void skip_value() {}
  nlohmann::json read_any() const { return *cur_; }

  [[noreturn]] void fail_type(std::string_view expected) const;
  [[noreturn]] void fail_data(std::string message) const;
  [[noreturn]] void fail_untagged(std::string message) const { fail_data(std::move(message)); }
  void finish() {}

 private:
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator it;
  };
  const nlohmann::json* cur_;
  std::vector<Frame> stack_;
};

}  // namespace detail
}  // namespace ombrel::records
