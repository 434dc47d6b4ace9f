#pragma once
// Reads and deletes over every history table of the project database (the
// monthly partitions tag_history_YYYY_MM and the legacy tables), as one view.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::database {
class Pool;
}

namespace ombrel::tags {

// Split at ",", trim each piece, drop the empty ones; order and duplicates kept.
std::vector<std::string> split_tag_ids(std::string_view text);

// The history tables present, each name rebuilt from its validated parts
// (tag_history, tag_history_legacy, tag_history_YYYY_MM); any other table of
// that shape is left out, so no outside text ever reaches the SQL.
std::vector<std::string> history_tables(const database::Pool& pool);

struct HistoryRequest {
  std::string tag_ids;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<std::uint64_t> limit;  // rows per tag id, 500 when absent
};
// {"status": "success", "data": [{"time": ..., "<id>": value, ...}, ...]} or
// the error for an empty tag_ids.
nlohmann::json read_tag_history(const database::Pool& pool, const HistoryRequest& request);

// Deletes the rows of the listed ids (every row without a list) from every
// history table.
void delete_tag_history(const database::Pool& pool, const std::optional<std::string>& tag_ids);

}  // namespace ombrel::tags
