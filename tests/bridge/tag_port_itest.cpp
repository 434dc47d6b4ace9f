// The tag port over real loopback sockets: a project database on disk, the
// tag cache filled as ingestion fills it, and libmodbus and mbpoll as the
// clients other systems would use.
#include "bridge/tag_port.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "support/ports.h"
#include "support/tags_db_fixture.h"

namespace ombrel::bridge {
namespace {

namespace asio = boost::asio;

// Runs the tag port on loopback and checks it from outside, through libmodbus, the mbpoll program
// and hand-built frames. A test inserts tag rows, fills the shared cache and then starts the
// server, which runs on the fixture's two io threads while the test thread blocks on futures and
// socket calls. ModbusClient connects in its constructor and turns libmodbus return codes into
// registers or an errno. The rows must be in the database before start(), while cache values may
// still change afterwards.
class ModbusClient {
 public:
  ModbusClient(std::uint16_t port, int unit) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
    modbus_set_slave(ctx_, unit);
    modbus_set_response_timeout(ctx_, 2, 0);
    connected_ = modbus_connect(ctx_) == 0;
  }
  ~ModbusClient() {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  bool connected() const { return connected_; }
  // The registers, or the errno of the failure.
  std::expected<std::vector<std::uint16_t>, int> read(int address, int count) {
    std::vector<std::uint16_t> regs(count);
    // libmodbus returns -1 and sets errno on failure, so errno is taken at once, before another
    // call can overwrite it. Exception replies from the server arrive the same way, as EMBX codes.
    if (modbus_read_registers(ctx_, address, count, regs.data()) != count) return std::unexpected(errno);
    return regs;
  }
  // The registers, empty on failure (reads well in comparisons).
  std::vector<std::uint16_t> values(int address, int count) { return read(address, count).value_or(std::vector<std::uint16_t>{}); }
  // The errno of a read that must fail, 0 when it succeeded.
  int failure(int address, int count) {
    auto r = read(address, count);
    return r ? 0 : r.error();
  }
  modbus_t* ctx() { return ctx_; }

 private:
  modbus_t* ctx_;
  bool connected_ = false;
};

class TagPortTest : public test::TagsDb {
 protected:
  void SetUp() override {
    TagsDb::SetUp();
    threads_.emplace_back([this] { io_.run(); });
    threads_.emplace_back([this] { io_.run(); });
  }
  // The order matters: the server is stopped while the io threads can still run its handlers, then
  // the guard is released and io_.stop() makes run() return even with work pending. The joins must
  // come last, since destroying a joinable std::thread terminates the process.
  void TearDown() override {
    if (server_) server_->stop();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  // Port 0 lets the system pick a free port, which tests read back with server_->port(). Blocking
  // on the future works only because other threads run io_; SetUp must have started them.
  std::shared_ptr<ModbusTcpServer> start(std::uint16_t port = 0) {
    auto future = asio::co_spawn(io_, start_modbus_gateway(port, database::SwappableDbPool(*pool), cache_, "127.0.0.1"),
                                 asio::use_future);
    return future.get();
  }

  // Shared with the server, so a set() made after start() shows in the next read.
  std::shared_ptr<tags::TagCache> cache_ = std::make_shared<tags::TagCache>();
  asio::io_context io_;
  // Keeps run() from returning while nothing is queued yet; without it both threads could end
  // before the first co_spawn.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
  std::shared_ptr<ModbusTcpServer> server_;
};

TEST_F(TagPortTest, ServesCachedValuesAtTheirTableAddresses) {
  // A and D claim addresses 2 and 3. B and C have none and get the lowest free ones, 1 and 4.
  exec("INSERT INTO tags(id, name, type, scale, modbus_server_address) VALUES "
       "('A','A','AI',0.1,2), ('B','B','AI',NULL,NULL), ('C','C','AI',NULL,NULL), ('D','D','AI',NULL,3)");
  cache_->set_many({{"A", 21.5}, {"B", 7}, {"D", -1}});
  server_ = start();
  ASSERT_TRUE(server_);

  ModbusClient client(server_->port(), 1);
  ASSERT_TRUE(client.connected());
  // Address 0 holds no tag and reads 0, B is 7, A is 21.5 / 0.1 = 215, D's -1 becomes 0xFFFF in
  // two's complement, and C reads 0 because it has no cached value yet.
  EXPECT_EQ(client.values(0, 5), (std::vector<std::uint16_t>{0, 7, 215, 0xFFFF, 0}));
  // Values change under a running port: each read sees the cache as it is.
  cache_->set("C", 99);
  EXPECT_EQ(client.values(4, 1), (std::vector<std::uint16_t>{99}));
  // The same client gets exceptions, not a dropped line, for refused requests.
  EXPECT_EQ(modbus_write_register(client.ctx(), 2, 5), -1);
  EXPECT_EQ(errno, EMBXILFUN);
  // Two registers from 0xFFFF would run past the last address, 65535.
  EXPECT_EQ(client.failure(0xFFFF, 2), EMBXILADD);
  modbus_set_slave(client.ctx(), 7);
  // Unit 7 is refused with a gateway exception, while 1 and 255 are both answered on this same
  // connection.
  EXPECT_EQ(client.failure(2, 1), EMBXGTAR);
  modbus_set_slave(client.ctx(), 255);
  EXPECT_EQ(client.values(2, 1), (std::vector<std::uint16_t>{215}));
}

TEST_F(TagPortTest, MbpollReadsTheTagRegisters) {
  exec("INSERT INTO tags(id, name, type, scale, modbus_server_address) VALUES ('A','A','AI',0.5,10)");
  cache_->set("A", 617);
  server_ = start();
  ASSERT_TRUE(server_);
  // -0 makes references start at 0, so -r 10 is the address stored in the table; -1 polls once so
  // the program ends; -t 4 selects holding registers. Joining stderr to the output puts mbpoll's
  // errors into the failure text.
  const std::string command = "mbpoll -m tcp -a 1 -0 -1 -t 4 -r 10 -c 1 -p " + std::to_string(server_->port()) +
                              " 127.0.0.1 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << "mbpoll is needed (scripts/setup.sh installs it)";
  std::string output;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe)) output += buf.data();
  const int rc = pclose(pipe);
  ASSERT_EQ(rc, 0) << output;
  // 617 / 0.5 = 1234.
  EXPECT_NE(output.find("[10]: \t1234"), std::string::npos) << output;
}

TEST_F(TagPortTest, MalformedFrameDropsOnlyItsOwnClient) {
  exec("INSERT INTO tags(id, name, type, modbus_server_address) VALUES ('A','A','AI',1)");
  cache_->set("A", 5);
  server_ = start();
  ASSERT_TRUE(server_);
  ModbusClient good(server_->port(), 1);
  ASSERT_TRUE(good.connected());
  // Proves the good connection is being served before the bad frames arrive, so a later failure
  // can be laid to them.
  ASSERT_TRUE(good.read(1, 1));

  // The MBAP header is transaction id, protocol id, length and unit, two bytes each but the last.
  // The length counts the unit byte too: a full read request needs 6, and the last frame declares
  // 5 and carries just that.
  const std::vector<std::vector<std::uint8_t>> bad_frames = {
      {0, 1, 0, 1, 0, 6, 1, 3, 0, 1, 0, 1},   // protocol id 1
      {0, 1, 0, 0, 0x10, 0, 1},               // MBAP length 4096
      {0, 1, 0, 0, 0, 5, 1, 3, 0, 1, 0},      // read request one byte short
  };
  for (const auto& frame : bad_frames) {
    asio::io_context client_io;
    asio::ip::tcp::socket raw(client_io);
    raw.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    asio::write(raw, asio::buffer(frame));
    std::array<std::uint8_t, 16> reply{};
    boost::system::error_code ec;
    // The read ends when 16 bytes are in or the connection ends, so eof with n == 0 shows that the
    // server closed without sending any reply.
    const auto n = asio::read(raw, asio::buffer(reply), ec);
    EXPECT_EQ(ec, asio::error::eof) << "frame of " << frame.size() << " bytes";
    EXPECT_EQ(n, 0u);
    // Uses the connection opened before the loop, so it must have outlived each bad frame.
    EXPECT_EQ(good.values(1, 1), (std::vector<std::uint16_t>{5}));
  }
}

TEST_F(TagPortTest, StopClosesOpenConnectionsAndSecondBindFails) {
  server_ = start();
  ASSERT_TRUE(server_);
  ASSERT_FALSE(start(server_->port())) << "a taken port is reported, not shared";

  ModbusClient client(server_->port(), 1);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.read(1, 1));
  server_->stop();
  // stop() hands the closes to the sockets' own strands: wait until they ran.
  bool listener_closed = false;
  // Tries for about two seconds, each time with a new client, until a connection is refused.
  for (int i = 0; i < 100 && !listener_closed; ++i) {
    listener_closed = !ModbusClient(server_->port(), 1).connected();
    if (!listener_closed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listener_closed);
  // The connection accepted before stop() must be closed as well, not just the listener.
  EXPECT_FALSE(client.read(1, 1));
}

TEST_F(TagPortTest, OpensFromItsSettingOnlyWhenEnabled) {
  // Wraps the pool anew on each call, so every attempt looks at the settings stored at that
  // moment.
  auto from_settings = [&] {
    auto shared_pool = std::make_shared<database::SwappableDbPool>(*pool);
    return asio::co_spawn(io_, start_modbus_gateway_from_settings(shared_pool, cache_), asio::use_future).get();
  };
  EXPECT_FALSE(from_settings()) << "no setting: no port";
  const std::uint16_t port = test::free_loopback_port();
  exec("INSERT INTO configs(key, value) VALUES ('modbusSlaveConfig', '{\"enabled\":\"true\",\"port\":" +
       std::to_string(port) + "}')");
  EXPECT_FALSE(from_settings()) << "enabled as text leaves it closed";
  exec("UPDATE configs SET value = '{\"enabled\":true,\"port\":" + std::to_string(port) +
       "}' WHERE key = 'modbusSlaveConfig'");
  // Kept in server_ so that TearDown stops it.
  server_ = from_settings();
  ASSERT_TRUE(server_);
  EXPECT_EQ(server_->port(), port);
  ModbusClient client(port, 1);
  EXPECT_TRUE(client.connected());
}

}  // namespace
}  // namespace ombrel::bridge
