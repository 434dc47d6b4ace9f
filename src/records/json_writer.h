#pragma once
// JSON text output of the system: compact unless asked for two-space
// indentation; floats in their shortest round-trip form with ".0" for whole
// numbers and null when not finite; text as UTF-8 with only the quotation
// mark, the backslash and control characters escaped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::records {

class TextWriter {
 public:
  explicit TextWriter(bool pretty = false) : pretty_(pretty) {}

  void null();
  void boolean(bool v);
  void integer(std::uint64_t v);
  void integer(std::int64_t v);
  void number(double v);
  void number(float v);
  void string(std::string_view v);
  // A generic value; object keys come out in ascending byte order.
  void value(const nlohmann::json& v);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  std::string& text() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  struct Level {
    bool array;
    std::size_t count;
  };
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> levels_;
  std::string out_;
};

// Writes a generic value as compact (or indented) JSON text by the rules
// above; objects keep nlohmann's ascending byte order of keys.
std::string dump_value(const nlohmann::json& v, bool pretty = false);

// Appends s as a JSON string literal.
void append_json_string(std::string& out, std::string_view s);

}  // namespace ombrel::records
