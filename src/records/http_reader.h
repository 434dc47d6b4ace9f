#pragma once
// How the HTTP server reads a JSON request body or a query string into a
// record before the handler runs, and the status and text it answers when it
// refuses one.
#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/http_rejection.h"
#include "records/record.h"

namespace ombrel::records {

inline constexpr std::size_t kMaxJsonBodyBytes = 2 * 1024 * 1024;

// "application/json", or "application/<anything>+json", parameters allowed,
// letter case ignored.
bool is_json_content_type(std::string_view content_type);

namespace detail {
std::optional<HttpRejection> check_json_request(std::optional<std::string_view> content_type, std::string_view body);
HttpRejection body_rejection(const RecordError& e);
}  // namespace detail

// The record of a route's JSON body, or the rejection the server sends
// (415 wrong or missing Content-Type, 413 over 2 MiB, 400 malformed JSON,
// 422 JSON of the wrong shape).
template <class T>
std::expected<T, HttpRejection> read_json_body(std::optional<std::string_view> content_type, std::string_view body) {
  if (auto rej = detail::check_json_request(content_type, body)) return std::unexpected(std::move(*rej));
  auto r = read_json<T>(body);
  if (!r) return std::unexpected(detail::body_rejection(r.error()));
  return std::move(*r);
}

// For the one route whose body is optional: no Content-Type header means no
// body (nullopt); with the header the body is read as above.
template <class T>
std::expected<std::optional<T>, HttpRejection> read_optional_json_body(std::optional<std::string_view> content_type,
                                                                        std::string_view body) {
  if (!content_type) return std::optional<T>{};
  auto r = read_json_body<T>(content_type, body);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

// ------------------------------------------------------------ query strings

// Decoded key/value pairs of an application/x-www-form-urlencoded query.
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view raw_query);

template <class V>
struct QueryValue;

template <>
struct QueryValue<std::string> {
  static std::optional<std::string> parse(std::string_view v, std::string& out) {
    out.assign(v);
    return std::nullopt;
  }
};

template <>
struct QueryValue<bool> {
  static std::optional<std::string> parse(std::string_view v, bool& out) {
    if (v == "true") out = true;
    else if (v == "false") out = false;
    else return std::string("provided string was not `true` or `false`");
    return std::nullopt;
  }
};

namespace detail {
std::optional<std::string> parse_query_u64(std::string_view v, std::uint64_t& out);
std::optional<std::string> parse_query_i64(std::string_view v, std::int64_t& out);
}  // namespace detail

template <>
struct QueryValue<std::uint64_t> {
  static std::optional<std::string> parse(std::string_view v, std::uint64_t& out) {
    return detail::parse_query_u64(v, out);
  }
};

template <>
struct QueryValue<std::int64_t> {
  static std::optional<std::string> parse(std::string_view v, std::int64_t& out) {
    return detail::parse_query_i64(v, out);
  }
};

template <class V>
struct QueryValue<std::optional<V>> {
  static std::optional<std::string> parse(std::string_view v, std::optional<V>& out) {
    out.emplace();
    return QueryValue<V>::parse(v, *out);
  }
};

namespace detail {

template <class T, std::size_t... I>
std::optional<std::string> read_query_fields(const std::vector<std::pair<std::string, std::string>>& pairs, T& out,
                                             std::index_sequence<I...>) {
  constexpr auto fields = T::describe();
  std::uint64_t filled = 0;
  for (const auto& [key, value] : pairs) {
    std::optional<std::string> err;
    bool known = false;
    (
        [&] {
          const auto& f = std::get<I>(fields);
          if (known || err || f.key != key) return;
          known = true;
          if (filled & (std::uint64_t{1} << I)) {
            err = fmt::format("duplicate field `{}`", f.key);
            return;
          }
          filled |= std::uint64_t{1} << I;
          if (auto e = QueryValue<typename std::decay_t<decltype(f)>::member_type>::parse(value, out.*(f.member)))
            err = fmt::format("{}: {}", f.key, *e);
        }(),
        ...);
    if (err) return err;
  }
  std::optional<std::string> missing;
  (
      [&] {
        const auto& f = std::get<I>(fields);
        if (!missing && !(filled & (std::uint64_t{1} << I)) && f.absence == Absence::Required)
          missing = fmt::format("missing field `{}`", f.key);
      }(),
      ...);
  return missing;
}

}  // namespace detail

// The query record of a route, or the 400 rejection the server sends.
template <class T>
std::expected<T, HttpRejection> read_query(std::string_view raw_query) {
  constexpr std::size_t N = std::tuple_size_v<std::remove_const_t<decltype(T::describe())>>;
  T out{};
  auto pairs = parse_query_pairs(raw_query);
  if (auto err = detail::read_query_fields(pairs, out, std::make_index_sequence<N>{}))
    return std::unexpected(HttpRejection{400, "Failed to deserialize query string: " + *err});
  return out;
}

}  // namespace ombrel::records
