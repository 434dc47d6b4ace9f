#pragma once
// The change-of-value subscription manager: asks each device object that a
// tag with a comm port names to report its Present_Value changes on its own
// (unconfirmed notifications), and records in the registry which tag each
// object feeds. Requests leave through the BACnet/IP server's own socket,
// because a device notifies the address a subscription came from and only
// the server listens for notifications. Every subscription keeps its own
// renewal time, so it is renewed before its lifetime ends however many tags
// a pass goes through. The project database is taken per query, never held
// across a wait, so a project switch never waits for the manager.
#include "bacnet/codec.h"
#include "bacnet/cov.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {
namespace database {
class SwappableDbPool;
}
namespace platform {
class Clock;
}
}  // namespace ombrel

namespace ombrel::bacnet {

class ServerSocket;

inline constexpr std::uint32_t kCovProcessId = 1234;

// Object type of a tag type text for subscriptions: AI AO AV BI BO BV MI MO
// MV in any letter case; none for any other text.
std::optional<std::uint16_t> cov_object_type(std::string_view type);

// SubscribeCOV asking for unconfirmed notifications for lifetime_s seconds;
// routed (DNET/DADR) when network is not 0.
Bytes build_subscribe_cov(std::uint16_t network, std::string_view mac, std::uint8_t invoke_id, std::uint16_t type,
                          std::uint32_t instance, std::uint32_t lifetime_s);

struct CovTagRow {
  std::string id, type, address, comm_port;
};

struct CovSubscription {
  CovKey key;
  std::string address;  // host:port the request goes to
  std::string tag_id;
};

// One subscription per device object, in row order; a later row naming the
// same object takes it over. Rows whose type is not one of the nine, or
// whose address is not a decimal number, are left out; with no client
// settings (`ip_config` null) nothing is subscribed.
std::vector<CovSubscription> plan_cov_subscriptions(const std::vector<CovTagRow>& rows,
                                                    const nlohmann::json* ip_config);

// When each subscription is sent again. A subscription is renewed once four
// fifths of its lifetime have passed since its last successful send; a pass
// also takes along those that come due within a tenth of the lifetime, so
// renewals of objects subscribed together stay together.
class CovSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit CovSchedule(std::chrono::milliseconds lifetime);

  struct Pass {
    std::vector<std::size_t> send;  // indices into the wanted list
    std::vector<CovKey> dropped;    // no longer asked for by any tag
  };
  // Keys that are no longer wanted are forgotten; a key whose address
  // changed counts as new.
  Pass plan(const std::vector<CovSubscription>& wanted, TimePoint now);
  void sent(const CovKey& key, TimePoint at);
  // A request that did not leave is tried again a tenth of the lifetime
  // later, not at every pass.
  void failed(const CovKey& key, TimePoint at);
  // When the next pass is needed; none while nothing was tried.
  std::optional<TimePoint> next_pass() const;

 private:
  struct Entry {
    std::string address;
    std::optional<TimePoint> sent, retry;
  };
  std::chrono::milliseconds renew_after_, lead_;
  std::map<CovKey, Entry> entries_;
};

struct CovManagerOptions {
  std::chrono::milliseconds start_delay{10000};
  std::chrono::milliseconds lifetime{300000};  // whole seconds on the wire
  std::chrono::milliseconds spacing{50};       // between two subscriptions
  std::chrono::milliseconds idle{240000};      // longest pause between passes
  std::shared_ptr<platform::Clock> clock;      // the real clock when none
  // The socket the requests leave from; none while no server runs.
  std::function<std::shared_ptr<ServerSocket>()> socket;
};

struct CovManagerState {
  CovSchedule schedule;
  std::uint8_t next_invoke = 0;
};

// One pass over the tags; returns the pause before the next.
boost::asio::awaitable<std::chrono::milliseconds> cov_pass(CovManagerState& state,
                                                           std::shared_ptr<database::SwappableDbPool> db,
                                                           const CovManagerOptions& options);

// The manager: the start delay, then passes for ever.
boost::asio::awaitable<void> run_cov_manager(std::shared_ptr<database::SwappableDbPool> db,
                                             CovManagerOptions options);

// Spawns the manager once per process; later calls do nothing.
void start_cov_manager(const boost::asio::any_io_executor& ex, std::shared_ptr<database::SwappableDbPool> db,
                       CovManagerOptions options = {});

}  // namespace ombrel::bacnet
