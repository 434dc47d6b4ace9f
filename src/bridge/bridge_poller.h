#pragma once
// The bridge poller: reads the Present_Value of every mapped object, device
// by device and in small chunks, into the register store and the live
// values, pausing for the poll period between cycles. It stops at the first
// cycle start after the bridge generation has moved on; a cycle once begun
// is finished. Never more than one exchange with the devices is in flight.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bacnet/addressing.h"
#include "bacnet/client.h"
#include "bridge/bridge_points.h"

namespace ombrel::bridge {

// A `bacnetIpConfig` value (null when absent) marks a shared bus: an object
// with a truthy "sharedBus", or a list holding such an object.
bool marks_shared_bus(const nlohmann::json& ip_config);

// The pause between cycles: `pollMs` raised to 200 ms, or to 5 s on a shared bus.
std::chrono::milliseconds bridge_poll_period(std::uint64_t poll_ms, bool shared_bus);

// One device's share of a cycle: where its requests go and its points
// (indices into the point list) in the chunks read together.
struct BridgeDevicePoll {
  std::string deviceId;
  bacnet::BacnetTarget target;
  bacnet::Connection connection;
  std::vector<std::vector<std::size_t>> chunks;
};

// The devices in byte order of their ids ("10" before "9"), each device's
// points in list order; chunks of 4 behind a router or on a shared bus, else 8.
std::vector<BridgeDevicePoll> plan_bridge_polls(const std::vector<BridgePoint>& points,
                                                const nlohmann::json& ip_config, std::string_view local_ip);

struct BridgePollJob {
  std::string local_ip;
  std::shared_ptr<const std::vector<BridgePoint>> points;
  std::shared_ptr<const nlohmann::json> ip_config;  // null JSON when absent
  std::shared_ptr<BridgeRegisterStore> store;
  std::uint64_t generation = 0;
  std::chrono::milliseconds period{5000};
};

boost::asio::awaitable<void> bridge_poll_cycle(const BridgePollJob& job);

// Runs cycles until the generation changes.
boost::asio::awaitable<void> poll_bridge_points(BridgePollJob job);

}  // namespace ombrel::bridge
