#pragma once
// Tag definitions in the project database: the active profile, reading a tag
// object into the values of one upsert, the upsert itself, the listings in
// the grouped reply form, and deletion. Everything here is blocking database
// work; the route handlers run it on the blocking pool.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::tags {
class TagCache;
}
namespace ombrel::database {
class Pool;
}

namespace ombrel::tags {

// The requested profile when not empty, else the stored enabledCommType, else
// commType (surrounding double quotes removed, used when not empty), else
// "default". Never fails.
std::string active_comm_type(const database::Pool& pool, const std::optional<std::string>& requested);

// The values one upsert writes (every column of tags but comment).
struct TagUpsert {
  std::string id, name, type = "AV", address, unit, description, value = "0", alias;
  std::optional<bool> mobile_expose;
  double scale = 1.0, deadband = 0.0;
  std::string range_min, range_max, off_label, on_label, priority = "16";
  bool ai_anomaly = false;
  std::string data_type = "Int16", comm_port, read_expr, write_expr, bems_category;
  bool opcua_expose = true, bacnet_expose = true, mqtt_expose = true;
  std::optional<std::int32_t> modbus_server_address, bacnet_object_id;
  std::string profile;
};

// How lenient the reading is: an import accepts more value forms than an
// update of one tag.
enum class TagReadMode { import, update };

// Reads a tag object (comm_port as written, not yet normalised; profile left
// empty). In update mode the id is `update_id` and the object's own id keys
// are not read. The object's "profile" text, when it is a non-empty string,
// is returned in requested_profile.
TagUpsert read_tag_object(const nlohmann::json& object, TagReadMode mode, std::string_view update_id = {},
                          std::optional<std::string>* requested_profile = nullptr);

// Runs the upsert statement; an existing row keeps its comment, a non-empty
// alias and, when none is given, its mobile flag.
std::expected<void, std::string> upsert_tag(const database::Pool& pool, const TagUpsert& tag);

// The cache entry for a written tag: set when its value text is a number.
void cache_written_value(TagCache& cache, const TagUpsert& tag);

struct ImportResult {
  nlohmann::json reply;
  bool changed_tags = false;  // whether a backup should follow
};
// POST /api/tags: a list of tag objects (or {"tags": [...]}).
ImportResult import_tags(const database::Pool& pool, TagCache& cache, const nlohmann::json& body);
// PUT /api/tags/{id}: one tag object stored under `tag_key`.
ImportResult update_tag(const database::Pool& pool, TagCache& cache, std::string_view tag_key,
                        const nlohmann::json& body);

// Grouped listing {TYPE: {id: TagData}}. Without `all` only the mobile-exposed
// tags of the profile; with `all` every row of every profile.
nlohmann::json list_tags(const database::Pool& pool, bool all, const std::optional<std::string>& profile);
// {TYPE: {...}} for one type (letter case ignored); `all` lifts only the
// mobile condition.
nlohmann::json list_tags_by_type(const database::Pool& pool, std::string_view tag_type, bool all,
                                 const std::optional<std::string>& profile);
// The tag type as a reply key.
std::string tag_type_key(std::string_view type);

// The id a single-tag delete removes: the query id when it is not blank,
// else the path key; percent-decoded when that gives UTF-8; trimmed.
std::string resolve_tag_id(std::string_view path_key, const std::optional<std::string>& query_id);

struct DeleteResult {
  nlohmann::json reply;
  bool changed_tags = false;
};
DeleteResult delete_tag(const database::Pool& pool, TagCache& cache, std::string_view tag_key,
                        const std::optional<std::string>& query_id, const std::optional<std::string>& profile);
DeleteResult delete_all_tags(const database::Pool& pool, TagCache& cache, const std::optional<std::string>& profile);

}  // namespace ombrel::tags
