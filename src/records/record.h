#pragma once
// The record engine: how a JSON record is declared once and then read from
// text or from a generic value, and written to text or to a generic value.
//
// A record is a plain struct whose member initialisers hold its defaults and
// whose static describe() lists its fields in declaration order:
//
//   struct Example {
//     static constexpr std::string_view kName = "Example";
//     std::string id;                      // required
//     std::optional<std::string> label;    // optional: missing or null = absent
//     std::uint16_t port = 5020;           // default: missing key keeps 5020
//     static constexpr auto describe() {
//       using namespace ombrel::records::field;
//       return std::tuple{required("id", &Example::id), optional("label", &Example::label),
//                         defaulted("port", &Example::port).alt("portNumber")};
//     }
//   };
//
//   auto r = ombrel::records::read_json<Example>(text);   // expected<Example, RecordError>
//   std::string s = ombrel::records::write_json(*r);       // declaration order
//   nlohmann::json v = ombrel::records::to_value(*r);      // ascending key order
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/json_source.h"
#include "records/json_writer.h"

namespace ombrel::records {

// A refused read. `message` is the reader's text ("missing field `port` at
// line 1 column 2"); `path` names where inside the record it happened
// ("blocks[0].fc"), empty at the top level.
struct RecordError {
  std::string message;
  std::string path;
  ErrorClass cls = ErrorClass::Data;

  // The message with the path in front ("port: invalid value: ..."), as the
  // HTTP server reports a refused body.
  std::string with_path() const { return path.empty() ? message : path + ": " + message; }
};

enum class Absence : std::uint8_t { Required, Optional, Default };

template <class V, class Enable = void>
struct Codec;

template <class Owner, class M, class C>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  using codec = C;
  std::string_view key;
  std::string_view alt_key;
  M Owner::*member;
  Absence absence;

  // A second name under which the key is also accepted (same field: both in
  // one object is a duplicate).
  constexpr Field alt(std::string_view name) const {
    Field f = *this;
    f.alt_key = name;
    return f;
  }
};

namespace field {
template <class C = void, class Owner, class M>
constexpr auto required(std::string_view key, M Owner::*m) {
  using Cd = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  return Field<Owner, M, Cd>{key, {}, m, Absence::Required};
}
template <class C = void, class Owner, class M>
constexpr auto optional(std::string_view key, M Owner::*m) {
  using Cd = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  return Field<Owner, M, Cd>{key, {}, m, Absence::Optional};
}
// Missing key keeps the member's initial value.
template <class C = void, class Owner, class M>
constexpr auto defaulted(std::string_view key, M Owner::*m) {
  using Cd = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  return Field<Owner, M, Cd>{key, {}, m, Absence::Default};
}
}  // namespace field

namespace detail {

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(T::describe()), decltype(T::kName)>> : std::true_type {};

// Adds one path segment to a failure passing outwards.
template <class F>
inline void with_segment(std::string_view segment, F&& f) {
  try {
    f();
  } catch (ReadFailure& e) {
    e.path.emplace_back(segment);
    throw;
  }
}
template <class F>
inline void with_index(std::size_t i, F&& f) {
  try {
    f();
  } catch (ReadFailure& e) {
    e.path.push_back(fmt::format("\x01[{}]", i));  // \x01 marks a list position
    throw;
  }
}

RecordError to_error(ReadFailure&& f);

}  // namespace detail

// ------------------------------------------------------------------ codecs

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  template <class S>
  static void read(S& s, std::string& out) {
    if (s.peek() != detail::Kind::String) s.fail_type(expected());
    out.assign(s.read_string());
  }
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static nlohmann::json to_value(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  template <class S>
  static void read(S& s, bool& out) {
    if (s.peek() != detail::Kind::Bool) s.fail_type(expected());
    out = s.read_bool();
  }
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static nlohmann::json to_value(bool v) { return v; }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static std::string expected() {
    return fmt::format("{}{}", std::is_signed_v<I> ? 'i' : 'u', sizeof(I) * 8);
  }
  template <class S>
  static void read(S& s, I& out) {
    if (s.peek() != detail::Kind::Number) s.fail_type(expected());
    detail::Number n = s.read_number();
    using L = std::numeric_limits<I>;
    if (n.type == detail::Number::F64)
      s.fail_data(fmt::format("invalid type: {}, expected {}", detail::found_number(n), expected()));
    if (n.type == detail::Number::U64) {
      if (n.u > static_cast<std::uint64_t>(L::max()))
        s.fail_data(fmt::format("invalid value: {}, expected {}", detail::found_number(n), expected()));
      out = static_cast<I>(n.u);
    } else {
      if constexpr (std::is_unsigned_v<I>) {
        s.fail_data(fmt::format("invalid value: {}, expected {}", detail::found_number(n), expected()));
      } else {
        if (n.i < static_cast<std::int64_t>(L::min()))
          s.fail_data(fmt::format("invalid value: {}, expected {}", detail::found_number(n), expected()));
        out = static_cast<I>(n.i);
      }
    }
  }
  static void write(TextWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) w.integer(static_cast<std::int64_t>(v));
    else w.integer(static_cast<std::uint64_t>(v));
  }
  static nlohmann::json to_value(I v) { return v; }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static std::string expected() { return sizeof(F) == 4 ? "f32" : "f64"; }
  template <class S>
  static void read(S& s, F& out) {
    if (s.peek() != detail::Kind::Number) s.fail_type(expected());
    out = static_cast<F>(s.read_number().as_double());
  }
  static void write(TextWriter& w, F v) { w.number(v); }
  static nlohmann::json to_value(F v) {
    if (!std::isfinite(v)) return nullptr;
    return static_cast<double>(v);
  }
};

template <class V>
struct Codec<std::optional<V>> {
  using Inner = Codec<V>;
  static std::string expected() { return Inner::expected(); }
  template <class S>
  static void read(S& s, std::optional<V>& out) {
    if (s.peek() == detail::Kind::Null) {
      s.read_null();
      out.reset();
      return;
    }
    out.emplace();
    Inner::read(s, *out);
  }
  static void write(TextWriter& w, const std::optional<V>& v) {
    if (v) Inner::write(w, *v);
    else w.null();
  }
  static nlohmann::json to_value(const std::optional<V>& v) {
    if (v) return Inner::to_value(*v);
    return nullptr;
  }
};

template <class V>
struct Codec<std::vector<V>> {
  using Inner = Codec<V>;
  static std::string expected() { return "a sequence"; }
  template <class S>
  static void read(S& s, std::vector<V>& out) {
    if (s.peek() != detail::Kind::Array) s.fail_type(expected());
    out.clear();  // a given list replaces a default list whole
    s.begin_array();
    std::size_t i = 0;
    while (s.next_element()) {
      V v{};
      detail::with_index(i, [&] { Inner::read(s, v); });
      out.push_back(std::move(v));
      ++i;
    }
  }
  static void write(TextWriter& w, const std::vector<V>& v) {
    w.begin_array();
    for (const auto& e : v) Inner::write(w, e);
    w.end_array();
  }
  static nlohmann::json to_value(const std::vector<V>& v) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : v) a.push_back(Inner::to_value(e));
    return a;
  }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  using Inner = Codec<V>;
  static std::string expected() { return "a map"; }
  template <class S>
  static void read(S& s, std::map<std::string, V>& out) {
    if (s.peek() != detail::Kind::Object) s.fail_type(expected());
    out.clear();
    s.begin_object();
    std::string_view key;
    while (s.next_key(key)) {
      std::string k(key);
      s.colon();
      V v{};
      detail::with_segment(k, [&] { Inner::read(s, v); });
      out.insert_or_assign(std::move(k), std::move(v));  // a repeated key keeps its later value
    }
  }
  static void write(TextWriter& w, const std::map<std::string, V>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Inner::write(w, e);
    }
    w.end_object();
  }
  static nlohmann::json to_value(const std::map<std::string, V>& v) {
    nlohmann::json o = nlohmann::json::object();
    for (const auto& [k, e] : v) o[k] = Inner::to_value(e);
    return o;
  }
};

template <class V, std::size_t N>
struct Codec<std::array<V, N>> {
  using Inner = Codec<V>;
  static std::string expected() { return fmt::format("an array of length {}", N); }
  template <class S>
  static void read(S& s, std::array<V, N>& out) {
    if (s.peek() != detail::Kind::Array) s.fail_type(expected());
    s.begin_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (!s.next_element()) s.fail_data(fmt::format("invalid length {}, expected {}", i, expected()));
      detail::with_index(i, [&] { Inner::read(s, out[i]); });
    }
    s.end_fixed_array(N);
  }
  static void write(TextWriter& w, const std::array<V, N>& v) {
    w.begin_array();
    for (const auto& e : v) Inner::write(w, e);
    w.end_array();
  }
  static nlohmann::json to_value(const std::array<V, N>& v) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : v) a.push_back(Inner::to_value(e));
    return a;
  }
};

// Any JSON value, taken whole.
template <>
struct Codec<nlohmann::json> {
  static std::string expected() { return "any valid JSON value"; }
  template <class S>
  static void read(S& s, nlohmann::json& out) {
    out = s.read_any();
  }
  static void write(TextWriter& w, const nlohmann::json& v) { w.value(v); }
  static nlohmann::json to_value(const nlohmann::json& v) { return v; }
};

// A JSON object of free keys and any values (a map, not a record).
struct JsonObjectCodec {
  static std::string expected() { return "a map"; }
  template <class S>
  static void read(S& s, nlohmann::json& out) {
    if (s.peek() != detail::Kind::Object) s.fail_type(expected());
    out = s.read_any();
  }
  static void write(TextWriter& w, const nlohmann::json& v) { w.value(v); }
  static nlohmann::json to_value(const nlohmann::json& v) { return v; }
};

// Records.
template <class T>
struct Codec<T, std::enable_if_t<detail::is_record<T>::value>> {
  static constexpr auto fields = T::describe();
  static constexpr std::size_t N = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
  static_assert(N <= 64, "a record has at most 64 fields");

  static std::string expected() { return fmt::format("struct {}", T::kName); }

  template <class S>
  static void read(S& s, T& out) {
    detail::Kind k = s.peek();
    if (k == detail::Kind::Object) read_keyed(s, out, std::make_index_sequence<N>{});
    else if (k == detail::Kind::Array) read_array(s, out, std::make_index_sequence<N>{});
    else s.fail_type(expected());
  }

  static void write(TextWriter& w, const T& v) {
    w.begin_object();
    std::apply([&](const auto&... f) { (write_field(w, v, f), ...); }, fields);
    w.end_object();
  }

  static nlohmann::json to_value(const T& v) {
    nlohmann::json o = nlohmann::json::object();
    std::apply([&](const auto&... f) {
      ((o[std::string(f.key)] = std::decay_t<decltype(f)>::codec::to_value(v.*(f.member))), ...);
    }, fields);
    return o;
  }

 private:
  template <class F>
  static void write_field(TextWriter& w, const T& v, const F& f) {
    w.key(f.key);
    F::codec::write(w, v.*(f.member));
  }

  template <std::size_t... I>
  static int find(std::string_view key, std::index_sequence<I...>) {
    int found = -1;
    ((found < 0 && (std::get<I>(fields).key == key ||
                    (!std::get<I>(fields).alt_key.empty() && std::get<I>(fields).alt_key == key))
          ? (found = static_cast<int>(I), true)
          : false),
     ...);
    return found;
  }

  template <class S, std::size_t... I>
  static void read_at(S& s, T& out, int idx, std::index_sequence<I...>) {
    ((idx == static_cast<int>(I)
          ? (std::decay_t<decltype(std::get<I>(fields))>::codec::read(s, out.*(std::get<I>(fields).member)), true)
          : false),
     ...);
  }

  template <class S, std::size_t... I>
  static void read_keyed(S& s, T& out, std::index_sequence<I...> seq) {
    s.begin_object();
    std::uint64_t filled = 0;
    std::string_view key;
    while (s.next_key(key)) {
      int idx = find(key, seq);
      if (idx < 0) {
        s.colon();
        detail::with_segment(key, [&] { s.skip_value(); });
        continue;
      }
      if (filled & (std::uint64_t{1} << idx)) s.fail_data(fmt::format("duplicate field `{}`", key_of(idx, seq)));
      filled |= std::uint64_t{1} << idx;
      s.colon();
      detail::with_segment(key, [&] { read_at(s, out, idx, seq); });
    }
    (settle<I>(s, filled), ...);
  }

  template <std::size_t... I>
  static std::string_view key_of(int idx, std::index_sequence<I...>) {
    std::string_view k;
    ((idx == static_cast<int>(I) ? (k = std::get<I>(fields).key, true) : false), ...);
    return k;
  }

  template <std::size_t I, class S>
  static void settle(S& s, std::uint64_t filled) {
    // Fold order stops at the first missing required field in declaration order.
    if (!(filled & (std::uint64_t{1} << I)) && std::get<I>(fields).absence == Absence::Required)
      s.fail_data(fmt::format("missing field `{}`", std::get<I>(fields).key));
  }

  template <class S, std::size_t... I>
  static void read_array(S& s, T& out, std::index_sequence<I...>) {
    s.begin_array();
    bool ended = false;
    std::size_t read_count = 0;
    (array_element<I>(s, out, ended, read_count), ...);
    if (!ended) s.end_fixed_array(N);
  }

  template <std::size_t I, class S>
  static void array_element(S& s, T& out, bool& ended, std::size_t& read_count) {
    const auto& f = std::get<I>(fields);
    if (!ended && !s.next_element()) ended = true;
    if (ended) {
      if (f.absence != Absence::Default)
        s.fail_data(fmt::format("invalid length {}, expected struct {} with {} element{}", read_count, T::kName, N,
                                N == 1 ? "" : "s"));
      return;
    }
    detail::with_index(I, [&] { std::decay_t<decltype(f)>::codec::read(s, out.*(f.member)); });
    ++read_count;
  }
};

// ------------------------------------------------------------ entry points

// Reads a record (or a list or map of records, or any value type above) from
// JSON text; nothing but white space may surround the value.
template <class T>
std::expected<T, RecordError> read_json(std::string_view text) {
  try {
    detail::TextSource s(text);
    T out{};
    Codec<T>::read(s, out);
    s.finish();
    return out;
  } catch (detail::ReadFailure& f) {
    return std::unexpected(detail::to_error(std::move(f)));
  }
}

// Reads the same from an already parsed generic value.
template <class T>
std::expected<T, RecordError> read_value(const nlohmann::json& value) {
  try {
    detail::ValueSource s(value);
    T out{};
    Codec<T>::read(s, out);
    return out;
  } catch (detail::ReadFailure& f) {
    return std::unexpected(detail::to_error(std::move(f)));
  }
}

// Straight to text: keys in declaration order, compact.
template <class T>
std::string write_json(const T& v) {
  TextWriter w;
  Codec<T>::write(w, v);
  return w.take();
}

// Straight to text with two-space indentation and line breaks.
template <class T>
std::string write_json_pretty(const T& v) {
  TextWriter w(true);
  Codec<T>::write(w, v);
  return w.take();
}

// Through a generic value: object keys in ascending byte order.
template <class T>
nlohmann::json to_value(const T& v) {
  return Codec<T>::to_value(v);
}

// Parses any JSON text into a generic value by the same strict rules
// (a repeated key keeps its later value, no byte-order mark, depth 128).
std::expected<nlohmann::json, RecordError> parse_value(std::string_view text);

}  // namespace ombrel::records
