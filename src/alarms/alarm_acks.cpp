/*
 * Keeps two tables under one mutex: the alarms of the last list and the marked ids. Acknowledging
 * only records a mark. The next apply copies marks into its list and rebuilds both tables from it.
 */
#include "alarms/alarm_acks.h"

namespace ombrel::alarms {

// Marking an id again is harmless and returns its tag again.
std::optional<std::string> AlarmAcks::acknowledge(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = active_.find(std::string(id));
  if (it == active_.end()) return std::nullopt;
  acked_.insert(it->first);
  return it->second;
}

std::vector<std::string> AlarmAcks::acknowledge_all() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> tags;
  for (const auto& [id, tag] : active_) {
    acked_.insert(id);
    tags.push_back(tag);
  }
  return tags;
}

void AlarmAcks::apply(std::vector<records::ActiveAlarm>& active) {
  std::lock_guard lock(mutex_);
  std::unordered_map<std::string, std::string> now;
  std::unordered_set<std::string> kept;
  for (auto& a : active) {
    now.emplace(a.id, a.tag);
    if (acked_.contains(a.id)) {
      a.ack = true;
      kept.insert(a.id);
    }
  }
  active_ = std::move(now);
  acked_ = std::move(kept);
}

}  // namespace ombrel::alarms
