// The bridge's Modbus side behind the real TCP server on loopback, written by
// libmodbus as a SCADA client would: a multiple write that runs past the
// mapped registers is refused as a whole.
#include "bridge/bridge_space.h"
#include "bridge/modbus_tcp_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <thread>

namespace ombrel::bridge {
namespace {

namespace asio = boost::asio;

TEST(BridgeSpaceOverTcp, RefusedMultipleWriteChangesNoRegister) {
  // 120 writable Int16 setpoints at holding registers 0..119, nothing at 120..122.
  std::vector<BridgePoint> points;
  for (std::uint16_t i = 0; i < 120; ++i) {
    BridgePoint p;
    p.deviceId = "7";
    p.dataType = "Int16";
    p.objectType = 2;  // analog value
    p.instance = i;
    p.offset = i;
    p.commandable = p.writable = true;
    points.push_back(p);
  }
  auto store = std::make_shared<BridgeRegisterStore>();
  for (const auto& p : points) store_point_registers(*store, p, 5);
  std::atomic<int> sent{0};
  auto space = std::make_shared<BridgeSpace>(store, std::make_shared<const std::vector<BridgePoint>>(points),
                                             [&](const BridgePoint&, double) { ++sent; });

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto server = ModbusTcpServer::bind(io.get_executor(), "127.0.0.1", 0, space, {"test"});
  ASSERT_TRUE(server) << server.error();
  (*server)->start();
  struct Stop {
    std::shared_ptr<ModbusTcpServer> server;
    asio::io_context& io;
    std::thread& runner;
    ~Stop() {
      server->stop();
      io.stop();
      runner.join();
    }
  } stop{*server, io, runner};

  modbus_t* ctx = modbus_new_tcp("127.0.0.1", (*server)->port());
  ASSERT_NE(ctx, nullptr);
  std::unique_ptr<modbus_t, void (*)(modbus_t*)> owner(ctx, [](modbus_t* c) {
    modbus_close(c);
    modbus_free(c);
  });
  modbus_set_slave(ctx, 1);
  modbus_set_response_timeout(ctx, 2, 0);
  ASSERT_EQ(modbus_connect(ctx), 0);

  std::vector<std::uint16_t> values(123, 9);
  EXPECT_EQ(modbus_write_registers(ctx, 0, 123, values.data()), -1);
  EXPECT_EQ(errno, EMBXILADD);
  std::vector<std::uint16_t> back(120);
  ASSERT_EQ(modbus_read_registers(ctx, 0, 120, back.data()), 120);
  EXPECT_EQ(back, std::vector<std::uint16_t>(120, 5));
  EXPECT_EQ(sent.load(), 0);

  // The mapped part alone is written and sent, register by register.
  ASSERT_EQ(modbus_write_registers(ctx, 0, 120, values.data()), 120);
  ASSERT_EQ(modbus_read_registers(ctx, 0, 120, back.data()), 120);
  EXPECT_EQ(back, std::vector<std::uint16_t>(120, 9));
  EXPECT_EQ(sent.load(), 120);
}

}  // namespace
}  // namespace ombrel::bridge
