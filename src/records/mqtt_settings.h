#pragma once
// MQTT engine settings (configs value `mqttConfig`) and the body of one
// control message received from the broker.
#include <cstdint>
#include <optional>
#include <string>

#include "records/record.h"

namespace ombrel::records {

struct MqttConfig {
  static constexpr std::string_view kName = "MqttConfig";
  std::optional<bool> enabled;
  std::optional<std::string> broker_url;
  std::optional<std::uint16_t> port;
  std::optional<std::string> topic;
  std::optional<std::string> username;
  std::optional<std::string> password;
  static constexpr auto describe() {
    using namespace field;
    using T = MqttConfig;
    return std::tuple{optional("enabled", &T::enabled), optional("broker_url", &T::broker_url).alt("brokerUrl"),
                      optional("port", &T::port),       optional("topic", &T::topic),
                      optional("username", &T::username), optional("password", &T::password)};
  }
};

// Named "ControlPayload" in reader messages, like the HTTP control body.
struct MqttControlPayload {
  static constexpr std::string_view kName = "ControlPayload";
  std::string id;
  double value = 0;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("id", &MqttControlPayload::id), required("value", &MqttControlPayload::value)};
  }
};

}  // namespace ombrel::records
