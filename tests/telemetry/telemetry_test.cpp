// Broker addresses, the TLS rule, the relay URL check and the relay key.
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

namespace ombrel::telemetry {
namespace {

TEST(TelemetryMqttAddress, SchemeHostAndTlsRule) {
  struct Case {
    const char* url;
    // The port handed to mqtt_use_tls beside the parsed address, not the one in the text: the
    // first row has 8883 in its URL and 1883 here, so its TLS comes from the scheme.
    std::uint16_t port;
    std::optional<bool> use_tls;
    const char* host;
    bool tls;
  };
  const Case cases[] = {
      {"mqtts://broker.local:8883/some/path", 1883, std::nullopt, "broker.local", true},
      {"  ssl://10.0.0.5 ", 1883, std::nullopt, "10.0.0.5", true},
      {"mqtt://broker:1883", 1883, std::nullopt, "broker", false},
      {"tcp://broker/x", 1883, std::nullopt, "broker", false},
      {"broker.local", 8883, std::nullopt, "broker.local", true},
      {"broker.local", 8883, false, "broker.local", false},
      {"mqtts://broker", 1883, false, "broker", false},
      {"broker", 1883, true, "broker", true},
      // Only a leading scheme counts; an unknown one stays in the text.
      {"ws://broker:80", 1883, std::nullopt, "ws", false},
      {"MQTTS://broker", 1883, std::nullopt, "MQTTS", false},
  };
  for (const auto& c : cases) {
    auto a = telemetry::parse_mqtt_broker_url(c.url);
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(telemetry::mqtt_use_tls(a, c.port, c.use_tls), c.tls) << c.url << " port " << c.port;
  }
}

// The host is compared without regard to case and :443 equals no port, while the path need not
// start with the base's path: /api/edge/telemetry and /v2/edge/heartbeat pass, /other does not.
TEST(TelemetryEdgeUrl, OnlyTheRelayOriginOverHttps) {
  const std::string base = "https://relay.example.org/edge/";
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://relay.example.org/edge/", true},
      {"https://relay.example.org/edge/custom", true},
      {"https://relay.example.org:443/edge/alarms?site=3", true},
      {"https://RELAY.example.org/api/edge/telemetry", true},
      {"https://relay.example.org/v2/edge/heartbeat", true},
      {"https://relay.example.org/other", false},
      // Another host, even with an edge path, is not the relay.
      {"https://evil.example.net/edge/alarms", false},
      {"https://relay.example.org.evil.net/edge/alarms", false},
      {"https://relay.example.org@evil.example.net/edge/alarms", false},
      {"https://user:pw@relay.example.org/edge/alarms", false},
      {"https://relay.example.org:8443/edge/alarms", false},
      {"http://relay.example.org/edge/alarms", false},
      {"plain words /edge/alarms", false},
      {"relay.example.org/edge/alarms", false},
      {"file:///etc/edge/alarms", false},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetry::edge_url_allowed(c.url, base), c.allowed) << c.url;
  // A relay base that is not https allows nothing.
  EXPECT_FALSE(telemetry::edge_url_allowed("http://relay.example.org/edge/alarms", "http://relay.example.org/edge/"));
  // The built-in base has to satisfy the same rule as a configured one; a default without https
  // would fail here, as the base above does.
  EXPECT_TRUE(telemetry::edge_url_allowed(std::string(telemetry::kDefaultEdgeRelayBaseUrl) + "telemetry", telemetry::kDefaultEdgeRelayBaseUrl));
}

// No key and an empty key both give no header at all, rather than a "Bearer " with nothing after
// it.
TEST(TelemetryEdgeUrl, AuthorizationHeader) {
  EXPECT_EQ(telemetry::edge_authorization_header(std::nullopt), std::nullopt);
  EXPECT_EQ(telemetry::edge_authorization_header(""), std::nullopt);
  EXPECT_EQ(telemetry::edge_authorization_header("기본값_연동용_키"), std::nullopt);
  EXPECT_EQ(telemetry::edge_authorization_header("Bearer abc"), "Bearer abc");
  EXPECT_EQ(telemetry::edge_authorization_header("abc"), "Bearer abc");
  // The test for an existing prefix is case-sensitive, so lower-case "bearer abc" counts as a bare
  // key and gets the prefix put before it.
  EXPECT_EQ(telemetry::edge_authorization_header("bearer abc"), "Bearer bearer abc");
}

}  // namespace
}  // namespace ombrel::telemetry
