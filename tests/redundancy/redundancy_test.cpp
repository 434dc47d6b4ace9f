/*
 * Checks how a peer address is parsed, how one heartbeat is judged, and how settings decide the
 * node's role. Heartbeats run against real loopback sockets: a small threaded peer with fixed
 * replies for single cases, and an asynchronous one for load. The role tests work on state shared
 * by the whole process, so they reset it before and after use.
 */
#include "redundancy/redundancy.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace ombrel::redundancy {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The heartbeat path is added to the base path after trailing slashes are dropped, so "/base/"
// gives "/base/api/redundancy/heartbeat". A missing port means 80, and the scheme is matched
// without regard to case. Refused are https, user information, a query, an empty host, blanks, and
// ports that are 0, too large or followed by other characters.
TEST(RedundancyPeerUrl, OnlyPlainHttpToTheNamedHost) {
  struct Case {
    const char* url;
    std::optional<redundancy::PeerAddress> want;
  } cases[] = {
      {"http://127.0.0.1:5001", redundancy::PeerAddress{"127.0.0.1", 5001, "/api/redundancy/heartbeat"}},
      {"http://127.0.0.1:5001///", redundancy::PeerAddress{"127.0.0.1", 5001, "/api/redundancy/heartbeat"}},
      {"HTTP://peer", redundancy::PeerAddress{"peer", 80, "/api/redundancy/heartbeat"}},
      {"http://peer:8080/base/", redundancy::PeerAddress{"peer", 8080, "/base/api/redundancy/heartbeat"}},
      {"http://[::1]:81", redundancy::PeerAddress{"::1", 81, "/api/redundancy/heartbeat"}},
      {"", std::nullopt},
      {"peer:5001", std::nullopt},
      {"https://peer", std::nullopt},
      {"http://user:pw@evil:80", std::nullopt},
      {"http://peer:0", std::nullopt},
      {"http://peer:99999", std::nullopt},
      {"http://peer:80x", std::nullopt},
      {"http://peer/x?y=1", std::nullopt},
      {"http://:80", std::nullopt},
      {"http://pe er", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = redundancy::parse_peer_url(c.url);
    // A mismatch here ends the test, because the lines below read both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->host, c.want->host);
    EXPECT_EQ(got->port, c.want->port);
    EXPECT_EQ(got->target, c.want->target);
  }
}

// A loopback peer that answers one request with a canned reply (or holds the
// connection open without answering).
class CannedPeer {
 public:
  // Port 0 lets the system choose a free port. The acceptor already listens when the constructor
  // ends, so url() can be used at once, even before the thread reaches accept.
  explicit CannedPeer(std::string reply) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this, reply = std::move(reply)] {
      boost::system::error_code ec;
      asio::ip::tcp::socket s(io_);
      acceptor_.accept(s, ec);
      if (ec) return;
      asio::streambuf buf;
      asio::read_until(s, buf, "\r\n\r\n", ec);
      request_ = std::string(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
      // An empty reply means silence: the connection stays open for 1.5 seconds, longer than the
      // time-outs used with it.
      if (reply.empty()) {
        std::this_thread::sleep_for(1500ms);
        return;
      }
      asio::write(s, asio::buffer(reply), ec);
    });
  }
  ~CannedPeer() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  // Call this only after a heartbeat has connected, since it waits for the peer thread to end. The
  // join also makes request_ safe to read, as that thread writes it.
  std::string request() {
    thread_.join();
    // Joining a thread twice throws, so an idle one takes its place for the destructor to join.
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::string request_;
};

// Runs one heartbeat to its end on a private context. run() returns once the coroutine has
// finished, so get() does not block.
bool heartbeat(const std::string& url, std::chrono::milliseconds timeout = 500ms) {
  asio::io_context io;
  auto f = asio::co_spawn(io, redundancy::send_heartbeat(url, timeout), asio::use_future);
  io.run();
  return f.get();
}

TEST(RedundancyHeartbeat, TwoHundredsAreAliveEverythingElseIsAMiss) {
  {
    CannedPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_TRUE(heartbeat(peer.url() + "/"));
    auto req = peer.request();
    EXPECT_TRUE(req.starts_with("GET /api/redundancy/heartbeat HTTP/1.1\r\n")) << req;
    // The missing first letter lets the search match both "Authorization" and "authorization": the
    // request must carry no such header.
    EXPECT_EQ(req.find("uthorization"), std::string::npos);
  }
  {
    // A success status without a body or a length must count as alive, not wait for more data.
    CannedPeer peer("HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_TRUE(heartbeat(peer.url()));
  }
  // The redirect counts as a miss and is not followed.
  for (const char* reply : {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n",
                            "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n",
                            "not http at all\r\n\r\n"}) {
    CannedPeer peer(reply);
    EXPECT_FALSE(heartbeat(peer.url())) << reply;
  }
  {
    // An endless header is cut off at the limit, not read into memory.
    CannedPeer peer("HTTP/1.1 200 OK\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
    EXPECT_FALSE(heartbeat(peer.url()));
  }
  {
    // The 300 ms time-out has to end the wait. The peer hangs up only after 1500 ms, so finishing
    // within 1200 ms shows that the heartbeat did not simply wait for that.
    CannedPeer silent("");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(heartbeat(silent.url(), 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
  }
  // An address that cannot be parsed is a plain miss, not an exception.
  EXPECT_FALSE(heartbeat("not a url"));
}

TEST(RedundancyState, SaveResetsHealthAndLoadKeepsIt) {
  redundancy::reset_redundancy_state();
  auto s = redundancy::redundancy_snapshot();
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.role, "SINGLE");
  EXPECT_EQ(s.active_role, "SINGLE");
  EXPECT_FALSE(redundancy::redundancy_is_standby());

  // The values are enabled, role, peer address, interval in seconds and failure threshold.
  redundancy::apply_redundancy_config({true, "STANDBY", "http://127.0.0.1:1", 5, 3}, false);
  EXPECT_TRUE(redundancy::redundancy_is_standby());
  // A lower-case role with an empty peer address does not make the node a standby.
  redundancy::apply_redundancy_config({true, "standby", "", 5, 3}, false);
  EXPECT_FALSE(redundancy::redundancy_is_standby());
  EXPECT_EQ(redundancy::redundancy_config_json({true, "STANDBY", "http://p", 5, 3}),
            R"({"enabled":true,"role":"STANDBY","peer_url":"http://p","interval_sec":5,"fail_threshold":3})");
  // Leaves the shared state at its defaults for the tests that follow.
  redundancy::reset_redundancy_state();
}


// The monitor runs on the process's I/O threads, not on a strand: a reply
// that lands in the same instant as the time-out completes both racers on
// two threads at once. The race of the two once freed a cancellation handler
// another thread was still calling (a crash in cancellation_handler::call).
// Hundreds of heartbeats whose replies come around the time-out, from many
// coroutines on a threaded context, make that instant common.
TEST(RedundancyHeartbeat, RepliesAtTheTimeOutOnManyThreadsAreSafe) {
  asio::io_context peer_io;
  asio::ip::tcp::acceptor acceptor(peer_io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  // Each request answered after 0..3 ms, about the client's time-out of
  // 2 ms: wide enough that under a loaded sanitizer build some still come in
  // time and some do not.
  struct Answer : std::enable_shared_from_this<Answer> {
    // The pending handlers use these members, so each handler holds a shared pointer to the
    // Answer, which goes away with the last of them. start() therefore needs an object already
    // owned by a shared_ptr. socket must stay declared before delay, whose constructor takes the
    // socket's executor.
    asio::ip::tcp::socket socket;
    asio::steady_timer delay;
    asio::streambuf request;
    explicit Answer(asio::ip::tcp::socket s) : socket(std::move(s)), delay(socket.get_executor()) {}
    void start(std::chrono::microseconds after) {
      asio::async_read_until(socket, request, "\r\n\r\n", [self = shared_from_this(), after](auto ec, std::size_t) {
        if (ec) return;
        self->delay.expires_after(after);
        self->delay.async_wait([self](auto) {
          // Static, because async_write only refers to the bytes and they must outlive the call.
          static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
          asio::async_write(self->socket, asio::buffer(reply), [self](auto, std::size_t) {});
        });
      });
    }
  };
  std::function<void()> accept_next = [&] {
    // Each connection gets its own strand, so its handlers do not overlap although two threads run
    // the context.
    acceptor.async_accept(asio::make_strand(peer_io), [&](boost::system::error_code ec, asio::ip::tcp::socket s) {
      if (ec) return;
      // One generator per thread, so the two peer threads need no lock around it.
      thread_local std::minstd_rand random(std::random_device{}());
      std::make_shared<Answer>(std::move(s))->start(std::chrono::microseconds(random() % 3000));
      // Only one accept is pending at a time; each accepted connection starts the next one.
      accept_next();
    });
  };
  // Must come before the threads start: without a pending accept, run() would find no work and
  // return at once.
  accept_next();
  std::vector<std::thread> peer_threads;
  for (int i = 0; i < 2; ++i) peer_threads.emplace_back([&] { peer_io.run(); });

  constexpr int kMonitors = 16;
  constexpr int kBeatsEach = 250;
  std::atomic<int> alive{0}, missed{0};
  asio::io_context io;
  // The coroutines capture the test's locals by reference, which holds because the threads running
  // them are joined before the test ends. They are spawned before those threads start, so run()
  // has work.
  for (int m = 0; m < kMonitors; ++m)
    asio::co_spawn(io.get_executor(), [&]() -> asio::awaitable<void> {
      for (int i = 0; i < kBeatsEach; ++i) {
        const bool ok = co_await redundancy::send_heartbeat(url, 2ms);
        // Both counters are atomic because coroutines on different threads add to them.
        ++(ok ? alive : missed);
      }
    }, asio::detached);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { io.run(); });
  // These threads end by themselves once all 16 coroutines are done. The peer always has an accept
  // pending and must be stopped, but only after the clients have finished.
  for (auto& t : threads) t.join();
  peer_io.stop();
  for (auto& t : peer_threads) t.join();

  // Each heartbeat must give exactly one answer, 16 * 250 = 4000 in total; one that never finished
  // would already hang the join above.
  EXPECT_EQ(alive + missed, kMonitors * kBeatsEach);
  // Both racers won now and then: the instant in between was crossed.
  EXPECT_GT(alive.load(), 0);
  EXPECT_GT(missed.load(), 0);
}

}  // namespace
}  // namespace ombrel::redundancy
