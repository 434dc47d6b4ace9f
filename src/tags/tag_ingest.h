#pragma once
// The value ingest: batches of polled (or scheduled) values become the stored
// value text of their tags, a freshness reading and, when numeric, the live
// value in TagCache. One transaction per batch; the cache follows only a
// committed batch.
#include "records/http_bodies.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace ombrel::tags {
class TagCache;
}
namespace ombrel::database {
class Pool;
class SwappableDbPool;
}

namespace ombrel::tags {

// The stored text of an ingested value: a string as it is, anything else as
// compact JSON text (12.5, true, null).
std::string ingest_value_text(const nlohmann::json& value);

// body: {"tags": [{"key": id, "value": v, ...}, ...]}; anything else is a
// no-op. Fails only when the batch could not be stored (no transaction, or
// the commit failed); the cache is then left as it was.
std::expected<void, std::string> ingest_values(const database::Pool& pool, TagCache& cache,
                                               const nlohmann::json& body);

// ingest_values on the blocking pool, once it is this batch's turn. Waiting
// batches queue as work on one strand, not on threads, so however many
// posters queue up, at most one batch holds a blocking-pool thread (and a
// pool connection): history reads and the other blocking work keep theirs.
boost::asio::awaitable<std::expected<void, std::string>> ingest_values_in_turn(const database::Pool& pool,
                                                                                TagCache& cache,
                                                                                const nlohmann::json& body);

// Whether an ingest writes the live values too, or finds them in the cache
// already (the Modbus collector and the schedule engine set them the moment
// they have them): each value is written to the cache once.
enum class IngestCache { write, already_written };

// The same for a batch the process made itself: no JSON on the way.
std::expected<void, std::string> ingest_updates(const database::Pool& pool, TagCache& cache,
                                                const records::RtuIngestBody& batch, IngestCache live);

// What the set-up step hands the engines that bring values in: a batch is
// stored under the current project's pool guard (a project switch waits for
// it), in its turn.
using IngestFunction =
    std::function<boost::asio::awaitable<std::expected<void, std::string>>(records::RtuIngestBody, IngestCache)>;
IngestFunction make_ingest_function(std::shared_ptr<database::SwappableDbPool> db, std::shared_ptr<TagCache> cache);

}  // namespace ombrel::tags
