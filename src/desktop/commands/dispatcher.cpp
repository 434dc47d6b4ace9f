/*
 * Takes a call from a page, checks it against its table row, runs the attached body and settles
 * the reply. invoke_handler looks up the row and either calls execute directly or passes it to the
 * spawn function. execute reads and checks the arguments in row order, then builds the Call and
 * runs the body, as a plain function or as a coroutine on the environment's executor. The
 * invocation is held by shared pointer throughout, because the reply may be settled long after
 * invoke_handler has returned.
 */
#include "desktop/commands/dispatcher.h"

#include "util/log.h"
#include "util/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <exception>

namespace ombrel::desktop::commands {
namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

// V decides which alternative the stored ArgValue holds, and a body must later ask for that same
// type. Only the reason is returned on failure; read_payload_arg adds the key and the command
// name.
template <class V>
std::expected<ArgValue, std::string> read_as(const nlohmann::json& v) {
  auto r = records::read_value<V>(v);
  if (!r) return std::unexpected(r.error().message);
  return ArgValue(std::move(*r));
}

std::expected<ArgValue, std::string> read_typed(ArgType t, const nlohmann::json& v) {
  switch (t) {
    case ArgType::text: return read_as<std::string>(v);
    case ArgType::boolean: return read_as<bool>(v);
    case ArgType::u8: return read_as<std::uint8_t>(v);
    case ArgType::u16: return read_as<std::uint16_t>(v);
    case ArgType::u32: return read_as<std::uint32_t>(v);
    case ArgType::u64: return read_as<std::uint64_t>(v);
    case ArgType::i32: return read_as<std::int32_t>(v);
    case ArgType::i64: return read_as<std::int64_t>(v);
    case ArgType::f64: return read_as<double>(v);
    case ArgType::bytes: return read_as<std::vector<std::uint8_t>>(v);
    case ArgType::f32_list: return read_as<std::vector<float>>(v);
    // Keeps the value as it is, so a required json argument accepts an explicit null.
    case ArgType::json: return ArgValue(v);
    case ArgType::audit_payload: return read_as<records::AuditLogPayload>(v);
  }
  return std::unexpected(std::string("unknown argument type"));
}

}  // namespace

// For a name that is in the table but has no body attached, as opposed to a name that is not in
// the table.
std::string not_available_text(std::string_view command) {
  return fmt::format("Command {} is not available yet in this build", command);
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

// Reads one argument of kind payload. An empty ArgValue means an optional argument that was not
// given; an error is the full text for the page.
std::expected<ArgValue, std::string> read_payload_arg(const CommandSpec& spec, const ArgSpec& arg,
                                                      const Invocation& call) {
  // A raw bytes payload has no keys to look up. This test comes before the optional one, so even
  // an optional argument is refused here.
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload)) {
    return std::unexpected(invalid_args(
        arg.key, spec.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", spec.name,
                    arg.key)));
  }
  const auto& args = std::get<nlohmann::json>(call.payload);
  const nlohmann::json* value = nullptr;
  // A payload that is not an object, such as an array, counts as having no keys: optional
  // arguments come out empty and required ones are reported missing.
  if (args.is_object()) {
    if (auto it = args.find(std::string(arg.key)); it != args.end()) value = &*it;
  }
  // Null equals absent only for optional arguments. A required one goes on to read_typed with its
  // null, so the error names the type problem and not a missing key.
  if (!value || (arg.optional && value->is_null())) {
    if (arg.optional) return ArgValue{};
    return std::unexpected(
        invalid_args(arg.key, spec.name, fmt::format("command {} missing required key {}", spec.name, arg.key)));
  }
  auto r = read_typed(arg.type, *value);
  if (!r) return std::unexpected(invalid_args(arg.key, spec.name, r.error()));
  return r;
}

Dispatcher::Dispatcher(CommandBodies bodies, DispatchEnv env) : bodies_(std::move(bodies)), env_(std::move(env)) {
  // A spawn function supplied by the caller is kept; otherwise tasks go to the blocking pool,
  // where a body may wait without holding up the window thread.
  if (!env_.spawn) {
    env_.spawn = [](std::function<void()> job) { boost::asio::post(util::rt::blocking_pool(), std::move(job)); };
  }
}

void Dispatcher::execute(const CommandSpec& spec, std::shared_ptr<Invocation> call) {
  // Captures call by reference, so it may be used only while execute is running; the coroutine's
  // completion handler below captures the pointer by value instead.
  auto fail = [&](std::string text) { call->reply.settle(std::unexpected(std::move(text))); };
  // The keys are views into the static command table, so they stay valid when the map moves into a
  // Call that outlives this function.
  std::map<std::string_view, ArgValue> values;
  for (const ArgSpec& a : spec.args()) {
    switch (a.kind) {
      case ArgKind::payload: {
        auto v = read_payload_arg(spec, a, *call);
        if (!v) return fail(v.error());
        values.emplace(a.key, std::move(*v));
        break;
      }
      case ArgKind::window:
        if (!call->window) return fail("current webview is not attached to a window");
        break;
      case ArgKind::app:
        break;
      case ArgKind::state:
        // Checked before the body runs, so that a missing state becomes a reply naming it rather
        // than a failure inside the body.
        if (!env_.states.has(a.state)) {
          return fail(
              fmt::format("state `{}` is not registered for command `{}`", state_type_name(a.state), spec.name));
        }
        break;
    }
  }
  // Looked up after the arguments, so a bad argument is reported first even for a command without
  // a body.
  const BodyEntry* body = bodies_.find(spec.name);
  if (!body) return fail(not_available_text(spec.name));
  // Stays null for a raw bytes payload. Otherwise it points at the JSON inside the invocation,
  // without copying it.
  std::shared_ptr<const nlohmann::json> payload;
  if (const auto* j = std::get_if<nlohmann::json>(&call->payload))
    payload = std::shared_ptr<const nlohmann::json>(call, j);  // shares the invocation's lifetime
  auto c = std::make_shared<const Call>(spec, std::move(values), call->window, env_.app, env_.states,
                                        std::move(payload));
  if (body->async) {
    if (!env_.executor) return fail(fmt::format("command {} failed: no runtime to run it on", spec.name));
    // The handler runs after execute has returned. It owns a share of the invocation, and the name
    // it copies is a view into the static table, so both are still valid then.
    boost::asio::co_spawn(env_.executor, body->async(c),
                          [call, name = spec.name](std::exception_ptr e, Outcome outcome) {
                            // With an exception set, the outcome carries no result from the body,
                            // so it is replaced by an error text before the reply is settled.
                            if (e) {
                              try {
                                std::rethrow_exception(e);
                              } catch (const std::exception& x) {
                                util::log::error("ombrel_lib", "command {} failed: {}", name, x.what());
                                outcome = std::unexpected(fmt::format("command {} failed: {}", name, x.what()));
                              } catch (...) {
                                outcome = std::unexpected(fmt::format("command {} failed", name));
                              }
                            }
                            call->reply.settle(std::move(outcome));
                          });
    // The coroutine is only started here; its handler settles the reply, so this thread must not.
    return;
  }
  try {
    call->reply.settle(body->sync(*c));
  } catch (const std::exception& e) {
    util::log::error("ombrel_lib", "command {} failed: {}", spec.name, e.what());
    fail(fmt::format("command {} failed: {}", spec.name, e.what()));
  }
}

// The result says whether the name is known, not whether the command succeeded. On false the reply
// has not been settled, and the caller still has to answer; on true, errors go through the reply.
bool Dispatcher::invoke_handler(Invocation call) {
  const CommandSpec* spec = find_command(call.command);
  if (!spec) return false;
  auto shared = std::make_shared<Invocation>(std::move(call));
  if (spec->kind == CommandKind::in_place) {
    execute(*spec, std::move(shared));
    return true;
  }
  // The job uses this dispatcher through a bare pointer, so the dispatcher must outlive the jobs
  // it has spawned. The row pointer leads into the static table and needs no such care.
  env_.spawn([this, spec, shared] { execute(*spec, shared); });
  return true;
}

bool ReplyChannel::settle(Outcome outcome) const {
  if (!state_) return false;
  // The atomic exchange lets one caller through even when two threads settle at once. The flag is
  // set before delivery, so a later attempt, even one made because delivery threw, returns false
  // and sends nothing.
  if (state_->done.exchange(true)) return false;
  if (state_->deliver) state_->deliver(std::move(outcome));
  return true;
}

}  // namespace ombrel::desktop::commands
