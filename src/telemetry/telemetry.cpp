/*
 * Serves two POST routes that send JSON out of the program: one to an MQTT broker, one to an HTTPS
 * relay. A publish takes the cache's coroutine lock, reuses or replaces the single cached broker
 * client, and queues its message there; a thread owned by that client does the network work. A
 * forward checks the target against the configured relay and posts on the blocking pool, with no
 * state kept between requests. Both handlers move blocking waits off the coroutine's thread with
 * run_blocking.
 */
#include "telemetry/telemetry.h"
#include "http/https_client.h"

#include "util/log.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "records/json_writer.h"
#include "util/runtime.h"
#include "util/text.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace ombrel::telemetry {

namespace asio = boost::asio;
using http::Reply;
using http::Request;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server";
constexpr std::string_view kTelemetryTarget = "ombrel_lib::server::telemetry";

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// ------------------------------------------------------------ async lock

// A lock that a coroutine awaits without holding a thread; waiters are let in
// in arrival order.
class AsyncMutex {
 public:
  asio::awaitable<void> lock() {
    // The initiation captures only `this`: no owning temporaries in the
    // co_await expression.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          // The test of locked_ and the queueing happen under one hold of m_, so an unlock cannot
          // slip in between and leave a waiter that nobody wakes.
          std::unique_lock guard(m_);
          if (!locked_) {
            locked_ = true;
            guard.unlock();
            // The executor is fetched in a statement of its own because the next line moves the
            // handler away. Posting, rather than calling the handler here, keeps the coroutine
            // from resuming inside its own initiation.
            auto ex = asio::get_associated_executor(handler);
            asio::post(ex, std::move(handler));
            return;
          }
          waiters_.emplace_back([h = std::move(handler)]() mutable {
            auto ex = asio::get_associated_executor(h);
            asio::post(ex, std::move(h));
          });
        },
        asio::use_awaitable);
  }

  // With waiters present, locked_ stays true, so a newcomer cannot overtake them. If A holds the
  // lock while B and C wait, A's unlock posts B, B's posts C, and only C's sets locked_ to false.
  // The callback runs after m_ is released.
  void unlock() {
    std::move_only_function<void()> next;
    {
      std::lock_guard guard(m_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next();  // ownership passes straight to the next waiter
  }

 private:
  std::mutex m_;
  bool locked_ = false;
  std::deque<std::move_only_function<void()>> waiters_;
};

// Releases the lock on each way out of the coroutine, exceptions included. Create it directly
// after lock() has been awaited. The release may happen on another thread than the acquisition,
// which a std::mutex would not permit.
struct AsyncUnlock {
  AsyncMutex& m;
  ~AsyncUnlock() { m.unlock(); }
};

// ------------------------------------------------------------ MQTT client

constexpr std::size_t kMqttQueueSize = 10;
// Limits the whole packet, headers and topic included, not just the payload.
constexpr std::size_t kMqttMaxPacket = 10240;
constexpr int kMqttKeepAliveSeconds = 5;
constexpr auto kMqttConnectTimeout = std::chrono::seconds(10);

// Without credentials no login is sent, and ca_file is read only when tls is set.
struct MqttConnection {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::pair<std::string, std::string>> credentials;
  bool tls = false;
  std::string ca_file;
};

// Client threads can start side by side, and the library's global initialisation must not run
// concurrently.
void mosquitto_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the reason is in the calling thread's errno, so call this on the thread that
// failed, before other calls can overwrite it.
std::string mosquitto_error_text(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::error_code(errno, std::generic_category()).message();
  return mosquitto_strerror(rc);
}

// Distinct per process and per connection, so two PCs (or an old client that
// is still draining beside its replacement) never take over each other's
// session at the broker.
std::string next_client_id() {
  static const std::string prefix = [] {
    std::random_device rd;
    return fmt::format("ombrel-telemetry-edge-{:08x}", rd() ^ static_cast<unsigned>(::getpid()));
  }();
  static std::atomic<unsigned> counter{0};
  return fmt::format("{}-{}", prefix, ++counter);
}

// The 2 is the topic's length prefix, and the remaining length takes one byte per 7 bits. A
// 10-byte topic with a 200-byte payload gives remaining 212, which needs 2 length bytes, so the
// packet is 1 + 2 + 212 = 215 bytes. With a 100-byte payload it is 1 + 1 + 112 = 114.
std::size_t mqtt_publish_packet_size(std::size_t topic_len, std::size_t payload_len) {
  std::size_t remaining = 2 + topic_len + payload_len;  // QoS 0: no packet id
  std::size_t length_bytes = 1;
  for (std::size_t r = remaining; r >= 128; r /= 128) ++length_bytes;
  return 1 + length_bytes + remaining;
}

// One broker connection driven by a thread of its own (`mqtt_publish_event_loop`):
// connects, sends what is queued, and ends at its first error without
// reconnecting. Publishing only queues.
class MqttTelemetryClient : public std::enable_shared_from_this<MqttTelemetryClient> {
 public:
  // The thread's lambda holds a shared_ptr, so the client outlives its removal from the cache and
  // is freed only after the event loop has returned and other holders have let go.
  static std::shared_ptr<MqttTelemetryClient> start(MqttConnection conn) {
    auto client = std::shared_ptr<MqttTelemetryClient>(new MqttTelemetryClient(std::move(conn)));
    std::thread([client] { client->mqtt_publish_event_loop(); }).detach();
    return client;
  }

  // Blocks while the queue is full. The publish that made the client is not
  // told about its connection's fate (`report_end` false): like any queued
  // message, its message is then simply not delivered.
  std::expected<void, std::string> enqueue(std::string topic, std::string payload, bool report_end) {
    // Topic and size are checked before the lock, so a bad message is refused without waiting and
    // without harming the connection.
    if (topic.empty() || mosquitto_pub_topic_check2(topic.data(), topic.size()) != MOSQ_ERR_SUCCESS ||
        mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())) != MOSQ_ERR_SUCCESS)
      return std::unexpected("Invalid topic: it must be non-empty UTF-8 text without '+' or '#'");
    if (mqtt_publish_packet_size(topic.size(), payload.size()) > kMqttMaxPacket)
      return std::unexpected(fmt::format("Outgoing packet larger than {} bytes", kMqttMaxPacket));
    std::unique_lock guard(m_);
    // Waiting also stops when the client has ended; otherwise a publisher blocked on a full queue
    // would hang once the thread that drains it is gone.
    cv_.wait(guard, [&] { return ended_ || queue_.size() < kMqttQueueSize; });
    if (ended_) {
      if (!report_end) return {};
      return std::unexpected(ended_text());
    }
    queue_.emplace_back(std::move(topic), std::move(payload));
    return {};
  }

  std::optional<std::string> ended_error() const {
    std::lock_guard guard(m_);
    if (!ended_) return std::nullopt;
    return ended_text();
  }

  // Dropped from the cache: send what is queued, then disconnect.
  void close() {
    // Only sets a flag. The event loop notices it on a later round, so the caller does not wait
    // for the disconnect.
    std::lock_guard guard(m_);
    closing_ = true;
  }

 private:
  explicit MqttTelemetryClient(MqttConnection conn) : conn_(std::move(conn)), client_id_(next_client_id()) {}

  std::string ended_text() const { return "MQTT connection ended: " + end_error_; }

  // The final state: ended_ is never set back, so a new connection needs a new client. Messages
  // still queued are dropped, and the publishers waiting for room are woken to see the end.
  void end(std::string error) {
    {
      std::lock_guard guard(m_);
      ended_ = true;
      end_error_ = std::move(error);
      queue_.clear();
    }
    cv_.notify_all();
  }

  // Runs inside mosquitto_loop on the client's own thread. The event loop must therefore not hold
  // m_ while calling it, or this lock would deadlock.
  static void on_connect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<MqttTelemetryClient*>(self);
    std::lock_guard guard(c->m_);
    c->connack_ = rc;
  }

  void mqtt_publish_event_loop() {
    mosquitto_init_once();
    // The raw this handed over as user data stays valid because the running thread holds a
    // shared_ptr to the client. The true asks for a clean session.
    std::unique_ptr<mosquitto, decltype(&mosquitto_destroy)> mosq(mosquitto_new(client_id_.c_str(), true, this),
                                                                  &mosquitto_destroy);
    if (!mosq) return end("could not create the MQTT client");
    // With protocol 3.1.1 the CONNACK codes are those that mosquitto_connack_string can explain.
    mosquitto_int_option(mosq.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq.get(), MOSQ_OPT_SEND_MAXIMUM, 100);
    if (conn_.credentials)
      mosquitto_username_pw_set(mosq.get(), conn_.credentials->first.c_str(), conn_.credentials->second.c_str());
    if (conn_.tls) {
      mosquitto_int_option(mosq.get(), MOSQ_OPT_TLS_USE_OS_CERTS, 1);
      if (!conn_.ca_file.empty()) {
        int rc = mosquitto_tls_set(mosq.get(), conn_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return end("TLS CA file: " + mosquitto_error_text(rc));
      }
    }
    // Must be set before the first mosquitto_loop, which is what reads the CONNACK and calls it.
    mosquitto_connect_callback_set(mosq.get(), &MqttTelemetryClient::on_connect);
    int rc = mosquitto_connect(mosq.get(), conn_.host.c_str(), conn_.port, kMqttKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) return end(mosquitto_error_text(rc));
    // The clock starts after the blocking connect has returned, so the 10 seconds cover only the
    // wait for the CONNACK.
    const auto deadline = std::chrono::steady_clock::now() + kMqttConnectTimeout;
    for (;;) {
      // Waits up to 50 ms for network activity. Queueing a message does not interrupt this wait,
      // so a new message or a close can sit that long before it is noticed.
      rc = mosquitto_loop(mosq.get(), 50, 1);
      std::deque<std::pair<std::string, std::string>> out;
      bool closing = false;
      int connack = -1;
      {
        std::lock_guard guard(m_);
        connack = connack_;
        // Messages are taken only after the broker has accepted the connection. Until then they
        // stay in queue_, so ten can pile up and the eleventh publisher blocks.
        if (connack == 0 && rc == MOSQ_ERR_SUCCESS) out.swap(queue_);
        // Evaluated after the swap: before the CONNACK a non-empty queue holds closing at false,
        // so a replaced client still tries to deliver what it was given.
        closing = closing_ && queue_.empty();
      }
      // A refused CONNACK also fails the loop; its reason is the better text.
      if (connack > 0) return end(mosquitto_connack_string(connack));
      if (rc != MOSQ_ERR_SUCCESS) return end(mosquitto_error_text(rc));
      if (connack < 0) {
        // Nothing is queued and no more is wanted, so there is no point in waiting for the
        // broker's answer.
        if (closing) return end("client replaced");
        if (std::chrono::steady_clock::now() > deadline) return end("no connection acknowledgement from the broker");
        continue;
      }
      // The swap has already emptied the queue, so waiting publishers can refill it while this
      // batch is being sent.
      if (!out.empty()) cv_.notify_all();
      for (auto& [topic, payload] : out) {
        // Sent with QoS 0 and not retained, so the broker confirms nothing. An error ends the
        // client, and the rest of the batch is lost with it.
        rc = mosquitto_publish(mosq.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                               0, false);
        if (rc != MOSQ_ERR_SUCCESS) return end(mosquitto_error_text(rc));
      }
      // A batch taken in this round may still have unsent bytes, so the disconnect waits for a
      // later round with an empty batch and nothing left to write.
      if (closing && out.empty() && !mosquitto_want_write(mosq.get())) {
        mosquitto_disconnect(mosq.get());
        return end("client replaced");
      }
    }
  }

  const MqttConnection conn_;
  const std::string client_id_;
  // Guards queue_, closing_, ended_, connack_ and end_error_, which the event thread shares with
  // publishers. conn_ and client_id_ are const and need no lock.
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool closing_ = false;
  bool ended_ = false;
  int connack_ = -1;  // -1 none yet, 0 accepted, >0 refused
  std::string end_error_;
};

// settings_key and client are set and cleared together, and only while mutex is held.
struct MqttPublishCache {
  AsyncMutex mutex;
  std::optional<std::string> settings_key;
  std::shared_ptr<MqttTelemetryClient> client;
};

MqttPublishCache& mqtt_publish_cache() {
  static auto* cache = new MqttPublishCache;  // lives for the process; never destroyed under a waiter
  return *cache;
}

asio::awaitable<Reply> publish_telemetry_mqtt(Request& req) {
  auto body = records::read_json_body<records::MqttPublishPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());

  auto& cache = mqtt_publish_cache();
  co_await cache.mutex.lock();
  // The lock is held until the message is queued, so publishes go one at a time, and one that
  // waits on a full queue holds up those behind it.
  AsyncUnlock unlock{cache.mutex};

  auto address = parse_mqtt_broker_url(body->broker_url);
  const bool tls = mqtt_use_tls(address, body->port, body->use_tls);
  // Holds the password: kept in memory for the comparison only, never logged.
  std::string key = fmt::format("{}:{}:{}:{}:tls={}", address.host, body->port, body->username.value_or(""),
                                body->password.value_or(""), tls);

  // Passed on inverted as report_end: the publish that opens a connection reports success even if
  // that connection has already failed, and a later one gets the error.
  bool fresh = false;
  if (cache.client && cache.settings_key == key) {
    if (auto ended = cache.client->ended_error()) {
      // Report the lost connection once, then start afresh on the next
      // publish instead of failing until the settings change.
      cache.client.reset();
      cache.settings_key.reset();
      co_return Reply::text(500, "MQTT Publish failed: " + *ended);
    }
  } else {
    MqttConnection conn;
    conn.host = address.host;
    conn.port = body->port;
    // A username without a password leaves the login out, while an empty password still counts as
    // one.
    if (body->username && !body->username->empty() && body->password)
      conn.credentials.emplace(*body->username, *body->password);
    conn.tls = tls;
    conn.ca_file = telemetry_settings().mqtt_ca_file;
    // The old client drains on its own thread while the new one connects, so both can be online
    // for a while.
    if (cache.client) cache.client->close();
    cache.client = MqttTelemetryClient::start(std::move(conn));
    cache.settings_key = std::move(key);
    fresh = true;
    util::log::debug(kTelemetryTarget, "[MQTT Telemetry] new broker connection to {}:{} (tls={})", address.host,
               body->port, tls);
  }

  std::shared_ptr<MqttTelemetryClient> client = cache.client;
  std::string topic = std::move(body->topic);
  std::string payload = records::dump_value(body->payload);
  // Waits on a blocking thread while the client's queue is full.
  std::expected<void, std::string> queued =
      co_await util::rt::run_blocking([&] { return client->enqueue(std::move(topic), std::move(payload), !fresh); });
  // A rejected topic or an oversized packet leaves the connection cached for the next publish.
  // Only a client that has ended is dropped.
  if (!queued) {
    if (client->ended_error() && cache.client == client) {
      cache.client.reset();
      cache.settings_key.reset();
    }
    co_return Reply::text(500, "MQTT Publish failed: " + queued.error());
  }
  // Success means that the message was queued, not that the broker received it.
  co_return Reply::json({{"success", true}});
}

// ------------------------------------------------------------ edge forward

constexpr long kEdgeTimeoutMs = 10000;
constexpr std::size_t kEdgeReplyLimit = 64 * 1024;  // only the first 200 characters are ever used
constexpr std::string_view kEdgePlaceholderKey = "기본값_연동용_키";

using http::CurlUrl;

// The strings serve comparison and logging; the request itself uses handle. Both come from one
// parse, so the parts that are logged are those of the URL that is contacted.
struct UrlParts {
  CurlUrl handle{nullptr, &curl_url_cleanup};
  std::string scheme, host, port, path;
  bool has_userinfo = false;
};

std::optional<UrlParts> parse_url(std::string_view text) {
  UrlParts p;
  p.handle = http::parse_curl_url(text);
  if (!p.handle) return std::nullopt;
  auto scheme = http::url_part(p.handle.get(), CURLUPART_SCHEME);
  auto host = http::url_part(p.handle.get(), CURLUPART_HOST);
  // The default port is filled in, so an https URL without a port yields 443 and compares equal to
  // one that spells it out.
  auto port = http::url_part(p.handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  p.scheme = util::text::to_lower_ascii(*scheme);
  p.host = util::text::to_lower_ascii(*host);
  p.port = *port;
  p.path = http::url_part(p.handle.get(), CURLUPART_PATH).value_or("/");
  p.has_userinfo = http::url_part(p.handle.get(), CURLUPART_USER).has_value() ||
                   http::url_part(p.handle.get(), CURLUPART_PASSWORD).has_value();
  return p;
}

// What the logs show of a relay URL: no user information and no query.
std::string loggable_url(const UrlParts& u) { return fmt::format("{}://{}:{}{}", u.scheme, u.host, u.port, u.path); }

struct EdgeReply {
  long status = 0;
  std::string body;
};

// Blocking: runs on the blocking pool.
std::expected<EdgeReply, std::string> post_to_edge(const UrlParts& url, const std::string& body,
                                                   const std::optional<std::string>& authorization,
                                                   const std::string& ca_file) {
  http::HttpsPostOptions options;
  options.authorization = authorization;
  options.ca_file = ca_file;
  options.timeout = std::chrono::milliseconds(kEdgeTimeoutMs);
  options.reply_limit = kEdgeReplyLimit;
  auto reply = http::https_post_json(url.handle.get(), body, options);
  // An error here means that no HTTP reply was obtained. A reply with an error status is returned
  // as a value, and the caller judges it.
  if (!reply) return std::unexpected(reply.error());
  return EdgeReply{reply->status, std::move(reply->body)};
}

// Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx), so a character is
// never cut in half. For 가나 with n = 1 it returns the 3 bytes of 가.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

asio::awaitable<Reply> edge_forward(Request& req) {
  auto body = records::read_json_body<records::EdgeForwardPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // The relay carries the plant's key to the cloud: only the PC itself asks
  // for it (the LAN layer refuses it too; this holds with that layer off).
  if (req.server_type() != http::ServerType::core) co_return http::error_response(403, "forbidden");

  auto settings = telemetry_settings();
  std::string_view url_text = util::text::trim_unicode(body->url);
  std::optional<UrlParts> url;
  // The check and the parse use the same trimmed text. A URL that is refused and one that cannot
  // be parsed both end in the 400 below.
  if (edge_url_allowed(url_text, settings.edge_relay_base_url)) url = parse_url(url_text);
  if (!url) co_return Reply::text(400, "허용되지 않은 Edge URL");

  std::string payload = records::dump_value(body->body);
  auto authorization = edge_authorization_header(body->authorization);
  auto result = co_await util::rt::run_blocking(
      [&] { return post_to_edge(*url, payload, authorization, settings.edge_ca_file); });
  if (!result) {
    util::log::warn(kLogTarget, "[Edge Forward] {} failed: {}", loggable_url(*url), result.error());
    co_return Reply::text(502, "중앙 서버 전송 실패: " + result.error());
  }
  // An error status from the relay is not turned into a failure of this route: a 503 is logged and
  // reported as ok false with status 503. The 502 above is for requests that got no reply.
  if (result->status >= 400) {
    // A body that is not valid UTF-8 is left out of the log line, which then shows only the
    // status.
    std::string_view text = util::text::is_valid_utf8(result->body) ? std::string_view(result->body) : std::string_view();
    util::log::warn(kLogTarget, "[Edge Forward] {} -> HTTP {} {}", loggable_url(*url), result->status,
              first_chars(text, 200));
  }
  co_return Reply::json({{"ok", result->status < 400}, {"status", result->status}});
}

}  // namespace

// Reads the environment on each call and caches nothing.
TelemetrySettings telemetry_settings() {
  TelemetrySettings s;
  s.edge_relay_base_url = env_or("OMBREL_EDGE_RELAY_BASE_URL", kDefaultEdgeRelayBaseUrl);
  s.edge_ca_file = env_or("OMBREL_EDGE_CA_FILE", "");
  s.mqtt_ca_file = env_or("OMBREL_MQTT_CA_FILE", "");
  return s;
}

MqttBrokerAddress parse_mqtt_broker_url(std::string_view broker_url) {
  std::string_view rest = util::text::trim_unicode(broker_url);
  MqttBrokerAddress out;
  for (auto [prefix, tls] : {std::pair<std::string_view, bool>{"mqtts://", true},
                             {"ssl://", true},
                             {"mqtt://", false},
                             {"tcp://", false}}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      out.scheme_tls = tls;
      break;
    }
  }
  out.host = std::string(rest.substr(0, rest.find_first_of(":/")));
  return out;
}

bool mqtt_use_tls(const MqttBrokerAddress& address, std::uint16_t port, std::optional<bool> use_tls) {
  if (use_tls) return *use_tls;
  return address.scheme_tls || port == 8883;
}

bool edge_url_allowed(std::string_view url, std::string_view base_url) {
  auto base = parse_url(base_url);
  auto target = parse_url(url);
  // The configured base is held to the same rule as the target: if it cannot be parsed or is not
  // https, no URL is accepted.
  if (!base || !target || base->scheme != "https" || target->scheme != "https") return false;
  if (target->has_userinfo || target->host != base->host || target->port != base->port) return false;
  if (url.starts_with(base_url)) return true;
  for (std::string_view path : {"/edge/telemetry", "/edge/alarms", "/edge/heartbeat"})
    if (url.find(path) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> edge_authorization_header(const std::optional<std::string>& key) {
  // The placeholder key is treated like a missing one, so the request goes out without an
  // authorization header.
  if (!key || key->empty() || *key == kEdgePlaceholderKey) return std::nullopt;
  // The prefix is added only once: abc becomes Bearer abc, and Bearer abc stays as it is.
  if (key->starts_with("Bearer ")) return *key;
  return "Bearer " + *key;
}

void register_telemetry_routes(http::Router& router) {
  router.route("POST", "/api/mobile-server/telemetry/publish-mqtt", publish_telemetry_mqtt);
  router.route("POST", "/api/edge/forward", edge_forward);
}

}  // namespace ombrel::telemetry
