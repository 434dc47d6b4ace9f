#pragma once
// The desktop command dispatcher: matches a call's name against the command
// table, reads the declared arguments, runs the body in place or as a task on
// the runtime's blocking pool (a coroutine body then goes on on the runtime's
// I/O executor, never blocking a thread while it waits), and settles the call
// through its reply channel.
#include "desktop/commands/call.h"

#include <boost/asio/any_io_executor.hpp>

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
  // Where coroutine bodies run (the runtime's I/O threads); without one they
  // are refused.
  boost::asio::any_io_executor executor{};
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
  // Reads the arguments, finds the body and runs it; the call settles here
  // or, for a coroutine body, when the coroutine ends.
  void execute(const CommandSpec& spec, std::shared_ptr<Invocation> call);
  CommandBodies bodies_;
  DispatchEnv env_;
};

// The rejection of a name outside the table.
std::string command_not_found_text(std::string_view name);

// Reads one declared argument; the error is the full text the page receives.
std::expected<ArgValue, std::string> read_payload_arg(const CommandSpec& spec, const ArgSpec& arg,
                                                      const Invocation& call);

}  // namespace ombrel::desktop::commands
