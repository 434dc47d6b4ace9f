// Live streams torn down in every way a browser does it, many times over:
// event streams and WebSockets of both feeds are opened, read for a moment
// and then reset, half-closed or closed with a close frame; sessions on a LAN
// server are revoked by logout while their streams run. The server must
// live through it without a sanitizer report; clients that stop reading meet
// the send deadline, which cancels their writes half-way.
#include "history/project_fixture.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Sends the request of a stream and reads its head; the socket, or -1.
int open_stream(uint16_t port, const std::string& target, bool websocket, bool deflate, int receive_buffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (websocket) {
    req += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n";
    if (deflate) req += "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n";
  } else {
    req += "Accept: text/event-stream\r\n";
  }
  req += "\r\n";
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    close(fd);
    return -1;
  }
  std::string head;
  const auto until = Clock::now() + Ms(5000);
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) != 1) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  const bool opened = head.starts_with(websocket ? "HTTP/1.1 101" : "HTTP/1.1 200");
  if (!opened) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads whatever arrives for `d`.
void drain_for(int fd, Clock::duration d) {
  const auto until = Clock::now() + d;
  char buf[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) == 1 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0) return;
  }
}

enum class Abort { reset, half_close, close_frame, ping_then_reset };

void abort_stream(int fd, Abort how, bool websocket) {
  if (how == Abort::half_close) {
    shutdown(fd, SHUT_WR);
  } else if (websocket && how == Abort::close_frame) {
    const unsigned char frame[] = {0x88, 0x82, 0, 0, 0, 0, 0x03, 0xE8};  // close 1000, zero mask
    (void)send(fd, frame, sizeof frame, MSG_NOSIGNAL);
  } else if (websocket && how == Abort::ping_then_reset) {
    const unsigned char frame[] = {0x89, 0x80, 0, 0, 0, 0};  // the pong races the next message
    (void)send(fd, frame, sizeof frame, MSG_NOSIGNAL);
  }
  if (how != Abort::half_close && how != Abort::close_frame) {
    linger l{1, 0};  // a reset, as a killed tab leaves it
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  close(fd);
}

TEST(StreamAbortStress, StreamsOpenedAbortedAndRevokedInManyCyclesLeaveTheServerRunning) {
  ServiceHarness service;
  // A rule, so the alarm engine publishes its list every second.
  prepare_project(service, {"INSERT INTO tags (id, profile, name, type, scale) VALUES ('T1', 'tcp', 'Boiler temp', 'AV', 1.0)"});
  const auto rules = service.home() / "Documents" / "Ombrel" / "projects" / "default_project" / "alarms.alrm";
  std::filesystem::create_directories(rules.parent_path());
  std::ofstream(rules) << R"([{"id":"hot","enabled":true,"tagName":"Boiler temp","condition":">","threshold":80,)"
                          R"("holdSeconds":0,"name":"Boiler hot","severity":"위험"}])";
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t core = service.core_port();
  ASSERT_EQ(http_post(core, "/api/mobile-server/start", "{}").status, 200);
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return http_get(service.mobile_port(), "/api/health").status == 200; },
                                         Ms(10000)));
  const uint16_t lan = service.mobile_port();
  // Snapshots of some hundred kilobytes, so a client that stops reading
  // fills its socket and meets the send deadline.
  for (int batch = 0; batch < 10; ++batch) {
    json tags = json::array();
    for (int i = 0; i < 1000; ++i)
      tags.push_back({{"key", "stress_tag_" + std::to_string(batch * 1000 + i)}, {"type", "AV"}, {"value", "12.5"}});
    ASSERT_EQ(http_post(core, "/api/rtu-ingest", json{{"tags", tags}}.dump()).status, 200);
  }

  const std::vector<std::pair<std::string, bool>> routes = {
      {"/api/sse/tags", false}, {"/api/sse/alarms", false}, {"/ws/tags", true}, {"/ws/alarms", true}};
  std::atomic<int> opened{0}, revoked{0}, refused{0};
  const auto end = Clock::now() + std::chrono::seconds(16);
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w) * 7919u + 1);
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      for (int cycle = 0; Clock::now() < end; ++cycle) {
        // Every fourth cycle a LAN session whose streams outlive its logout.
        const bool session = cycle % 4 == w % 4;
        std::string token;
        if (session) {
          token = json::parse(http_post(lan, "/api/login", R"({"userId":"admin","password":"mirt"})").body, nullptr,
                              false)
                      .value("token", "");
          if (token.empty()) {
            ++refused;
            continue;
          }
        }
        std::vector<std::pair<int, bool>> open;
        for (int k = 0, n = 1 + pick(3); k < n; ++k) {
          const auto& [path, websocket] = routes[static_cast<size_t>(pick(4))];
          const std::string target = session ? path + "?token=" + token : path;
          if (int fd = open_stream(session ? lan : core, target, websocket, pick(2) == 0); fd >= 0) {
            open.emplace_back(fd, websocket);
            ++opened;
          } else {
            ++refused;
          }
        }
        // Aborted before, at or after a tick of the feeds.
        for (auto& [fd, ws] : open) drain_for(fd, Ms(pick(700)));
        if (session) {
          (void)http_post(lan, "/api/logout", "{}", {{"Authorization", "Bearer " + token}});
          ++revoked;
          if (!open.empty()) drain_for(open.front().first, Ms(pick(300)));
        }
        for (auto& [fd, ws] : open) abort_stream(fd, static_cast<Abort>(pick(4)), ws);
      }
    });
  }
  // Clients that ping and then stop reading until their sends time out.
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      while (Clock::now() + Ms(7000) < end) {
        int fd = open_stream(core, "/ws/tags", true, w == 1, 4096);
        if (fd < 0) {
          ++refused;
          continue;
        }
        ++opened;
        const unsigned char ping[] = {0x89, 0x80, 0, 0, 0, 0};
        (void)send(fd, ping, sizeof ping, MSG_NOSIGNAL);
        std::this_thread::sleep_for(Ms(6500));
        abort_stream(fd, Abort::reset, true);
      }
    });
  }
  for (auto& t : workers) t.join();

  EXPECT_GT(opened.load(), 100) << "refused: " << refused.load();
  EXPECT_GT(revoked.load(), 10);
  EXPECT_FALSE(service.wait_exit(Ms(0)).has_value()) << "the server ended:\n" << service.stderr_text();
  EXPECT_EQ(http_get(core, "/api/health").status, 200);
  auto ws = read_websocket(core, "/ws/alarms", Ms(3000), 1);
  EXPECT_TRUE(ws.connected) << ws.error;
  EXPECT_EQ(ws.messages.size(), 1u);
  const std::string said = service.stderr_text();
  EXPECT_NE(said.find("dropping a WebSocket client that stopped taking messages"), std::string::npos)
      << "no send met its deadline";
  EXPECT_EQ(said.find("AddressSanitizer"), std::string::npos) << said;
  EXPECT_EQ(said.find("runtime error:"), std::string::npos) << said;
}

}  // namespace
}  // namespace ombrel::test
