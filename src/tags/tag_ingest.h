#pragma once
// The value ingest: batches of polled (or scheduled) values become the stored
// value text of their tags, a freshness reading and, when numeric, the live
// value in TagCache. One transaction per batch; the cache follows only a
// committed batch.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace ombrel {
class TagCache;
}
namespace ombrel::database {
class Pool;
}

namespace ombrel::server {

// The stored text of an ingested value: a string as it is, anything else as
// compact JSON text (12.5, true, null).
std::string ingest_value_text(const nlohmann::json& value);

// body: {"tags": [{"key": id, "value": v, ...}, ...]}; anything else is a
// no-op. Fails only when the batch could not be stored (no transaction, or
// the commit failed); the cache is then left as it was.
std::expected<void, std::string> ingest_values(const database::Pool& pool, TagCache& cache,
                                               const nlohmann::json& body);

}  // namespace ombrel::server
