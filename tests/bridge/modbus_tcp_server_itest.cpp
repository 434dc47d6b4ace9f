// The Modbus TCP server's bounds over real loopback sockets, with short
// times so the waits stay small: a silent client goes after the idle time
// while a polling one stays, and connections over a cap are closed at once.
#include "bridge/modbus_tcp_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace ombrel::bridge {
namespace {

namespace asio = boost::asio;
using Ms = std::chrono::milliseconds;

struct ZeroSpace final : RegisterSpace {
  // Shares the unit rule with the code under test; the requests sent by poll_once use unit 1.
  bool accepts_unit(std::uint8_t unit) const override { return served_unit(unit); }
  ModbusException read(std::uint8_t, std::uint16_t, std::span<std::uint16_t> out) override {
    std::fill(out.begin(), out.end(), 0);
    return ModbusException::none;
  }
  ModbusException write(std::uint8_t, std::uint16_t, std::span<const std::uint16_t>) override {
    return ModbusException::illegal_function;
  }
};

// Binding the client end to a chosen 127.x.x.x address lets one process appear as several clients,
// which the cap per address needs. Port 0 in `from` leaves the source port to the system. The
// kernel completes a connect before the server accepts, so a connection over a cap still succeeds
// here and its refusal shows only on later use.
int connect_from(const char* address, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, address, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return fd;
}

// True when the server closes the connection within `within`.
bool closed_within(int fd, Ms within) {
  pollfd p{fd, POLLIN, 0};
  // A timeout means the connection is still open and silent. End of stream also counts as
  // readable, so a close wakes the poll.
  if (poll(&p, 1, static_cast<int>(within.count())) != 1) return false;
  char byte;
  // 0 is an orderly close and -1 a reset; a byte of data means the server is still talking.
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Reads holding register 0 and returns whether the reply came.
bool poll_once(int fd) {
  constexpr std::uint8_t kRequest[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
  // MSG_NOSIGNAL turns a send to a closed connection into an error; otherwise SIGPIPE would end
  // the test process.
  if (send(fd, kRequest, sizeof kRequest, MSG_NOSIGNAL) != sizeof kRequest) return false;
  // Seven header bytes, then function code, byte count and one register of two bytes.
  std::uint8_t reply[11];
  std::size_t got = 0;
  // TCP may deliver the reply in pieces, so it is gathered until whole, with up to a second for
  // each piece.
  while (got < sizeof reply) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return false;
    const auto n = recv(fd, reply + got, sizeof reply - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

class ModbusTcpServerBounds : public ::testing::Test {
 protected:
  void start(ModbusTcpServerOptions options) {
    // Port 0 lets the system pick a free port, which the tests read back through port().
    auto bound = ModbusTcpServer::bind(io.get_executor(), "127.0.0.1", 0, std::make_shared<ZeroSpace>(), options);
    ASSERT_TRUE(bound) << bound.error();
    server = *bound;
    server->start();
    runner = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    for (int fd : fds) close(fd);
    if (server) server->stop();
    work.reset();
    // Ends run() even if handlers are still pending; the join has to follow, since destroying a
    // joinable thread terminates the process.
    io.stop();
    if (runner.joinable()) runner.join();
  }
  asio::io_context io;
  // Keeps run() from returning while the server has nothing to do.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread runner;
  std::shared_ptr<ModbusTcpServer> server;
  std::vector<int> fds;
};

TEST_F(ModbusTcpServerBounds, SilentClientsGoAfterTheIdleTimePollingOnesStay) {
  ModbusTcpServerOptions options{"test"};
  options.idle_timeout = Ms(600);
  start(options);
  const int silent = fds.emplace_back(connect_from("127.0.0.1", server->port()));
  const int polling = fds.emplace_back(connect_from("127.0.0.1", server->port()));
  // Polls every 200 ms for three idle times; the silent one is dropped meanwhile.
  for (int i = 0; i < 9; ++i) {
    // Nine waits of 200 ms make 1800 ms, and each gap is well below the 600 ms idle time, so only
    // the silent client can expire.
    std::this_thread::sleep_for(Ms(200));
    ASSERT_TRUE(poll_once(polling)) << "poll " << i;
  }
  // No waiting here: the silent client must already be gone when the polling ends.
  EXPECT_TRUE(closed_within(silent, Ms(0)));
  // Once it stops polling, this client falls under the idle time as well.
  EXPECT_TRUE(closed_within(polling, Ms(2000)));
}

TEST_F(ModbusTcpServerBounds, ConnectionsOverACapAreClosedAtOnce) {
  ModbusTcpServerOptions options{"test"};
  options.limits = {.total = 3, .per_address = 2};
  start(options);
  struct Step {
    const char* from;
    bool served;
  } steps[] = {{"127.0.0.2", true}, {"127.0.0.2", true}, {"127.0.0.2", false},  // per address
               {"127.0.0.3", true}, {"127.0.0.4", false}};                      // in all
  for (const auto& s : steps) {
    const int fd = fds.emplace_back(connect_from(s.from, server->port()));
    EXPECT_EQ(poll_once(fd), s.served) << s.from << " connection " << fds.size();
  }
  // A closed connection gives its place back.
  close(fds.front());
  // Dropped from the list so that TearDown doesn't close the same descriptor number again after a
  // later socket has reused it.
  fds.erase(fds.begin());
  bool served = false;
  // The server learns of the close on its own thread, so the first attempts may still be refused;
  // retries 20 ms apart allow for that.
  for (int i = 0; i < 50 && !served; ++i) {
    const int fd = connect_from("127.0.0.4", server->port());
    served = poll_once(fd);
    close(fd);
    if (!served) std::this_thread::sleep_for(Ms(20));
  }
  EXPECT_TRUE(served);
}

}  // namespace
}  // namespace ombrel::bridge
