// The running service and the bridge settings: saving them through the
// configs route opens, moves and closes the bridge's Modbus port, closes the
// connections of the settings before, and the values route follows.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/ports.h"
#include "support/service_harness.h"

namespace ombrel {
namespace {

using nlohmann::json;
using Ms = std::chrono::milliseconds;

class ModbusLine {
 public:
  explicit ModbusLine(std::uint16_t port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
    modbus_set_response_timeout(ctx_, 1, 0);
    connected_ = modbus_connect(ctx_) == 0;
  }
  ~ModbusLine() {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  bool reads() {
    std::uint16_t reg = 0;
    return connected_ && modbus_read_registers(ctx_, 0, 1, &reg) == 1;
  }

 private:
  modbus_t* ctx_;
  bool connected_ = false;
};

bool serves(std::uint16_t port) { return ModbusLine(port).reads(); }

TEST(BridgeService, SavingTheSettingsRebindsTheBridge) {
  test::ServiceHarness service;
  service.start();
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const std::uint16_t first = test::free_loopback_port();
  const std::uint16_t second = test::free_loopback_port();

  auto enabled = [&] {
    auto r = test::http_get(service.core_port(), "/api/bacnet-modbus-bridge/values");
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = json::parse(r.body, nullptr, false);
    return v.is_object() && v.value("enabled", false);
  };
  auto save = [&](const json& bridge) {
    auto r = test::http_post(service.core_port(), "/api/configs", json{{"bacnetModbusBridge", bridge}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(json::parse(r.body)["status"], "success") << r.body;
  };
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(serves(first));

  save({{"enabled", true}, {"port", first}});
  ASSERT_TRUE(test::ServiceHarness::wait_until([&] { return serves(first); }, Ms(10000))) << service.stdout_text();
  EXPECT_TRUE(enabled());
  ModbusLine before(first);
  ASSERT_TRUE(before.reads());

  save({{"enabled", true}, {"port", second}});
  ASSERT_TRUE(test::ServiceHarness::wait_until([&] { return serves(second); }, Ms(10000))) << service.stdout_text();
  EXPECT_FALSE(serves(first));
  EXPECT_FALSE(before.reads()) << "a connection of the old settings is closed";
  EXPECT_TRUE(enabled());

  // Settings that do not read as the record leave the bridge off.
  save({{"enabled", true}, {"port", 70000}});
  ASSERT_TRUE(test::ServiceHarness::wait_until([&] { return !serves(second); }, Ms(10000)));
  EXPECT_FALSE(enabled());
}

}  // namespace
}  // namespace ombrel
