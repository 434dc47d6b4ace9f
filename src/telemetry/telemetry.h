#pragma once
// Pushing plant data out of the PC: POST /api/mobile-server/telemetry/publish-mqtt
// publishes a JSON payload to an MQTT broker named in the request (one cached
// connection, reused while the settings stay the same), and POST
// /api/edge/forward relays a JSON body to the cloud edge relay.
//
// Settings (environment, read at each request):
//   OMBREL_EDGE_RELAY_BASE_URL  base address of the cloud edge relay (https,
//                               path "/edge/"); forwards go to its origin only
//   OMBREL_EDGE_CA_FILE         extra CA bundle for the relay's certificate
//   OMBREL_MQTT_CA_FILE         extra CA file for MQTT brokers over TLS
// Both TLS clients trust the system's root certificates besides these.
#include "http/router.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::telemetry {

inline constexpr std::string_view kDefaultEdgeRelayBaseUrl = "https://edge-relay.ombrel.invalid/edge/";

struct TelemetrySettings {
  std::string edge_relay_base_url{kDefaultEdgeRelayBaseUrl};
  std::string edge_ca_file;  // empty: system roots only
  std::string mqtt_ca_file;  // empty: system roots only
};
TelemetrySettings telemetry_settings();

// Host part of a broker address and whether its scheme asks for TLS.
struct MqttBrokerAddress {
  std::string host;
  bool scheme_tls = false;
};
MqttBrokerAddress parse_mqtt_broker_url(std::string_view broker_url);
// The explicit flag when given, else TLS when the scheme asked for it or the
// port is 8883.
bool mqtt_use_tls(const MqttBrokerAddress& address, std::uint16_t port, std::optional<bool> use_tls);

// Whether a forward may go to `url` (already trimmed): it must be an https
// URL on the origin of `base_url` (itself https), without user information,
// and either begin with the base or name one of the relay's edge paths.
bool edge_url_allowed(std::string_view url, std::string_view base_url);
// The Authorization header value for a relay key, or none for an absent,
// empty or placeholder key.
std::optional<std::string> edge_authorization_header(const std::optional<std::string>& key);

void register_telemetry_routes(http::Router& router);

}  // namespace ombrel::telemetry
