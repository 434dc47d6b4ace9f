#pragma once
// Who may call each API route through the LAN web and mobile servers. The
// whole route table is listed here with the right its effect needs, so the
// rule for a route is read in one place:
//   open        no token (health, login, the initial-password hint)
//   local_only  refused on the LAN whatever the token (server control, the
//               mobile token, process quit, engine ingest, edge relay)
//   session     any valid token (logout, heartbeat, own password change)
//   monitoring  reading plant data and settings
//   control     writing values to devices or tags
//   admin       accounts, settings, projects, tag definitions, deleting data
// The loopback core server checks none of this.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel::accounts {

enum class Access { open, local_only, session, monitoring, control, admin };

struct RouteAccess {
  std::string_view method;
  std::string_view path;  // route pattern, {name} for one segment
  Access access;
};

// Every method-path pair of the API, in route-table order.
std::span<const RouteAccess> route_access_table();

std::string_view access_name(Access a);

// Matches request paths against route patterns the way the router does:
// exact text, {name} for one non-empty segment, a literal segment beating a
// parameter at the first place where two patterns differ.
class RouteMatcher {
 public:
  explicit RouteMatcher(const std::vector<std::string>& patterns);
  // Index into the patterns given, or none.
  std::optional<std::size_t> match(std::string_view path) const;
  const std::string& pattern(std::size_t i) const { return patterns_[i].text; }

 private:
  struct Pattern {
    std::string text;
    std::vector<std::string> segments;
    std::vector<bool> param;
    bool has_params = false;
  };
  std::vector<Pattern> patterns_;
  std::unordered_map<std::string, std::size_t> exact_;
};

// The right a request needs, from the table; none when the table has no row
// for the method and path.
std::optional<Access> required_access(std::string_view method, std::string_view path);

// Path classes of the LAN layer.
bool is_guarded_path(std::string_view path);     // "/api/...", "/ws/...", "/health"
bool is_local_only_path(std::string_view path);  // server control, quit (prefix rule)
bool is_public_path(std::string_view path);      // "/health", "/api/health", login, initial password

}  // namespace ombrel::accounts
