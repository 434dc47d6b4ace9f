#pragma once
// The MQTT control engine: keeps one subscription to the control topic of the
// broker named by the configs value `mqttConfig` and turns every message
// {"id": tag, "value": number} into a control write. Messages are carried out one after the other in the order
// they arrived, through a bounded queue; only tags whose `mqtt_expose` flag is
// on may be written this way. "mqtts://" brokers are reached over TLS with
// the certificate checked (system roots plus OMBREL_MQTT_CA_FILE).
#include "control/control_write.h"
#include "database/swappable_pool.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ombrel::mqtt {

inline constexpr std::string_view kMqttLogPrefix = "[MQTT Engine]";
inline constexpr std::chrono::seconds kMqttRetryDelay{5};
// A control message is {"id", "value"}: anything longer is refused unread,
// so a flood of large messages cannot fill memory or the console.
inline constexpr std::size_t kMaxControlPayloadBytes = 16 * 1024;
// The most of a payload a console line shows.
inline constexpr std::size_t kLoggedPayloadBytes = 256;
// Whom the control log names for the writes of this engine.
inline constexpr std::string_view kMqttOrigin = "mqtt";

// What one connection cycle uses, worked out from the stored settings.
struct MqttEngineSettings {
  std::string host;
  std::uint16_t port = 1883;
  std::string topic;  // the subscription: base topic + "/control"
  std::optional<std::pair<std::string, std::string>> credentials;
  bool tls = false;
  std::string ca_file;  // empty: the system's roots only
};

// From the configs value text; none when MQTT is not enabled (missing value,
// a value that does not read as MqttConfig, `enabled` not true).
std::optional<MqttEngineSettings> mqtt_engine_settings(const std::optional<std::string>& config_text);

// The payload as a console line shows it: whole up to kLoggedPayloadBytes,
// else that much followed by its full size.
std::string logged_payload(std::string_view payload);

struct MqttEngine {
  std::shared_ptr<database::SwappableDbPool> db;
  control::ControlWriter write;
  // Messages waiting for the control write. When it is full the receiver
  // waits up to `queue_full_wait` for room, then drops the message with a
  // line, so a burst cannot grow memory without bound.
  std::size_t queue_capacity = 4096;
  std::chrono::milliseconds queue_full_wait{2000};
  std::chrono::milliseconds retry_delay{kMqttRetryDelay};
};

boost::asio::awaitable<void> mqtt_engine_loop(MqttEngine engine);

// The set-up step's form: the default bounds.
void start_mqtt_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<database::SwappableDbPool> db,
                       control::ControlWriter write);

}  // namespace ombrel::mqtt
