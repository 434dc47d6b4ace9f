/*
 * Turns settings text and received stream bytes into tag values and finds the table rows they set.
 * SseLineBuffer::feed cuts the bytes into payloads, extract_values turns a payload's parsed JSON
 * into a map from key to number, and TagIndex::match turns that map into row numbers with values.
 * Input that cannot be read falls back to a default or is left out; only feed reports a failure,
 * through its return value. State is kept in two places: the unfinished line in SseLineBuffer, and
 * the key chains that the TagIndex constructor builds once.
 */
#include "rest_stream/sse_stream.h"

#include "records/record.h"
#include "util/plain_number.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ombrel::rest_stream {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kGroups = {"AI", "AO", "BI", "BO", "AD", "BD"};
constexpr std::array<std::string_view, 4> kLists = {"tags", "data", "points", "results"};

// The number 500 is raised to 1000 and 5000 stays as it is, while -5, 2.5 or null is no usable
// interval and gives 3000.
std::uint64_t read_interval(const json& v) {
  std::optional<std::uint64_t> ms;
  if (v.is_number_unsigned()) ms = v.get<std::uint64_t>();
  else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) ms = static_cast<std::uint64_t>(v.get<std::int64_t>());
  else if (v.is_string()) ms = util::text::parse_unsigned<std::uint64_t>(v.get_ref<const std::string&>());
  if (!ms) return 3000;
  return *ms <= 1000 ? 1000 : *ms;
}

// Keeps the key whatever the value is: null, an object or unreadable text counts as 0.0. It serves
// the shapes where the payload itself marks the member as a tag value.
double lenient(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return util::parse_decimal(v.get_ref<const std::string&>()).value_or(0.0);
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return 0.0;
}

// Answers nothing for what is not a number, so the caller can leave the key out. It serves plain
// objects, where a member may be something other than a tag value.
std::optional<double> strict(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return util::parse_decimal(v.get_ref<const std::string&>());
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return std::nullopt;
}

// One element of an array payload or list member: "address" (must be text
// when present) else "key", plus "value".
void read_keyed(const json& el, ValueMap& map) {
  if (!el.is_object()) return;
  const std::string* key = nullptr;
  if (auto a = el.find("address"); a != el.end()) {
    // An address that is not text drops the whole element, even when it also has a usable key.
    if (!a->is_string()) return;
    key = &a->get_ref<const std::string&>();
  } else if (auto k = el.find("key"); k != el.end() && k->is_string()) {
    key = &k->get_ref<const std::string&>();
  }
  if (!key) return;
  auto value = el.find("value");
  if (value == el.end()) return;
  // Assignment lets the last of several elements with the same key win.
  map[*key] = lenient(*value);
}

}  // namespace

StreamSettings parse_stream_settings(std::string_view config_text) {
  StreamSettings s;
  auto parsed = records::parse_value(config_text);
  json obj = parsed ? std::move(*parsed) : json::object();
  // An empty array becomes an empty object, so every setting keeps its default.
  if (obj.is_array()) obj = obj.empty() ? json::object() : json(obj.front());
  if (!obj.is_object()) return s;
  if (auto v = obj.find("endpointUrl"); v != obj.end() && v->is_string()) s.endpoint_url = v->get<std::string>();
  if (auto v = obj.find("param"); v != obj.end() && v->is_string()) s.param = v->get<std::string>();
  if (auto v = obj.find("interval"); v != obj.end()) s.interval_ms = read_interval(*v);
  if (auto v = obj.find("token"); v != obj.end() && v->is_string())
    s.token = std::string(util::text::trim_unicode(v->get_ref<const std::string&>()));
  return s;
}

std::string stream_url(std::string_view endpoint_url, std::string_view param) {
  while (!endpoint_url.empty() && endpoint_url.back() == '/') endpoint_url.remove_suffix(1);
  while (!param.empty() && param.front() == '/') param.remove_prefix(1);
  // For example "base//" and "/api/tags" give "base/api/tags"; an empty path leaves "base/".
  std::string url(endpoint_url);
  url += '/';
  url += param;
  return url;
}

bool SseLineBuffer::feed(std::string_view chunk, const Sink& sink) {
  buffer_.append(chunk);
  std::size_t start = 0;
  for (;;) {
    const auto lf = buffer_.find('\n', start);
    if (lf == std::string::npos) break;
    // Decoding waits for the complete line, so a multi-byte character split between two chunks is
    // whole again by now.
    const std::string line = util::text::utf8_lossy_per_byte(std::string_view(buffer_).substr(start, lf - start));
    start = lf + 1;
    std::string_view trimmed = util::text::trim_unicode(line);
    if (!trimmed.starts_with("data:")) continue;
    // The payload views the local line, so it is valid only during the sink call; the trim also
    // takes off the carriage return of a CRLF ending.
    std::string_view payload = util::text::trim_unicode(trimmed.substr(5));
    if (!payload.empty()) sink(payload);
  }
  buffer_.erase(0, start);
  // Only the unfinished rest is measured. With a limit of 10, a 25-byte line that arrives with its
  // line feed has already gone to the sink and leaves 0 bytes pending.
  return buffer_.size() <= max_line_;
}

ValueMap extract_values(const json& payload) {
  ValueMap map;
  if (payload.is_array()) {
    for (const auto& el : payload) {
      if (el.is_object()) {
        if (auto values = el.find("values"); values != el.end() && values->is_object()) {
          for (const auto& [name, v] : values->items()) map[name] = lenient(v);
          // An element with a values object is read from that object alone; its own address or key
          // is not looked at.
          continue;
        }
      }
      read_keyed(el, map);
    }
    return map;
  }
  if (!payload.is_object()) return map;
  // Groups are read in array order, so a name present in both AI and BD ends with the BD value.
  for (auto group : kGroups) {
    auto g = payload.find(std::string(group));
    if (g == payload.end() || !g->is_object()) continue;
    for (const auto& [name, entry] : g->items()) {
      if (!entry.is_object()) continue;
      if (auto v = entry.find("value"); v != entry.end()) map[name] = lenient(*v);
    }
  }
  for (auto list : kLists) {
    auto l = payload.find(std::string(list));
    if (l == payload.end()) continue;
    if (l->is_array()) {
      for (const auto& el : *l) read_keyed(el, map);
      // The first list that is an array ends the search, even when it is empty. A list that is an
      // object does not, so later lists can still add or replace names.
      break;
    }
    if (l->is_object())
      for (const auto& [name, v] : l->items())
        if (auto d = strict(v)) map[name] = *d;
  }
  // Only a payload that gave nothing so far is read as a flat object: {"t1": 5, "meta": {}} sets
  // t1 and leaves meta out.
  if (map.empty())
    for (const auto& [name, v] : payload.items())
      if (auto d = strict(v)) map[name] = *d;
  return map;
}

// The map keys view strings inside rows_, so rows_ must not change after this. Each map holds the
// last row of a key and the chains lead back to earlier ones: rows 0, 2 and 5 with one address
// give head 5, then 2, then 0, then kNone.
TagIndex::TagIndex(std::vector<TagRow> rows) : rows_(std::move(rows)) {
  const auto n = static_cast<std::uint32_t>(rows_.size());
  next_same_address_.assign(n, kNone);
  next_same_id_.assign(n, kNone);
  by_id_.reserve(n);
  by_address_.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const TagRow& r = rows_[i];
    if (!r.id) continue;
    if (auto [it, fresh] = by_id_.try_emplace(*r.id, i); !fresh) {
      next_same_id_[i] = it->second;
      it->second = i;
    }
    if (!r.address) continue;
    if (auto [it, fresh] = by_address_.try_emplace(*r.address, i); !fresh) {
      next_same_address_[i] = it->second;
      it->second = i;
    }
  }
}

void TagIndex::match(const ValueMap& values, std::vector<Match>& out) const {
  out.clear();
  for (const auto& [key, value] : values) {
    if (auto it = by_address_.find(std::string_view(key)); it != by_address_.end())
      for (auto r = it->second; r != kNone; r = next_same_address_[r]) out.push_back({r, value});
    if (auto it = by_id_.find(std::string_view(key)); it != by_id_.end())
      for (auto r = it->second; r != kNone; r = next_same_id_[r]) {
        const auto& address = rows_[r].address;
        // Without this check a row whose address and id are both in the event would be listed
        // twice, perhaps with two different values.
        if (address && values.contains(*address)) continue;  // matched by its address above
        out.push_back({r, value});
      }
  }
  // Map order is arbitrary and the chains run backwards, so table order has to be restored here.
  // No row occurs twice, so an unstable sort is enough.
  std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) { return a.row < b.row; });
}

// The order of kGroups decides, not the position in the key: "BI_AO1" gives AO. The search is
// case-sensitive.
std::string bootstrap_type(std::string_view key) {
  for (auto group : kGroups)
    if (key.find(group) != std::string_view::npos) return std::string(group);
  return "AV";
}

}  // namespace ombrel::rest_stream
