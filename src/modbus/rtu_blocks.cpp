/*
 * Fills the port table from loosely typed JSON settings and cuts tags into blocks that can each be
 * polled with one read. Tag rows are loaded per type, resolved to a port, slave, function code and
 * offset, grouped by these and the type, and then split into runs of nearby offsets. The resolving
 * rules live in port_resolution, which in turn calls the table fillers here, so the two units
 * depend on each other. Ordered maps carry the grouping, which keeps the block order stable and
 * hands the cutting loop ascending offsets.
 */
#include "modbus/rtu_blocks.h"

#include "modbus/modbus_decode.h"
#include "database/pool.h"
#include "util/log.h"
#include "records/record.h"
#include "modbus/port_resolution.h"
#include "tags/rtu_channels.h"
#include "tags/tag_ids.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace ombrel::modbus {

using nlohmann::json;
using records::ModbusBlock;
using records::TagMapping;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::blocks";

std::string trimmed(std::string_view s) { return std::string(util::text::trim_unicode(s)); }

// A value that is no array is passed on whole, even null or a number. The field readers below give
// their defaults for a non-object, so such a value still registers a default target, while an
// empty array registers nothing.
template <class F>
void for_each_entry(const json& config, F&& f) {
  if (config.is_array()) {
    for (const auto& e : config) f(e);
  } else {
    f(config);
  }
}

// Only the JSON boolean true disables an entry; the text "true" or the number 1 leaves it enabled.
bool is_disabled(const json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("disabled");
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// A count field: a non-negative integer number, or a text of an optional "+"
// and decimal digits within 64 bits; anything else 1. A slave id keeps the
// low 8 bits of the value (257 is slave 1).
std::uint8_t slave_of(const json& entry) {
  if (!entry.is_object()) return 1;
  auto it = entry.find("slaveId");
  if (it == entry.end()) return 1;
  if (it->is_number_unsigned()) return static_cast<std::uint8_t>(it->get<std::uint64_t>());
  // Unsigned numbers have already returned, so this branch sees signed ones, where a negative
  // value means slave 1 instead of wrapping.
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    return v >= 0 ? static_cast<std::uint8_t>(v) : 1;
  }
  if (it->is_string()) {
    std::string_view s = it->get_ref<const std::string&>();
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return 1;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be consumed: "12a" gives 1, while "300" is accepted and keeps its low
    // 8 bits, 44.
    if (ec == std::errc() && p == s.data() + s.size()) return static_cast<std::uint8_t>(v);
  }
  return 1;
}

std::optional<std::string> text_member(const json& entry, const char* name) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Unlike the slave id, a port number is never wrapped: 70000, as number or text, gives 502. A text
// may hold digits only, so "+502" or " 1502" also falls back to 502.
std::uint16_t tcp_port_of(const json& entry) {
  if (!entry.is_object()) return 502;
  auto it = entry.find("port");
  if (it == entry.end()) return 502;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 65535) return static_cast<std::uint16_t>(it->get<std::uint64_t>());
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    std::uint16_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
  }
  return 502;
}

// Assignment lets a later entry replace an earlier one under the same key. Empty keys are dropped,
// so a blank port text cannot become a lookup key.
void insert(PortTable& table, const std::string& key, const PortTarget& target) {
  if (!key.empty()) table.entries[key] = target;
}

using GroupKey = std::tuple<std::string, std::uint8_t, std::uint8_t, std::string>;
using OffsetMap = std::map<std::uint16_t, std::vector<TagMapping>>;

}  // namespace

void resolve_rtu_channel(const json& config, PortTable& table, bool set_default) {
  for_each_entry(config, [&](const json& e) {
    if (is_disabled(e)) return;
    auto port_text = text_member(e, "port");
    // COM1 stands in for a missing or non-text port. A blank text stays blank: it leaves the
    // default empty, so a later entry can still set it.
    std::string port = port_text ? trimmed(*port_text) : std::string("COM1");
    PortTarget target{port, slave_of(e)};
    if (set_default && table.default_port.empty()) {
      table.default_port = target.port;
      table.default_slave = target.slave_id;
    }
    insert(table, port, target);
    // The upper-case copy serves the second lookup in resolve_tag_port, which upper-cases the
    // tag's text but not the table's keys.
    insert(table, util::text::to_upper_ascii(port), target);
    if (auto ch = text_member(e, "channelId")) {
      auto id = util::text::to_upper_ascii(util::text::trim_unicode(*ch));
      // Texts that are not channel names are ignored, so they cannot take over the key of another
      // port.
      if (tags::is_channel_name(id)) insert(table, id, target);
    }
  });
}

void resolve_tcp_target(const json& config, PortTable& table, bool set_default) {
  for_each_entry(config, [&](const json& e) {
    if (is_disabled(e)) return;
    std::string host = "127.0.0.1";
    if (auto ip = text_member(e, "ip")) host = trimmed(std::string_view(*ip).substr(0, ip->find(',')));
    std::string address = host + ":" + std::to_string(tcp_port_of(e));
    PortTarget target{address, slave_of(e)};
    if (set_default && table.default_port.empty()) {
      table.default_port = target.port;
      table.default_slave = target.slave_id;
    }
    // A "port_label" key decides alone, even when it holds no text (null
    // names the default target); only its absence lets "commPort" name it.
    std::string label;
    if (e.is_object() && e.contains("port_label")) {
      if (auto l = text_member(e, "port_label")) label = trimmed(*l);
    } else if (auto l = text_member(e, "commPort")) {
      label = trimmed(*l);
    }
    // Two connections on one host with different ports share the bare host key, and the later one
    // holds it; the host:port keys keep them apart.
    insert(table, host, target);
    insert(table, util::text::to_upper_ascii(host), target);
    insert(table, address, target);
    insert(table, util::text::to_upper_ascii(address), target);
    // Entries without a label all use the key "default", so the last of them answers to it. This
    // key is separate from default_port, which keeps the first entry.
    insert(table, label.empty() ? std::string("default") : label, target);
  });
}

SlavePrefix parse_slave_prefix(std::string_view address) {
  auto t = util::text::trim_unicode(address);
  auto colon = t.find(':');
  if (colon != std::string_view::npos) {
    auto head = t.substr(0, colon);
    auto rest = t.substr(colon + 1);
    auto digits = [](std::string_view s) {
      return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Three digits at most keep the conversion within int. If either side is not all digits, or
    // the unit is outside 1..247, the text stays in one piece: "248:40001" comes back whole,
    // without a slave id.
    if (head.size() >= 1 && head.size() <= 3 && digits(head) && digits(rest)) {
      int v = 0;
      std::from_chars(head.data(), head.data() + head.size(), v);
      if (v >= 1 && v <= 247) return {static_cast<std::uint8_t>(v), std::string(rest)};
    }
  }
  return {std::nullopt, std::string(t)};
}

// The offsets must be ascending, since the unsigned subtraction from the first would wrap for a
// smaller one. Offsets 9 and 12 with a two-register value at 12 give 12 - 9 + 2 = 5. Where several
// tags share an offset, the widest counts.
std::uint16_t block_register_count(const std::vector<std::uint16_t>& sorted_offsets, const OffsetMap& mappings,
                                   std::uint8_t fc) {
  if (sorted_offsets.empty()) return 0;
  const std::uint32_t first = sorted_offsets.front();
  std::uint32_t count = 0;
  for (auto o : sorted_offsets) {
    std::uint32_t width = 1;
    if (fc == 3 || fc == 4) {
      if (auto it = mappings.find(o); it != mappings.end())
        for (const auto& m : it->second)
          width = std::max<std::uint32_t>(width, static_cast<std::uint32_t>(modbus::register_words_needed(m.dataType)));
    }
    count = std::max(count, o - first + width);
  }
  // Without the limit, offsets 0 and 65535 with a two-register value at the end would give 65537,
  // which the cast would turn into 1.
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 65535));
}

std::vector<ModbusBlock> build_blocks(const PortTable& table, const std::vector<BlockTagRow>& rows) {
  std::map<GroupKey, OffsetMap> groups;
  for (const auto& row : rows) {
    auto prefix = parse_slave_prefix(row.address);
    const int r = tag_register_number(prefix.register_text, row.id);
    auto point = modbus_point(r, row.type);
    if (!point) {
      // Wrapping or clamping would poll (and feed the tag from) an unrelated register.
      if (point.error() == PointError::out_of_range)
        util::log::warn(kLogTarget, "tag {} skipped: register {} is outside the Modbus address range", row.id, r);
      continue;
    }
    const std::uint8_t fc = point->read_fc;
    const std::uint16_t offset = point->offset;
    auto target = resolve_tag_port(table, row.comm_port, row.id, prefix.slave_id);
    const std::string& port = target.port;
    const std::uint8_t slave = target.slave_id;

    // The type is part of the key, so an AI and an AO tag on the same register land in different
    // blocks. Tags of the same type on one offset are all kept, in row order.
    groups[GroupKey{port, slave, fc, row.type}][offset].push_back(
        TagMapping{row.id, row.type, row.data_type, std::string(kTagByteOrder), row.read_expr, row.write_expr});
  }

  std::vector<ModbusBlock> blocks;
  for (const auto& [key, offsets_map] : groups) {
    const auto& [port, slave, fc, type] = key;
    std::vector<std::uint16_t> offsets;
    for (const auto& [o, _] : offsets_map) offsets.push_back(o);  // map keys come sorted
    std::size_t i = 0;
    // Each run starts at the first offset not yet covered and takes those less than kMaxBlockSpan
    // above it: 0, 50, 99, 100 become 0..99 and a new run at 100. The limit applies to starting
    // offsets, so a two-register value at 99 makes the count 101. Since j starts at i + 1, every
    // pass advances.
    while (i < offsets.size()) {
      std::size_t j = i + 1;
      while (j < offsets.size() && offsets[j] - offsets[i] < kMaxBlockSpan) ++j;
      std::vector<std::uint16_t> run(offsets.begin() + i, offsets.begin() + j);
      ModbusBlock b;
      b.port = port;
      b.slaveId = slave;
      b.fc = fc;
      b.offset = run.front();
      b.count = block_register_count(run, offsets_map, fc);
      b.type = type;
      // Keys are decimal texts relative to the block start: offset 12 in a run starting at 9 is
      // stored under "3".
      for (auto o : run) b.mapping[std::to_string(o - run.front())] = offsets_map.at(o);
      blocks.push_back(std::move(b));
      i = j;
    }
  }
  return blocks;
}

records::RtuBlocksResponse build_rtu_blocks(const database::Pool& pool) {
  records::RtuBlocksResponse reply{"success", std::vector<ModbusBlock>{}};
  PortTable table = load_comm_port_map(pool);
  // With no default port there is nowhere to send unmatched tags, so the reply is a success with
  // an empty block list.
  if (table.default_port.empty()) return reply;

  std::vector<BlockTagRow> rows;
  for (const char* type : kPolledTagTypes) {
    auto result = pool.query_all(
        "SELECT id, type, address, data_type, comm_port, read_expr, write_expr FROM tags WHERE type = ?", type);
    // A type whose query gives no result is left out, and the other types still fill the reply.
    if (!result) continue;
    for (const auto& r : *result) {
      // The indexes follow the column order of the SELECT above, so both must change together.
      auto id = database::value_text(r[0]);
      auto ty = database::value_text(r[1]);
      if (!id || !ty) continue;  // the builder needs both; such rows are unusable
      BlockTagRow row;
      row.id = std::move(*id);
      row.type = std::move(*ty);
      row.address = database::value_text(r[2]).value_or("");
      row.data_type = database::value_text(r[3]).value_or("Int16");
      row.comm_port = database::value_text(r[4]);
      row.read_expr = database::value_text(r[5]);
      row.write_expr = database::value_text(r[6]);
      rows.push_back(std::move(row));
    }
  }
  reply.blocks = build_blocks(table, rows);
  return reply;
}

}  // namespace ombrel::modbus
