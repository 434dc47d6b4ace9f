#pragma once
// Where a tag lives on the field bus: the port table built from the stored
// rtuConfig/tcpConfig settings, and the one rule that turns a tag's port text,
// address and id into a port, slave, function code and offset. The read-block
// builder and the control write both go through here, so a tag is written to
// exactly the register or coil it is polled from.
#include "modbus/rtu_blocks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::database {
class Pool;
}

namespace ombrel::modbus {

using CommPortMap = PortTable;

// The assembly every user of the table performs: with ui_commType exactly
// "rtu" the serial ports come first (they give the default target), else the
// TCP connections. Absent values are skipped.
CommPortMap build_comm_port_map(std::string_view ui_comm_type, const std::optional<nlohmann::json>& tcp_config,
                                const std::optional<nlohmann::json>& rtu_config);
// The same from the configs table (a value that is not valid JSON counts as
// absent).
CommPortMap load_comm_port_map(const database::Pool& pool);
// The same from the stored texts (absent: no row, or a value that is not text).
CommPortMap comm_port_map_of_texts(std::string_view ui_comm_type, const std::optional<std::string>& tcp_config,
                                   const std::optional<std::string>& rtu_config);

// The address text split from its optional unit id ("2:40001").
SlavePrefix split_unit_address(std::string_view address);

// The port and slave of a tag: its comm_port text (else a port named in its
// id) looked up as written, then upper-cased, else the table's default. A
// unit id in the address replaces the port's slave.
PortTarget resolve_tag_port(const CommPortMap& table, const std::optional<std::string>& comm_port,
                            std::string_view tag_id, std::optional<std::uint8_t> unit);

// What the poll reads a tag from: function code 1..4 and offset.
struct ModbusPoint {
  std::uint8_t read_fc = 0;
  std::uint16_t offset = 0;
};

enum class PointError { no_address, out_of_range };

// Register number -> point. 40001..49999 holding registers, 30001..39999
// input registers, 10001..19999 discrete inputs; every other number n is
// n - 1 in the holding registers (AI/AO) or coils (other types). A number
// that places the point before the table start (10000, 30000, 40000) or
// beyond 65535 is out_of_range; 0 (no register at all) is no_address.
std::expected<ModbusPoint, PointError> modbus_point(int register_number, std::string_view tag_type);

// The register number of a tag's address text (unit prefix removed) and id.
int tag_register_number(std::string_view register_text, std::string_view tag_id);

// Byte order of multi-register values as the poll decodes them.
inline constexpr std::string_view kTagByteOrder = "ABCD";

}  // namespace ombrel::modbus
