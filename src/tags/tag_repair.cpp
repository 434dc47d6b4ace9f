#include "tags/tag_repair.h"

#include "util/log.h"
#include "tags/rtu_channels.h"
#include "tags/tag_ids.h"
#include "util/text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace ombrel::tags {

std::optional<double> parse_decimal_f64(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  if (util::text::iequals_ascii(body, "inf") || util::text::iequals_ascii(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (util::text::iequals_ascii(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] [e [sign] digits], with at least one digit in the mantissa
  size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  std::string copy(s);
  return std::strtod(copy.c_str(), nullptr);
}

void migrate_tag_data(TagCache& cache, const database::Pool& pool) {
  // A. Ports named in the tag id. Rows are updated one by one by rowid, so a
  // tag id that exists in several profiles only gets the row that was empty.
  if (auto rows = pool.query_all("SELECT rowid, id FROM tags WHERE comm_port IS NULL OR comm_port = ''"); !rows) {
    util::log::println(fmt::format("[DB Migration] Failed to query tags: {}", rows.error()));
  } else {
    int count = 0;
    for (const auto& row : *rows) {
      auto rowid = database::value_int64(row[0]);
      auto id = database::value_text(row[1]);
      if (!rowid || !id) continue;
      if (auto port = tags::com_port_from_tag_id(*id)) {
        (void)pool.execute("UPDATE tags SET comm_port = ? WHERE rowid = ?", *port, *rowid);
        ++count;
      }
    }
    if (count > 0) util::log::println(fmt::format("[DB Migration] comm_port auto-filled for {} tag(s) from tag ID pattern.", count));
  }

  // B. "TYPE:tag_40001" addresses become the bare register number; BO/BI
  // values are cleared until the next poll.
  if (auto rows = pool.query_all(
          "SELECT rowid, address FROM tags WHERE address LIKE '%:tag_%' AND address NOT LIKE '%:virtual%'");
      !rows) {
    util::log::println(fmt::format("[DB Migration] Failed to query tag addresses: {}", rows.error()));
  } else {
    int count = 0;
    for (const auto& row : *rows) {
      auto rowid = database::value_int64(row[0]);
      auto address = database::value_text(row[1]);
      if (!rowid || !address) continue;
      std::string_view a = *address;
      size_t us = a.rfind('_');
      std::string_view tail = us == std::string_view::npos ? a : a.substr(us + 1);
      if (tags::parse_i32(tail)) {
        (void)pool.execute("UPDATE tags SET address = ? WHERE rowid = ?", std::string(tail), *rowid);
        ++count;
      }
    }
    if (count > 0)
      util::log::println(fmt::format("[DB Migration] Fixed {} tag address(es) from 'TYPE:tag_xxx' format to numeric.", count));
    auto reset = pool.execute(
        "UPDATE tags SET value = '0' WHERE type IN ('BO', 'BI') AND value IS NOT NULL AND CAST(value AS REAL) != 0.0");
    if (!reset) {
      util::log::println(fmt::format("[DB Migration] Failed to reset BO/BI values: {}", reset.error()));
    } else if (*reset > 0) {
      util::log::println(fmt::format(
          "[DB Migration] Reset {} stale BO/BI tag value(s) to 0 (will be refreshed by polling).", *reset));
    }
  }

  // C. Channel ids for the serial ports and the tags that name them.
  tags::apply_rtu_channels(pool);

  // D. Stored numeric values into the live cache.
  auto rows = pool.query_all("SELECT id, value FROM tags");
  if (!rows) return;
  cache.with_write([&](TagCache::Map& map) {
    for (const auto& row : *rows) {
      auto id = database::value_text(row[0]);
      if (!id) continue;
      auto v = parse_decimal_f64(database::value_text(row[1]).value_or(""));
      if (v) map[*id] = *v;
    }
  });
}

}  // namespace ombrel::tags
