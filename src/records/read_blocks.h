/*
 * Describes register ranges to read and the tags found in them. A response holds blocks, and each
 * block maps positions to lists of tags, so several tags can share one starting register. Blocks
 * and tags compare by value, member by member.
 */
#pragma once
// Modbus read blocks: the GET /api/rtu-blocks reply built by the read-block
// builder and read by the native Modbus engine.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct TagMapping {
  static constexpr std::string_view kName = "TagMapping";
  std::string key;
  std::string type;
  std::string dataType;
  std::string byteOrder;
  // Absent or null reads as no value, which is not equal to an empty string when two mappings are
  // compared.
  std::optional<std::string> readExpr;
  std::optional<std::string> writeExpr;
  static constexpr auto describe() {
    using namespace field;
    using T = TagMapping;
    return std::tuple{required("key", &T::key),           required("type", &T::type),
                      required("dataType", &T::dataType), required("byteOrder", &T::byteOrder),
                      optional("readExpr", &T::readExpr), optional("writeExpr", &T::writeExpr)};
  }
  friend bool operator==(const TagMapping&, const TagMapping&) = default;
};

struct ModbusBlock {
  static constexpr std::string_view kName = "ModbusBlock";
  std::string port;
  // The codec checks numbers against the member's width, so 256 here is refused, not wrapped to 0.
  std::uint8_t slaveId = 0;
  std::uint8_t fc = 0;
  std::uint16_t offset = 0;
  std::uint16_t count = 0;
  std::string type;
  // Position within the block (decimal text, 0 = first register) to the tags
  // whose value starts there.
  std::map<std::string, std::vector<TagMapping>> mapping;
  static constexpr auto describe() {
    using namespace field;
    using T = ModbusBlock;
    // mapping is required but may be {}. Its keys sort as text, so iteration and written output
    // put "10" before "2".
    return std::tuple{required("port", &T::port),     required("slaveId", &T::slaveId), required("fc", &T::fc),
                      required("offset", &T::offset), required("count", &T::count),     required("type", &T::type),
                      required("mapping", &T::mapping)};
  }
  // Compares mapping through TagMapping's own equality, so a changed tag makes two blocks differ,
  // as does a different order of tags at one position.
  friend bool operator==(const ModbusBlock&, const ModbusBlock&) = default;
};

struct RtuBlocksResponse {
  static constexpr std::string_view kName = "RtuBlocksResponse";
  std::string status;
  // Missing or null leaves this without a value, as opposed to [] for a list with no blocks.
  std::optional<std::vector<ModbusBlock>> blocks;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("status", &RtuBlocksResponse::status),
                      optional("blocks", &RtuBlocksResponse::blocks)};
  }
};

}  // namespace ombrel::records
