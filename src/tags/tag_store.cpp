/*
 * Turns tag JSON into rows of the tags table and rows back into JSON, and keeps the live-value
 * cache in step with both. A write reads the JSON into a TagUpsert, adjusts its port, resolves its
 * profile, upserts the row and only then touches the cache. Listings run one shared column list
 * through one row converter and group tags by upper-cased type. Deletions hold a single connection
 * for a whole transaction with foreign keys off, and drop cached values only after the commit.
 */
#include "tags/tag_store.h"

#include "database/pool.h"
#include "tags/tag_repair.h"
#include "util/log.h"
#include "tags/rtu_channels.h"
#include "tags/tag_cache.h"
#include "util/number_text.h"
#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <initializer_list>
#include <set>

namespace ombrel::tags {

using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::tags";

// The value of the first key present (even when its type is unusable).
const json* first_key(const json& obj, std::initializer_list<const char*> keys) {
  // Checked here so the typed readers below can be handed any JSON value; a non-object simply has
  // no keys.
  if (!obj.is_object()) return nullptr;
  for (const char* k : keys) {
    auto it = obj.find(k);
    if (it != obj.end()) return &*it;
  }
  return nullptr;
}

// Only the first spelling present is looked at. With {"data_type": 5, "dataType": "Float32"} the 5
// is found, is not text, and the result is none, so the caller's default applies.
std::optional<std::string> text_at(const json& obj, std::initializer_list<const char*> keys) {
  auto v = first_key(obj, keys);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<bool> bool_at(const json& obj, std::initializer_list<const char*> keys) {
  auto v = first_key(obj, keys);
  if (v && v->is_boolean()) return v->get<bool>();
  return std::nullopt;
}

// A whole JSON number within the signed 64-bit range, kept to its low 32 bits.
std::optional<std::int32_t> int_at(const json& obj, std::initializer_list<const char*> keys) {
  auto v = first_key(obj, keys);
  if (!v) return std::nullopt;
  // Unsigned has to be tested first, because is_number_integer() is true for unsigned numbers as
  // well. Keeping the low 32 bits turns 4294967301 into 5 and 4294967295 into -1.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
  }
  if (v->is_number_integer()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->get<std::int64_t>()));
  return std::nullopt;
}

std::string number_text(const json& v) { return util::number_text::plain_decimal(v.get<double>()); }

// Config values may be stored as quoted text, so "\"modbus\"" becomes modbus. A value made of
// quotes alone becomes empty, which active_comm_type treats as not set.
std::string strip_quotes(std::string s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == '"') ++b;
  while (e > b && s[e - 1] == '"') --e;
  return s.substr(b, e - b);
}

// A failed query, an absent row and a value without text all come out as none, so the caller moves
// on to its next source.
std::optional<std::string> config_text(const database::Pool& pool, const char* sql) {
  auto v = pool.query_value(sql);
  if (!v || !*v) return std::nullopt;
  return database::value_text(**v);
}

// The conflict target needs a unique key on (id, profile), so one id can exist once per profile.
// On conflict an empty alias or a null mobile_expose keeps the stored one, while the other non-key
// columns listed are overwritten. The comment column is not named here, so an edit leaves it
// alone.
constexpr std::string_view kUpsertSql =
    "INSERT INTO tags (id, name, type, address, unit, description, value, alias, mobile_expose, scale, deadband, "
    "range_min, range_max, off_label, on_label, priority, ai_anomaly, data_type, comm_port, read_expr, write_expr, "
    "bems_category, opcua_expose, bacnet_expose, mqtt_expose, modbus_server_address, bacnet_object_id, profile) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id, profile) DO UPDATE SET name=excluded.name, type=excluded.type, address=excluded.address, "
    "unit=excluded.unit, description=excluded.description, value=excluded.value, "
    "alias=CASE WHEN excluded.alias IS NULL OR excluded.alias = '' THEN tags.alias ELSE excluded.alias END, "
    "mobile_expose=COALESCE(excluded.mobile_expose, tags.mobile_expose), scale=excluded.scale, "
    "deadband=excluded.deadband, range_min=excluded.range_min, range_max=excluded.range_max, "
    "off_label=excluded.off_label, on_label=excluded.on_label, priority=excluded.priority, "
    "ai_anomaly=excluded.ai_anomaly, data_type=excluded.data_type, comm_port=excluded.comm_port, "
    "read_expr=excluded.read_expr, write_expr=excluded.write_expr, bems_category=excluded.bems_category, "
    "opcua_expose=excluded.opcua_expose, bacnet_expose=excluded.bacnet_expose, mqtt_expose=excluded.mqtt_expose, "
    "modbus_server_address=excluded.modbus_server_address, bacnet_object_id=excluded.bacnet_object_id";

// tag_data reads these columns by position, so a column added or moved here must be changed there
// too. The text ends before any WHERE, which lets the listings append their own filter.
constexpr std::string_view kListColumns =
    "SELECT id, name, type, alias, mobile_expose, address, unit, scale, deadband, description, value, comment, "
    "range_min, range_max, off_label, on_label, priority, ai_anomaly, data_type, comm_port, read_expr, write_expr, "
    "bems_category, opcua_expose, bacnet_expose, mqtt_expose, modbus_server_address, bacnet_object_id FROM tags";

json text_or_null(const database::Value& v) {
  if (auto t = database::value_text(v)) return *t;
  return nullptr;
}

// The fallback covers a column that yields no integer, such as one never filled in; a stored 0
// still means false.
bool flag_or(const database::Value& v, bool fallback) {
  if (auto i = database::value_int64(v)) return *i != 0;
  return fallback;
}

// parse_decimal_f64 accepts "inf", so a scale sent as that text can reach the table, and JSON has
// no way to write it.
json finite_or_null(double d) { return std::isfinite(d) ? json(d) : json(nullptr); }

// One listing row as the tag record; none for a row without an id.
std::optional<std::pair<std::string, json>> tag_data(const database::Row& r) {
  auto id = database::value_text(r[0]);
  if (!id) return std::nullopt;
  json t = json::object();
  t["id"] = *id;
  t["name"] = database::value_text(r[1]).value_or("");
  t["type"] = database::value_text(r[2]).value_or("");
  t["alias"] = text_or_null(r[3]);
  t["mobile_expose"] = flag_or(r[4], false);
  t["address"] = text_or_null(r[5]);
  t["unit"] = text_or_null(r[6]);
  t["scale"] = finite_or_null(database::value_double(r[7]).value_or(1.0));
  t["deadband"] = finite_or_null(database::value_double(r[8]).value_or(0.0));
  t["description"] = text_or_null(r[9]);
  t["value"] = text_or_null(r[10]);
  t["comment"] = text_or_null(r[11]);
  t["range_min"] = text_or_null(r[12]);
  t["range_max"] = text_or_null(r[13]);
  t["off_label"] = text_or_null(r[14]);
  t["on_label"] = text_or_null(r[15]);
  t["priority"] = text_or_null(r[16]);
  t["ai_anomaly"] = flag_or(r[17], false);
  t["data_type"] = text_or_null(r[18]);
  t["comm_port"] = text_or_null(r[19]);
  t["read_expr"] = text_or_null(r[20]);
  t["write_expr"] = text_or_null(r[21]);
  t["bems_category"] = text_or_null(r[22]);
  // The three protocol flags fall back to true, the same default read_tag_object uses, while
  // mobile_expose and ai_anomaly fall back to false.
  t["opcua_expose"] = flag_or(r[23], true);
  t["bacnet_expose"] = flag_or(r[24], true);
  t["mqtt_expose"] = flag_or(r[25], true);
  auto i32 = [](const database::Value& v) -> json {
    auto i = database::value_int64(v);
    // A number that does not fit 32 bits is shown as null rather than wrapped to a different
    // address.
    if (!i || *i < INT32_MIN || *i > INT32_MAX) return nullptr;
    return static_cast<std::int32_t>(*i);
  };
  t["modbus_server_address"] = i32(r[26]);
  t["bacnet_object_id"] = i32(r[27]);
  return std::pair{std::move(*id), std::move(t)};
}

// Switches foreign-key enforcement off for a deletion and back on before the
// connection goes back to the pool, so later users get the pool's settings.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(database::Connection& c) : c_(c) { (void)c_.exec("PRAGMA foreign_keys = OFF"); }
  ~ForeignKeysOff() {
    if (c_.in_transaction()) (void)c_.exec("ROLLBACK");
    (void)c_.exec("PRAGMA foreign_keys = ON");
  }

 private:
  // Not owned: the connection handle has to be declared before this object so that it is destroyed
  // after it.
  database::Connection& c_;
};

}  // namespace

// Picks the profile by falling through: a non-empty request, then enabledCommType, then commType,
// then "default". Readers and writers both resolve through here, so a request without a profile
// lands on the same rows in either direction.
std::string active_comm_type(const database::Pool& pool, const std::optional<std::string>& requested) {
  if (requested && !requested->empty()) return *requested;
  for (const char* sql : {"SELECT value FROM configs WHERE key = 'enabledCommType'",
                          "SELECT value FROM configs WHERE key = 'commType'"}) {
    if (auto t = config_text(pool, sql)) {
      auto s = strip_quotes(*t);
      if (!s.empty()) return s;
    }
  }
  return "default";
}

// Import takes the id from the object and is lenient about types; update takes the id from the
// caller and ignores numbers where text is expected, except for value and scale. Most missing
// fields get a default instead of an error, and the upsert then stores that default. The profile
// is not set on the result, only reported through requested_profile, so the caller must resolve it
// before writing.
TagUpsert read_tag_object(const json& o, TagReadMode mode, std::string_view update_id,
                          std::optional<std::string>* requested_profile) {
  const bool import = mode == TagReadMode::import;
  TagUpsert t;
  t.id = import ? text_at(o, {"key", "id"}).value_or("") : std::string(update_id);
  // An import without a name shows the id instead; an update without one stores an empty name.
  t.name = text_at(o, {"name"}).value_or(import ? t.id : std::string());
  t.type = text_at(o, {"type"}).value_or("AV");
  t.address = text_at(o, {"address"}).value_or("");
  t.unit = text_at(o, {"unit"}).value_or("");
  t.description = text_at(o, {"description"}).value_or("");
  t.alias = text_at(o, {"alias"}).value_or("");
  // Stays optional, unlike the other flags, so that a missing value binds as null and the upsert
  // keeps what is stored.
  t.mobile_expose = bool_at(o, {"mobileExpose"});
  // Booleans become "1" and "0" so that cache_written_value can parse them: true ends up in the
  // live cache as 1.0.
  if (auto v = first_key(o, {"value"})) {
    if (v->is_string()) t.value = v->get<std::string>();
    else if (v->is_number()) t.value = number_text(*v);
    else if (v->is_boolean()) t.value = v->get<bool>() ? "1" : "0";
  }
  t.data_type = text_at(o, {"data_type", "dataType"}).value_or("Int16");
  t.comm_port = text_at(o, {"comm_port", "commPort"}).value_or("");
  t.read_expr = text_at(o, {"read_expr", "readExpr"}).value_or("");
  t.write_expr = text_at(o, {"write_expr", "writeExpr"}).value_or("");
  t.bems_category = text_at(o, {"bems_category", "bemsCategory"}).value_or("");
  t.opcua_expose = bool_at(o, {"opcua_expose", "opcuaExpose"}).value_or(true);
  t.bacnet_expose = bool_at(o, {"bacnet_expose", "bacnetExpose"}).value_or(true);
  t.mqtt_expose = bool_at(o, {"mqtt_expose", "mqttExpose"}).value_or(true);
  t.modbus_server_address = int_at(o, {"modbus_server_address", "modbusServerAddress"});
  t.bacnet_object_id = int_at(o, {"bacnet_object_id", "bacnetObjectId"});

  if (auto v = first_key(o, {"scale"})) {
    if (v->is_number()) t.scale = v->get<double>();
    else if (v->is_string()) {
      std::string_view s = v->get_ref<const std::string&>();
      // parse_decimal_f64 accepts no spaces, so this decides the result: " 2.5 " reads as 2.5 in
      // an update, while an import falls back to 1.0.
      if (!import) s = util::text::trim_unicode(s);
      t.scale = tags::parse_decimal_f64(s).value_or(1.0);
    }
  }
  if (auto v = first_key(o, {"deadband"})) {
    if (v->is_number()) t.deadband = v->get<double>();
    else if (import && v->is_string()) t.deadband = tags::parse_decimal_f64(v->get<std::string>()).value_or(0.0);
  }
  // Range limits are kept as text. A numeric limit is converted only on import; in an update it
  // reads as empty.
  auto range = [&](std::initializer_list<const char*> keys) -> std::string {
    auto v = first_key(o, keys);
    if (!v) return {};
    if (v->is_string()) return v->get<std::string>();
    if (import && v->is_number()) return number_text(*v);
    return {};
  };
  t.range_min = range({"range_min", "rangeMin"});
  t.range_max = range({"range_max", "rangeMax"});
  t.off_label = text_at(o, {"off_label", "offLabel"}).value_or("");
  t.on_label = text_at(o, {"on_label", "onLabel"}).value_or("");
  // Whole numbers are accepted on import only, and unsigned and signed are handled apart because
  // they are read through different types. A fraction such as 3.5 matches no branch and leaves the
  // default.
  if (auto v = first_key(o, {"priority"})) {
    if (v->is_string()) t.priority = v->get<std::string>();
    else if (import && v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      t.priority = std::to_string(v->get<std::uint64_t>());
    else if (import && v->is_number_integer() && !v->is_number_unsigned())
      t.priority = std::to_string(v->get<std::int64_t>());
  }
  if (auto v = first_key(o, {"ai_anomaly", "aiAnomaly"})) {
    if (v->is_boolean()) t.ai_anomaly = v->get<bool>();
    else if (import && v->is_string()) t.ai_anomaly = *v == "true" || *v == "1";
  }
  // An empty profile is reported as none, so active_comm_type falls back to the configured one.
  if (requested_profile) {
    auto p = text_at(o, {"profile"});
    if (p && !p->empty()) *requested_profile = std::move(p);
    else requested_profile->reset();
  }
  return t;
}

std::expected<void, std::string> upsert_tag(const database::Pool& pool, const TagUpsert& t) {
  // Binding is by position: the arguments must stay in the order of the column list in kUpsertSql,
  // with profile last.
  auto r = pool.execute(kUpsertSql, t.id, t.name, t.type, t.address, t.unit, t.description, t.value, t.alias,
                        t.mobile_expose, t.scale, t.deadband, t.range_min, t.range_max, t.off_label, t.on_label,
                        t.priority, t.ai_anomaly, t.data_type, t.comm_port, t.read_expr, t.write_expr,
                        t.bems_category, t.opcua_expose, t.bacnet_expose, t.mqtt_expose, t.modbus_server_address,
                        t.bacnet_object_id, t.profile);
  if (!r) return std::unexpected(r.error());
  return {};
}

// Called after a successful upsert. Text that is not a number leaves the cached value as it was.
// The cache is keyed by id alone, so profiles that share an id share one live value.
void cache_written_value(TagCache& cache, const TagUpsert& tag) {
  if (auto v = tags::parse_decimal_f64(tag.value)) cache.set(tag.id, *v);
}

// Shape errors refuse the whole list before anything is written. After that each row is written on
// its own, with no surrounding transaction, so one failing row does not undo the others.
ImportResult import_tags(const database::Pool& pool, TagCache& cache, const json& body) {
  const json* list = nullptr;
  if (body.is_array()) list = &body;
  else if (body.is_object())
    if (auto it = body.find("tags"); it != body.end() && it->is_array()) list = &*it;
  if (!list) return {{{"status", "error"}, {"message", "Expected list of tags"}}, false};
  // Every element must be a tag object: a list of numbers is refused as a
  // whole instead of ending as an unexplained database error.
  for (std::size_t i = 0; i < list->size(); ++i)
    if (!(*list)[i].is_object())
      return {{{"status", "error"}, {"message", fmt::format("Expected list of tags: element {} is not an object", i)}},
              false};

  // Read once and reused for each element, so the whole list is adjusted against the same set of
  // channels.
  auto channels = rtu_channel_pairs(pool);
  std::size_t written = 0;
  std::string last_error;
  for (const auto& element : *list) {
    std::optional<std::string> requested;
    auto tag = read_tag_object(element, TagReadMode::import, {}, &requested);
    if (auto port = normalize_tag_comm_port(tag.id, tag.comm_port, channels)) tag.comm_port = *port;
    // Resolved per element, since each one may name its own profile; a single list can therefore
    // fill several.
    tag.profile = active_comm_type(pool, requested);
    // Skipped without setting last_error, which is how the check after the loop tells a list
    // without ids from a database failure.
    if (tag.id.empty()) continue;
    if (auto r = upsert_tag(pool, tag); !r) {
      last_error = r.error();
      util::log::error(kLogTarget, "Insert tag error for id {}: {}", tag.id, r.error());
      continue;
    }
    ++written;
    cache_written_value(cache, tag);
  }
  // Partial success counts as success: three tags with one failing give count 2, and the failure
  // is only logged. An empty list is a success with count 0.
  if (!list->empty() && written == 0) {
    if (last_error.empty()) return {{{"status", "error"}, {"message", "No tag in the list has an id"}}, false};
    return {{{"status", "error"}, {"message", "Database error: " + last_error}}, true};
  }
  return {{{"status", "success"}, {"count", written}}, true};
}

// Uses the same upsert as the import, so a key with no row in the resolved profile is inserted
// rather than refused.
ImportResult update_tag(const database::Pool& pool, TagCache& cache, std::string_view tag_key, const json& body) {
  std::optional<std::string> requested;
  auto tag = read_tag_object(body, TagReadMode::update, tag_key, &requested);
  auto channels = rtu_channel_pairs(pool);
  if (auto port = normalize_tag_comm_port(tag.id, tag.comm_port, channels)) tag.comm_port = *port;
  tag.profile = active_comm_type(pool, requested);
  if (auto r = upsert_tag(pool, tag); !r) return {{{"status", "error"}, {"message", "Tag not found or invalid"}}, false};
  cache_written_value(cache, tag);
  return {{{"status", "success"}}, true};
}

// Both listings build their group names with this, so a type asked for as "av" finds the rows
// listed under "AV".
std::string tag_type_key(std::string_view type) {
  // Full Unicode case mapping ("é" -> "É", "ß" -> "SS"); text that is not
  // UTF-8 keeps the ASCII rule.
  if (std::all_of(type.begin(), type.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) ||
      !util::text::is_valid_utf8(type))
    return util::text::to_upper_ascii(type);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(type.data(), static_cast<int32_t>(type.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

json list_tags(const database::Pool& pool, bool all, const std::optional<std::string>& profile) {
  auto resolved = active_comm_type(pool, profile);
  // With all set, neither filter applies and rows of every profile are read. An id that occurs
  // twice under one type then keeps the row read last.
  auto rows = all ? pool.query_all(kListColumns)
                  : pool.query_all(std::string(kListColumns) + " WHERE mobile_expose = 1 AND profile = ?", resolved);
  json out = json::object();
  if (!rows) return out;
  for (const auto& r : *rows) {
    auto t = tag_data(r);
    if (!t) continue;
    // The key must be computed before the record is moved into the result on the next line.
    auto key = tag_type_key(t->second["type"].get<std::string>());
    out[key][t->first] = std::move(t->second);
  }
  return out;
}

json list_tags_by_type(const database::Pool& pool, std::string_view tag_type, bool all,
                       const std::optional<std::string>& profile) {
  auto key = tag_type_key(tag_type);
  // Here the profile filter applies in both cases; all only lifts the mobile_expose condition.
  auto resolved = active_comm_type(pool, profile);
  // SQLite's UPPER() knows ASCII only: the type is compared here, with the
  // same mapping as the listing's groups.
  std::string sql = std::string(kListColumns) + (all ? " WHERE profile = ?" : " WHERE mobile_expose = 1 AND profile = ?");
  auto rows = pool.query_all(sql, resolved);
  json group = json::object();
  if (rows)
    for (const auto& r : *rows)
      if (auto t = tag_data(r); t && tag_type_key(t->second["type"].get<std::string>()) == key)
        group[t->first] = std::move(t->second);
  json out = json::object();
  // The group is added even when it is empty or the query failed, so the caller always finds the
  // type it asked for, in upper case.
  out[key] = std::move(group);
  return out;
}

// Decodes percent escapes in one pass and trims the result: "a%2Fb" becomes "a/b", as 2 * 16 + 15
// is 47, the code of "/". A blank query id is ignored in favour of the path key.
std::string resolve_tag_id(std::string_view path_key, const std::optional<std::string>& query_id) {
  std::string_view candidate = path_key;
  if (query_id && !util::text::trim_unicode(*query_id).empty()) candidate = *query_id;
  std::string decoded;
  decoded.reserve(candidate.size());
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    // An escape needs two hex digits after the sign, so "50%" and "%zz" are copied as they stand.
    if (candidate[i] == '%' && i + 2 < candidate.size() + 0 && util::text::hex_digit_value(candidate[i + 1]) >= 0 &&
        util::text::hex_digit_value(candidate[i + 2]) >= 0) {
      decoded += static_cast<char>(util::text::hex_digit_value(candidate[i + 1]) * 16 +
                                   util::text::hex_digit_value(candidate[i + 2]));
      // Skips the two digits; the loop's own increment steps over the percent sign.
      i += 2;
    } else {
      decoded += candidate[i];
    }
  }
  // If decoding gives bytes that are not UTF-8, as "%FF" does, the undecoded text is used as the
  // id.
  std::string_view chosen = util::text::is_valid_utf8(decoded) ? std::string_view(decoded) : candidate;
  return std::string(util::text::trim_unicode(chosen));
}

DeleteResult delete_tag(const database::Pool& pool, TagCache& cache, std::string_view tag_key,
                        const std::optional<std::string>& query_id, const std::optional<std::string>& profile) {
  auto id = resolve_tag_id(tag_key, query_id);
  // "item" is the fixed segment of /api/tags/item/{tag_key}, so on its own it is taken as a
  // request whose id was left out.
  if (id.empty() || id == "item") return {{{"status", "error"}, {"message", "Tag id is empty"}}, false};
  auto resolved = active_comm_type(pool, profile);

  auto failed = [&](const std::string& e) -> DeleteResult {
    util::log::error(kLogTarget, "delete_tag {} failed: {}", id, e);
    return {{{"status", "error"}, {"message", e}}, false};
  };
  auto conn = pool.acquire();
  if (!conn) return failed(conn.error());
  int n = 0;
  {
    ForeignKeysOff fk(conn->get());
    if (auto b = (*conn)->exec("BEGIN IMMEDIATE"); !b) return failed(b.error());
    auto r = (*conn)->execute("DELETE FROM tags WHERE id = ? AND profile = ?", id, resolved);
    // Nothing matched in the resolved profile, so the id is removed from whichever profiles hold
    // it. If two do, the reply's count is 2.
    if (r && *r == 0) r = (*conn)->execute("DELETE FROM tags WHERE id = ?", id);
    if (!r) return failed(r.error());
    n = *r;
    // The tag's alarm history and current value go with it, and only with it.
    if (n > 0) {
      // These deletes are spelled out because foreign keys are off, so SQLite runs no cascades. A
      // failure in either one undoes the tag's deletion as well.
      if (auto a = (*conn)->execute("DELETE FROM alarm_history WHERE tag_id = ?", id); !a) return failed(a.error());
      if (auto c = (*conn)->execute("DELETE FROM tag_current WHERE tag_id = ?", id); !c) return failed(c.error());
    }
    if (auto c = (*conn)->exec("COMMIT"); !c) return failed(c.error());
  }
  // Deleting a missing tag is a success, so a repeated request does no harm; changed_tags stays
  // false and no follow-up runs.
  if (n == 0) {
    util::log::info(kLogTarget, "delete_tag {} already gone", id);
    return {{{"status", "success"}, {"count", 0}, {"alreadyGone", true}}, false};
  }
  // Comes after the commit, so a failed deletion leaves the live value in place.
  cache.erase({id});
  return {{{"status", "success"}, {"count", n}}, true};
}

DeleteResult delete_all_tags(const database::Pool& pool, TagCache& cache, const std::optional<std::string>& profile) {
  auto resolved = active_comm_type(pool, profile);
  // One fixed reply for each failure; the actual cause goes to the log only.
  const DeleteResult failure{{{"status", "error"}, {"message", "Failed to delete all tags"}}, false};
  auto conn = pool.acquire();
  if (!conn) {
    util::log::error(kLogTarget, "delete_all_tags failed: {}", conn.error());
    return failure;
  }
  std::vector<std::string> gone;
  {
    ForeignKeysOff fk(conn->get());
    // Wrapped in a lambda so that an error at any step leaves through one return value and is
    // logged in one place. The transaction it leaves open is rolled back when fk is destroyed.
    auto step = [&]() -> std::expected<void, std::string> {
      if (auto b = (*conn)->exec("BEGIN IMMEDIATE"); !b) return std::unexpected(b.error());
      // The ids must be read before the delete removes them. BEGIN IMMEDIATE already holds the
      // write lock, so no other connection can change the table in between.
      auto ids = (*conn)->query_all("SELECT DISTINCT id FROM tags WHERE profile = ?", resolved);
      if (!ids) return std::unexpected(ids.error());
      if (auto d = (*conn)->execute("DELETE FROM tags WHERE profile = ?", resolved); !d) return std::unexpected(d.error());
      // An id still defined in another profile keeps its live value.
      auto left = (*conn)->query_all("SELECT DISTINCT id FROM tags");
      if (!left) return std::unexpected(left.error());
      std::set<std::string> remaining;
      for (const auto& r : *left)
        if (auto t = database::value_text(r[0])) remaining.insert(*t);
      // If the profile held t1 and t2 and another profile also has t2, remaining contains t2 and
      // only t1 goes into gone.
      for (const auto& r : *ids)
        if (auto t = database::value_text(r[0]); t && !remaining.contains(*t)) gone.push_back(*t);
      if (auto c = (*conn)->exec("COMMIT"); !c) return std::unexpected(c.error());
      return {};
    }();
    if (!step) {
      util::log::error(kLogTarget, "delete_all_tags failed: {}", step.error());
      return failure;
    }
  }
  // Reached only after a successful commit; the failure path returns above, so a partly filled
  // list is never applied.
  cache.erase(gone);
  return {{{"status", "success"}}, true};
}

}  // namespace ombrel::tags
