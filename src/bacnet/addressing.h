#pragma once
// Where a BACnet request goes: a tag's comm port ("bacnet:1201", an address,
// or the default device) resolved through the BACnet/IP client settings
// (configs `bacnetIpConfig`) and the Who-Is device table. Pure apart from
// that one table read; never fails, unusable input gives the defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel::bacnet {

inline constexpr std::string_view kDefaultPortText = "47808";

struct BacnetTarget {
  std::string address = "127.0.0.1:47808";  // host:port
  std::optional<std::string> local_ip;
  std::uint16_t network = 0;  // 0: the device is reached directly
  std::string mac;            // station address behind a router
};

// The address with ":47808" added when it holds no ":".
std::string normalize_bacnet_address(std::string_view address);

// The device number of a "bacnet:N" comm port (N > 0), none otherwise.
std::optional<std::uint32_t> parse_bacnet_port(std::string_view comm_port);

// Tolerant yes/no setting: true, 1, "1", "true", "shared" (any case).
bool read_loose_flag(const nlohmann::json& value);

// config: the parsed `bacnetIpConfig` value, or null when absent.
BacnetTarget resolve_bacnet_target(const nlohmann::json* config, std::string_view comm_port);

}  // namespace ombrel::bacnet
