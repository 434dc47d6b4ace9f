#include "tags/tag_ingest.h"

#include "tags/tag_freshness.h"
#include "database/pool.h"
#include "database/swappable_pool.h"
#include "tags/tag_repair.h"
#include "records/json_writer.h"
#include "tags/tag_cache.h"
#include "util/runtime.h"

#include <boost/asio/strand.hpp>

#include <mutex>
#include <utility>
#include <vector>

namespace ombrel::tags {

using nlohmann::json;

namespace {

// Concurrent batches take turns here rather than in SQLite's busy handler,
// which polls with sleeps of up to 100 ms and leaves the write lock idle
// between a commit and the next waiter's wake-up.
std::mutex& ingest_turn() {
  static std::mutex m;
  return m;
}

// The same turn without a thread to wait on: batches queue on one strand
// of the blocking pool, so only the batch at work holds a thread.
auto& ingest_strand() {
  static auto* strand = new boost::asio::strand<boost::asio::thread_pool::executor_type>(
      boost::asio::make_strand(util::rt::blocking_pool().get_executor()));
  return *strand;
}

}  // namespace

std::string ingest_value_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return records::dump_value(value);
}

namespace {

struct Item {
  std::string_view id;
  std::string_view text;
};

// One transaction for the batch; the cache (when given) follows only a
// committed batch.
std::expected<void, std::string> store_items(const database::Pool& pool, TagCache* cache,
                                             const std::vector<Item>& items) {
  std::vector<std::pair<std::string, double>> pending;
  if (cache)
    for (const auto& item : items)
      if (auto number = tags::parse_decimal_f64(item.text)) pending.emplace_back(std::string(item.id), *number);
  {
    // The turn comes before the connection: a batch waiting for its turn
    // holds none of the pool's connections, so readers always find one.
    std::lock_guard turn(ingest_turn());
    auto conn = pool.acquire();
    if (!conn) return std::unexpected(conn.error());
    // IMMEDIATE takes the write lock up front (waiting out the busy timeout),
    // so concurrent batches queue instead of failing on a lock upgrade.
    if (auto begun = (*conn)->exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    auto update = (*conn)->prepare("UPDATE tags SET value = ? WHERE id = ?");
    for (const auto& item : items) {
      tags::update_tag_freshness(item.id, item.text);
      if (update) {
        update->reset();
        update->bind(1, item.text).bind(2, item.id);
        (void)update->run();  // a row that fails to update does not stop the batch
      }
    }
    update = std::unexpected(std::string());  // finalise before the commit
    if (auto committed = (*conn)->exec("COMMIT"); !committed) {
      (void)(*conn)->exec("ROLLBACK");
      return std::unexpected(committed.error());
    }
  }
  if (!pending.empty()) cache->set_many(pending);
  return {};
}

}  // namespace

std::expected<void, std::string> ingest_values(const database::Pool& pool, TagCache& cache, const json& body) {
  // A body of another shape is the sender's mistake, never a quiet success.
  if (!body.is_object()) return std::unexpected(std::string("Expected an object with a \"tags\" list"));
  auto tags = body.find("tags");
  if (tags == body.end() || !tags->is_array())
    return std::unexpected(std::string("Expected an object with a \"tags\" list"));

  // The value texts first: none of this needs the database, so the write
  // lock is held only for the row updates themselves.
  std::vector<std::string> texts;
  texts.reserve(tags->size());
  std::vector<const std::string*> ids;
  ids.reserve(tags->size());
  for (const auto& element : *tags) {
    if (!element.is_object()) continue;
    auto key = element.find("key");
    if (key == element.end() || !key->is_string()) continue;
    auto value = element.find("value");
    if (value == element.end()) continue;
    ids.push_back(&key->get_ref<const std::string&>());
    texts.push_back(ingest_value_text(*value));
  }
  std::vector<Item> items;
  items.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) items.push_back({*ids[i], texts[i]});
  return store_items(pool, &cache, items);
}

std::expected<void, std::string> ingest_updates(const database::Pool& pool, TagCache& cache,
                                                const records::RtuIngestBody& batch, IngestCache live) {
  std::vector<Item> items;
  items.reserve(batch.tags.size());
  for (const auto& u : batch.tags) items.push_back({u.key, u.value});
  return store_items(pool, live == IngestCache::write ? &cache : nullptr, items);
}

IngestFunction make_ingest_function(std::shared_ptr<database::SwappableDbPool> db, std::shared_ptr<TagCache> cache) {
  return [db = std::move(db), cache = std::move(cache)](
             records::RtuIngestBody batch, IngestCache live) -> boost::asio::awaitable<std::expected<void, std::string>> {
    auto guard = co_await database::get_pool(*db);
    co_return co_await util::rt::run_blocking_on(ingest_strand(),
                                                 [&] { return ingest_updates(guard.pool(), *cache, batch, live); });
  };
}

boost::asio::awaitable<std::expected<void, std::string>> ingest_values_in_turn(const database::Pool& pool,
                                                                                TagCache& cache, const json& body) {
  co_return co_await util::rt::run_blocking_on(ingest_strand(), [&] { return ingest_values(pool, cache, body); });
}

}  // namespace ombrel::tags
