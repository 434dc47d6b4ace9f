#pragma once
// Shared pieces of the block families: one block's view of its inputs,
// settings, state fields and outputs, the numeric conventions every block
// follows, and the tables that map type names to block rules.
#include "logic/block_eval.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace ombrel::logic::kit {

struct Block {
  const records::LogicNode& node;
  nlohmann::json& state;
  const EvalContext& ctx;
  BlockEnv& env;
  PinMap out;

  double in(std::string_view pin, double fallback) const { return block_input(ctx, pin, fallback); }
  bool in_true(std::string_view pin, double fallback) const { return in(pin, fallback) != 0; }

  // A JSON number of the settings, taken directly (never through a wire).
  std::optional<double> setting(std::string_view key) const {
    auto it = node.config.find(std::string(key));
    if (it == node.config.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  }
  double setting_or(std::string_view key, double fallback) const { return setting(key).value_or(fallback); }

  // Wall clock in milliseconds since 1970, read at the point of use.
  double now() const {
    return std::chrono::duration<double, std::milli>(env.clock.system_now().time_since_epoch()).count();
  }

  std::optional<double> num(std::string_view key) const {
    auto it = state.find(std::string(key));
    if (it == state.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  }
  void set_num(std::string_view key, double v) {
    if (std::isfinite(v)) state[std::string(key)] = v;
    else state[std::string(key)] = nullptr;
  }
  bool flag(std::string_view key) const {
    auto it = state.find(std::string(key));
    return it != state.end() && it->is_boolean() && it->get<bool>();
  }
  void set_flag(std::string_view key, bool v) { state[std::string(key)] = v; }
  std::optional<std::uint64_t> counter(std::string_view key) const {
    auto it = state.find(std::string(key));
    if (it == state.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
  }
  void set_counter(std::string_view key, std::uint64_t v) { state[std::string(key)] = v; }
  void erase(std::string_view key) { state.erase(std::string(key)); }

  void put(std::string_view pin, double v) { out.insert_or_assign(std::string(pin), v); }
  void put_bool(std::string_view pin, bool v) { put(pin, v ? 1.0 : 0.0); }
};

using BlockFn = void (*)(Block&);
using BlockEntry = std::pair<std::string_view, BlockFn>;

std::span<const BlockEntry> logic_blocks();    // logic, selection, arithmetic, scaling
std::span<const BlockEntry> timing_blocks();   // timers, pulses, sequencers
std::span<const BlockEntry> control_blocks();  // control loops, building services

// "The larger / smaller of": a NaN operand gives way to the other.
inline double larger(double a, double b) { return std::fmax(a, b); }
inline double smaller(double a, double b) { return std::fmin(a, b); }
inline double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Clamped to 0 .. 2^32-1, then truncated toward zero; NaN gives 0.
inline std::uint32_t to_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace ombrel::logic::kit
