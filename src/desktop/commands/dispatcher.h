#pragma once
// The desktop command dispatcher: matches a call's name against the command
// table, reads the declared arguments, runs the body in place or as a task on
// the runtime's blocking pool, and settles the call through its reply channel.
#include "desktop/commands/call.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel::desktop::commands {

// One call as the shell delivers it.
struct Invocation {
  std::string command{};
  // The arguments object, or a raw byte payload.
  std::variant<nlohmann::json, std::vector<std::uint8_t>> payload = nlohmann::json::object();
  // The label of the calling web view's window; none when it has none.
  std::optional<std::string> window{};
  ReplyChannel reply{};
};

struct DispatchEnv {
  AppHandle* app = nullptr;
  SharedStates states{};
  // Starts a task; by default on the runtime's blocking pool, since bodies
  // wait on dialogs, files, databases and devices.
  std::function<void(std::function<void()>)> spawn{};
};

class Dispatcher {
 public:
  Dispatcher(CommandBodies bodies, DispatchEnv env);

  // False only for a name outside the table (the shell then answers "Command
  // {} not found"); every table name is handled and its call settled here or
  // by its task.
  bool invoke_handler(Invocation call);

  const DispatchEnv& env() const { return env_; }

 private:
  Outcome run(const CommandSpec& spec, const Invocation& call);
  CommandBodies bodies_;
  DispatchEnv env_;
};

// The rejection of a name outside the table.
std::string command_not_found_text(std::string_view name);

// Reads one declared argument; the error is the full text the page receives.
std::expected<ArgValue, std::string> read_payload_arg(const CommandSpec& spec, const ArgSpec& arg,
                                                      const Invocation& call);

}  // namespace ombrel::desktop::commands
