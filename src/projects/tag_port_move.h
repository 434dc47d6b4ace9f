#pragma once
// Moving every tag of one communication port to a serial channel of the
// stored RTU configuration: tags that duplicate a tag already on the channel
// are merged into it, ids that carry the old port name can be renamed, and
// every changed id is carried into the history, alarm history, current
// values and the texts that mention it, all in one transaction.
#include "http/router.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel::database {
class Pool;
}

namespace ombrel::projects {

struct RtuChannelTarget {
  std::string channel;  // channel id, upper case
  std::string port;     // serial port as stored
  bool operator==(const RtuChannelTarget&) const = default;
};

struct PortMoveRow {
  std::string id;
  std::string profile = "default";
  std::string name;
  std::string type;
  std::string address;
  std::optional<std::string> comm_port;
};

enum class PortMoveKind { Merge, Rename, Bind, Skip };

struct PortMoveEntry {
  PortMoveKind kind = PortMoveKind::Bind;
  std::string id;
  std::string payload;  // Merge: the id merged into; Rename: the new id; Skip: the reason
  std::string profile;
  std::string name;
};

using PortMovePlan = std::vector<PortMoveEntry>;
// Old id -> the id that replaces it.
using TagIdMap = std::unordered_map<std::string, std::string>;

struct MoveResult {
  std::int64_t merged = 0;
  std::int64_t renamed = 0;
  std::int64_t bound = 0;
  std::int64_t text_refs = 0;
  nlohmann::json to_json() const;
};

bool is_valid_port_name(std::string_view name);
bool same_port(std::string_view a, std::string_view b);
std::optional<std::string> tag_port(const PortMoveRow& row);
std::optional<RtuChannelTarget> find_target_channel(const std::optional<nlohmann::json>& rtu_config,
                                                    std::string_view to);
std::tuple<std::string, std::string, std::string> merge_key(const PortMoveRow& row);
std::optional<std::string> new_tag_id(std::string_view id, std::string_view from, std::string_view port);
PortMovePlan build_move_plan(const std::vector<PortMoveRow>& rows, std::string_view from,
                             const RtuChannelTarget& target, bool rename_ids);
TagIdMap build_id_map(const PortMovePlan& plan);
nlohmann::json plan_to_json(const PortMovePlan& plan);
// The history tables among the names, in their order: monthly partitions and
// the unpartitioned tables (see is_history_table_name).
std::vector<std::string> history_tables(const std::vector<std::string>& names);
// Replaces whole-token occurrences of old ids; returns the text and the count.
std::pair<std::string, std::int64_t> rewrite_tag_refs(std::string_view text, const TagIdMap& id_map);

// Every tag row of every profile (rows without an id are left out).
std::expected<std::vector<PortMoveRow>, std::string> read_port_move_rows(const database::Pool& pool);

// Runs the plan in one transaction on one connection; on any failure nothing
// of it remains and the database error's text comes back.
std::expected<MoveResult, std::string> move_tag_ids(const database::Pool& pool, const PortMovePlan& plan,
                                                    const RtuChannelTarget& target);

// POST /api/tags/move-port.
void register_tag_port_move_routes(http::Router& router);

}  // namespace ombrel::projects
