// Bounds of the LAN servers against the running server: a flood of half-sent
// requests from many addresses takes only the connections the caps allow, the
// loopback API keeps answering meanwhile, a request that never finishes its
// head is dropped within seconds, and an oversized WebSocket message ends the
// session instead of being buffered.
#include "support/http_client.h"
#include "support/ports.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <poll.h>
#include <sys/resource.h>

#include <filesystem>
#include <iostream>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

class LanLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start({"--child"});
    ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
    ASSERT_EQ(http_post(service.core_port(), "/api/mobile-server/start", "{}").status, 200);
    ASSERT_TRUE(ServiceHarness::wait_until([&] { return http_get(lan(), "/api/health").status == 200; }, Ms(10000)));
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << service.stderr_text();
  }
  uint16_t lan() const { return service.mobile_port(); }
  ServiceHarness service;
};

TEST_F(LanLimits, HalfSentRequestsCannotTakeTheDescriptorsOfTheLoopbackApi) {
  // As many half-open connections as this process may hold, up to 20,000.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::size_t wanted = std::min<std::size_t>(20000, limit.rlim_cur > 400 ? limit.rlim_cur - 400 : 0);
  ASSERT_GE(wanted, 1000u) << "descriptor limit too low for the flood";
  const auto server = service.server_pid().value_or(service.pid());
  const std::size_t before = open_descriptors(server);

  // One well-behaved client that connected first and then stalls.
  int stalled = connect_from(0, 1, lan());
  ASSERT_GE(stalled, 0);
  std::vector<int> flood;
  flood.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i)
    if (int fd = connect_from(static_cast<int>(i), 250, lan()); fd >= 0) flood.push_back(fd);
  EXPECT_GE(flood.size(), wanted * 9 / 10);
  std::this_thread::sleep_for(Ms(500));
  constexpr std::string_view kPartial = "GET /api/health HTTP/1.1\r\nHost: x\r\n";
  (void)send(stalled, kPartial.data(), kPartial.size(), MSG_NOSIGNAL);
  for (int fd : flood) (void)send(fd, kPartial.data(), kPartial.size(), MSG_NOSIGNAL);

  // The loopback API answers while the flood is held.
  for (int i = 0; i < 5; ++i) {
    auto health = http_request(service.core_port(), "GET", "/api/health", std::nullopt, {}, Ms(3000));
    EXPECT_EQ(health.status, 200) << health.body;
  }
  const std::size_t during = open_descriptors(server);
  EXPECT_LT(during - before, 4096u + 64u) << "the server holds more than its connection cap";

  // The stalled request head is dropped within seconds, not minutes.
  pollfd p{stalled, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 15000), 1) << "a half-sent request was kept longer than 15 s";
  char byte;
  EXPECT_LE(recv(stalled, &byte, 1, 0), 0);
  close(stalled);

  for (int fd : flood) close(fd);
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return http_get(lan(), "/api/health").status == 200; }, Ms(15000)));
}

TEST_F(LanLimits, AnOversizedWebSocketMessageEndsTheSession) {
  namespace beast = boost::beast;
  namespace asio = boost::asio;
  auto login = json::parse(http_post(lan(), "/api/login", R"({"userId":"admin","password":"mirt"})").body);
  const std::string token = login.value("token", "");
  ASSERT_FALSE(token.empty());

  asio::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws(ioc);
  beast::get_lowest_layer(ws).connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), lan()));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  ws.handshake("127.0.0.1:" + std::to_string(lan()), "/ws/tags?token=" + token);
  ws.text(true);
  beast::error_code ec;
  const std::string big(4 * 1024 * 1024, 'x');
  ws.write(asio::buffer(big), ec);  // the server may close while this is still sending
  beast::flat_buffer buffer;
  for (int i = 0; i < 100 && !ec; ++i) ws.read(buffer, ec);  // snapshots first, then the close
  // Ended by the server (close 1009, or the connection dropped under the
  // write), not by this client's own time limit.
  const bool ended = ws.reason().code == beast::websocket::close_code::too_big || ec == asio::error::broken_pipe ||
                     ec == asio::error::connection_reset;
  EXPECT_TRUE(ended) << "the session survived a 4 MiB message: " << ec.message();
  // A small message is fine.
  auto normal = read_websocket(lan(), "/ws/tags?token=" + token, Ms(1500), 1);
  EXPECT_TRUE(normal.connected) << normal.error;
}

}  // namespace
}  // namespace ombrel::test
