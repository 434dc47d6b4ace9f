#include "mqtt/mqtt_subscriber.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace ombrel::mqtt {

namespace {

constexpr int kKeepAliveSeconds = 5;
constexpr auto kConnackTimeout = std::chrono::seconds(10);

void mosquitto_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string error_text(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::error_code(errno, std::generic_category()).message();
  return mosquitto_strerror(rc);
}

}  // namespace

std::uint32_t control_packet_limit(std::string_view topic) {
  // Fixed header (type and a length of up to four bytes), the topic's
  // length prefix, the packet id of QoS 1 and 2, and what properties a
  // publisher may reasonably attach.
  constexpr std::size_t kHeader = 5 + 2 + 2 + 256;
  return static_cast<std::uint32_t>(kMaxControlPayloadBytes + topic.size() + kHeader);
}

std::expected<std::unique_ptr<MqttSubscriber>, OpenError> MqttSubscriber::open(const MqttEngineSettings& s,
                                                                                std::string client_id) {
  mosquitto_init_once();
  std::unique_ptr<MqttSubscriber> sub(new MqttSubscriber);
  sub->mosq_ = mosquitto_new(client_id.c_str(), true, sub.get());
  if (!sub->mosq_) return std::unexpected(OpenError{false, "could not create the MQTT client"});
  sub->host_ = s.host;
  sub->port_ = s.port;
  sub->topic_ = s.topic;
  sub->protocol_ = MQTT_PROTOCOL_V5;
  mosquitto* m = sub->mosq_;
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, sub->protocol_);
  if (s.tls) {
    mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (!s.ca_file.empty()) {
      int rc = mosquitto_tls_set(m, s.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
      if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(OpenError{false, "TLS CA file: " + error_text(rc)});
    }
    // Peer verification (with the host name check libmosquitto does unless
    // told otherwise) is what makes the credentials safe to send.
    int rc = mosquitto_tls_opts_set(m, 1, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(OpenError{false, "TLS options: " + error_text(rc)});
    mosquitto_tls_insecure_set(m, false);
  }
  if (s.credentials) mosquitto_username_pw_set(m, s.credentials->first.c_str(), s.credentials->second.c_str());
  mosquitto_connect_callback_set(m, &MqttSubscriber::on_connect);
  mosquitto_message_callback_set(m, &MqttSubscriber::on_message);
  if (auto connected = sub->connect(); !connected) return std::unexpected(connected.error());
  return sub;
}

std::expected<void, OpenError> MqttSubscriber::connect() {
  mosquitto_property* properties = nullptr;
  int rc = MOSQ_ERR_SUCCESS;
  if (protocol_ == MQTT_PROTOCOL_V5)
    rc = mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, control_packet_limit(topic_));
  if (rc == MOSQ_ERR_SUCCESS)
    rc = mosquitto_connect_bind_v5(mosq_, host_.c_str(), port_, kKeepAliveSeconds, nullptr, properties);
  mosquitto_property_free_all(&properties);
  if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(OpenError{false, error_text(rc)});
  connack_ = -1;
  connect_deadline_ = std::chrono::steady_clock::now() + kConnackTimeout;
  // Queued behind the CONNECT: the broker answers both in order.
  rc = mosquitto_subscribe(mosq_, nullptr, topic_.c_str(), 0);
  if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(OpenError{true, error_text(rc)});
  return {};
}

MqttSubscriber::~MqttSubscriber() {
  if (!mosq_) return;
  if (connack_ == 0) mosquitto_disconnect(mosq_);
  mosquitto_destroy(mosq_);
}

void MqttSubscriber::on_connect(mosquitto*, void* self, int rc) { static_cast<MqttSubscriber*>(self)->connack_ = rc; }

void MqttSubscriber::on_message(mosquitto*, void* self, const mosquitto_message* m) {
  auto* sub = static_cast<MqttSubscriber*>(self);
  MqttMessage msg{m->topic ? m->topic : "", {}, m->payloadlen > 0 ? static_cast<std::size_t>(m->payloadlen) : 0u};
  msg.oversized = msg.size > kMaxControlPayloadBytes;
  if (m->payload && !msg.oversized) msg.payload.assign(static_cast<const char*>(m->payload), msg.size);
  sub->received_.push_back(std::move(msg));
}

PollResult MqttSubscriber::poll(std::chrono::milliseconds timeout) {
  PollResult out;
  int rc = mosquitto_loop(mosq_, static_cast<int>(timeout.count()), 1);
  // One loop call reads about one packet: take what is already waiting in
  // the same call, up to a bound that keeps the hand-over prompt.
  for (int i = 0; rc == MOSQ_ERR_SUCCESS && i < 256; ++i) {
    const std::size_t before = received_.size();
    rc = mosquitto_loop(mosq_, 0, 1);
    if (received_.size() == before) break;
  }
  out.messages.swap(received_);
  // A 3.1.1 broker answers an MQTT 5 CONNECT with "unacceptable protocol
  // version" (libmosquitto reports it as the MQTT 5 code): once, the same
  // connection in 3.1.1.
  if (protocol_ == MQTT_PROTOCOL_V5 &&
      (connack_ == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || connack_ == CONNACK_REFUSED_PROTOCOL_VERSION)) {
    protocol_ = MQTT_PROTOCOL_V311;
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    if (auto again = connect(); !again) {
      out.state = PollState::connection_error;
      out.error = again.error().text;
    }
    return out;
  }
  if (connack_ > 0) {
    out.state = PollState::connection_error;
    out.error = protocol_ == MQTT_PROTOCOL_V5 ? mosquitto_reason_string(connack_) : mosquitto_connack_string(connack_);
  } else if (rc == MOSQ_ERR_CONN_LOST && connack_ == 0) {
    out.state = PollState::disconnected;
  } else if (rc != MOSQ_ERR_SUCCESS) {
    out.state = PollState::connection_error;
    out.error = error_text(rc);
  } else if (connack_ < 0 && std::chrono::steady_clock::now() > connect_deadline_) {
    out.state = PollState::connection_error;
    out.error = "no connection acknowledgement from the broker";
  }
  return out;
}

}  // namespace ombrel::mqtt
