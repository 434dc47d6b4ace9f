#pragma once
// One pass over one wiresheet: the evaluation order built from the wiring
// (rebuilt whenever the sheet's content changes), then every enabled block
// evaluated in that order against a copy of the live values. What a sheet
// remembers between passes lives in its WiresheetState.
#include "logic/block_eval.h"
#include "platform/clock.h"
#include "records/wiresheet.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel::logic {

struct WiresheetState {
  // Copies of the sheet's nodes in evaluation order, taken at the last rebuild.
  std::vector<records::LogicNode> order;
  // Node and wire counts plus a hash of the sheet's content at the last rebuild.
  std::string signature;
  std::unordered_map<std::string, nlohmann::json> block_state;
  OutputsMap outputs;
  TagValues virtual_memory;
  WireMap wires;
  std::uint64_t pass = 0;
  // Ids placed after the ordered blocks at the last rebuild: blocks on a
  // cycle of wires and those fed by one.
  std::vector<std::string> cyclic;
  // Whether the latest pass rebuilt the order (so a cycle is reported once).
  bool rebuilt = false;
};

// Identity of a sheet's content, "<nodes>_<wires>_<hash>".
std::string sheet_signature(const records::WireData& sheet);

// One pass; returns the tag writes the blocks asked for, in their order.
std::vector<LogicCommand> evaluate_wiresheet(WiresheetState& state, const records::WireData& sheet,
                                             const TagValues& tags, const platform::Clock& clock);

}  // namespace ombrel::logic
