#pragma once
// The Modbus read blocks that the native engine polls: every field tag
// (kPolledTagTypes) becomes a register mapping on a port and slave, and the
// mappings of one port, slave, function code and type are cut into blocks of
// at most kMaxBlockSpan registers.
#include "records/read_blocks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::database {
class Pool;
}

namespace ombrel::modbus {

inline constexpr std::uint16_t kMaxBlockSpan = 100;

// The tag types the engine polls, matched exactly. DI and DO are the names
// the tag routes document for digital points; they read like BI and BO
// (coils, or discrete inputs at 10001..19999), so a switch on a DO tag sees
// the coil it wrote.
inline constexpr const char* kPolledTagTypes[] = {"BI", "BO", "DI", "DO", "AI", "AO"};

struct PortTarget {
  std::string port;  // serial port text or "host:port"
  std::uint8_t slave_id = 1;
};

// Port key text -> (port name, slave id), with the default port the builders
// choose when a tag names no known port.
struct PortTable {
  std::map<std::string, PortTarget> entries;
  std::string default_port;
  std::uint8_t default_slave = 1;
};

// Fill the table from a stored rtuConfig / tcpConfig value (an array or a
// single entry). Disabled entries are skipped; with set_default the first
// entry registered becomes the default while it is still empty.
void resolve_rtu_channel(const nlohmann::json& config, PortTable& table, bool set_default);
void resolve_tcp_target(const nlohmann::json& config, PortTable& table, bool set_default);

struct SlavePrefix {
  std::optional<std::uint8_t> slave_id;
  std::string register_text;
};
// "2:40010" -> (2, "40010"); anything else -> (none, trimmed text).
SlavePrefix parse_slave_prefix(std::string_view address);

// Registers (or bits) a block must read: the largest offset - first offset
// plus the width of the value there. 32-bit types take two registers under
// function codes 3 and 4. Held at 65535.
std::uint16_t block_register_count(const std::vector<std::uint16_t>& sorted_offsets,
                                   const std::map<std::uint16_t, std::vector<records::TagMapping>>& mappings,
                                   std::uint8_t fc);

// One tag row as the builder reads it.
struct BlockTagRow {
  std::string id;
  std::string type;
  std::string address;
  std::string data_type = "Int16";
  std::optional<std::string> comm_port;
  std::optional<std::string> read_expr;
  std::optional<std::string> write_expr;
};

// The blocks of the given rows over a filled port table (no database).
std::vector<records::ModbusBlock> build_blocks(const PortTable& table, const std::vector<BlockTagRow>& rows);

// The whole reply of GET /api/rtu-blocks from the project database.
records::RtuBlocksResponse build_rtu_blocks(const database::Pool& pool);

}  // namespace ombrel::modbus
