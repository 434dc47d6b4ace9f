#pragma once
// The pure half of the REST event-stream engine: the device settings, the
// stream URL, the line splitting of the event stream and the rules that turn
// one event's JSON into tag values. No I/O here, so each rule is table-tested.
#include <nlohmann/json.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel::rest_stream {

inline constexpr std::string_view kPrefix = "[RestAPI SSE Engine]";

struct StreamSettings {
  std::string endpoint_url;
  std::string param = "api/tags";
  std::uint64_t interval_ms = 3000;
  std::string token;  // trimmed; empty sends no Authorization header
};

// Settings from the configs text of restapiConfig (an array uses its first
// element; text that is not JSON gives the defaults).
StreamSettings parse_stream_settings(std::string_view config_text);

// Base URL without trailing slashes, one slash, path without leading slashes.
std::string stream_url(std::string_view endpoint_url, std::string_view param);

// Splits received bytes into lines and hands the payload of every non-empty
// "data:" line to the sink. A line that grows past the limit without a line
// feed is refused: the stream must be dropped, since its framing is lost.
class SseLineBuffer {
 public:
  using Sink = std::function<void(std::string_view payload)>;
  explicit SseLineBuffer(std::size_t max_line_bytes) : max_line_(max_line_bytes) {}

  // False when the pending line went over the limit.
  bool feed(std::string_view chunk, const Sink& sink);
  void clear() { buffer_.clear(); }
  std::size_t pending() const { return buffer_.size(); }

 private:
  std::size_t max_line_;
  std::string buffer_;
};

using ValueMap = std::unordered_map<std::string, double>;

// Tag values of one event payload (arrays, grouped objects, list members and
// the flat-object fallback).
ValueMap extract_values(const nlohmann::json& payload);

// One row of the tags table as the engine matches it; an id or address that
// is NULL (or not text) is absent, and a row without an id matches nothing.
struct TagRow {
  std::optional<std::string> id;
  std::optional<std::string> address;
};

// The tag rows keyed by address and by id, so an event finds the rows it
// sets from its own keys instead of walking every row of the table.
class TagIndex {
 public:
  struct Match {
    std::uint32_t row;
    double value;
  };

  TagIndex() = default;
  explicit TagIndex(std::vector<TagRow> rows);
  // The key maps view the rows' own strings.
  TagIndex(const TagIndex&) = delete;
  TagIndex& operator=(const TagIndex&) = delete;
  TagIndex(TagIndex&&) = default;
  TagIndex& operator=(TagIndex&&) = default;

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const TagRow& row(std::uint32_t i) const { return rows_[i]; }

  // The rows the event sets, in table order: a row takes the value under its
  // address when the event has that key, else the value under its id.
  void match(const ValueMap& values, std::vector<Match>& out) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<TagRow> rows_;
  // First row of each key; the next row with the same key in the chains.
  boost::unordered_flat_map<std::string_view, std::uint32_t> by_address_;
  boost::unordered_flat_map<std::string_view, std::uint32_t> by_id_;
  std::vector<std::uint32_t> next_same_address_;
  std::vector<std::uint32_t> next_same_id_;
};

// Type of a tag created from a stream key: the first of AI, AO, BI, BO, AD, BD
// found in the key, else AV.
std::string bootstrap_type(std::string_view key);

}  // namespace ombrel::rest_stream
