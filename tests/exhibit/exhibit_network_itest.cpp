// Art-Net and Wake-on-LAN datagrams as a receiver sees them, sent inside a
// pair of network namespaces this test creates (so broadcasts never reach
// the machine's network), and the TCP probe against loopback ports that are
// open, refused and silent.
#include "bacnet/netns.h"
#include "exhibit/artnet.h"
#include "exhibit/run_coro.h"
#include "exhibit/silent_port.h"
#include "exhibit/wake_probe.h"
#include "records/record.h"
#include "support/ports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace ombrel;
using namespace ombrel::exhibit;
using ombrel::bacnet::test::NetnsPair;
using ombrel::test::run_coro;
using Clock = std::chrono::steady_clock;

struct Datagram {
  std::uint16_t port;
  std::vector<std::uint8_t> bytes;
  // When the kernel took the datagram in: a receiver thread that a loaded
  // machine runs late must not shorten or stretch the gaps it measures.
  std::chrono::system_clock::time_point at;
};

// UDP sockets on the given ports of every address of the device namespace,
// broadcasts included; everything that arrives is kept in order.
class Receiver {
 public:
  // The sockets are opened inside loop(), on the thread that has entered the namespace, because a
  // socket belongs to the namespace it was created in. The thread gets its own copies of the name
  // and ports, since it can outlive the constructor's arguments.
  Receiver(const std::string& ns, std::vector<std::uint16_t> ports) {
    thread_ = std::thread([this, ns, ports] { NetnsPair::run_inside(ns, [&] { loop(ports); }); });
    // Waits up to 200 * 10 ms = 2 s for the sockets to be bound; a datagram sent before that would
    // be lost. Tests check ready() afterwards because this loop also ends when the time is up.
    for (int i = 0; i < 200 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop sees stop_ after at most one poll timeout of 50 ms. The join has to finish before the
  // mutex and the list are destroyed.
  ~Receiver() {
    stop_ = true;
    thread_.join();
  }
  bool ready() const { return ready_; }
  // Waits until `count` datagrams arrived or a second of quiet passed.
  std::vector<Datagram> wait_for(std::size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(600)) {
    // After 5 s the wait ends with whatever has arrived, so callers must check the number
    // themselves.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (got_.size() >= count) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(quiet);  // anything extra would arrive now
    std::lock_guard lock(mutex_);
    // Taking the list leaves an empty one behind, so the next case does not see these datagrams
    // again.
    return std::exchange(got_, {});
  }

 private:
  void loop(const std::vector<std::uint16_t>& ports) {
    std::vector<pollfd> fds;
    for (auto port : ports) {
      int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      // SO_TIMESTAMPNS makes the kernel attach its receive time to each datagram as a control
      // message, which is read below.
      int one = 1;
      ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
      ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ::setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      // On Linux a socket bound to one unicast address does not receive broadcasts, so the
      // wildcard address is needed for both kinds.
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind " << port;
      fds.push_back({s, POLLIN, 0});
    }
    ready_ = true;
    while (!stop_) {
      // A timeout returns 0 and an error is negative; both lead back to the check of stop_.
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        std::vector<std::uint8_t> buf(2048);
        iovec iov{buf.data(), buf.size()};
        // The CMSG macros read this buffer as cmsghdr structures, so it needs their alignment.
        // CMSG_SPACE leaves room for the header and padding as well as the time.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fds[i].fd, &msg, 0);
        if (n < 0) continue;
        // Cut to the received length, so comparing with an expected packet also checks its size.
        buf.resize(static_cast<std::size_t>(n));
        // Used only if the datagram carries no kernel time.
        auto at = std::chrono::system_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
          if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            // The data in a control message may not be aligned for a timespec, so it is copied
            // instead of read through a cast pointer.
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            at = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
          }
        std::lock_guard lock(mutex_);
        // fds and ports were filled in the same order, so index i gives the port of this socket.
        got_.push_back({ports[i], std::move(buf), at});
      }
    }
    for (auto& f : fds) ::close(f.fd);
  }

  std::thread thread_;
  // The flags are atomic because both threads use them without the lock; the mutex guards got_
  // alone.
  std::atomic<bool> ready_{false}, stop_{false};
  std::mutex mutex_;
  std::vector<Datagram> got_;
};

// Runs f in the client namespace and hands its result out through a local variable, so the result
// type must be default constructible.
template <class F>
auto from_client(const NetnsPair& net, F&& f) {
  std::invoke_result_t<F&> result;
  NetnsPair::run_inside(net.client_ns, [&] { result = f(); });
  return result;
}

double ms_between(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

TEST(ArtnetSend, BroadcastRepeatsWithSequenceNumbersFiftyMillisecondsApart) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  Receiver rx(net.device_ns, {kArtnetPort});
  ASSERT_TRUE(rx.ready());

  const std::vector<std::uint8_t> levels{255, 255, 128};
  // No repeat count is given, and three packets are expected as the default.
  auto sent = from_client(net, [&] { return run_coro(exhibit_artnet_send("255.255.255.255", 16, levels, {})); });
  ASSERT_TRUE(sent) << sent.error();
  auto got = rx.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The sequence byte counts from 1. Universe 16 appears as 0x10, 0x00 with the low byte first,
    // while the length 4 has its high byte first. Three levels are sent as four bytes, with a 0
    // added to make the count even.
    const std::vector<std::uint8_t> want{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14,
                                         static_cast<std::uint8_t>(i + 1), 0, 0x10, 0x00, 0x00, 0x04, 255, 255, 128, 0};
    EXPECT_EQ(got[i].bytes, want) << "packet " << i;
    EXPECT_EQ(got[i].port, kArtnetPort);
  }
  for (std::size_t i = 1; i < got.size(); ++i) {
    const double gap = ms_between(got[i - 1].at, got[i].at);
    // The lower bound leaves 5 ms of tolerance below the 50 ms gap, and the upper one leaves room
    // for a slow machine.
    EXPECT_GE(gap, 45.0);
    EXPECT_LT(gap, 250.0);
  }
}

TEST(ArtnetSend, RepeatCountsUnicastAndRefusals) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  Receiver rx(net.device_ns, {kArtnetPort});
  ASSERT_TRUE(rx.ready());
  struct Case {
    std::optional<std::uint8_t> repeat;
    std::size_t packets;
  } cases[] = {{0, 1}, {200, 10}, {2, 2}};
  // The repeat count is held between 1 and 10: 0 still sends one packet, 200 sends ten and 2 is
  // taken as it is.
  for (const auto& c : cases) {
    auto sent = from_client(net, [&] { return run_coro(exhibit_artnet_send(NetnsPair::kDeviceIp, 0, {7}, c.repeat)); });
    ASSERT_TRUE(sent) << sent.error();
    auto got = rx.wait_for(c.packets);
    ASSERT_EQ(got.size(), c.packets);
    // Byte 12 is the sequence number, which starts again at 1 for each send.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes[12], i + 1);
  }
  // Refused before anything is sent; an empty host only after the levels.
  auto bad_levels = from_client(net, [&] { return run_coro(exhibit_artnet_send("", 0, {}, {})); });
  EXPECT_EQ(bad_levels.error(), "DMX 채널 값은 1~512개여야 합니다.");
  auto bad_universe =
      from_client(net, [&] { return run_coro(exhibit_artnet_send(NetnsPair::kDeviceIp, 32768, {1}, {})); });
  // 32768 is one above the highest universe.
  EXPECT_EQ(bad_universe.error(), "유니버스 번호는 0~32767입니다.");
  auto empty_host = from_client(net, [&] { return run_coro(exhibit_artnet_send("  ", 0, {1}, {})); });
  EXPECT_EQ(empty_host.error(), "주소가 비어 있습니다.");
  // None of the three refused calls may have sent anything. With no datagram to end the wait
  // early, this takes the full 5 s plus the quiet time.
  EXPECT_TRUE(rx.wait_for(1, std::chrono::milliseconds(200)).empty());
}

TEST(WakeOnLan, MagicPacketToPortNineThenSeven) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  // All three ports are watched in every case, so a packet to a port that was not asked for is
  // noticed too.
  Receiver rx(net.device_ns, {9, 7, 4000});
  ASSERT_TRUE(rx.ready());
  // The expected bytes come from wol_packet itself, so this checks the address parsing and the
  // sending, not the packet layout.
  const auto want = wol_packet({0x50, 0xB7, 0xC3, 0xA7, 0xC9, 0x10});
  const std::vector<std::uint8_t> magic(want.begin(), want.end());
  struct Case {
    std::optional<std::string> broadcast;
    std::optional<std::uint16_t> port;
    std::vector<std::uint16_t> ports;
  } cases[] = {
      {std::nullopt, std::nullopt, {9, 7}},
      {"   ", 9, {9, 7}},
      {"10.77.0.255", 7, {7}},
      {NetnsPair::kDeviceIp, 4000, {4000}},
  };
  // No port and port 9 both send to 9 and then 7, while another port gets a single packet. A blank
  // broadcast address counts as not given.
  for (const auto& c : cases) {
    auto r = from_client(net, [&] { return run_coro(exhibit_wol("50:B7:C3:A7:C9:10", c.broadcast, c.port)); });
    ASSERT_TRUE(r) << r.error();
    auto got = rx.wait_for(c.ports.size());
    ASSERT_EQ(got.size(), c.ports.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].port, c.ports[i]);
      EXPECT_EQ(got[i].bytes, magic);
    }
  }
  // A first send that fails ends the command; nothing goes to port 7.
  auto v6 = from_client(net, [&] { return run_coro(exhibit_wol("50B7C3A7C910", "::1", std::nullopt)); });
  // The MAC address without separators is accepted, so the failure comes from sending to the IPv6
  // address. The message puts that address in brackets and names port 9, the first one tried.
  ASSERT_FALSE(v6);
  EXPECT_TRUE(v6.error().starts_with("[::1]:9 전송 실패: ")) << v6.error();
  auto bad_mac = from_client(net, [&] { return run_coro(exhibit_wol("50:B7", std::nullopt, std::nullopt)); });
  EXPECT_EQ(bad_mac.error(), "MAC 주소 형식이 아닙니다: 50:B7 (예: 50:B7:C3:A7:C9:10)");
  EXPECT_TRUE(rx.wait_for(1, std::chrono::milliseconds(200)).empty());
}

TEST(TcpProbe, OpenRefusedSilentAndBlank) {
  boost::asio::io_context io;
  // Nothing accepts here and io never runs. The kernel completes the connection for a listening
  // socket by itself, which is enough for the probe. Port 0 lets the system choose a free port.
  boost::asio::ip::tcp::acceptor open(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t refused = ombrel::test::closed_loopback_port();
  exhibit::test::SilentPort silent;

  auto up = run_coro(exhibit_tcp_probe("127.0.0.1", open.local_endpoint().port(), std::nullopt));
  EXPECT_TRUE(up.ok);
  EXPECT_FALSE(up.error);
  EXPECT_LT(up.elapsed_ms, 200u);
  // A hand-made result pins the field names, their order and the null for a missing error, free of
  // the measured time.
  EXPECT_EQ(records::write_json(ProbeResult{true, 3, std::nullopt}), R"({"ok":true,"elapsed_ms":3,"error":null})");

  auto down = run_coro(exhibit_tcp_probe("127.0.0.1", refused, std::nullopt));
  EXPECT_FALSE(down.ok);
  EXPECT_EQ(down.error, fmt::format("127.0.0.1:{} 연결 실패: Connection refused (os error 111)", refused));
  EXPECT_LT(down.elapsed_ms, 200u);

  // 50 ms is raised to the 200 ms floor.
  auto quiet = run_coro(exhibit_tcp_probe("127.0.0.1", silent.port(), 50));
  EXPECT_FALSE(quiet.ok);
  EXPECT_EQ(quiet.error, fmt::format("127.0.0.1:{} 연결 실패: connection timed out", silent.port()));
  // 195 leaves a little tolerance below 200 ms and shows that the requested 50 ms was not used.
  // The upper bound shows that the wait did not run on to some much longer timeout.
  EXPECT_GE(quiet.elapsed_ms, 195u);
  EXPECT_LT(quiet.elapsed_ms, 600u);

  // Spaces and a tab count as an empty host. The refusal comes back as an ordinary result with ok
  // false, and fast enough to show that no connection was waited for.
  auto blank = run_coro(exhibit_tcp_probe(" \t ", 80, std::nullopt));
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.error, "주소가 비어 있습니다.");
  EXPECT_LT(blank.elapsed_ms, 50u);
}

}  // namespace
