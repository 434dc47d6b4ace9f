/*
 * Maps device objects to tag ids under a reader-writer lock: look-ups share it, changes hold it
 * alone. find returns a copy, so the id it hands out outlives a later remove.
 */
#include "bacnet/cov.h"

#include <mutex>

namespace ombrel::bacnet {

void CovRegistry::add(const CovKey& key, std::string tag_id) {
  std::unique_lock lock(mutex_);
  tags_[key] = std::move(tag_id);
}

std::optional<std::string> CovRegistry::find(const CovKey& key) const {
  std::shared_lock lock(mutex_);
  auto it = tags_.find(key);
  if (it == tags_.end()) return std::nullopt;
  return it->second;
}

void CovRegistry::remove(const CovKey& key) {
  std::unique_lock lock(mutex_);
  tags_.erase(key);
}

std::size_t CovRegistry::size() const {
  std::shared_lock lock(mutex_);
  return tags_.size();
}

CovRegistry& cov_registry() {
  static CovRegistry registry;
  return registry;
}

}  // namespace ombrel::bacnet
