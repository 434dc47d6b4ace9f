#pragma once
// One blocking subscription to an MQTT broker over libmosquitto: connect,
// subscribe to one topic at QoS 0, then poll for received messages. The
// connection is MQTT 5 with a maximum packet size just over a control
// message, so the broker drops a larger message for this client instead of
// sending it (libmosquitto would read it whole first); a broker that refuses
// MQTT 5 is spoken to in 3.1.1, the engine's own size check then being the
// only bound. Every
// call blocks (name lookup, connect, TLS handshake, socket waits): run them
// on the blocking pool. Over TLS the broker's certificate and host name are
// checked; a TLS set-up failure ends the attempt, it never falls back to a
// plain connection.
#include "mqtt/mqtt_engine.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace ombrel::mqtt {

struct MqttMessage {
  std::string topic;
  std::string payload;    // empty when `oversized`
  std::size_t size = 0;   // of the payload as received
  bool oversized = false;  // over kMaxControlPayloadBytes: not kept
};

enum class PollState { receiving, connection_error, disconnected };

struct PollResult {
  std::vector<MqttMessage> messages;
  PollState state = PollState::receiving;
  std::string error;  // for connection_error
};

struct OpenError {
  bool at_subscribe = false;  // the connection was made but the subscription could not be queued
  std::string text;
};

// The largest packet the broker may send: a control message at the payload
// bound behind its PUBLISH header (fixed header, topic, packet id, room for
// properties).
std::uint32_t control_packet_limit(std::string_view topic);

class MqttSubscriber {
 public:
  static std::expected<std::unique_ptr<MqttSubscriber>, OpenError> open(const MqttEngineSettings& settings,
                                                                         std::string client_id);
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  // Waits up to `timeout` for traffic and hands over what arrived.
  PollResult poll(std::chrono::milliseconds timeout);

 private:
  MqttSubscriber() = default;
  // CONNECT (with the packet limit in MQTT 5) and the SUBSCRIBE behind it.
  std::expected<void, OpenError> connect();
  static void on_connect(mosquitto*, void* self, int rc);
  static void on_message(mosquitto*, void* self, const ::mosquitto_message* m);

  mosquitto* mosq_ = nullptr;
  std::string host_;
  int port_ = 0;
  std::string topic_;
  int protocol_ = 0;  // MQTT_PROTOCOL_V5 until the broker refuses it
  int connack_ = -1;  // -1 none yet, 0 accepted, >0 refused
  std::chrono::steady_clock::time_point connect_deadline_;
  std::vector<MqttMessage> received_;
};

}  // namespace ombrel::mqtt
