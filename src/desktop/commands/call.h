#pragma once
// One command call as a body sees it (its read arguments, the calling window,
// the application handle, the shared state), the reply it gives, and the
// channel that settles the page's call exactly once.
#include "desktop/commands/app_handle.h"
#include "desktop/commands/command_table.h"
#include "records/desktop_records.h"
#include "records/record.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ombrel::desktop::commands {

// A success value: JSON text as the page receives it, or raw bytes where a
// command answers a file's contents.
struct Reply {
  std::string json = "null";
  std::optional<std::vector<std::uint8_t>> bytes;

  static Reply null() { return {}; }
  static Reply raw(std::vector<std::uint8_t> b) { return Reply{"null", std::move(b)}; }
  // Any value the record engine writes: records keep declaration order,
  // generic JSON values ascending key order.
  template <class T>
  static Reply of(const T& v) { return Reply{records::write_json(v), std::nullopt}; }
  // An object whose keys keep the order they were added in.
  static Reply ordered(const nlohmann::ordered_json& v) {
    return Reply{v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), std::nullopt};
  }
};

// A settled call: the reply, or the error text the page's call rejects with.
using Outcome = std::expected<Reply, std::string>;

// Settles the page's call once; later settlements are dropped. Copies share
// the one settlement.
class ReplyChannel {
 public:
  ReplyChannel() = default;
  explicit ReplyChannel(std::function<void(Outcome)> deliver)
      : state_(std::make_shared<State>(std::move(deliver))) {}
  // False when the call had already been settled.
  bool settle(Outcome outcome) const;
  bool settled() const { return state_ && state_->done.load(); }

 private:
  struct State {
    explicit State(std::function<void(Outcome)> d) : deliver(std::move(d)) {}
    std::atomic<bool> done{false};
    std::function<void(Outcome)> deliver;
  };
  std::shared_ptr<State> state_;
};

// Shared state objects by name; a body takes what its command declares.
// Copies share the objects, so a call that holds a copy keeps them alive.
class SharedStates {
 public:
  template <class T>
  void put(StateName name, std::shared_ptr<T> object) { objects_[name] = std::static_pointer_cast<void>(object); }
  bool has(StateName name) const { return objects_.contains(name) && objects_.at(name); }
  template <class T>
  T& get(StateName name) const { return *static_cast<T*>(objects_.at(name).get()); }

 private:
  std::map<StateName, std::shared_ptr<void>> objects_;
};

using ArgValue = std::variant<std::monostate, std::string, bool, std::uint8_t, std::uint16_t, std::uint32_t,
                              std::uint64_t, std::int32_t, std::int64_t, double, std::vector<std::uint8_t>,
                              std::vector<float>, nlohmann::json, records::AuditLogPayload>;

// A call whose arguments have been read.
class Call {
 public:
  Call(const CommandSpec& spec, std::map<std::string_view, ArgValue> values, std::optional<std::string> window,
       AppHandle* app, SharedStates states, std::shared_ptr<const nlohmann::json> payload = {})
      : spec_(&spec),
        values_(std::move(values)),
        window_(std::move(window)),
        app_(app),
        states_(std::move(states)),
        payload_(std::move(payload)) {}

  std::string_view command() const { return spec_->name; }

  // A declared payload argument; optional ones answer none when absent.
  template <class T>
  const T& get(std::string_view key) const { return std::get<T>(values_.at(key)); }
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end() || std::holds_alternative<std::monostate>(it->second)) return std::nullopt;
    return std::get<T>(it->second);
  }
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) const { return opt<std::string>(key); }
  const nlohmann::json& json(std::string_view key) const { return get<nlohmann::json>(key); }
  const std::vector<std::uint8_t>& bytes(std::string_view key) const { return get<std::vector<std::uint8_t>>(key); }

  // The calling window's label (the dispatcher has checked there is one when
  // the command declares it).
  const std::string& window() const { return *window_; }
  AppHandle& app() const { return *app_; }
  template <class T>
  T& state(StateName name) const { return states_.get<T>(name); }
  // For bodies that reach a state their command does not declare.
  bool has_state(StateName name) const { return states_.has(name); }
  // The arguments object as the page sent it (null for a byte payload), for
  // the rare member a declared argument's record leaves out.
  const nlohmann::json& raw_payload() const {
    static const nlohmann::json none;
    return payload_ ? *payload_ : none;
  }

 private:
  const CommandSpec* spec_;
  std::map<std::string_view, ArgValue> values_;
  std::optional<std::string> window_;
  AppHandle* app_;
  SharedStates states_;
  std::shared_ptr<const nlohmann::json> payload_;
};

using Body = std::function<Outcome(const Call&)>;
// A body that waits asynchronously: it runs on the runtime's I/O executor
// and holds the call (and through it the states) until it ends.
using AsyncBody = std::function<boost::asio::awaitable<Outcome>(std::shared_ptr<const Call>)>;

struct BodyEntry {
  Body sync{};
  AsyncBody async{};
};

namespace detail {
template <class T>
struct is_expected : std::false_type {};
template <class V, class E>
struct is_expected<std::expected<V, E>> : std::true_type {};

template <class T>
struct awaitable_value {
  static constexpr bool value = false;
};
template <class T, class E>
struct awaitable_value<boost::asio::awaitable<T, E>> {
  static constexpr bool value = true;
  using type = T;
};

template <class R>
Outcome to_outcome(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (std::is_same_v<D, Outcome>) {
    return std::forward<R>(r);
  } else if constexpr (std::is_same_v<D, Reply>) {
    return std::forward<R>(r);
  } else if constexpr (std::is_same_v<D, nlohmann::ordered_json>) {
    return Reply::ordered(r);
  } else if constexpr (is_expected<D>::value) {
    if (!r) return std::unexpected(std::string(r.error()));
    if constexpr (std::is_void_v<typename D::value_type>) return Reply::null();
    else return to_outcome(std::move(*r));
  } else {
    return Reply::of(r);
  }
}
}  // namespace detail

// Bodies by command name. A body is any callable taking the Call and giving a
// value the record engine writes, a Reply, nothing (null), or an expected of
// these (its error text rejects the call); or a coroutine
// (boost::asio::awaitable) that gives one of these when it ends.
class CommandBodies {
 public:
  template <class F>
  void on(std::string_view name, F f) {
    using R = std::invoke_result_t<F&, const Call&>;
    BodyEntry& e = bodies_[std::string(name)];
    e = {};
    if constexpr (detail::awaitable_value<R>::value) {
      e.async = [f = std::move(f)](std::shared_ptr<const Call> c) -> boost::asio::awaitable<Outcome> {
        if constexpr (std::is_void_v<typename detail::awaitable_value<R>::type>) {
          co_await f(*c);
          co_return Reply::null();
        } else {
          co_return detail::to_outcome(co_await f(*c));
        }
      };
    } else {
      e.sync = [f = std::move(f)](const Call& c) -> Outcome {
        if constexpr (std::is_void_v<R>) {
          f(c);
          return Reply::null();
        } else {
          return detail::to_outcome(f(c));
        }
      };
    }
  }
  const BodyEntry* find(std::string_view name) const {
    auto it = bodies_.find(std::string(name));
    return it == bodies_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, BodyEntry> bodies_;
};

// The text a command without a body answers with.
std::string not_available_text(std::string_view command);

}  // namespace ombrel::desktop::commands
