#include "modbus/value_collector.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace ombrel::modbus {

void ValueCollector::take(const Batch& batch, tags::TagCache* cache) {
  if (batch.reads.empty() || !batch.plan) return;
  auto& port = ports_[batch.plan.get()];
  if (!port.plan) {
    port.plan = batch.plan;
    port.slots.resize(batch.plan->values);
  }
  port.heard = true;
  ++seq_;
  // Numbers are worked out before the cache's write lock is taken: readers
  // of the cache wait only for the stores.
  numbers_.clear();
  batch.each([&](const PlannedMapping& m, double number, const std::string* text) {
    if (cache)
      if (auto n = polled_cache_value(m, number, text)) numbers_.emplace_back(&m.mapping->key, *n);
    auto& slot = port.slots[m.index];
    if (slot.seq == 0) ++pending_;
    slot.seq = seq_;
    slot.mapping = &m;
    slot.number = number;
    slot.has_text = text != nullptr;
    if (text) slot.text = *text;
  });
  if (cache && !numbers_.empty())
    cache->with_write([&](tags::TagCache::Map& map) {
      for (const auto& [key, value] : numbers_) map[*key] = value;
    });
}

records::RtuIngestBody ValueCollector::take_pending() {
  // In the order taken, so that of two mappings of one tag the later wins.
  std::vector<std::tuple<std::uint64_t, std::uint32_t, Slot*>> kept;
  kept.reserve(pending_);
  for (auto& [_, port] : ports_)
    for (auto& slot : port.slots)
      if (slot.seq) kept.emplace_back(slot.seq, slot.mapping->index, &slot);
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  std::map<std::string, records::TagValueUpdate> latest;
  for (auto& [seq, index, slot] : kept) {
    const auto& m = *slot->mapping->mapping;
    std::string text = slot->has_text ? std::move(slot->text) : polled_value_text(*slot->mapping, slot->number);
    latest.insert_or_assign(m.type + "_" + m.key, records::TagValueUpdate{m.key, m.type, std::move(text)});
    slot->seq = 0;
  }
  pending_ = 0;
  // A port heard nothing from since the last post has stopped (an engine
  // restart makes new plans): let its plan go.
  std::erase_if(ports_, [](const auto& entry) { return !entry.second.heard; });
  for (auto& [_, port] : ports_) port.heard = false;
  records::RtuIngestBody body;
  body.tags.reserve(latest.size());
  for (auto& [_, u] : latest) body.tags.push_back(std::move(u));
  return body;
}

}  // namespace ombrel::modbus
