// What the MQTT engine makes of its stored settings and what it sends to the
// control route.
#include "mqtt/mqtt_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace ombrel::mqtt {
namespace {

// The CA path comes from the environment, so it must be set before any settings are parsed. It
// stays set for every case, which shows that only the TLS ones pick it up.
TEST(MqttEngineSettings, FromTheStoredValue) {
  ::setenv("OMBREL_MQTT_CA_FILE", "/tmp/test-ca.crt", 1);
  struct Case {
    const char* text;
    const char* host;
    int port;
    const char* topic;
    bool credentials, tls;
  };
  // "/control" is appended to the configured topic, so "site1" becomes "site1/control". A missing
  // topic falls back to "scada", but an empty one is kept and gives "/control". Credentials count
  // only when both user name and password are non-empty.
  const Case cases[] = {
      {R"({"enabled": true})", "localhost", 1883, "scada/control", false, false},
      {R"({"enabled": true, "broker_url": "mqtt://192.168.0.10", "port": 1884, "topic": "site1"})", "192.168.0.10",
       1884, "site1/control", false, false},
      {R"({"enabled": true, "topic": ""})", "localhost", 1883, "/control", false, false},
      {R"({"enabled": true, "brokerUrl": "mqtts://broker.local", "port": 8883})", "broker.local", 8883,
       "scada/control", false, true},
      // TLS asked for by the scheme holds on any port.
      {R"({"enabled": true, "broker_url": "mqtts://broker.local", "port": 1883, "username": "u", "password": "p"})",
       "broker.local", 1883, "scada/control", true, true},
      {R"({"enabled": true, "username": "u"})", "localhost", 1883, "scada/control", false, false},
      {R"({"enabled": true, "username": "u", "password": ""})", "localhost", 1883, "scada/control", false, false},
      {R"({"enabled": true, "username": "", "password": "p"})", "localhost", 1883, "scada/control", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = mqtt_engine_settings(std::string(c.text));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->host, c.host);
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->topic, c.topic);
    EXPECT_EQ(s->credentials.has_value(), c.credentials);
    EXPECT_EQ(s->tls, c.tls);
    EXPECT_EQ(s->ca_file, c.tls ? "/tmp/test-ca.crt" : "");
  }
  ::unsetenv("OMBREL_MQTT_CA_FILE");

  // Each of these yields no settings at all. Enabled must be the boolean true, not the text
  // "true"; a port above 65535, a repeated key or a topic of the wrong type rejects the whole
  // value instead of falling back to a default.
  for (const char* off : {"{}", R"({"enabled": false})", R"({"enabled": null})", R"({"enabled": "true"})",
                          R"({"enabled": true, "port": 70000})", R"({"enabled": true, "enabled": true})",
                          R"({"enabled": true, "topic": 5})", "not json"}) {
    SCOPED_TRACE(off);
    EXPECT_FALSE(mqtt_engine_settings(std::string(off)));
  }
  // No stored value is treated like a disabled engine.
  EXPECT_FALSE(mqtt_engine_settings(std::nullopt));
}

}  // namespace
}  // namespace ombrel::mqtt
