#pragma once
// The pure half of the REST event-stream engine: the device settings, the
// stream URL, the line splitting of the event stream and the rules that turn
// one event's JSON into tag values. No I/O here, so each rule is table-tested.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Type of a tag created from a stream key: the first of AI, AO, BI, BO, AD, BD
// found in the key, else AV.
std::string bootstrap_type(std::string_view key);

}  // namespace ombrel::rest_stream
