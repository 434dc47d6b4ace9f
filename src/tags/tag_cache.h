#pragma once
// Live value of every tag, keyed by tag id. Engines and the ingest route write
// it; handlers, streams and commands read it. Sections under the lock are
// short (copies and single updates), so a plain shared mutex is enough here.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel::tags {

class TagCache {
 public:
  using Map = std::unordered_map<std::string, double>;

  void set(const std::string& id, double value) {
    std::unique_lock lock(mutex_);
    put(id, value);
    bump();
  }

  void set_many(const std::vector<std::pair<std::string, double>>& values) {
    std::unique_lock lock(mutex_);
    for (const auto& [id, v] : values) put(id, v);
    bump();
  }

  std::optional<double> get(const std::string& id) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  // Removes the given ids; returns how many were present.
  size_t erase(const std::vector<std::string>& ids) {
    std::unique_lock lock(mutex_);
    size_t n = 0;
    for (const auto& id : ids) n += values_.erase(id);
    if (n > 0) bump_layout();
    bump();
    return n;
  }

  void clear() {
    std::unique_lock lock(mutex_);
    values_.clear();
    bump_layout();
    bump();
  }

  size_t size() const {
    std::shared_lock lock(mutex_);
    return values_.size();
  }

  // A copy of every entry, ordered by id (what replies and streams send).
  std::map<std::string, double> snapshot() const {
    std::shared_lock lock(mutex_);
    return {values_.begin(), values_.end()};
  }

  // Runs fn with the map under the write lock (bulk loads).
  template <class F>
  void with_write(F&& fn) {
    std::unique_lock lock(mutex_);
    fn(values_);
    bump_layout();
    bump();
  }

  // Runs fn with the map under the read lock.
  template <class F>
  auto with_read(F&& fn) const {
    std::shared_lock lock(mutex_);
    return fn(static_cast<const Map&>(values_));
  }

  // Goes up with every write (whether or not a value moved), so a reader
  // holding an earlier copy can tell at once that nothing has changed since;
  // steady while read in with_read.
  std::uint64_t generation() const { return generation_.load(std::memory_order_relaxed); }

  // Goes up whenever an id may have been added or removed. While it stands,
  // the map holds the same ids in the same order of iteration (only an
  // insertion can rehash), so a reader that kept what it made of the ids
  // needs only the values again; steady while read in with_read.
  std::uint64_t layout() const { return layout_.load(std::memory_order_relaxed); }

 private:
  void bump() { generation_.fetch_add(1, std::memory_order_relaxed); }
  void bump_layout() { layout_.fetch_add(1, std::memory_order_relaxed); }
  void put(const std::string& id, double value) {
    if (values_.insert_or_assign(id, value).second) bump_layout();
  }

  mutable std::shared_mutex mutex_;
  Map values_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> layout_{0};
};

using TagCacheHandle = std::shared_ptr<TagCache>;

}  // namespace ombrel::tags
