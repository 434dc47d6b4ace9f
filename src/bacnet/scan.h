#pragma once
// The device object scan: the points of one BACnet/IP device as a list ready
// for tag import. It reads the device's Object_List (whole, then in batches,
// then element by element for what is still missing), keeps the input, output
// and value objects and reads their present values and names; without a list
// it probes a fixed range of analog and binary instances. Progress goes to the
// scan progress record, and the polling engine stays off the network while a
// scan holds its token.
#include "bacnet/client.h"
#include "bacnet/codec.h"
#include "bacnet/scan_values.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::bacnet {

struct ScanRequest {
  std::string ip;
  std::uint16_t network = 0;
  std::string mac;
  std::optional<std::string> local_ip;
  std::uint32_t device = 0;
  bool shared_bus = false;
};
// Keys at the top level first, then inside "config".
ScanRequest read_scan_request(const nlohmann::json& body);

struct ScanMode {
  const char* name = "direct";
  std::size_t batch = 20;
  std::size_t concurrency = 3;
};
ScanMode choose_scan_mode(const ScanRequest& request);

struct ObjectListGap {
  std::uint32_t index = 0;
  std::string error;
};
struct ObjectList {
  std::uint32_t declared = 0;
  std::vector<ObjectId> objects;
  std::vector<ObjectListGap> gaps;
};
boost::asio::awaitable<std::expected<ObjectList, std::string>> read_device_object_list(Connection conn,
                                                                                       std::uint32_t device,
                                                                                       bool shared_bus,
                                                                                       std::size_t concurrency);

boost::asio::awaitable<nlohmann::json> read_scan_points(Connection conn, std::uint32_t device,
                                                        std::vector<ObjectId> objects, std::size_t batch,
                                                        std::size_t concurrency);
boost::asio::awaitable<nlohmann::json> probe_scan_points(Connection conn, std::uint32_t device, std::size_t batch,
                                                         std::size_t concurrency);

// The reply of POST /api/bacnet/scan-device.
boost::asio::awaitable<nlohmann::json> scan_device_objects(nlohmann::json body);

// Pause before the first request of a scan; tests shorten it.
void set_scan_start_delay(std::chrono::milliseconds delay);

}  // namespace ombrel::bacnet
