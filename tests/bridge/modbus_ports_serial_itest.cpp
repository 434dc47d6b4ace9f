// The tag port and the bridge's Modbus port of the running server, which
// lives with the usual desktop descriptor limit (1024, soft and hard): a
// flood of idle connections takes only what the caps allow, so the loopback
// API keeps answering, and a request trickled in octet by octet is dropped
// after the request time. Under a higher hard limit the server raises its
// soft limit and keeps its flood of connections above FD_SETSIZE.
#include "bridge/modbus_tcp_server.h"
#include "database/init_db.h"
#include "support/ports.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

// True once the server closed the connection (end of stream or reset).
bool closed_by_server(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// One HTTP exchange with the core server, bounded in time: its status and
// body, or status 0 when no whole answer came within `timeout` (a server out
// of descriptors leaves the connection in its backlog unanswered).
struct Answer {
  int status = 0;
  std::string body;
};
Answer exchange(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                Ms timeout) {
  Answer answer;
  const int fd = connect_from(0, 1, port);
  if (fd < 0) return answer;
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now()).count()));
  };
  std::size_t sent = 0;
  std::string reply;
  for (;;) {
    pollfd p{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
    if (poll(&p, 1, left()) != 1) break;
    if (sent < request.size()) {
      const auto n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
      continue;
    }
    char buf[4096];
    const auto n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      // Closed after the whole answer (Connection: close).
      if (n == 0 && reply.starts_with("HTTP/1.1 ")) {
        answer.status = std::atoi(reply.c_str() + 9);
        if (auto at = reply.find("\r\n\r\n"); at != std::string::npos) answer.body = reply.substr(at + 4);
      }
      break;
    }
    reply.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

bool modbus_reads(uint16_t port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_response_timeout(ctx, 1, 0);
  std::uint16_t reg = 0;
  const bool ok = modbus_connect(ctx) == 0 && modbus_read_registers(ctx, 0, 1, &reg) == 1;
  modbus_close(ctx);
  modbus_free(ctx);
  return ok;
}

class ModbusPorts : public ::testing::Test {
 protected:
  // The descriptor limits the server starts with (soft:hard).
  virtual std::string start_limits() const { return "1024:1024"; }
  void SetUp() override {
    // This process holds the flood: as many descriptors as it may.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 4000u) << "descriptor limit too low for the flood";

    std::filesystem::create_directories(service.default_db().parent_path());
    auto pool = database::init_db_blocking(service.default_db());
    ASSERT_TRUE(pool) << pool.error();
    ASSERT_TRUE(pool->execute("INSERT INTO configs(key, value) VALUES ('modbusSlaveConfig', ?1)",
                              json{{"enabled", true}, {"port", tag_port}}.dump()));
    ASSERT_TRUE(pool->execute("INSERT INTO configs(key, value) VALUES ('bacnetModbusBridge', ?1)",
                              json{{"enabled", true}, {"port", bridge_port}}.dump()));
    service.launcher = {"/usr/bin/prlimit", "--nofile=" + start_limits(), "--"};
    service.start({"--child"});
    ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
    ASSERT_TRUE(ServiceHarness::wait_until([&] { return modbus_reads(tag_port) && modbus_reads(bridge_port); },
                                           Ms(10000)))
        << service.stdout_text() << service.stderr_text();
  }
  void TearDown() override {
    for (int fd : held) close(fd);
    if (HasFailure()) std::cerr << service.stdout_text() << service.stderr_text();
  }
  ServiceHarness service;
  const uint16_t tag_port = free_loopback_port();
  const uint16_t bridge_port = free_loopback_port();
  std::vector<int> held;
};

TEST_F(ModbusPorts, IdleFloodLeavesTheLoopbackApiItsDescriptors) {
  const pid_t server = service.pid();
  for (uint16_t port : {tag_port, bridge_port})
    for (int i = 0; i < 1500; ++i)
      if (int fd = connect_from(i, 250, port); fd >= 0) held.push_back(fd);
  std::this_thread::sleep_for(Ms(500));

  for (int i = 0; i < 3; ++i) {
    auto health = exchange(service.core_port(), "GET", "/api/health", "", Ms(3000));
    EXPECT_EQ(health.status, 200) << health.body;
    auto made = exchange(service.core_port(), "POST", "/api/tags",
                         json::array({{{"id", "FLOOD" + std::to_string(i)}, {"type", "VA"}, {"value", i}}}).dump(),
                         Ms(3000));
    EXPECT_EQ(made.status, 200) << made.body;
    const auto reply = json::parse(made.body, nullptr, false);
    EXPECT_TRUE(reply.is_object() && reply.value("status", "") == "success") << made.body;
  }
  EXPECT_LT(open_descriptors(server), 1024u - 200u) << "the caps leave the core server too few descriptors";
  EXPECT_EQ((service.stdout_text() + service.stderr_text()).find("Too many open files"), std::string::npos);

  // The caps are given back with the connections.
  for (int fd : held) close(fd);
  held.clear();
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return modbus_reads(tag_port) && modbus_reads(bridge_port); },
                                         Ms(10000)));
}

TEST_F(ModbusPorts, TrickledRequestsAreDroppedAfterTheRequestTime) {
  // A read of holding register 0, one octet a second: it would take 11 s.
  constexpr uint8_t kRequest[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
  std::vector<int> trickling;
  for (uint16_t port : {tag_port, bridge_port})
    for (int i = 0; i < 40; ++i)
      if (int fd = connect_from(i, 40, port); fd >= 0) trickling.push_back(fd);
  held = trickling;
  ASSERT_EQ(trickling.size(), 80u);
  std::this_thread::sleep_for(Ms(200));

  const auto start = std::chrono::steady_clock::now();
  const auto limit = bridge::kModbusRequestTimeout + std::chrono::seconds(3);
  std::size_t octet = 0, open = trickling.size();
  while (open > 0 && std::chrono::steady_clock::now() - start < limit) {
    if (octet < sizeof kRequest) {
      for (int fd : trickling) (void)send(fd, &kRequest[octet], 1, MSG_NOSIGNAL);
      ++octet;
    }
    std::this_thread::sleep_for(Ms(1000));
    open = 0;
    for (int fd : trickling) open += !closed_by_server(fd);
    // A master that sends whole requests is served meanwhile.
    EXPECT_TRUE(modbus_reads(tag_port));
  }
  EXPECT_EQ(open, 0u) << "trickled requests were kept longer than the request time";
}

// The desktop default: a soft limit of 1024 under a higher hard one.
class ModbusPortsRaisableLimit : public ModbusPorts {
 protected:
  std::string start_limits() const override {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return "1024:" + std::to_string(limit.rlim_max);
  }
};

TEST_F(ModbusPortsRaisableLimit, FloodLivesAboveTheDescriptorsSelectCanWatch) {
  const pid_t server = service.pid();
  std::ifstream limits("/proc/" + std::to_string(server) + "/limits");
  std::string line;
  while (std::getline(limits, line) && !line.starts_with("Max open files")) {
  }
  std::istringstream fields(line.substr(std::string_view("Max open files").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, hard) << "the soft limit was not raised";

  // More connections than select() can watch, all within the caps.
  for (int i = 0; i < 1200; ++i)
    if (int fd = connect_from(i, 25, tag_port); fd >= 0) held.push_back(fd);
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return open_descriptors(server) > 1200; }, Ms(5000)));
  // libmodbus and libmosquitto abort on a descriptor at or past FD_SETSIZE:
  // the low range must stay free for the server's own client sockets.
  std::size_t low = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    low += std::stoi(it->path().filename().string()) < FD_SETSIZE;
  EXPECT_LT(low, 512u);
}

}  // namespace
}  // namespace ombrel::test
