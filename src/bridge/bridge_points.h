#pragma once
// What the BACnet-to-Modbus bridge's server and poller share: the point each
// configured mapping becomes, the object-type and data-type vocabularies, a
// value's layout in registers (both ways) and the register store. Pure data
// and computation.
#include <array>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "records/bridge_settings.h"

namespace ombrel::bridge {

struct BridgePoint {
  std::string deviceId;
  std::string dataType;  // "Boolean", "Int16", "UInt16", "Int32", "UInt32" or "Float32"
  std::string byteOrder = "ABCD";
  double scale = 1.0;
  std::uint32_t instance = 0;
  std::uint16_t objectType = 0;
  std::uint16_t offset = 0;  // 0-based protocol address in the table of `fc`
  std::uint16_t words = 1;
  bool commandable = false;  // the object type accepts writes
  bool writable = false;     // the mapping lets Modbus clients write it
  std::uint8_t fc = 3;
  std::uint8_t priority = 16;
};

// Register address (at least 1) → data type text of the project's tags;
// supplies the type of a mapping that names none.
using TagDataTypes = std::map<std::int64_t, std::string>;

// Every table behind one lock. Offsets never written read 0 / false.
struct BridgeRegisterStore {
  mutable std::shared_mutex mutex;
  std::map<std::uint16_t, bool> coils;
  std::map<std::uint16_t, bool> discrete_inputs;
  std::map<std::uint16_t, std::uint16_t> holding_registers;
  std::map<std::uint16_t, std::uint16_t> input_registers;
};

std::uint16_t parse_object_type(std::string_view text);
std::string parse_data_type(std::string_view text);
std::string point_data_type(const records::BridgeMapping& mapping, const TagDataTypes& tag_data_types);
// The 0-based offset of a mapping's address in any of its notations.
std::uint16_t register_offset(std::int64_t address, std::uint8_t fc);
std::vector<BridgePoint> build_bridge_points(const std::vector<records::BridgeMapping>& mappings,
                                             const TagDataTypes& tag_data_types);

std::vector<std::uint16_t> encode_point_value(double value, std::string_view data_type, std::string_view byte_order);
std::array<std::uint16_t, 2> encode_word_pair(std::uint32_t pattern, std::string_view byte_order);
std::uint32_t decode_word_pair(std::uint16_t first, std::uint16_t second, std::string_view byte_order);

// The caller holds the store's write lock.
void store_point_registers(BridgeRegisterStore& store, const BridgePoint& point, double value);
// The BACnet value a Modbus write of these registers stands for.
double decode_point_registers(const std::vector<std::uint16_t>& registers, const BridgePoint& point);

}  // namespace ombrel::bridge
