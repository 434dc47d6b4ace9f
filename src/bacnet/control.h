#pragma once
// The BACnet part of a control write: which device, object and priority a
// tag's write goes to (from the tag row and the BACnet/IP settings), and the
// console line that announces it. The write itself is write_property_request.
#include "bacnet/addressing.h"
#include "bacnet/client.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel::bacnet {

// Object type of a tag type text (exact, case-sensitive); anything unknown
// is an analog output.
std::uint16_t object_type_of_tag(std::string_view type);

// The priority column: decimal 0-255 with an optional "+", else 16.
std::uint32_t read_write_priority(const std::optional<std::string>& column);

struct ControlWritePlan {
  BacnetTarget target;
  Connection connection;
  std::uint16_t object_type = 1;
  std::uint32_t instance = 0;
  std::uint32_t priority = 16;  // as read, before it is limited to 1-16
};

// comm_port: the tag's column; modbus_ip: the "ip" text of configs
// `modbusConfig` (the device of a tag that names none); ip_config: the
// parsed `bacnetIpConfig` or null. A negative address number names no object.
std::expected<ControlWritePlan, std::string> plan_control_write(const std::optional<std::string>& comm_port,
                                                                const std::optional<std::string>& modbus_ip,
                                                                const nlohmann::json* ip_config,
                                                                std::string_view tag_type, std::int32_t address_number,
                                                                const std::optional<std::string>& priority);

// "Sending BACnet Write: IP=..., local_ip=..., ... priority=..."
std::string describe_control_write(const ControlWritePlan& plan, double write_value);

}  // namespace ombrel::bacnet
