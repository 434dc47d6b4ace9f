/*
 * Runs one wiresheet pass. The sheet is hashed first, and the wire map and evaluation order are
 * rebuilt when the hash differs from the remembered one; then the enabled blocks run in that order
 * and their outputs are merged into the state for the next pass. The caller must hand the same
 * WiresheetState back for the same sheet, since block memory, virtual memory and the pass count
 * live there.
 */
#include "logic/wiresheet_eval.h"

#include <fmt/format.h>

#include <deque>
#include <unordered_set>

namespace ombrel::logic {

namespace {

// The pass after number 2000001 is 1001: the counter is set back to 1000 at the end of a pass and
// incremented at the start of the next.
constexpr std::uint64_t kPassCounterLimit = 2000000;
constexpr std::uint64_t kPassCounterRestart = 1000;

// FNV-1a, 64 bits: stable across runs, cheap over a few hundred kilobytes.
struct Fnv {
  std::uint64_t h = 1469598103934665603ULL;
  void add(std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ULL;
    }
    h ^= 0xff;  // field separator, so "ab","c" differs from "a","bc"
    h *= 1099511628211ULL;
  }
};

void rebuild(WiresheetState& state, const records::WireData& sheet, std::string signature) {
  state.signature = std::move(signature);
  state.wires.clear();
  // An input pin holds one wire: a later connection to the same node and pin replaces the earlier
  // one.
  for (const auto& c : sheet.connections) state.wires.insert_or_assign(c.toNode + "_" + c.toPin, WireSource{c.fromNode, c.fromPin});

  std::unordered_map<std::string, const records::LogicNode*> by_id;
  std::vector<std::string> ids;  // first appearance order, for a stable queue
  for (const auto& n : sheet.nodes) {
    // With a repeated id the last node wins but keeps the first one's place in the queue.
    auto [it, fresh] = by_id.insert_or_assign(n.id, &n);
    if (fresh) ids.push_back(n.id);
  }
  std::unordered_map<std::string, std::size_t> in_degree;
  std::unordered_map<std::string, std::vector<std::string>> successors;
  for (const auto& c : sheet.connections) {
    // A wire with an end that is not on the sheet must not count, or its target would never reach
    // in-degree zero and would be listed as cyclic.
    if (!by_id.contains(c.fromNode) || !by_id.contains(c.toNode)) continue;
    successors[c.fromNode].push_back(c.toNode);
    ++in_degree[c.toNode];
  }

  std::vector<records::LogicNode> order;
  order.reserve(sheet.nodes.size());
  std::unordered_set<std::string> placed;
  std::deque<std::string> queue;
  for (const auto& id : ids)
    if (in_degree[id] == 0) queue.push_back(id);
  // Topological order by in-degree. With wires A to B, A to C and B to C the counts are 0, 1 and
  // 2, giving A, B, C. Two wires between the same blocks count twice and are also taken off twice.
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    order.push_back(*by_id.at(id));
    placed.insert(id);
    if (auto s = successors.find(id); s != successors.end())
      for (const auto& next : s->second)
        if (--in_degree[next] == 0) queue.push_back(next);
  }
  state.cyclic.clear();
  for (const auto& n : sheet.nodes) {
    if (placed.contains(n.id)) continue;
    order.push_back(n);
    state.cyclic.push_back(n.id);
  }
  state.order = std::move(order);
}

}  // namespace

std::string sheet_signature(const records::WireData& sheet) {
  Fnv f;
  for (const auto& n : sheet.nodes) {
    f.add(n.id);
    f.add(n.type);
    f.add(n.config.dump());
  }
  for (const auto& c : sheet.connections) {
    f.add(c.fromNode);
    f.add(c.fromPin);
    f.add(c.toNode);
    f.add(c.toPin);
  }
  return fmt::format("{}_{}_{:016x}", sheet.nodes.size(), sheet.connections.size(), f.h);
}

std::vector<LogicCommand> evaluate_wiresheet(WiresheetState& state, const records::WireData& sheet,
                                             const TagValues& tags, const platform::Clock& clock) {
  state.rebuilt = false;
  ++state.pass;
  std::vector<LogicCommand> commands;
  if (sheet.nodes.empty()) return commands;

  std::string signature = sheet_signature(sheet);
  if (signature != state.signature || state.order.empty()) {
    rebuild(state, sheet, std::move(signature));
    state.rebuilt = true;
  }

  OutputsMap current;
  current.reserve(state.order.size());
  BlockEnv env{tags, state.virtual_memory, commands, state.pass, clock};
  for (const auto& node : state.order) {
    if (node.disabled()) {
      // A disabled block gets an empty pin map, which replaces its outputs of earlier passes; its
      // block state is left as it was.
      current.insert_or_assign(node.id, PinMap{});
      continue;
    }
    auto& block_state = state.block_state[node.id];
    if (block_state.is_null()) block_state = nlohmann::json::object();
    const EvalContext ctx{node, state.outputs, state.wires, current};
    PinMap out = eval_block(node, block_state, ctx, env);
    current.insert_or_assign(node.id, std::move(out));
  }
  // Merged only after the loop, so during a pass state.outputs still holds the values of earlier
  // passes while current holds those of this one.
  for (auto& [id, pins] : current) state.outputs.insert_or_assign(id, std::move(pins));

  if (state.pass > kPassCounterLimit) state.pass = kPassCounterRestart;
  return commands;
}

}  // namespace ombrel::logic
