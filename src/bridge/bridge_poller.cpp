/*
 * Reads mapped objects from their devices and publishes the results for Modbus clients and the
 * user interface. Each cycle plans its requests afresh, grouping the points by device, then awaits
 * one chunk after another and records each chunk under the store's write lock. An object without a
 * usable value keeps its old registers; only its live entry shows that the read failed. The loop
 * around the cycles compares its own generation with the bridge's current one and leaves when they
 * differ.
 */
#include "bridge/bridge_poller.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <map>
#include <mutex>

#include "bacnet/codec.h"
#include "bridge/bridge_live.h"
#include "bridge/bridge_server.h"
#include "util/log.h"
#include "util/text.h"

namespace ombrel::bridge {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// Anything but an object, or an object without the key, counts as not shared.
bool shared_bus_entry(const json& e) {
  if (!e.is_object()) return false;
  auto it = e.find("sharedBus");
  return it != e.end() && bacnet::read_loose_flag(*it);
}

}  // namespace

bool marks_shared_bus(const json& ip_config) {
  if (ip_config.is_array()) return std::any_of(ip_config.begin(), ip_config.end(), shared_bus_entry);
  return shared_bus_entry(ip_config);
}

std::chrono::milliseconds bridge_poll_period(std::uint64_t poll_ms, bool shared_bus) {
  // The floor wins over a shorter setting: `poll_ms` 1000 stays 1000 on an ordinary network but
  // becomes 5000 on a shared bus.
  const std::uint64_t floor = shared_bus ? 5000 : 200;
  // Far beyond any sensible period, but no overflow of the timer's duration.
  const std::uint64_t capped = std::min<std::uint64_t>(std::max(poll_ms, floor), 1ull << 40);
  return std::chrono::milliseconds(static_cast<std::int64_t>(capped));
}

// The chunks hold indices, not copies, so a plan is valid only together with the same unchanged
// point list.
std::vector<BridgeDevicePoll> plan_bridge_polls(const std::vector<BridgePoint>& points, const json& ip_config,
                                                std::string_view local_ip) {
  std::map<std::string, std::vector<std::size_t>> by_device;  // std::string orders byte by byte
  for (std::size_t i = 0; i < points.size(); ++i) by_device[points[i].deviceId].push_back(i);
  const bool shared_bus = marks_shared_bus(ip_config);
  std::vector<BridgeDevicePoll> out;
  for (auto& [device, indices] : by_device) {
    BridgeDevicePoll poll;
    poll.deviceId = device;
    // The resolver gets a null pointer, not a JSON null, when there is no IP configuration.
    poll.target = bacnet::resolve_bacnet_target(ip_config.is_null() ? nullptr : &ip_config, "bacnet:" + device);
    poll.connection.address = poll.target.address;
    poll.connection.mac = poll.target.mac;
    poll.connection.network = poll.target.network;
    poll.connection.device = util::text::parse_unsigned<std::uint32_t>(device);
    // A local address given for the target wins over the bridge-wide one; if both are blank, the
    // connection's field is left untouched.
    if (poll.target.local_ip && !util::text::trim_ascii(*poll.target.local_ip).empty())
      poll.connection.local_ip = poll.target.local_ip;
    else if (!util::text::trim_ascii(local_ip).empty())
      poll.connection.local_ip = std::string(local_ip);
    // Ten points of one device are read as 4, 4 and 2 on a shared bus or behind a router,
    // otherwise as 8 and 2.
    const std::size_t chunk = (shared_bus || poll.target.network != 0) ? 4 : 8;
    for (std::size_t at = 0; at < indices.size(); at += chunk)
      poll.chunks.emplace_back(indices.begin() + at, indices.begin() + std::min(at + chunk, indices.size()));
    out.push_back(std::move(poll));
  }
  return out;
}

asio::awaitable<void> bridge_poll_cycle(const BridgePollJob& job) {
  const auto& points = *job.points;
  for (const auto& device : plan_bridge_polls(points, *job.ip_config, job.local_ip)) {
    // This check and the next only warn, once per device in each cycle; the device is still
    // polled.
    if (device.target.address.starts_with("127.0.0.1"))
      util::log::warn(kBridgeLogTarget, "[BACnet-Modbus Bridge] device {} has no router IP — 현재값이 끊김으로 남습니다",
                device.deviceId);
    if (device.target.network != 0 && util::text::trim_ascii(device.target.mac).empty())
      util::log::warn(kBridgeLogTarget, "[BACnet-Modbus Bridge] device {} net={} but MAC empty — 다른 DDC로 갈 수 있습니다",
                device.deviceId, device.target.network);
    for (const auto& chunk : device.chunks) {
      std::vector<bacnet::ObjectRequest> objects;
      std::vector<bacnet::Point> labels;
      for (std::size_t i : chunk) {
        const auto& p = points[i];
        objects.push_back({p.objectType, p.instance, {bacnet::kPropPresentValue}});
        labels.push_back({fmt::format("{}:{}", p.deviceId, p.instance), p.objectType, p.instance});
      }
      // The store is locked only after this await and released at the end of the chunk. Holding it
      // across the network read would block Modbus clients for as long as a device takes to
      // answer.
      auto values = co_await bacnet::read_device_points(device.connection, std::move(objects), std::move(labels));
      // Store first, then the live values: the order every holder of both keeps.
      std::unique_lock lock(job.store->mutex);
      for (std::size_t i : chunk) {
        const auto& p = points[i];
        std::optional<double> value;
        if (auto obj = values.find(bacnet::object_key(p.objectType, p.instance)); obj != values.end())
          if (auto raw = obj->second.find(bacnet::kPropPresentValue); raw != obj->second.end())
            value = bacnet::decode_present_value(raw->second);
        // A value counts only if the object answered, the property is there and it decodes;
        // failing any of these, the point is stale. One bad object therefore does not spoil the
        // rest of its chunk.
        if (value) {
          store_point_registers(*job.store, p, *value);
          update_live_point(p, *value, "good");
        } else {
          mark_stale_points({&p});
        }
      }
    }
  }
}

// Takes the job by value so that its shared pointers keep points, configuration and store alive
// while the coroutine runs; bridge_poll_cycle can then borrow it by reference.
asio::awaitable<void> poll_bridge_points(BridgePollJob job) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (bridge_generation() == job.generation) {
    co_await bridge_poll_cycle(job);
    // The pause starts after the cycle ends, so a 3 s cycle with a 5 s period repeats every 8 s.
    timer.expires_after(job.period);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace ombrel::bridge
