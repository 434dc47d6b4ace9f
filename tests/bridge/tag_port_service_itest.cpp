// The running service opens the tag port from the project's setting and
// serves values that arrive through the ingest route.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <nlohmann/json.hpp>

#include "database/init_db.h"
#include "support/http_client.h"
#include "support/ports.h"
#include "support/service_harness.h"

namespace ombrel {
namespace {

using Ms = std::chrono::milliseconds;

// Follows a value from the HTTP ingest route to a Modbus register in a real service process. The
// project database gets its tags and port setting before the service starts, so the port opens
// from stored settings alone. The test then posts values and polls the port with libmodbus until a
// read succeeds.
TEST(TagPortService, ServesIngestedTagValuesAtTheirAddresses) {
  test::ServiceHarness service;
  const std::uint16_t port = test::free_loopback_port();
  {
    std::filesystem::create_directories(service.default_db().parent_path());
    // The pool lives only in this block, so the test's own handle is gone before the service opens
    // the same file.
    auto pool = database::init_db_blocking(service.default_db());
    ASSERT_TRUE(pool) << pool.error();
    ASSERT_TRUE(pool->execute("INSERT INTO tags(id, name, type, scale, modbus_server_address) VALUES "
                              "('flow','flow','AI',0.1,3), ('level','level','AI',NULL,NULL)"));
    ASSERT_TRUE(pool->execute("INSERT INTO configs(key, value) VALUES ('modbusSlaveConfig', ?1)",
                              nlohmann::json{{"enabled", true}, {"port", port}}.dump()));
  }
  service.start();
  auto info = service.wait_for_runtime_json(Ms(30000));
  ASSERT_TRUE(info) << service.stderr_text();

  // Values travel as text here and must come out as numbers: "12.3" with scale 0.1 gives register
  // 123.
  const nlohmann::json body = {{"tags", nlohmann::json::array({{{"key", "flow"}, {"type", "AI"}, {"value", "12.3"}},
                                                               {{"key", "level"}, {"type", "AI"}, {"value", "42"}}})}};
  auto r = test::http_post(service.core_port(), "/api/rtu-ingest", body.dump());
  ASSERT_EQ(r.status, 200) << r.body;

  std::vector<std::uint16_t> regs(3);
  // Each try uses a new context, since the port may not be listening yet; a failed connect skips
  // the read and counts as not served.
  const bool served = test::ServiceHarness::wait_until([&] {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_slave(ctx, 1);
    const bool ok = modbus_connect(ctx) == 0 && modbus_read_registers(ctx, 1, 3, regs.data()) == 3;
    modbus_close(ctx);
    modbus_free(ctx);
    return ok;
  }, Ms(10000));
  ASSERT_TRUE(served) << service.stdout_text() << service.stderr_text();
  // Address 2 lies between the two tags and reads 0.
  EXPECT_EQ(regs, (std::vector<std::uint16_t>{42, 0, 123}));  // level took address 1, flow keeps 3
}

}  // namespace
}  // namespace ombrel
