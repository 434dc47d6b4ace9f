#pragma once
// When each ingested tag was last read and when its value text last changed.
// Written by the value ingest (and peak control); read by peak control,
// energy aggregation and the freshness route.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel::tags {

// Wall-clock Unix milliseconds; 0 before 1970.
using FreshnessClock = std::function<std::uint64_t()>;

struct FreshnessSample {
  std::uint64_t read_ms = 0;  // time of the newest reading
  std::string value;          // its value text
};

class TagFreshnessMap {
 public:
  explicit TagFreshnessMap(FreshnessClock clock = {});

  // Records one reading. Values are compared as texts, byte for byte
  // ("12" and "12.0" differ). No id: nothing happens.
  void update(std::optional<std::string_view> tag_id, std::string_view value);
  // The one tag's sample, or an empty map without an id or entry.
  std::map<std::string, FreshnessSample> get(std::optional<std::string_view> tag_id) const;
  // Samples of the listed ids that have an entry.
  std::map<std::string, FreshnessSample> snapshot(std::span<const std::string> tag_ids) const;
  // {"<id>": {"read_age_ms": n, "unchanged_ms": n}, ...}; ages never negative.
  nlohmann::json ages_json() const;

 private:
  struct Entry {
    std::string value;
    std::uint64_t read_ms = 0;
    std::uint64_t change_ms = 0;
  };
  // Looked up by string_view: an ingest of n values builds no key strings
  // for tags already known.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  FreshnessClock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> entries_;
};

// The process-wide map, created on first use.
TagFreshnessMap& tag_freshness_map();

void update_tag_freshness(std::optional<std::string_view> tag_id, std::string_view value);
std::map<std::string, FreshnessSample> tag_freshness(std::optional<std::string_view> tag_id);
std::map<std::string, FreshnessSample> tag_freshness_snapshot(std::span<const std::string> tag_ids);

// Reply body of the freshness route: {"status": "success", "tags": {...}}.
nlohmann::json tag_freshness_reply(const TagFreshnessMap& map = tag_freshness_map());

}  // namespace ombrel::tags
