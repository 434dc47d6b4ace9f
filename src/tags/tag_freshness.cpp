/*
 * Keeps the newest value text of each tag id with two times, and answers with samples or ages.
 * Updates and reads meet under one mutex, and the free update and lookup functions share one
 * process-wide map. The clock is read before the lock is taken, so a stored time can be slightly
 * later than a reader's now.
 */
#include "tags/tag_freshness.h"

#include <chrono>

namespace ombrel::tags {
namespace {

std::uint64_t wall_clock_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The subtraction is unsigned, so a later "then" would wrap to a huge number; now 5000 and then
// 5200 give 0 instead.
std::uint64_t age(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

TagFreshnessMap::TagFreshnessMap(FreshnessClock clock) : clock_(std::move(clock)) {
  // Calling an empty std::function throws, so a missing clock is replaced before its first use.
  if (!clock_) clock_ = wall_clock_unix_ms;
}

void TagFreshnessMap::update(std::optional<std::string_view> tag_id, std::string_view value) {
  const std::uint64_t now = clock_();
  if (!tag_id) return;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(*tag_id);
  if (it == entries_.end()) {
    entries_.emplace(std::string(*tag_id), Entry{std::string(value), now, now});
    return;
  }
  it->second.read_ms = now;
  // A repeated text leaves change_ms alone: "12" at 1000 and again at 4000, asked at 5000, gives
  // read_age_ms 1000 and unchanged_ms 4000.
  if (it->second.value != value) {
    it->second.value.assign(value);
    it->second.change_ms = now;
  }
}

std::map<std::string, FreshnessSample> TagFreshnessMap::get(std::optional<std::string_view> tag_id) const {
  if (!tag_id) return {};
  const std::string id(*tag_id);
  // The span borrows the local id for this call only; the returned map owns its copies.
  return snapshot(std::span<const std::string>(&id, 1));
}

std::map<std::string, FreshnessSample> TagFreshnessMap::snapshot(
    std::span<const std::string> tag_ids) const {
  std::map<std::string, FreshnessSample> out;
  std::lock_guard lock(mutex_);
  for (const auto& id : tag_ids) {
    auto it = entries_.find(id);
    if (it != entries_.end()) out[id] = FreshnessSample{it->second.read_ms, it->second.value};
  }
  return out;
}

nlohmann::json TagFreshnessMap::ages_json() const {
  const std::uint64_t now = clock_();
  auto tags = nlohmann::json::object();
  std::lock_guard lock(mutex_);
  for (const auto& [id, e] : entries_)
    tags[id] = {{"read_age_ms", age(now, e.read_ms)}, {"unchanged_ms", age(now, e.change_ms)}};
  return tags;
}

TagFreshnessMap& tag_freshness_map() {
  static TagFreshnessMap map;
  return map;
}

void update_tag_freshness(std::optional<std::string_view> tag_id, std::string_view value) {
  tag_freshness_map().update(tag_id, value);
}

std::map<std::string, FreshnessSample> tag_freshness(std::optional<std::string_view> tag_id) {
  return tag_freshness_map().get(tag_id);
}

std::map<std::string, FreshnessSample> tag_freshness_snapshot(std::span<const std::string> tag_ids) {
  return tag_freshness_map().snapshot(tag_ids);
}

nlohmann::json tag_freshness_reply(const TagFreshnessMap& map) {
  return {{"status", "success"}, {"tags", map.ages_json()}};
}

}  // namespace ombrel::tags
