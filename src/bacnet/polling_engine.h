#pragma once
// The BACnet polling engine: while BACnet is the project's communication
// type, each cycle reads the Present_Value of every addressed tag, grouped by
// device and batched, and writes the numbers into the tags table and the live
// cache. A cycle's requests share one socket (per local interface), each
// device with a window of requests outstanding. It takes the project database anew every cycle, so it follows a
// project switch, and drops a cycle's values when the project changed while
// the devices were being read. It holds back while this node is standby or a
// device scan is running.
#include "bacnet/addressing.h"
#include "bacnet/codec.h"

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
namespace tags {
class TagCache;
}
namespace database {
class SwappableDbPool;
}
}  // namespace ombrel

namespace ombrel::bacnet {

// Object type of a tag's type text ("AV" and "AD" analog value...); any
// other text reads as analog input.
std::uint16_t tag_object_type(std::string_view type);
// The number after the last ":" of the address; 1 when there is none.
std::uint32_t tag_instance(std::string_view address);

struct TagPoint {
  std::string tag_id;
  std::uint16_t type = 0;
  std::uint32_t instance = 0;
};
struct TagRow {
  std::string id, type, address;
  std::optional<std::string> comm_port;
};

// What one cycle reads, from the tags and the three settings rows.
struct PollPlan {
  std::map<std::string, std::vector<TagPoint>> groups;  // comm port or default address -> points
  std::optional<nlohmann::json> ip_config;              // bacnetIpConfig
  bool shared_bus = false;
};
PollPlan build_poll_plan(const std::vector<TagRow>& rows, std::string_view modbus_config,
                         std::optional<std::string_view> bacnet_ip_config);

// Points per request: 4 behind a router or on a shared bus, else 8.
std::size_t poll_batch_size(const BacnetTarget& target, bool shared_bus);
// Requests outstanding at once to one device: 4 to a device reached
// directly, 2 behind a router (whose far side answers one station at a
// time); on a shared bus 1 in all, every request of the cycle in turn.
std::size_t poll_window(const BacnetTarget& target, bool shared_bus);

// Decoded Present_Values of the points found in a value map.
std::vector<std::pair<std::string, double>> present_values(const std::vector<TagPoint>& points,
                                                           const ValueMap& values);

struct PollingOptions {
  std::chrono::milliseconds start_delay{5000};
  std::function<bool()> standby;  // true while this node must hold back
};

// One cycle; returns the pause before the next.
boost::asio::awaitable<std::chrono::milliseconds> bacnet_poll_cycle(std::shared_ptr<tags::TagCache> cache,
                                                                    std::shared_ptr<database::SwappableDbPool> db,
                                                                    const PollingOptions& options);

void start_bacnet_engine(const boost::asio::any_io_executor& ex, std::shared_ptr<tags::TagCache> cache,
                         std::shared_ptr<database::SwappableDbPool> db, PollingOptions options);

}  // namespace ombrel::bacnet
