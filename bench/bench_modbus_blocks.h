#pragma once
// The read blocks the Modbus benchmarks poll: consecutive blocks of holding
// registers (function code 3, slave 1), every register one Int16 tag named
// <prefix><block>_<register>.
#include "records/read_blocks.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::bench {

inline std::vector<records::ModbusBlock> int16_blocks(const std::string& port, int blocks, int registers,
                                                     const std::string& prefix = "T") {
  std::vector<records::ModbusBlock> list;
  for (int b = 0; b < blocks; ++b) {
    records::ModbusBlock block{port, 1, 3, static_cast<std::uint16_t>(b * registers),
                               static_cast<std::uint16_t>(registers), "AI", {}};
    for (int r = 0; r < registers; ++r)
      block.mapping[std::to_string(r)] = {records::TagMapping{fmt::format("{}{}_{}", prefix, b, r), "AI", "Int16",
                                                              "ABCD", std::nullopt, std::nullopt}};
    list.push_back(std::move(block));
  }
  return list;
}

}  // namespace ombrel::bench
