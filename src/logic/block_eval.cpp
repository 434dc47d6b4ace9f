/*
 * Runs one wiresheet block per call: eval_block wraps the node, its kept state and the sheet's
 * environment in a Block, then calls the rule listed for its type, or fallback_block when none is.
 * The rules here draw inputs through block_input and leave their outputs in the Block. Those that
 * write tags append to env.commands and remember the value in the state, so the caller must pass
 * the same state next time or unchanged values are sent again.
 */
#include "logic/block_eval.h"

#include "logic/block_kit.h"
#include "util/text.h"

#include <array>
#include <unordered_map>

namespace ombrel::logic {

using kit::Block;

double block_input(const EvalContext& ctx, std::string_view pin, double fallback) {
  std::string key;
  key.reserve(ctx.node.id.size() + 1 + pin.size());
  key.append(ctx.node.id).append("_").append(pin);
  if (auto w = ctx.wires.find(key); w != ctx.wires.end()) {
    const PinMap* outputs = nullptr;
    // A source that has an entry for this pass hides its stored one, even if the pin is missing
    // from it; the lookup then falls to the setting, not to the older output.
    if (auto c = ctx.current.find(w->second.node); c != ctx.current.end()) outputs = &c->second;
    else if (auto s = ctx.stored.find(w->second.node); s != ctx.stored.end()) outputs = &s->second;
    if (outputs) {
      if (auto p = outputs->find(w->second.pin); p != outputs->end()) return p->second;
    }
  }
  auto it = ctx.node.config.find(std::string(pin));
  if (it != ctx.node.config.end() && it->is_number()) return it->get<double>();
  return fallback;
}

namespace {

// The tag a block stands for: `tagId` when it is a JSON string, trimmed.
std::optional<std::string> tag_id(const records::LogicNode& node) {
  auto it = node.config.find("tagId");
  if (it == node.config.end() || !it->is_string()) return std::nullopt;
  return std::string(util::text::trim_unicode(it->get_ref<const std::string&>()));
}

bool writable_point(std::string_view type) {
  return type == "AnalogWritable" || type == "DigitalWritable" || type == "AnalogVirtual" ||
         type == "DigitalVirtual";
}

// Writable points repeat an unchanged value every this many passes, so a
// device that lost a write gets it again within a minute.
constexpr std::uint64_t kPointRepeatPasses = 20;

void point_block(Block& b) {
  const bool writable = writable_point(b.node.type);
  const auto tag = tag_id(b.node);
  const bool has_input = b.node.config.contains("in1");
  const double v = has_input ? b.in("in1", 0) : 0;

  double current = 0;
  if (tag) {
    if (auto t = b.env.tags.find(*tag); t != b.env.tags.end()) current = t->second;
    else if (auto m = b.env.virtual_memory.find(*tag); m != b.env.virtual_memory.end()) current = m->second;
  }

  if (tag && has_input && writable) {
    auto last = b.num("lastWriteVal");
    // With lastWriteVal 5 and input 5, pass 39 sends nothing and pass 40 sends again (40 % 20 is
    // 0); an input of 6 goes out on either.
    if (!(last && b.env.pass % kPointRepeatPasses != 0 && v == *last)) {
      b.env.commands.push_back({*tag, "GENERIC", v});
      b.set_num("lastWriteVal", v);
    }
    // Updated even when the command was held back, so a later block on a tag without a live value
    // still reads the latest input.
    b.env.virtual_memory[*tag] = v;
  }
  b.put("out", has_input && writable ? v : current);
}

// Unlike point_block, this never looks in virtual memory: a tag without a live value reads 0.
double live_value(const Block& b) {
  auto tag = tag_id(b.node);
  if (!tag) return 0;
  auto t = b.env.tags.find(*tag);
  return t == b.env.tags.end() ? 0 : t->second;
}

void ext_ai(Block& b) { b.put("out", live_value(b)); }
void ext_bi(Block& b) { b.put_bool("out", live_value(b) != 0); }
void ext_ao(Block& b) { b.put("out", b.in("in1", 0)); }
void ext_bo(Block& b) { b.put_bool("out", b.in_true("in1", 0)); }

// Any other type name with a `tagId` writes its input when it changes; it
// has no outputs.
void fallback_block(Block& b) {
  if (!b.node.config.contains("tagId")) return;
  const double v = b.in("in1", 0);
  const std::string t = tag_id(b.node).value_or("");
  if (t.empty()) return;
  // No periodic repeat here: after the first write only a changed value is sent.
  if (auto last = b.num("lastWriteVal"); last && *last == v) return;
  b.env.commands.push_back({t, "", v});
  b.set_num("lastWriteVal", v);
}

constexpr std::array<kit::BlockEntry, 10> kPointBlocks{{
    {"NumericPoint", point_block},
    {"BooleanPoint", point_block},
    {"AnalogWritable", point_block},
    {"DigitalWritable", point_block},
    {"AnalogVirtual", point_block},
    {"DigitalVirtual", point_block},
    {"ExtAI", ext_ai},
    {"ExtBI", ext_bi},
    {"ExtAO", ext_ao},
    {"ExtBO", ext_bo},
}};

const std::unordered_map<std::string_view, kit::BlockFn>& block_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, kit::BlockFn> t;
    // emplace keeps the first entry of a name, so on a duplicate the earlier family wins.
    for (auto family : {kit::logic_blocks(), kit::timing_blocks(), kit::control_blocks(),
                        std::span<const kit::BlockEntry>(kPointBlocks)})
      for (const auto& [name, fn] : family) t.emplace(name, fn);
    return t;
  }();
  return table;
}

}  // namespace

bool known_block_type(std::string_view type) { return block_table().contains(type); }

PinMap eval_block(const records::LogicNode& node, nlohmann::json& state, const EvalContext& ctx, BlockEnv& env) {
  if (!state.is_object()) state = nlohmann::json::object();
  Block b{node, state, ctx, env, {}};
  const auto& table = block_table();
  auto it = table.find(node.type);
  // A throw drops the outputs only; commands, state and virtual memory changed before it stay
  // changed.
  try {
    if (it == table.end()) fallback_block(b);
    else it->second(b);
  } catch (...) {
    // A block that cannot work with what it was given shows nothing rather
    // than stopping the sheet.
    return {};
  }
  return std::move(b.out);
}

}  // namespace ombrel::logic
