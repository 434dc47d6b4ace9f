// The engine against an event-stream endpoint served on loopback by the test:
// bootstrap, updates by address, reconnect after a dropped, a silent and an
// oversized stream, a project switch while streaming, and tags created and
// re-addressed through the API of a running server while it streams.
#include "database/init_db.h"
#include "process/db_path.h"
#include "rest_stream/sse_engine.h"
#include "support/field_checks.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "support/temp_home.h"
#include "util/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;

// One connection at a time: reads the request head, then runs the next script
// on the socket. A script answers whether the socket stays open (silent).
class SseServer {
 public:
  using Script = std::function<bool(int fd)>;

  explicit SseServer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listen_fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~SseServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  std::string first_request() {
    std::lock_guard lock(mutex_);
    return first_request_;
  }

  static void send_all(int fd, std::string_view s) {
    while (!s.empty()) {
      auto n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  static constexpr std::string_view kHead =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head;
      char buf[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      const int index = connections_++;
      if (index == 0) {
        std::lock_guard lock(mutex_);
        first_request_ = head;
      }
      const Script& script = scripts_[std::min<size_t>(index, scripts_.size() - 1)];
      if (script(fd)) held_.push_back(fd);
      else ::close(fd);
    }
  }

  std::vector<Script> scripts_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> held_;
  std::mutex mutex_;
  std::string first_request_;
  std::thread thread_;
};

struct Project {
  explicit Project(const std::filesystem::path& path) {
    auto p = database::init_db_blocking(path);
    EXPECT_TRUE(p) << p.error();
    pool.emplace(std::move(*p));
  }
  void exec(const std::string& sql) {
    auto r = pool->execute(sql);
    ASSERT_TRUE(r) << r.error() << " in " << sql;
  }
  std::optional<std::string> value(const std::string& id) {
    auto v = pool->query_value("SELECT value FROM tags WHERE id = ?", id);
    if (!v || !*v) return std::nullopt;
    return database::value_text(**v);
  }
  std::optional<database::Pool> pool;
};

TEST(RestStreamEngine, BootstrapUpdateReconnectAndProjectSwitch) {
  TempHome home;
  std::atomic<bool> switched{false};
  auto data = [](int fd, std::string_view line) { SseServer::send_all(fd, line); };
  SseServer server({
      // Dropped: bootstrap, one update by address, then the device closes.
      [&](int fd) {
        data(fd, SseServer::kHead);
        data(fd, ": hello\n\ndata: {\"Zone1_BO_3\":1,\"AIBO\":2.5,\"flow\":7}\n\n");
        std::this_thread::sleep_for(Ms(300));
        data(fd, "data:[{\"address\":\"flow\",\"value\":\"8\"}]\n");
        std::this_thread::sleep_for(Ms(300));
        return false;
      },
      // Silent: one value, then nothing while the socket stays open.
      [&](int fd) {
        data(fd, SseServer::kHead);
        data(fd, "data: {\"flow\":9}\n");
        return true;
      },
      // Oversized: an endless line is refused and the stream dropped.
      [&](int fd) {
        data(fd, SseServer::kHead);
        data(fd, "data: {\"flow\":\"" + std::string(64 * 1024, '1'));
        std::this_thread::sleep_for(Ms(500));
        return false;
      },
      // After the project switch: values land in the new project.
      [&](int fd) {
        data(fd, SseServer::kHead);
        // Comment lines keep the stream alive while the test switches and the
        // engine's switch check period passes.
        auto since = std::chrono::steady_clock::now();
        while (!switched.load() || std::chrono::steady_clock::now() - since < Ms(1300)) {
          if (!switched.load()) since = std::chrono::steady_clock::now();
          data(fd, ": ping\n");
          std::this_thread::sleep_for(Ms(200));
        }
        data(fd, "data: {\"flow\":10}\n");
        return true;
      },
  });

  Project first(home.home() / "first.db");
  first.exec("INSERT OR REPLACE INTO configs (key, value) VALUES ('commType', 'restapi')");
  first.exec("INSERT OR REPLACE INTO configs (key, value) VALUES ('restapiConfig', '{\"endpointUrl\":\"http://127.0.0.1:" +
             std::to_string(server.port()) + "/\",\"param\":\"/events\",\"interval\":0,\"token\":\" Bearer t \"}')");
  first.exec("DELETE FROM tags");
  Project second(home.home() / "second.db");
  second.exec("DELETE FROM tags");
  second.exec("INSERT INTO tags (id, name, type, address, value) VALUES ('B', 'B', 'AV', 'flow', '0')");
  process::set_db_path(first.pool->path());

  auto cache = std::make_shared<tags::TagCache>();
  rest_stream::EngineOptions options;
  options.start_delay = Ms(0);
  options.gate_pause = Ms(200);
  options.idle_timeout = Ms(1000);
  options.max_event_bytes = 16 * 1024;
  auto running = std::make_shared<std::atomic<bool>>(true);
  boost::asio::io_context io;
  boost::asio::co_spawn(io, rest_stream::rest_stream_engine_main(cache, options, running), boost::asio::detached);
  std::thread runner([&] { io.run(); });

  EXPECT_TRUE(ServiceHarness::wait_until([&] { return cache->get("tag_flow") == 8.0; }, Ms(10000)));
  EXPECT_EQ(cache->get("tag_Zone1_BO_3"), 1.0);
  EXPECT_EQ(cache->get("tag_AIBO"), 2.5);
  EXPECT_EQ(first.value("tag_AIBO"), "2.5");
  {
    auto type = first.pool->query_value("SELECT type || '|' || address FROM tags WHERE id = 'tag_Zone1_BO_3'");
    ASSERT_TRUE(type && *type);
    EXPECT_EQ(database::value_text(**type), "BO|Zone1_BO_3");
  }
  const std::string request = server.first_request();
  EXPECT_NE(request.find("GET /events HTTP/1.1"), std::string::npos) << request;
  EXPECT_NE(request.find("Accept: text/event-stream"), std::string::npos) << request;
  EXPECT_NE(request.find("Authorization: Bearer t\r\n"), std::string::npos) << request;

  // The silent stream times out and the oversized one is dropped: both lead
  // to a fresh connection.
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return cache->get("tag_flow") == 9.0; }, Ms(5000)));
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return server.connections() >= 4; }, Ms(10000)));
  // Updates bind the value as a number, which the text column keeps as "9.0";
  // the row is written after the cache, within a moment of it.
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return first.value("tag_flow") == "9.0"; }, Ms(5000)));

  process::set_db_path(second.pool->path());
  switched = true;
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return cache->get("B") == 10.0; }, Ms(10000)));
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return second.value("B") == "10.0"; }, Ms(5000)));
  EXPECT_EQ(first.value("tag_flow"), "9.0");

  running->store(false);
  runner.join();
  process::clear_db_path();
}

TEST(RestStreamEngine, RefusedStatusAndOtherCommTypeSendNoStream) {
  TempHome home;
  SseServer server({[](int fd) {
    SseServer::send_all(fd, "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n"
                            "data: {\"flow\":1}\n\n\n\n\n");
    return false;
  }});
  Project p(home.home() / "p.db");
  p.exec("INSERT OR REPLACE INTO configs (key, value) VALUES ('commType', 'tcp')");
  p.exec("INSERT OR REPLACE INTO configs (key, value) VALUES ('restapiConfig', '{\"endpointUrl\":\"http://127.0.0.1:" +
         std::to_string(server.port()) + "\"}')");
  auto cache = std::make_shared<tags::TagCache>();
  rest_stream::EngineOptions options;
  options.gate_pause = Ms(100);
  rest_stream::RestStreamEngine engine(cache, *p.pool, options);
  process::set_db_path(p.pool->path());
  EXPECT_FALSE(engine.plan_pass().settings);
  p.exec("INSERT OR REPLACE INTO configs (key, value) VALUES ('commType', 'restapi')");
  auto plan = engine.plan_pass();
  ASSERT_TRUE(plan.settings);
  std::atomic<bool> running{true};
  EXPECT_EQ(engine.run_stream(*plan.settings, running), Ms(3000));
  EXPECT_EQ(cache->size(), 0u);  // the body of a refused request is not read as events
  process::clear_db_path();
}

// The engine keeps the tags' ids and addresses between events: a tag created
// or given another address through the tag routes is matched from the next
// events on, long before the engine's periodic reread.
TEST(RestStreamService, TagsCreatedOrReaddressedWhileStreamingAreMatched) {
  using nlohmann::json;
  std::atomic<bool> stop{false};
  SseServer server({[&](int fd) {
    SseServer::send_all(fd, SseServer::kHead);
    for (int n = 1; !stop.load(); ++n) {
      SseServer::send_all(fd, fmt::format("data: {{\"a\":{0},\"c\":{0},\"b2\":{0}}}\n", n));
      std::this_thread::sleep_for(Ms(100));
    }
    return false;
  }});
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  const auto db = service.default_db();
  exec_file(db, "DELETE FROM tags");
  exec_file(db, "INSERT INTO tags (id, name, type, address, value) VALUES ('A', 'A', 'AV', 'a', '0'), "
                "('B', 'B', 'AV', 'b', '0')");
  exec_file(db, "INSERT OR REPLACE INTO configs (key, value) VALUES ('commType', 'restapi'), ('restapiConfig', ?)",
            {fmt::format(R"({{"endpointUrl":"http://127.0.0.1:{}","param":"events","interval":1000}})", server.port())});
  auto value = [&](const std::string& id) { return cached_value(api, id).value_or(0); };
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return value("A") > 0; }, Ms(30000))) << service.stdout_text();

  auto created = http_post(api, "/api/tags", json::array({{{"id", "C"}, {"type", "AV"}, {"address", "c"}}}).dump());
  ASSERT_EQ(json::parse(created.body)["status"], "success") << created.body;
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return value("C") > 0; }, Ms(5000))) << service.stdout_text();
  const double before = value("A");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return value("A") >= before + 3; }, Ms(5000)));
  EXPECT_EQ(value("B"), 0);  // its address is in no event

  auto moved = http_request(api, "PUT", "/api/tags/B", json{{"name", "B"}, {"type", "AV"}, {"address", "b2"}}.dump());
  ASSERT_EQ(json::parse(moved.body)["status"], "success") << moved.body;
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return value("B") > 0; }, Ms(5000))) << service.stdout_text();
  stop = true;
}

}  // namespace
}  // namespace ombrel::test
