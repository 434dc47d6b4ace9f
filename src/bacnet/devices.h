#pragma once
// The devices heard by Who-Is discovery: one process-wide table, kept from
// one scan to the next start, read by target resolution and the status route.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::bacnet {

struct BacnetDevice {
  std::uint32_t instanceId = 0;
  std::string ip;  // sender address without port
  std::uint32_t maxApdu = 1476;
  std::uint16_t vendorId = 0;
  std::uint16_t network = 0;
  std::string mac;
};

nlohmann::json device_json(const BacnetDevice& d);

struct BacnetWhoisState {
  std::mutex mutex;
  std::map<std::uint32_t, BacnetDevice> devices;
  bool scanning = false;
};

BacnetWhoisState& whois_state();

std::optional<BacnetDevice> find_whois_device(std::uint32_t instance);

}  // namespace ombrel::bacnet
