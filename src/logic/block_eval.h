#pragma once
// The wiresheet block evaluator: computes one block for one pass of the logic
// engine from its wired inputs, its settings and the state it keeps between
// passes, and hands back its output pins. Blocks that stand for tags may
// append write commands, which the engine posts after the pass.
#include "platform/clock.h"
#include "records/wiresheet.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel::logic {

// Output pin name -> value of one block.
using PinMap = std::map<std::string, double, std::less<>>;
// Node id -> outputs of that block.
using OutputsMap = std::unordered_map<std::string, PinMap>;
// Tag id -> value (live values copied for a pass, or a sheet's virtual memory).
using TagValues = std::unordered_map<std::string, double>;

struct WireSource {
  std::string node;
  std::string pin;
};
// toNode + "_" + toPin -> the output feeding that input.
using WireMap = std::unordered_map<std::string, WireSource>;

// A tag write requested by a block.
struct LogicCommand {
  std::string id;
  std::string type;  // "GENERIC" from point blocks, empty from the fallback
  double value = 0;
  bool operator==(const LogicCommand&) const = default;
};

// What a block sees of its sheet during a pass.
struct EvalContext {
  const records::LogicNode& node;
  const OutputsMap& stored;   // outputs of earlier passes
  const WireMap& wires;
  const OutputsMap& current;  // outputs of this pass so far
};

// Everything a block may read or change besides its own state.
struct BlockEnv {
  const TagValues& tags;
  TagValues& virtual_memory;
  std::vector<LogicCommand>& commands;
  std::uint64_t pass = 0;
  const platform::Clock& clock;
};

// The wired source's output (this pass when the source already ran in it,
// else the stored one), else a JSON number setting of the pin's name, else
// `fallback`.
double block_input(const EvalContext& ctx, std::string_view pin, double fallback);

// One block, one pass. Never throws: missing or ill-typed inputs, settings and
// state take each block's fallbacks; settings no block can work with yield no
// outputs.
PinMap eval_block(const records::LogicNode& node, nlohmann::json& state, const EvalContext& ctx, BlockEnv& env);

// True when `type` names one of the catalogue's blocks.
bool known_block_type(std::string_view type);

}  // namespace ombrel::logic
