/*
 * Holds the bridge settings as two plain records, a BridgeConfig that owns a list of BridgeMapping
 * entries. The member initialisers serve as the defaults and describe() ties each key to its
 * member, so a new field needs both. Nothing here checks a value beyond its C++ type; ranges and
 * accepted texts are left to the code that uses the record.
 */
#pragma once
// BACnet-to-Modbus bridge settings (configs value `bacnetModbusBridge`).
// Every field has a default: `{}` and `[]` are valid records.
#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

// An entry such as {"id":"a"} reads as fc 3, dataType Int16, scale 1, priority 16, byteOrder ABCD
// and not writable.
struct BridgeMapping {
  static constexpr std::string_view kName = "BridgeMapping";
  std::string id;
  std::string deviceId;
  std::string objectType;
  std::uint32_t instance = 0;
  std::uint8_t fc = 3;
  std::int64_t address = 0;
  std::string dataType = "Int16";
  double scale = 1.0;
  bool writable = false;
  std::uint8_t priority = 16;
  std::string byteOrder = "ABCD";
  static constexpr auto describe() {
    using namespace field;
    using T = BridgeMapping;
    return std::tuple{defaulted("id", &T::id),           defaulted("deviceId", &T::deviceId),
                      defaulted("objectType", &T::objectType), defaulted("instance", &T::instance),
                      defaulted("fc", &T::fc),           defaulted("address", &T::address),
                      defaulted("dataType", &T::dataType), defaulted("scale", &T::scale),
                      defaulted("writable", &T::writable), defaulted("priority", &T::priority),
                      defaulted("byteOrder", &T::byteOrder)};
  }
};

struct BridgeConfig {
  static constexpr std::string_view kName = "BridgeConfig";
  bool enabled = false;
  std::uint16_t port = 5020;
  std::string localIp;
  std::uint64_t pollMs = 5000;
  // Empty by default, so an enabled bridge may have nothing to map.
  std::vector<BridgeMapping> mappings;
  static constexpr auto describe() {
    using namespace field;
    using T = BridgeConfig;
    return std::tuple{defaulted("enabled", &T::enabled), defaulted("port", &T::port),
                      defaulted("localIp", &T::localIp), defaulted("pollMs", &T::pollMs),
                      defaulted("mappings", &T::mappings)};
  }
};

}  // namespace ombrel::records
