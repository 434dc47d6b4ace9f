/*
 * Two coroutines share the work, joined by one bounded queue. The receiving one rereads the stored
 * settings before each connection cycle, opens a subscriber, polls it in short slices on the
 * blocking pool and queues the commands it parses; the forwarding one takes them out singly,
 * checks the tag's flag in the database and hands the value to the control writer. The queue
 * outlives a single connection, so commands queued before a drop are still carried out. Changed
 * settings take effect only once the running cycle ends.
 */
#include "mqtt/mqtt_engine.h"

#include "util/log.h"
#include "mqtt/mqtt_subscriber.h"
#include "process/panic_hook.h"
#include "records/mqtt_settings.h"
#include "util/race.h"
#include "util/runtime.h"
#include "telemetry/telemetry.h"
#include "util/text.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <unistd.h>

namespace ombrel::mqtt {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "ombrel_lib::mqtt";
constexpr auto kPollSlice = std::chrono::milliseconds(100);

struct ControlCommand {
  std::string id;
  double value = 0;
  std::string topic;  // it came on, for the control log
};

using CommandQueue = asio::experimental::concurrent_channel<void(boost::system::error_code, ControlCommand)>;

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// The guard stays in this coroutine's frame while the query runs on the pool, so the reference the
// lambda captures remains valid. An empty result at either level gives nullopt, which the loop
// treats as MQTT being off.
asio::awaitable<std::optional<std::string>> read_config_text(const database::SwappableDbPool& db) {
  auto guard = co_await database::get_pool(db);
  std::optional<std::string> text = co_await util::rt::run_blocking([&]() -> std::optional<std::string> {
    auto v = guard.pool().query_value("SELECT value FROM configs WHERE key = 'mqttConfig'");
    if (!v || !*v) return std::nullopt;
    // A value stored in another form than text reads as an empty object.
    return database::value_text(**v).value_or("{}");
  });
  co_return text;
}

// Whether the tag may be written from MQTT: it exists and its mqtt_expose
// flag is on (NULL takes the column's default, on).
asio::awaitable<bool> exposed_for_control(const database::SwappableDbPool& db, const std::string& id) {
  auto guard = co_await database::get_pool(db);
  bool exposed = co_await util::rt::run_blocking([&] {
    // COALESCE only helps a row that exists with NULL in the flag; an unknown id yields no row and
    // is refused below, as is a flag that does not read as an integer.
    auto v = guard.pool().query_value("SELECT COALESCE(mqtt_expose, 1) FROM tags WHERE id = ? LIMIT 1", id);
    if (!v || !*v) return false;
    auto flag = database::value_int64(**v);
    return flag.has_value() && *flag != 0;
  });
  co_return exposed;
}

// Carries the queued commands out one after the other, in arrival order.
asio::awaitable<void> forward_commands(MqttEngine engine, std::shared_ptr<CommandQueue> queue) {
  for (;;) {
    ControlCommand cmd = co_await queue->async_receive(asio::use_awaitable);
    // Checked when the command's turn comes, not on arrival, so switching the flag off also stops
    // commands still waiting in the queue.
    auto check = exposed_for_control(*engine.db, cmd.id);
    if (!(co_await std::move(check))) {
      util::log::warn(kTarget, "{} Tag {} is not exposed for MQTT control; message refused", kMqttLogPrefix, cmd.id);
      continue;
    }
    control::WriteRequest request{cmd.id, cmd.value, "mqtt", control::ValueForm::configured,
                                  control::engine_origin(std::string(kMqttOrigin), cmd.topic)};
    auto task = engine.write(std::move(request));
    const control::WriteResult result = co_await std::move(task);
    if (!result.ok())
      util::log::warn(kTarget, "{} Control write of {} failed: {}", kMqttLogPrefix, cmd.id, result.message);
  }
}

// Queues one command, waiting a bounded time for room.
asio::awaitable<void> enqueue(const MqttEngine& engine, CommandQueue& queue, ControlCommand cmd) {
  // Fast path without a timer. cmd is passed without a move because the slower send and the drop
  // line below still need it.
  if (queue.try_send(boost::system::error_code{}, cmd)) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, engine.queue_full_wait);
  // Index 1 means the timer won. The receiver polls nothing while it waits here, which is how a
  // full queue slows the intake.
  auto sent = co_await util::rt::race(queue.async_send(boost::system::error_code{}, cmd, asio::use_awaitable),
                                      timer.async_wait(asio::use_awaitable));
  if (sent.index() == 1)
    util::log::warn(kTarget, "{} Control queue full ({} waiting): message for {} dropped", kMqttLogPrefix,
              engine.queue_capacity, cmd.id);
}

void handle_message(const MqttMessage& m, std::vector<ControlCommand>& out) {
  // Tested first because an oversized message arrives with an empty payload and would otherwise be
  // reported as badly formatted.
  if (m.oversized) {
    util::log::warn(kTarget, "{} Message on {} refused: {} bytes, more than the {} a control message may have",
              kMqttLogPrefix, m.topic, m.size, kMaxControlPayloadBytes);
    return;
  }
  util::log::println(fmt::format("{} Received message on {}: {}", kMqttLogPrefix, m.topic, logged_payload(m.payload)));
  auto payload = records::read_json<records::MqttControlPayload>(m.payload);
  if (!payload) {
    util::log::warn(kTarget, "{} Invalid control payload format. Expected {{\"id\": \"tag_name\", \"value\": 1.0}}",
              kMqttLogPrefix);
    return;
  }
  out.push_back(ControlCommand{std::move(payload->id), payload->value, m.topic});
}

// One connection: connect, subscribe, receive until it ends. Returns whether
// the next cycle waits first (errors) or starts at once (broker disconnect).
asio::awaitable<bool> connection_cycle(const MqttEngine& engine, CommandQueue& queue, const MqttEngineSettings& s) {
  util::log::println(fmt::format("{} Connecting to {}:{}...", kMqttLogPrefix, s.host, s.port));
  // The process id keeps two engines on one host apart: a broker ends an existing session when a
  // second client connects under the same id.
  const std::string client_id = fmt::format("ombrel-{}", ::getpid());
  auto opened = co_await util::rt::run_blocking([&] { return MqttSubscriber::open(s, client_id); });
  if (!opened) {
    if (opened.error().at_subscribe)
      util::log::warn(kTarget, "{} Failed to subscribe to {}: {}", kMqttLogPrefix, s.topic, opened.error().text);
    else
      util::log::warn(kTarget, "{} Connection error: {}. Retrying in 5 seconds...", kMqttLogPrefix, opened.error().text);
    co_return true;
  }
  std::unique_ptr<MqttSubscriber> sub = std::move(*opened);
  util::log::println(fmt::format("{} Subscribed to topic: {}", kMqttLogPrefix, s.topic));
  bool wait_first = true;
  for (;;) {
    // Messages and state come back together; the messages go to the queue before the state is
    // looked at, so those read just before the connection broke are still handled.
    PollResult r = co_await util::rt::run_blocking([&] { return sub->poll(kPollSlice); });
    std::vector<ControlCommand> commands;
    for (const auto& m : r.messages) handle_message(m, commands);
    for (auto& c : commands) {
      auto task = enqueue(engine, queue, std::move(c));
      co_await std::move(task);
    }
    if (r.state == PollState::connection_error) {
      util::log::warn(kTarget, "{} Connection error: {}. Retrying in 5 seconds...", kMqttLogPrefix, r.error);
      break;
    }
    if (r.state == PollState::disconnected) {
      util::log::println(fmt::format("{} Disconnected. Reconnecting...", kMqttLogPrefix));
      // Reached only for a connection the broker had accepted and then lost; refusals and other
      // errors keep the delay.
      wait_first = false;
      break;
    }
  }
  // The destructor may send a DISCONNECT and frees the client, so it runs on the pool too, not on
  // the loop's executor when the frame ends.
  co_await util::rt::run_blocking([&] { sub.reset(); });
  co_return wait_first;
}

}  // namespace

std::optional<MqttEngineSettings> mqtt_engine_settings(const std::optional<std::string>& config_text) {
  if (!config_text) return std::nullopt;
  auto cfg = records::read_json<records::MqttConfig>(*config_text);
  if (!cfg || cfg->enabled != true) return std::nullopt;
  MqttEngineSettings s;
  // The port comes from its own field, not from this address, which is kept whole for the TLS
  // decision below. With address, port and topic all unset the result is localhost, 1883 and
  // scada/control; a topic of plant becomes plant/control.
  auto address = telemetry::parse_mqtt_broker_url(cfg->broker_url.value_or("localhost"));
  s.host = address.host;
  s.port = cfg->port.value_or(1883);
  s.topic = cfg->topic ? *cfg->topic + "/control" : std::string("scada/control");
  // Both parts must be present and non-empty, otherwise the connection is made without
  // credentials.
  if (cfg->username && !cfg->username->empty() && cfg->password && !cfg->password->empty())
    s.credentials.emplace(*cfg->username, *cfg->password);
  s.tls = telemetry::mqtt_use_tls(address, s.port, std::nullopt);
  if (s.tls) s.ca_file = telemetry::telemetry_settings().mqtt_ca_file;
  return s;
}

std::string logged_payload(std::string_view payload) {
  if (payload.size() <= kLoggedPayloadBytes) return std::string(payload);
  // A 300-byte payload shows its first 256 bytes and then its size. The cut can fall inside a
  // multi-byte character, hence the lossy conversion.
  return fmt::format("{}... ({} bytes)", util::text::utf8_lossy(payload.substr(0, kLoggedPayloadBytes)), payload.size());
}

asio::awaitable<void> mqtt_engine_loop(MqttEngine engine) {
  util::log::println(fmt::format("{} Starting MQTT Engine...", kMqttLogPrefix));
  // The forwarder's steps (the exposure check, the write) are blocking calls
  // one after the other: on the blocking pool they run in place, so a command
  // costs no thread switch beyond its arrival. Its queue belongs to the pool
  // too: the forwarder outlives this loop's io_context at shutdown, and a
  // channel must not outlive the context it was made on.
  auto pool = util::rt::blocking_pool().get_executor();
  auto queue = std::make_shared<CommandQueue>(pool, engine.queue_capacity);
  process::spawn_guarded(pool, "mqtt_control_forwarder", forward_commands(engine, queue));
  for (;;) {
    auto read = read_config_text(*engine.db);
    std::optional<std::string> text = co_await std::move(read);
    auto settings = mqtt_engine_settings(text);
    bool wait_first = true;
    // Without settings the cycle is skipped and wait_first stays true, so a disabled engine costs
    // one query per retry_delay and notices being switched on at the next read.
    if (settings) {
      auto cycle = connection_cycle(engine, *queue, *settings);
      wait_first = co_await std::move(cycle);
    }
    if (wait_first) {
      auto p = pause(engine.retry_delay);
      co_await std::move(p);
    }
  }
}

void start_mqtt_engine(const asio::any_io_executor& executor, std::shared_ptr<database::SwappableDbPool> db,
                       control::ControlWriter write) {
  // Capacity and delays keep the defaults of MqttEngine. db must not be null, since both
  // coroutines dereference it.
  MqttEngine engine;
  engine.db = std::move(db);
  engine.write = std::move(write);
  process::spawn_guarded(executor, "mqtt_engine_loop", mqtt_engine_loop(std::move(engine)));
}

}  // namespace ombrel::mqtt
