/*
 * Finds the right a request needs by resolving its path to one pattern of a fixed table and then
 * looking for its method among that pattern's rows. The index over the table is built once, on the
 * first required_access call, and only read afterwards, so requests share it without a lock. A
 * pattern's number ties the parts together: the position the matcher returns is also the position
 * of that pattern's row list. The path-class tests at the end use their own fixed lists, not the
 * table, so a route change may need an edit in both places.
 */
#include "accounts/route_access.h"

#include "util/text.h"

#include <array>

namespace ombrel::accounts {

namespace {

using enum Access;

// Static storage matters here: the index keeps pointers to these rows. If a method and path were
// listed twice, the earlier row would win, because required_access stops at the first hit. Row
// order has no other effect, except between parameter patterns that match the same path and have
// their parameters in the same places, where the earlier one is kept.
constexpr std::array kTable{
    RouteAccess{"GET", "/health", open},
    RouteAccess{"GET", "/api/health", open},
    RouteAccess{"GET", "/api/comm-status", monitoring},
    RouteAccess{"POST", "/api/login", open},
    RouteAccess{"GET", "/api/auth/initial-password", open},
    RouteAccess{"POST", "/api/logout", session},
    RouteAccess{"POST", "/api/auth/verify-system-password", monitoring},
    RouteAccess{"PUT", "/api/auth/system-password", admin},
    // Proves the current password of the account it changes.
    RouteAccess{"POST", "/api/auth/change-password", session},
    RouteAccess{"POST", "/api/heartbeat/session", session},
    // A window's own session hands over to a window it opens; the one-use
    // token is the proof of the redeeming call.
    RouteAccess{"POST", "/api/session/handover", session},
    RouteAccess{"POST", "/api/session/handover/redeem", open},
    RouteAccess{"GET", "/api/tags/count", monitoring},
    RouteAccess{"POST", "/api/tags/write", control},
    RouteAccess{"GET", "/api/tags/cache", monitoring},
    RouteAccess{"DELETE", "/api/tags/all", admin},
    RouteAccess{"POST", "/api/tags/move-port", admin},
    RouteAccess{"GET", "/api/tags", monitoring},
    RouteAccess{"POST", "/api/tags", admin},
    RouteAccess{"GET", "/api/tags/by-type/{tag_type}", monitoring},
    RouteAccess{"PUT", "/api/tags/item/{tag_key}", admin},
    RouteAccess{"DELETE", "/api/tags/item/{tag_key}", admin},
    RouteAccess{"PUT", "/api/tags/{tag_key}", admin},
    RouteAccess{"DELETE", "/api/tags/{tag_key}", admin},
    RouteAccess{"GET", "/api/tag-history", monitoring},
    RouteAccess{"DELETE", "/api/tag-history", admin},
    RouteAccess{"GET", "/api/schedules", monitoring},
    RouteAccess{"POST", "/api/schedule", admin},
    RouteAccess{"GET", "/api/schedule/{schedule_id}", monitoring},
    RouteAccess{"DELETE", "/api/schedule/{schedule_id}", admin},
    RouteAccess{"POST", "/api/control", control},
    RouteAccess{"POST", "/api/control-feedback", control},
    RouteAccess{"GET", "/api/control-logs", monitoring},
    RouteAccess{"GET", "/api/comm-events", monitoring},
    RouteAccess{"GET", "/api/configs", monitoring},
    RouteAccess{"POST", "/api/configs", admin},
    RouteAccess{"GET", "/api/bems/dashboard", monitoring},
    RouteAccess{"POST", "/api/bems/settings", admin},
    RouteAccess{"GET", "/api/energy/summary", monitoring},
    RouteAccess{"GET", "/api/energy/usage", monitoring},
    RouteAccess{"POST", "/api/energy/meters", admin},
    RouteAccess{"GET", "/api/energy/tariff", monitoring},
    RouteAccess{"POST", "/api/energy/tariff", admin},
    RouteAccess{"GET", "/api/energy/report", monitoring},
    RouteAccess{"GET", "/api/sites/summary", monitoring},
    RouteAccess{"GET", "/api/peak/status", monitoring},
    RouteAccess{"GET", "/api/peak/config", monitoring},
    RouteAccess{"POST", "/api/peak/config", admin},
    RouteAccess{"GET", "/api/peak/events", monitoring},
    RouteAccess{"GET", "/api/peak/blocks", monitoring},
    // Account management, listing included.
    RouteAccess{"GET", "/api/users", admin},
    RouteAccess{"POST", "/api/users", admin},
    RouteAccess{"PUT", "/api/users/{username}", admin},
    RouteAccess{"DELETE", "/api/users/{username}", admin},
    RouteAccess{"GET", "/api/access-logs", monitoring},
    RouteAccess{"POST", "/api/shutdown", admin},
    RouteAccess{"POST", "/api/service/quit", local_only},
    RouteAccess{"POST", "/api/close-project", admin},
    RouteAccess{"POST", "/api/configure-project", admin},
    RouteAccess{"GET", "/api/project-file", monitoring},
    RouteAccess{"POST", "/api/clean-history", admin},
    RouteAccess{"POST", "/api/vacuum-db", admin},
    RouteAccess{"GET", "/api/plugins", monitoring},
    RouteAccess{"POST", "/api/plugins/toggle", admin},
    // Device engineering tools: they open connections to field devices.
    RouteAccess{"POST", "/api/test-connection", admin},
    RouteAccess{"POST", "/api/connect", admin},
    RouteAccess{"POST", "/api/discover-tags", admin},
    RouteAccess{"GET", "/api/rtu-blocks", monitoring},
    // Values from the local engines only.
    RouteAccess{"POST", "/api/rtu-ingest", local_only},
    RouteAccess{"POST", "/api/modbus/test-connection", admin},
    RouteAccess{"POST", "/api/modbus/connect", admin},
    RouteAccess{"POST", "/api/modbus/disconnect", admin},
    RouteAccess{"POST", "/api/modbus/read", admin},
    // Any host, slave and register: an engineering tool, not an operator's write.
    RouteAccess{"POST", "/api/modbus/write", admin},
    RouteAccess{"POST", "/api/modbus/discover-tags", admin},
    RouteAccess{"POST", "/api/modbus/force-poll", control},
    RouteAccess{"POST", "/api/modbus/engine/start", admin},
    RouteAccess{"POST", "/api/modbus/engine/stop", admin},
    RouteAccess{"POST", "/api/modbus/engine/restart", admin},
    RouteAccess{"GET", "/api/modbus/engine/status", monitoring},
    RouteAccess{"GET", "/api/modbus/comm-stats", monitoring},
    RouteAccess{"GET", "/api/modbus/tag-freshness", monitoring},
    RouteAccess{"POST", "/api/modbus/comm-stats/reset", admin},
    RouteAccess{"POST", "/api/bacnet/whois/start", admin},
    RouteAccess{"POST", "/api/bacnet/whois/stop", admin},
    RouteAccess{"GET", "/api/bacnet/whois/status", monitoring},
    RouteAccess{"POST", "/api/bacnet/scan-device", admin},
    RouteAccess{"GET", "/api/bacnet/scan-status", monitoring},
    RouteAccess{"GET", "/api/bacnet/comm-stats", monitoring},
    RouteAccess{"POST", "/api/bacnet/comm-stats/reset", admin},
    RouteAccess{"GET", "/api/bacnet-modbus-bridge/values", monitoring},
    RouteAccess{"GET", "/api/mobile-server/status", monitoring},
    RouteAccess{"POST", "/api/mobile-server/start", local_only},
    RouteAccess{"POST", "/api/mobile-server/stop", local_only},
    RouteAccess{"GET", "/api/mobile-server/token", local_only},
    RouteAccess{"POST", "/api/mobile-server/token", local_only},
    RouteAccess{"PUT", "/api/mobile-server/token-settings", local_only},
    RouteAccess{"POST", "/api/mobile-server/telemetry/publish-mqtt", control},
    // The relay carries a key to the cloud endpoint: the PC's own screens only.
    RouteAccess{"POST", "/api/edge/forward", local_only},
    RouteAccess{"GET", "/api/web-server/status", monitoring},
    RouteAccess{"POST", "/api/web-server/start", local_only},
    RouteAccess{"POST", "/api/web-server/stop", local_only},
    RouteAccess{"GET", "/ws/tags", monitoring},
    RouteAccess{"GET", "/ws/alarms", monitoring},
    RouteAccess{"GET", "/api/sse/tags", monitoring},
    RouteAccess{"GET", "/api/sse/alarms", monitoring},
    // Whoever watches the alarms may acknowledge them.
    RouteAccess{"POST", "/api/alarms/ack", monitoring},
    RouteAccess{"POST", "/api/alarms/ack-all", monitoring},
    RouteAccess{"GET", "/api/alarm-rules", monitoring},
    RouteAccess{"PUT", "/api/alarm-rules", admin},
    RouteAccess{"GET", "/api/redundancy/heartbeat", monitoring},
    RouteAccess{"GET", "/api/redundancy/status", monitoring},
    RouteAccess{"POST", "/api/redundancy/config", admin},
    RouteAccess{"GET", "/api/logic/outputs", monitoring},
};


// Groups the table by path, so that GET and POST on "/api/tags" become one pattern with two rows.
// Member order is part of the logic: members are initialised in the order of declaration, and
// build() fills patterns and rows while matcher is being initialised. Declared above them, matcher
// would make build() use vectors that do not exist yet.
struct TableIndex {
  std::vector<std::string> patterns;
  std::vector<std::vector<const RouteAccess*>> rows;  // per pattern
  RouteMatcher matcher;
  TableIndex() : matcher(build()) {}
  std::vector<std::string> build() {
    for (const auto& row : kTable) {
      // A linear search for the path among those already seen; i ends at patterns.size() for a new
      // one. The quadratic cost is paid once per process.
      std::size_t i = 0;
      while (i < patterns.size() && patterns[i] != row.path) ++i;
      if (i == patterns.size()) {
        // Both vectors grow together, which keeps rows[i] the row list of patterns[i].
        patterns.emplace_back(row.path);
        rows.emplace_back();
      }
      rows[i].push_back(&row);
    }
    // The matcher numbers its patterns in the order of this list, so its results can index rows
    // directly.
    return patterns;
  }
};

// Initialisation of a local static is thread-safe, so simultaneous first requests still build a
// single index.
const TableIndex& table_index() {
  static const TableIndex index;
  return index;
}

}  // namespace

std::span<const RouteAccess> route_access_table() { return kTable; }

// There is no default case, so compilers that check enum switches can point out a newly added
// right. The "?" is reached only by a value outside the enumerators.
std::string_view access_name(Access a) {
  switch (a) {
    case open: return "open";
    case local_only: return "local_only";
    case session: return "session";
    case monitoring: return "monitoring";
    case control: return "control";
    case admin: return "admin";
  }
  return "?";
}

// Splits each pattern once, so that matching compares ready segments. Positions in patterns_ equal
// positions in the given list, and match() hands them back to the caller.
RouteMatcher::RouteMatcher(const std::vector<std::string>& patterns) {
  for (const auto& text : patterns) {
    Pattern p;
    p.text = text;
    for (auto seg : util::text::split_path_segments(text)) {
      // Only a segment wholly in braces is a parameter: "{tag_key}" is one, while "x{tag_key}"
      // would be compared as literal text.
      bool param = seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
      p.segments.emplace_back(seg);
      p.param.push_back(param);
      p.has_params |= param;
    }
    // emplace does not overwrite, so a literal pattern given twice keeps its first index. The size
    // is read before the push_back below and is therefore this pattern's own index.
    if (!p.has_params) exact_.emplace(text, patterns_.size());
    patterns_.push_back(std::move(p));
  }
}

// Tries the full text first, then compares segment by segment with the parameter patterns. The
// method plays no part: "/api/tags/cache" resolves to its literal pattern even for a PUT, although
// "/api/tags/{tag_key}" has the same shape.
std::optional<std::size_t> RouteMatcher::match(std::string_view path) const {
  // The map has no lookup by string_view, hence the temporary string.
  if (auto it = exact_.find(std::string(path)); it != exact_.end()) return it->second;
  auto segs = util::text::split_path_segments(path);
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < patterns_.size(); ++k) {
    const auto& p = patterns_[k];
    // Literal patterns had their chance in the exact lookup, and skipping them here means they
    // match by full text alone. Equal segment counts also keep the indexing below in range.
    if (!p.has_params || p.segments.size() != segs.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < segs.size() && ok; ++i)
      ok = p.param[i] ? !segs[i].empty() : p.segments[i] == segs[i];
    if (!ok) continue;
    // Two patterns fit, so the first place where one has a literal and the other a parameter
    // decides. For "/a/b/c", "/a/{x}/c" and "/a/b/{y}" first differ at the second segment, where
    // the latter is literal and wins, whichever was listed first. With no such place, better stays
    // false and the earlier pattern is kept.
    if (best) {
      const auto& b = patterns_[*best];
      bool better = false;
      for (std::size_t i = 0; i < segs.size(); ++i) {
        if (p.param[i] != b.param[i]) {
          better = !p.param[i];
          break;
        }
      }
      if (!better) continue;
    }
    best = k;
  }
  return best;
}

// For DELETE on "/api/tags/item/T1" the exact lookup misses, "/api/tags/item/{tag_key}" fits, and
// the second of its two rows gives admin. None covers both an unknown path and a known path with
// an unlisted method, so a caller cannot tell these apart. Methods are compared case-sensitively.
std::optional<Access> required_access(std::string_view method, std::string_view path) {
  const auto& index = table_index();
  auto k = index.matcher.match(path);
  if (!k) return std::nullopt;
  for (const auto* row : index.rows[*k])
    if (row->method == method) return row->access;
  return std::nullopt;
}

// The slash after "api" and "ws" is part of the test, so a page such as "/apidocs" stays outside.
// An empty path counts as "/", which is not guarded.
bool is_guarded_path(std::string_view path) {
  if (path.empty()) path = "/";
  return path.starts_with("/api/") || path.starts_with("/ws/") || path == "/health";
}

// Being a prefix rule, "/api/mobile-server/token" covers "/api/mobile-server/token-settings" as
// well, whatever the method. The list is separate from the table: marking a row local_only there
// does not add its path here.
bool is_local_only_path(std::string_view path) {
  for (std::string_view prefix : {"/api/mobile-server/token", "/api/mobile-server/start", "/api/mobile-server/stop",
                                  "/api/web-server/start", "/api/web-server/stop", "/api/service/quit"})
    if (path.starts_with(prefix)) return true;
  return false;
}

// Whole paths are compared, so nothing below "/api/login" becomes public with it. These are the
// same five paths the table marks open; keep the two in step.
bool is_public_path(std::string_view path) {
  return path == "/health" || path == "/api/health" || path == "/api/login" || path == "/api/auth/initial-password" ||
         path == "/api/session/handover/redeem";
}

}  // namespace ombrel::accounts
