/*
 * Finds the history tables in the SQLite schema, joins them into one query and folds the rows into
 * one JSON object per time; deletion walks the same table list. Table names cannot be bound as
 * parameters, so they pass through a validator before being formatted into SQL, while ids and time
 * bounds are always bound.
 */
#include "tags/tag_history.h"

#include "database/pool.h"
#include "tags/tag_repair.h"
#include "util/text.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>

namespace ombrel::tags {

using nlohmann::json;

namespace {

constexpr std::uint64_t kDefaultLimit = 500;

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The table name rebuilt from its parts, or none when it is not a history
// table this system writes.
std::optional<std::string> validated_history_table(std::string_view name) {
  if (name == "tag_history" || name == "tag_history_legacy") return std::string(name);
  constexpr std::string_view prefix = "tag_history_";
  // The exact length (7 for YYYY_MM) is checked first, which keeps the substr calls and the index
  // below in range.
  if (name.size() != prefix.size() + 7 || !name.starts_with(prefix)) return std::nullopt;
  auto year = name.substr(prefix.size(), 4);
  auto month = name.substr(prefix.size() + 5, 2);
  if (name[prefix.size() + 4] != '_' || !all_digits(year) || !all_digits(month)) return std::nullopt;
  // Both parts are known to be short runs of digits here, so stoi cannot throw.
  int y = std::stoi(std::string(year)), m = std::stoi(std::string(month));
  if (m < 1 || m > 12) return std::nullopt;
  return fmt::format("tag_history_{:04d}_{:02d}", y, m);
}

// Turns "2024-03-01T10:00:00Z" into "2024-03-01 10:00:00"; no time zone is converted.
std::string time_bound(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == 'Z') continue;
    out += c == 'T' ? ' ' : c;
  }
  return out;
}

}  // namespace

std::vector<std::string> split_tag_ids(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    auto comma = text.find(',', pos);
    // The last piece has no comma after it and runs to the end, so "a, b,,a" gives a, b, a.
    auto piece = util::text::trim_unicode(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::vector<std::string> history_tables(const database::Pool& pool) {
  std::vector<std::string> out;
  auto rows = pool.query_all(
      "SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE 'tag_history_%' OR name = 'tag_history')");
  // A failed query looks the same to callers as a database without history tables.
  if (!rows) return out;
  for (const auto& r : *rows)
    if (auto name = database::value_text(r[0]))
      if (auto table = validated_history_table(*name)) out.push_back(std::move(*table));
  return out;
}

json read_tag_history(const database::Pool& pool, const HistoryRequest& req) {
  if (req.tag_ids.empty()) return {{"status", "error"}, {"message", "tag_ids parameter is required"}};
  const std::uint64_t per_id = req.limit.value_or(kDefaultLimit);
  auto ids = split_tag_ids(req.tag_ids);
  if (ids.empty()) return {{"status", "success"}, {"data", json::array()}};

  auto tables = history_tables(pool);
  // Without a table the union would be empty and the SQL malformed. If the statement then cannot
  // be prepared, the reply has empty data.
  if (tables.empty()) tables.push_back("tag_history_legacy");
  std::string unions;
  for (const auto& t : tables) {
    if (!unions.empty()) unions += " UNION ALL ";
    unions += fmt::format(" SELECT time, tag_id, value FROM \"{}\"", t);
  }
  std::string placeholders;
  for (std::size_t i = 0; i < ids.size(); ++i) placeholders += i ? ", ?" : "?";
  std::string sql = "SELECT time, tag_id, value FROM (" + unions + ") WHERE tag_id IN (" + placeholders + ")";
  if (req.start) sql += " AND time >= ?";
  if (req.end) sql += " AND time <= ?";
  sql += " ORDER BY time ASC LIMIT ?";

  // A negative LIMIT means "no limit" to SQLite: saturate instead of letting
  // a huge request wrap around.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The limit covers the whole result, not each id apart: two ids with the default share 1000
  // rows, earliest times first. A limit of 0 yields no rows.
  const std::uint64_t capped = std::min(per_id, kMax);
  // Dividing tests for overflow without computing the product; the zero check keeps the division
  // valid.
  const std::int64_t row_limit =
      capped != 0 && ids.size() > kMax / capped ? static_cast<std::int64_t>(kMax)
                                                : static_cast<std::int64_t>(capped * ids.size());

  std::map<std::string, json> by_time;
  auto conn = pool.acquire();
  if (conn) {
    auto st = (*conn)->prepare(sql);
    if (st) {
      int i = 0;
      // Parameters are numbered from 1 and must be bound in the order their marks were added: ids,
      // start, end, limit.
      for (const auto& id : ids) st->bind(++i, id);
      if (req.start) st->bind(++i, time_bound(*req.start));
      if (req.end) st->bind(++i, time_bound(*req.end));
      st->bind(++i, row_limit);
      for (;;) {
        auto more = st->step();
        // The end of the rows and a failed step both stop here, keeping what was read so far.
        if (!more || !*more) break;
        auto time = st->column_text(0);
        auto id = st->column_text(1);
        auto v = st->column_value(2);
        json value;  // null for a NULL value: no reading is not a reading of 0
        if (auto d = database::value_double(v)) value = std::isfinite(*d) ? json(*d) : json(nullptr);
        else if (auto t = database::value_text(v)) {
          // Text that does not parse counts as 0, unlike NULL; non-finite numbers become null
          // because JSON cannot hold them.
          auto parsed = tags::parse_decimal_f64(*t);
          double d2 = parsed.value_or(0.0);
          value = std::isfinite(d2) ? json(d2) : json(nullptr);
        }
        // Rows with the same time text share one object, so a at 1 and b at 2 become a single
        // entry with both. A later row for the same time and id replaces the earlier value.
        auto [it, fresh] = by_time.try_emplace(time, json::object());
        if (fresh) it->second["time"] = time;
        it->second[id] = std::move(value);
      }
    }
  }
  json data = json::array();
  for (auto& [_, row] : by_time) data.push_back(std::move(row));
  return {{"status", "success"}, {"data", std::move(data)}};
}

void delete_tag_history(const database::Pool& pool, const std::optional<std::string>& tag_ids) {
  auto tables = history_tables(pool);
  // Only an absent list deletes everything; a list that is present but holds no ids, such as ",",
  // deletes nothing.
  if (!tag_ids) {
    for (const auto& t : tables) (void)pool.execute(fmt::format("DELETE FROM \"{}\"", t));
    return;
  }
  auto ids = split_tag_ids(*tag_ids);
  // Each delete is its own statement and its result is dropped, so an error returned for one table
  // does not stop the others.
  for (const auto& t : tables)
    for (const auto& id : ids) (void)pool.execute(fmt::format("DELETE FROM \"{}\" WHERE tag_id = ?", t), id);
}

}  // namespace ombrel::tags
