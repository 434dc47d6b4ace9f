/*
 * Answers PJLink commands from a table while the test's own thread runs the client. start() binds
 * a port on the calling thread, then posts the accept loop to the host's io thread; each accepted
 * socket gets its own session coroutine, which sends the greeting, splits the input at carriage
 * returns and picks a reply per line. Sessions append what they read under the projector's mutex,
 * and tests read it back through the accessors. The script is read without a lock, so it must not
 * change once start() has been called.
 */
#pragma once
// A scripted PJLink projector on 127.0.0.1 for tests and benchmarks: its
// greeting, authentication, replies, delays and silences are set per
// instance, and every byte each connection sent is kept. Many projectors
// share one io_context thread.
#include "exhibit/pjlink.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::exhibit::test {

struct ProjectorScript {
  // None: the projector never greets (silent).
  std::optional<std::string> greeting = "PJLINK 0";
  // With a greeting "PJLINK 1 <random>": the password whose digest it expects.
  std::optional<std::string> password;
  // Payload per command name (first four characters); unknown ones get ERR1.
  std::map<std::string, std::string> replies = {{"POWR", "1"},      {"ERST", "000000"}, {"LAMP", "1200 1"},
                                                {"NAME", "Hall A"}, {"INF1", "Maker"},  {"INF2", "Model 9"}};
  // Whole reply lines that replace the normal one for a command name.
  std::map<std::string, std::string> raw_replies;
  // Waited before each reply, one command after the other, so the delays of several commands on a
  // connection add up.
  std::chrono::milliseconds reply_delay{0};
  bool silent_after_greeting = false;  // reads commands, answers nothing
  // Takes effect once a whole command line has arrived, so the greeting is still sent and the
  // command is still recorded.
  bool close_instead_of_reply = false;
  bool line_feed_after_reply = false;
};

class FakeProjectorHost {
 public:
  // The work guard keeps run() from returning while no projector has been started yet.
  FakeProjectorHost() : work_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~FakeProjectorHost() {
    // Closing happens on the io thread because the acceptors are in use there. The stop makes
    // run() return even with sessions still waiting on clients, and the join must follow before
    // the members go away.
    boost::asio::post(io_, [this] {
      for (auto& a : acceptors_) {
        boost::system::error_code ignored;
        a->close(ignored);
      }
      io_.stop();
    });
    thread_.join();
  }

  struct Projector {
    ProjectorScript script;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::vector<std::string> received;  // one text per connection
    int connections() {
      std::lock_guard lock(mutex);
      return static_cast<int>(received.size());
    }
    // Returns a copy, as the io thread may append at any moment. An index without a connection
    // gives an empty text, the same as a connection that sent nothing.
    std::string received_on(std::size_t i) {
      std::lock_guard lock(mutex);
      return i < received.size() ? received[i] : std::string();
    }
  };

  // Starts a projector and answers its port.
  std::shared_ptr<Projector> start(ProjectorScript script) {
    auto p = std::make_shared<Projector>();
    p->script = std::move(script);
    // Port 0 lets the system choose. The acceptor is listening once constructed, so the port can
    // be read here and clients can queue before the accept loop runs.
    auto acceptor = std::make_shared<boost::asio::ip::tcp::acceptor>(
        io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    p->port = acceptor->local_endpoint().port();
    std::promise<void> ready;
    auto started = ready.get_future();
    // While the io thread runs, acceptors_ is changed only by handlers on it and needs no lock.
    // start() waits until this one has registered the acceptor.
    boost::asio::post(io_, [this, acceptor, p, &ready] {
      acceptors_.push_back(acceptor);
      boost::asio::co_spawn(io_, accept_loop(acceptor, p), boost::asio::detached);
      ready.set_value();
    });
    started.wait();
    return p;
  }

 private:
  static boost::asio::awaitable<void> accept_loop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                                                  std::shared_ptr<Projector> p) {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return;
      std::size_t index;
      {
        std::lock_guard lock(p->mutex);
        // The entry is made on accept, not on the first byte, so silent clients are counted too.
        // Its index stays valid because entries are never removed.
        index = p->received.size();
        p->received.emplace_back();
      }
      auto s = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
      // A separate coroutine per connection lets the loop go straight back to accepting.
      boost::asio::co_spawn(acceptor->get_executor(), session(s, p, index), boost::asio::detached);
    }
  }

  static boost::asio::awaitable<void> session(std::shared_ptr<boost::asio::ip::tcp::socket> s,
                                              std::shared_ptr<Projector> p, std::size_t index) {
    namespace asio = boost::asio;
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    // The reference holds for the whole session because the coroutine keeps its own shared pointer
    // to the projector.
    const ProjectorScript& sc = p->script;
    if (!sc.greeting) {
      // Silent: hold the connection until the client gives up.
      char b[256];
      for (;;) {
        auto [ec, n] = co_await s->async_read_some(asio::buffer(b), tuple);
        if (ec) co_return;
        std::lock_guard lock(p->mutex);
        p->received[index].append(b, n);
      }
    }
    std::string greeting = *sc.greeting + "\r";
    if (auto [ec, n] = co_await asio::async_write(*s, asio::buffer(greeting), tuple); ec) co_return;
    std::optional<std::string> random;
    // The prefix is nine characters long: "PJLINK 1 498e4a67" leaves "498e4a67". Any other
    // greeting leaves this unset and no digest is looked for.
    if (sc.greeting->starts_with("PJLINK 1 ")) random = sc.greeting->substr(9);
    bool first = true;
    // TCP keeps no message borders, so one read may hold half a command or several. The unfinished
    // rest waits here for the next read.
    std::string pending;
    char buf[1024];
    for (;;) {
      auto [ec, n] = co_await s->async_read_some(asio::buffer(buf), tuple);
      if (ec) co_return;
      pending.append(buf, n);
      {
        std::lock_guard lock(p->mutex);
        p->received[index].append(buf, n);
      }
      for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
        std::string line = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        std::string reply;
        // The digest is 32 hex characters directly in front of the first command. It is cut off
        // even when wrong, and ERRA then takes the place of that command's normal reply.
        if (first && random) {
          const std::string expected = pjlink_digest(*random + sc.password.value_or(""));
          if (line.substr(0, 32) != expected) reply = "PJLINK ERRA";
          line = line.size() >= 32 ? line.substr(32) : std::string();
        }
        first = false;
        if (sc.silent_after_greeting) continue;
        if (sc.close_instead_of_reply) co_return;
        if (reply.empty()) {
          // In "%1POWR ?" the name starts at offset 2, giving "POWR". A line under six characters
          // gets a placeholder name and so normally ERR1.
          const std::string name = line.size() >= 6 ? line.substr(2, 4) : std::string("????");
          if (auto raw = sc.raw_replies.find(name); raw != sc.raw_replies.end()) {
            reply = raw->second;
          } else {
            auto it = sc.replies.find(name);
            reply = "%1" + name + "=" + (it != sc.replies.end() ? it->second : std::string("ERR1"));
          }
        }
        if (sc.reply_delay.count() > 0) {
          asio::steady_timer t(s->get_executor(), sc.reply_delay);
          co_await t.async_wait(tuple);
        }
        reply += sc.line_feed_after_reply ? "\r\n" : "\r";
        if (auto [wec, wn] = co_await asio::async_write(*s, asio::buffer(reply), tuple); wec) co_return;
      }
    }
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  // Declared last so that it starts after the members its thread uses have been constructed.
  std::thread thread_;
};

}  // namespace ombrel::exhibit::test
