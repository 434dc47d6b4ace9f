/*
 * Renders a device as JSON and finds devices by instance in the process-wide table. The look-up
 * copies the entry while it holds the mutex, so the result stays valid when the table changes.
 */
#include "bacnet/devices.h"

namespace ombrel::bacnet {

nlohmann::json device_json(const BacnetDevice& d) {
  return nlohmann::json{{"instanceId", d.instanceId}, {"ip", d.ip},           {"maxApdu", d.maxApdu},
                        {"vendorId", d.vendorId},     {"network", d.network}, {"mac", d.mac}};
}

BacnetWhoisState& whois_state() {
  static BacnetWhoisState state;
  return state;
}

std::optional<BacnetDevice> find_whois_device(std::uint32_t instance) {
  auto& s = whois_state();
  std::lock_guard lock(s.mutex);
  auto it = s.devices.find(instance);
  if (it == s.devices.end()) return std::nullopt;
  return it->second;
}

}  // namespace ombrel::bacnet
