/*
 * Gives the serial port entries of rtuConfig lasting channel ids and moves tags from port names to
 * those ids. assign_rtu_channels does the numbering on JSON values alone. apply_rtu_channels feeds
 * it the stored configuration, writes the result back if it differs, and then uses the returned
 * port-to-channel pairs to rewrite comm_port in the tags table. Ports are compared trimmed and
 * without regard to ASCII case.
 */
#include "tags/rtu_channels.h"

#include "tags/tag_ids.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>

namespace ombrel::tags {
namespace {

using nlohmann::json;

// A lone object counts as a list of one, and anything else but an array as no entries. The
// pointers lead into `v`, so it must outlive the result.
std::vector<const json*> config_entries(const json& v) {
  std::vector<const json*> out;
  if (v.is_array()) {
    for (const auto& e : v) out.push_back(&e);
  } else if (v.is_object()) {
    out.push_back(&v);
  }
  return out;
}

// An empty result means no usable port: not an object, no "port" key, a value that is not a
// string, or a blank one.
std::string entry_port(const json& e) {
  if (!e.is_object()) return {};
  auto it = e.find("port");
  if (it == e.end() || !it->is_string()) return {};
  return std::string(util::text::trim_unicode(it->get_ref<const std::string&>()));
}

// Ids come back in one spelling, so " ch3 " and "CH3" compare equal in the sets below.
std::optional<std::string> entry_channel_id(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto it = e.find("channelId");
  if (it == e.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (!is_channel_name(s)) return std::nullopt;
  return util::text::to_upper_ascii(util::text::trim_unicode(s));
}

}  // namespace

// At least one digit is required: "ch07" passes, while "CH" and "CH1a" do not.
bool is_channel_name(std::string_view s) {
  std::string t = util::text::to_upper_ascii(util::text::trim_unicode(s));
  if (t.size() < 3 || !t.starts_with("CH")) return false;
  return std::all_of(t.begin() + 2, t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A valid name can still have no number: the digits of "CH4294967296" do not fit in 32 bits and
// give none. "CH07" gives 7.
std::optional<uint32_t> channel_number(std::string_view s) {
  if (!is_channel_name(s)) return std::nullopt;
  std::string_view t = util::text::trim_unicode(s).substr(2);
  uint32_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
  return n;
}

// Ids are settled in falling priority: the entry's own valid id, then one inherited from the
// previous configuration, then a fresh number. `assigned` holds the ids already taken, so no id is
// inherited twice.
ChannelAssignment assign_rtu_channels(const std::optional<json>& previous, const json& value,
                                      const std::set<std::string>& in_use) {
  const auto entries = config_entries(value);
  const json no_previous;
  // Both arms are const lvalues, so no temporary is made and the collected pointers stay valid.
  const auto prev_entries = config_entries(previous ? *previous : no_previous);

  std::vector<std::optional<std::string>> ids(entries.size());
  std::set<std::string> assigned;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto id = entry_channel_id(*entries[i]);
    // The first entry with an id keeps it. If two entries both say CH1, the second stays open for
    // the later steps.
    if (id && assigned.insert(*id).second) ids[i] = id;
  }
  std::vector<std::optional<std::string>> prev_ids;
  for (const auto* e : prev_entries) prev_ids.push_back(entry_channel_id(*e));

  for (size_t i = 0; i < entries.size(); ++i) {
    if (ids[i]) continue;
    const std::string port = entry_port(*entries[i]);
    if (!port.empty()) {
      // A matching port beats position: with COM3=CH1 and COM4=CH2 before, a new list holding just
      // COM4 without an id gets CH2, not CH1.
      for (size_t j = 0; j < prev_entries.size(); ++j) {
        if (prev_ids[j] && !assigned.contains(*prev_ids[j]) && util::text::iequals_ascii(entry_port(*prev_entries[j]), port)) {
          ids[i] = prev_ids[j];
          break;
        }
      }
    }
    // The position fallback covers an entry whose port was edited: COM3=CH1 changed to COM5 at the
    // same index keeps CH1, so its tags follow.
    if (!ids[i] && i < prev_entries.size() && prev_ids[i] && !assigned.contains(*prev_ids[i])) ids[i] = prev_ids[i];
    if (ids[i]) assigned.insert(*ids[i]);
  }

  // Fresh numbers start above every number known here, including those of removed entries and of
  // channels that tags still name: with CH1 assigned, CH2 previous and CH5 in use, the next is
  // CH6. 64 bits leave room to count past the largest 32-bit channel number.
  uint64_t base = 0;
  auto consider = [&](std::string_view s) {
    if (auto n = channel_number(s)) base = std::max<uint64_t>(base, *n);
  };
  for (const auto& a : assigned) consider(a);
  for (const auto& p : prev_ids) if (p) consider(*p);
  for (const auto& u : in_use) consider(u);

  for (auto& id : ids) {
    if (!id) id = "CH" + std::to_string(++base);
  }

  json out_entries = json::array();
  for (size_t i = 0; i < entries.size(); ++i) {
    json e = *entries[i];
    // Only objects can carry the key; other entries are copied unchanged.
    if (e.is_object()) e["channelId"] = *ids[i];
    out_entries.push_back(std::move(e));
  }

  std::vector<PortChannel> pairs;
  std::set<std::string> new_ports;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string port = entry_port(*entries[i]);
    if (port.empty()) continue;
    std::string up = util::text::to_upper_ascii(port);
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const PortChannel& p) { return p.port == up; });
    // When two entries name the same port, the later one decides, leaving one channel per
    // configured port.
    if (it != pairs.end()) it->channel = *ids[i];
    else pairs.push_back({up, *ids[i]});
    new_ports.insert(up);
  }
  for (size_t j = 0; j < prev_entries.size(); ++j) {
    std::string port = entry_port(*prev_entries[j]);
    if (!prev_ids[j] || port.empty()) continue;
    std::string up = util::text::to_upper_ascii(port);
    // A port that has left the configuration still maps to its channel if the id lives on. After
    // COM3=CH1 becomes COM5=CH1, both ports lead to CH1, so tags still naming COM3 are found.
    if (new_ports.contains(up)) continue;
    if (std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return id == prev_ids[j]; }))
      pairs.push_back({up, *prev_ids[j]});
  }
  // unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  ChannelAssignment result;
  result.port_channels = std::move(pairs);
  // The shape is kept: an array stays an array and a lone object comes back as an object. A value
  // without entries becomes an empty array.
  if (value.is_array() || out_entries.size() != 1) result.config = std::move(out_entries);
  else result.config = std::move(out_entries[0]);
  return result;
}

// The tag's own comm_port comes first; only when it is missing or blank is the port taken from a
// "tag_" id. A tag that already names a channel gives none, so repeated runs leave it alone.
std::optional<std::string> normalize_tag_comm_port(std::string_view tag_id, const std::optional<std::string>& comm_port,
                                                   const std::vector<PortChannel>& pairs) {
  std::string port;
  if (comm_port) port = std::string(util::text::trim_unicode(*comm_port));
  if (port.empty()) {
    if (!tag_id.starts_with("tag_")) return std::nullopt;
    auto p = port_from_tag_id(tag_id);
    if (!p) return std::nullopt;
    port = *p;
  }
  if (is_channel_name(port)) return std::nullopt;
  for (const auto& pc : pairs)
    if (util::text::iequals_ascii(pc.port, port)) return pc.channel;
  return std::nullopt;
}

std::vector<PortChannel> rtu_channel_pairs_of(const json& config) {
  std::vector<PortChannel> out;
  for (const auto* e : config_entries(config)) {
    std::string port = entry_port(*e);
    auto id = entry_channel_id(*e);
    if (!port.empty() && id) out.push_back({util::text::to_upper_ascii(port), *id});
  }
  return out;
}

}  // namespace ombrel::tags

#include "database/pool.h"
#include "util/log.h"

namespace ombrel::tags {

std::optional<nlohmann::json> read_rtu_config(const database::Pool& pool) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = 'rtuConfig'");
  if (!v || !*v) return std::nullopt;
  auto textv = database::value_text(**v);
  if (!textv) return std::nullopt;
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  auto parsed = nlohmann::json::parse(*textv, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::vector<PortChannel> rtu_channel_pairs(const database::Pool& pool) {
  auto config = read_rtu_config(pool);
  return config ? rtu_channel_pairs_of(*config) : std::vector<PortChannel>{};
}

void apply_rtu_channels(const database::Pool& pool) {
  auto value = read_rtu_config(pool);
  if (!value) return;
  std::set<std::string> in_use;
  // The filter is coarse: text such as "CHX" passes it, but the numbering counts only what
  // channel_number can read.
  if (auto rows = pool.query_all("SELECT DISTINCT UPPER(TRIM(comm_port)) FROM tags WHERE comm_port LIKE 'CH%'")) {
    for (const auto& row : *rows)
      if (auto t = database::value_text(row[0])) in_use.insert(*t);
  }
  // The stored value serves as both previous and new configuration, so valid ids stay with their
  // entries and the open ones get fresh numbers.
  auto result = assign_rtu_channels(value, *value, in_use);
  // Comparing JSON values avoids a write when the numbering changed nothing.
  if (result.config != *value) {
    (void)pool.execute(
        "INSERT INTO configs (key, value) VALUES ('rtuConfig', ?) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
        result.config.dump());
    util::log::println("[rtu-channels] 통신 설정의 RTU 포트에 채널 번호를 붙였습니다.");
  }
  // Without pairs no tag could match, so the scan of the whole tags table is skipped.
  if (result.port_channels.empty()) return;
  auto rows = pool.query_all("SELECT rowid, id, comm_port FROM tags");
  if (!rows) return;
  int updated = 0;
  for (const auto& row : *rows) {
    auto rowid = database::value_int64(row[0]);
    auto id = database::value_text(row[1]);
    if (!rowid || !id) continue;
    auto channel = normalize_tag_comm_port(*id, database::value_text(row[2]), result.port_channels);
    if (!channel) continue;
    // A failed update is left out of the count and does not stop the remaining rows.
    if (auto r = pool.execute("UPDATE tags SET comm_port = ? WHERE rowid = ?", *channel, *rowid); r) ++updated;
  }
  if (updated > 0)
    util::log::println("[rtu-channels] " + std::to_string(updated) + "개 태그를 COM 번호 대신 채널 번호에 연결했습니다.");
}

}  // namespace ombrel::tags
