/*
 * Works out where a control write goes and with which object type, instance and priority, without
 * sending anything. plan_control_write settles on one device key, resolves it against the
 * BACnet/IP settings and fills both the target and the connection from the result.
 * describe_control_write only formats such a plan, so the console line shows exactly what was
 * planned.
 */
#include "bacnet/control.h"

#include "util/number_text.h"
#include "util/text.h"

#include <fmt/format.h>

namespace ombrel::bacnet {

std::uint16_t object_type_of_tag(std::string_view t) {
  if (t == "AI") return 0;
  if (t == "AO") return 1;
  if (t == "AV" || t == "AD") return 2;
  if (t == "BI" || t == "DI") return 3;
  if (t == "BO" || t == "DO") return 4;
  if (t == "BV" || t == "BD") return 5;
  // Multi-state tags keep their own objects; read as analog outputs they
  // would write a Real into another object.
  if (t == "MI") return 13;
  if (t == "MO") return 14;
  if (t == "MV") return 19;
  return 1;
}

std::uint32_t read_write_priority(const std::optional<std::string>& column) {
  if (!column) return 16;
  auto v = util::text::parse_unsigned<std::uint32_t>(*column);
  // Any value up to 255 passes unchanged, so "200" stays 200, while "256" becomes 16.
  return v && *v <= 255 ? *v : 16;
}

std::expected<ControlWritePlan, std::string> plan_control_write(const std::optional<std::string>& comm_port,
                                                                const std::optional<std::string>& modbus_ip,
                                                                const nlohmann::json* ip_config,
                                                                std::string_view tag_type, std::int32_t address_number,
                                                                const std::optional<std::string>& priority) {
  // Tested before the cast to unsigned below, which would turn -1 into instance 4294967295.
  if (address_number < 0)
    return std::unexpected(fmt::format("Address {} is not a BACnet object instance", address_number));
  std::string device_key = comm_port.value_or("127.0.0.1");
  // A null, empty or loopback comm port gives way to modbus_ip when there is one; any other text
  // in the column wins over it.
  if ((device_key.empty() || device_key == "127.0.0.1") && modbus_ip) device_key = *modbus_ip;
  ControlWritePlan plan;
  plan.target = resolve_bacnet_target(ip_config, device_key);
  plan.object_type = object_type_of_tag(tag_type);
  plan.instance = static_cast<std::uint32_t>(address_number);
  plan.priority = read_write_priority(priority);
  plan.connection.address = plan.target.address;
  plan.connection.mac = plan.target.mac;
  plan.connection.local_ip = plan.target.local_ip;
  plan.connection.network = plan.target.network;
  // The device is parsed from the key itself, not from the address it was resolved to.
  plan.connection.device = parse_bacnet_port(device_key);
  return plan;
}

std::string describe_control_write(const ControlWritePlan& p, double write_value) {
  return fmt::format(
      "Sending BACnet Write: IP={}, local_ip={}, network_number={}, mac_address={}, obj_type={}, instance={}, "
      "value={}, priority={}",
      p.target.address, p.target.local_ip ? fmt::format("Some(\"{}\")", *p.target.local_ip) : std::string("None"),
      p.target.network, p.target.mac, p.object_type, p.instance, util::number_text::plain_decimal(write_value), p.priority);
}

}  // namespace ombrel::bacnet
