// The desktop's own engines without a window: the proxy engine's frame
// handling and its WebSocket loop against a real server on loopback, the
// crash watchdog on a stepped clock, link targets for the user's browser,
// and the page-side scripts.
#include "desktop/crash_watchdog.h"
#include "desktop/desktop_shell.h"
#include "desktop/proxy_engine.h"
#include "process/system_log.h"
#include "support/temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace dk = ombrel::desktop;
using namespace std::chrono_literals;

namespace {

// Feeds one frame after another through apply_tag_frame with the same LastSent and TagCache, since
// each result depends on what earlier frames left there. The returned text holds the changed
// numbers, or nothing when there is nothing to tell.
TEST(ProxyFrame, ForwardsOnlyChangedNumbers) {
  ombrel::tags::TagCache cache;
  dk::LastSent last;
  auto first = dk::apply_tag_frame(R"({"a": 1, "b": 2.5, "c": "text", "d": null, "e": [1]})", last, cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(nlohmann::json::parse(*first), nlohmann::json::parse(R"({"tags": {"a": 1.0, "b": 2.5}})"));
  EXPECT_EQ(cache.get("a"), 1.0);
  EXPECT_FALSE(cache.get("c"));

  // Same values (1 arriving as 1.0 too): nothing to tell, cache rewritten.
  cache.set("a", 99);
  // The cache holds 99 for a, yet no event results: a frame is compared with what was last sent,
  // not with the cache.
  EXPECT_FALSE(dk::apply_tag_frame(R"({"a": 1.0, "b": 2.5})", last, cache));
  EXPECT_EQ(cache.get("a"), 1.0);

  auto third = dk::apply_tag_frame(R"({"a": 1, "b": 3})", last, cache);
  ASSERT_TRUE(third);
  // a is 1 again and drops out; b went from 2.5 to 3 and is sent alone.
  EXPECT_EQ(nlohmann::json::parse(*third), nlohmann::json::parse(R"({"tags": {"b": 3.0}})"));

  for (const char* bad : {"{}", "[1, 2]", "not json", "", "{\"a\": 1", "\"text\""}) {
    EXPECT_FALSE(dk::apply_tag_frame(bad, last, cache)) << bad;
  }
  // Tags that stop arriving keep their value.
  EXPECT_EQ(cache.get("b"), 3.0);
}

// A /ws/tags stand-in: each connection gets the given frames, then closes.
class TagStreamServer {
 public:
  // Binding to port 0 lets the kernel choose. The port is stored and the coroutine queued before
  // the thread starts, so port() needs no lock and run() has work from the beginning.
  explicit TagStreamServer(std::vector<std::string> frames) : frames_(std::move(frames)) {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    boost::asio::co_spawn(io_, serve(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() makes run() return even while an accept is pending, and the join keeps the thread from
  // touching members being destroyed.
  ~TagStreamServer() {
    io_.stop();
    thread_.join();
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  std::string target() {
    std::lock_guard l(mutex_);
    return target_;
  }

 private:
  // Serves connections one after the other, so a client that reconnects gets the full list of
  // frames again.
  boost::asio::awaitable<void> serve() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
      boost::beast::websocket::stream<boost::beast::tcp_stream> ws(std::move(socket));
      boost::beast::http::request<boost::beast::http::empty_body> req;
      boost::beast::flat_buffer buf;
      // Reads the upgrade request by hand to learn its target; the handshake below is then given
      // the request already taken off the socket.
      co_await boost::beast::http::async_read(ws.next_layer(), buf, req, boost::asio::use_awaitable);
      {
        std::lock_guard l(mutex_);
        // Copied into a string because target() is a view into req, which is gone after this round
        // of the loop.
        target_ = std::string(req.target());
      }
      co_await ws.async_accept(req, boost::asio::use_awaitable);
      // Counts a finished handshake, before any frame is sent, so a waiting test must still leave
      // time for the frames.
      ++connections_;
      for (const auto& f : frames_) {
        ws.text(true);
        co_await ws.async_write(boost::asio::buffer(f), boost::asio::use_awaitable);
      }
      co_await ws.async_close(boost::beast::websocket::close_code::normal, boost::asio::use_awaitable);
    }
  }
  std::vector<std::string> frames_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::string target_;
};

// Runs the engine on its own thread against a server that closes after two frames, so reconnecting
// is part of the normal course. Events are gathered under m and compared once that thread has been
// joined.
TEST(ProxyEngine, MirrorsTheStreamAndStartsAfreshOnEveryConnection) {
  TagStreamServer server({R"({"t1": 5, "t2": 7})", R"({"t1": 5, "t2": 8})"});
  auto cache = std::make_shared<ombrel::tags::TagCache>();
  std::mutex m;
  std::vector<std::string> events;
  // The cache as each event saw it: the server closes after its frames, so
  // by the end a later connection may already have restarted the values.
  std::vector<std::optional<double>> t2_seen;
  boost::asio::io_context io;
  // The callback runs on the thread of io and refers to locals of this test. io is declared after
  // them, so it is destroyed first, along with what the engine still has pending.
  dk::start_proxy_engine(io.get_executor(), cache,
                         [&](std::string_view name, const std::string& payload) {
                           std::lock_guard l(m);
                           events.push_back(std::string(name) + " " + payload);
                           t2_seen.push_back(cache->get("t2"));
                         },
                         {.port = [&] { return server.port(); }, .retry_delay = 50ms});
  std::thread t([&] { io.run_for(3s); });
  // Polls for at most 300 times 10 ms, the same 3 seconds that run_for allows. The pause after it
  // lets the second connection's first frame arrive.
  for (int i = 0; i < 300 && server.connections() < 2; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  io.stop();
  t.join();
  ASSERT_GE(server.connections(), 2);
  EXPECT_EQ(server.target(), "/ws/tags");
  std::lock_guard l(m);
  // Two events from the first connection and at least one from the second.
  ASSERT_GE(events.size(), 3u);
  // Shows that the cache is written before the event goes out: the second event already sees 8.
  EXPECT_EQ(t2_seen[1], 8.0);
  // First frame: everything; second: only what changed; a new connection
  // forwards everything again.
  EXPECT_EQ(events[0], R"(tag-updates {"tags":{"t1":5.0,"t2":7.0}})");
  EXPECT_EQ(events[1], R"(tag-updates {"tags":{"t2":8.0}})");
  EXPECT_EQ(events[2], R"(tag-updates {"tags":{"t1":5.0,"t2":7.0}})");
}

// Notes each script before deciding its result, so failed attempts show up in evals too. A label
// outside windows gives no_window, one in dead gives failed, and the rest count as sent.
struct RecordingShell : dk::DesktopShell {
  std::vector<std::string> evals;
  std::set<std::string> windows{"main"};
  std::set<std::string> dead;
  bool restarted = false;
  void restore_main_window() override {}
  void eval_in_all_windows(const std::string&) override {}
  EvalResult eval_in_window(std::string_view label, const std::string& script) override {
    evals.push_back(std::string(label) + ": " + script);
    if (!windows.contains(std::string(label))) return EvalResult::no_window;
    return dead.contains(std::string(label)) ? EvalResult::failed : EvalResult::sent;
  }
  void emit_event(std::string_view, const std::string&) override {}
  bool ask_warning(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  void show_error(const std::string&, const std::string&) override {}
  [[noreturn]] void restart_application() override {
    restarted = true;
    // A [[noreturn]] function must not return, so the throw hands control back to the test, which
    // expects the exception.
    throw std::runtime_error("restart");
  }
};

// Steps a fake clock past the limit and runs single cycles by hand. The four pages are equally old
// and differ in the second number and in whether the shell has a window for them.
TEST(CrashWatchdog, ReloadsOnlyStalePagesWithHighMemory) {
  ombrel::test::TempHome home;
  ombrel::platform::FakeClock clock;
  ombrel::process::WebviewHeartbeats hb;
  const auto t0 = clock.steady_now();
  hb.entries["main"] = {t0, 400};
  hb.entries["idle"] = {t0, 350};
  hb.entries["viewer"] = {t0, 0};
  hb.entries["gone"] = {t0, 900};
  RecordingShell shell;

  // The age counts in whole seconds: 90.9 s is taken as 90 and passes, and the next 100 ms make it
  // 91.
  clock.advance(90s + 900ms);  // 90 whole seconds: not stale yet
  dk::watchdog_cycle(hb, clock, shell);
  EXPECT_TRUE(shell.evals.empty());

  clock.advance(100ms);  // 91 s
  dk::watchdog_cycle(hb, clock, shell);
  // idle with 350 and viewer with 0 are not reloaded, while main with 400 is. gone is tried as
  // well, and its missing window is discovered that way.
  EXPECT_EQ(shell.evals, (std::vector<std::string>{"gone: window.location.reload()", "main: window.location.reload()"}));
  EXPECT_FALSE(hb.entries.contains("gone"));   // closed window: entry dropped
  EXPECT_EQ(hb.entries["idle"].last_ping, clock.steady_now());  // refreshed, untouched
  // The refresh gives a reloaded page a full new period before it counts as stale again.
  EXPECT_EQ(hb.entries["main"].last_ping, clock.steady_now());
  const auto log = ombrel::process::read_entries();
  ASSERT_EQ(log.size(), 2u);
  // main was reloaded after gone but is entry 0, so the newest entry comes first.
  EXPECT_EQ(log[0]["error"], "Webview Process Crash (Out of Memory or Deadlock) - main");
  EXPECT_EQ(log[0]["componentStack"], "System Crash Watchdog");
  EXPECT_EQ(log[0]["resolved"], false);

  // A page whose process is gone cannot take the reload: the UI restarts.
  shell.evals.clear();
  shell.dead.insert("main");
  // main was refreshed in the previous cycle, so it takes another 91 s to become stale again.
  clock.advance(91s);
  EXPECT_THROW(dk::watchdog_cycle(hb, clock, shell), std::runtime_error);
  EXPECT_TRUE(shell.restarted);
}

TEST(DesktopShellScripts, LinksAndEvents) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com", true}, {"http://a1", true},        {"mailto:ab", true},
      {"tel:01", true},              {"https://", false},        {"https://x", false},
      {"file:///etc/passwd", false}, {"/usr/bin/xterm", false},  {"javascript:alert(1)", false},
      {"https://-x", false},         {"ombrel://localhost/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dk::external_target_allowed(c.uri), c.allowed) << c.uri;
  EXPECT_EQ(dk::backend_port_script(5001), "window.__SCADA_BACKEND_PORT__ = 5001;");
  // The payload is inserted as it is, without quotes, so the page receives an object in detail and
  // not a string to parse.
  EXPECT_EQ(dk::event_script("tag-updates", R"({"tags":{}})"),
            R"(window.dispatchEvent(new CustomEvent("tag-updates", {detail: {"tags":{}}}));)");
}

}  // namespace
