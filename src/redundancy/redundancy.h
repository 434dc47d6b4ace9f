#pragma once
// Active-standby redundancy between two nodes: the process-wide state, the
// monitor task that loads the stored settings and, on a standby node, sends
// heartbeats to the partner and promotes this node after enough misses, and
// the three routes under /api/redundancy/.
#include "database/swappable_pool.h"
#include "records/redundancy.h"
#include "http/router.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::redundancy {

inline constexpr std::string_view kRoleActive = "ACTIVE";
inline constexpr std::string_view kRoleStandby = "STANDBY";
inline constexpr std::string_view kRoleSingle = "SINGLE";

// A copy of the state taken under its lock.
struct RedundancyState {
  bool enabled = false;
  std::string role{kRoleSingle};
  std::string peer_url;
  std::uint64_t interval_sec = 2;
  std::uint32_t fail_threshold = 3;
  std::string active_role{kRoleSingle};
  std::uint32_t consecutive_failures = 0;
  bool last_heartbeat_success = true;

  // Engines hold back while this is true: enabled and exactly "STANDBY".
  bool standby() const { return enabled && active_role == kRoleStandby; }
};

// The state of this process.
RedundancyState redundancy_snapshot();
bool redundancy_is_standby();

// Sets the five settings and makes the configured role the role in force.
// reset_health also clears the miss count and marks the last heartbeat good
// (what a save does; a load at start keeps them).
void apply_redundancy_config(const records::RedundancyConfig& config, bool reset_health);

// Back to the initial state (tests of one process).
void reset_redundancy_state();

// The record stored under configs `redundancyConfig`, or the defaults when
// it is missing or unreadable.
records::RedundancyConfig load_redundancy_config(const database::Pool& pool);

// Compact stored form: enabled, role, peer_url, interval_sec, fail_threshold.
std::string redundancy_config_json(const records::RedundancyConfig& config);

// "http://host[:port][/base]" split for the heartbeat. Only plain http to
// the configured host and port; anything else does not parse.
struct PeerAddress {
  std::string host;
  std::uint16_t port = 80;
  std::string target;  // base path + "/api/redundancy/heartbeat"
};
std::optional<PeerAddress> parse_peer_url(std::string_view peer_url);

// One heartbeat: GET <peer_url without trailing "/">/api/redundancy/heartbeat
// within `timeout`; true on a 2xx reply. Redirects are not followed and at
// most a few KiB of the reply are read.
boost::asio::awaitable<bool> send_heartbeat(std::string peer_url, std::chrono::milliseconds timeout);

// The monitor task: loads the stored settings once, then loops for ever.
boost::asio::awaitable<void> redundancy_monitor(database::SwappableDbPool pool);

// GET /api/redundancy/heartbeat, GET /api/redundancy/status,
// POST /api/redundancy/config.
void register_redundancy_routes(http::Router& router);

}  // namespace ombrel::redundancy
