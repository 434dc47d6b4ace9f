#pragma once
// The desktop command table: every command a page may call by name, the
// arguments it declares in order, and whether it runs in place on the window
// thread or as a task. This table is the wire contract with the pages; the
// bodies live elsewhere and are attached by name (command_bodies.h).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace ombrel::desktop::commands {

enum class ArgKind : std::uint8_t { payload, window, app, state };

// Types of payload arguments, read by the record engine's rules.
enum class ArgType : std::uint8_t {
  text, boolean, u8, u16, u32, u64, i32, i64, f64,
  bytes,        // list of u8
  f32_list,     // list of f32
  json,         // any JSON value, taken whole
  audit_payload // the audit-log record
};

// Shared state objects a command may take.
enum class StateName : std::uint8_t { webview_heartbeats, modbus_state, native_engine_state, db_pool };
std::string_view state_type_name(StateName s);

struct ArgSpec {
  ArgKind kind = ArgKind::payload;
  std::string_view key;  // payload key; empty for the other kinds
  ArgType type = ArgType::json;
  bool optional = false;
  StateName state = StateName::webview_heartbeats;
};

enum class CommandKind : std::uint8_t { in_place, task };

inline constexpr std::size_t kMaxArgs = 6;

struct CommandSpec {
  std::string_view name;
  CommandKind kind = CommandKind::in_place;
  std::array<ArgSpec, kMaxArgs> arg_storage{};
  std::uint8_t arg_count = 0;

  std::span<const ArgSpec> args() const { return {arg_storage.data(), arg_count}; }
  bool has_payload_args() const {
    for (const auto& a : args())
      if (a.kind == ArgKind::payload) return true;
    return false;
  }
};

// All commands, in the table's order.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive match; none for a name outside the table.
const CommandSpec* find_command(std::string_view name);

}  // namespace ombrel::desktop::commands
