// Change-of-value subscriptions against the emulated device (npm package in
// tests/bacnet/peer) inside network namespaces: the manager subscribes the
// tags' objects through Ombrel's BACnet/IP server, the device's notifications
// of a changed present value reach the live cache, and with a short lifetime
// every subscription is renewed before it lapses; and the communication
// server starts the manager beside its BACnet/IP server on its own.
#include "bacnet/client.h"
#include "bacnet/cov_manager.h"
#include "bacnet/server.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "netns.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "support/tags_db_fixture.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using test::NetnsPair;
using test::PeerDevice;
using Ms = std::chrono::milliseconds;

using BacnetCov = ombrel::test::TagsDb;

constexpr auto wait_for = &ombrel::test::ServiceHarness::wait_until;

TEST_F(BacnetCov, NotifiedChangesReachTheCacheAndSubscriptionsAreRenewedBeforeTheyLapse) {
  exec(R"(INSERT INTO configs(key, value) VALUES ('bacnetIpConfig', '[{"deviceId":1201,"ip":"10.77.0.1"}]'))");
  exec("INSERT INTO tags(id, name, type, address, comm_port) VALUES ('valve', 'Valve', 'AV', '7', 'bacnet:1201'), "
       "('fan', 'Fan', 'BO', '1', 'bacnet:1201'), ('nowhere', 'Nowhere', 'AV', '999', 'bacnet:1201')");
  auto cache = std::make_shared<tags::TagCache>();
  auto db = std::make_shared<database::SwappableDbPool>(*pool);

  NetnsPair net;
  ASSERT_TRUE(net.ready());
  const auto out = std::filesystem::temp_directory_path() / ("ombrel-bacnet-cov-" + std::to_string(::getpid()));
  PeerDevice device(net.device_ns, out, {"--device", "1201", "--broadcast", "10.77.0.255"});
  ASSERT_TRUE(device.wait_ready()) << device.output();
  const auto trace_dir = out.parent_path() / ("ombrel-bacnet-cov-trace-" + std::to_string(::getpid()));
  set_control_debug_folder(trace_dir);

  asio::io_context io;
  std::shared_ptr<ServerSocket> server;
  CovManagerOptions options;
  options.start_delay = Ms(0);
  options.lifetime = std::chrono::seconds(3);
  options.socket = [&server] { return server; };
  std::thread runtime([&] {
    NetnsPair::run_inside(net.client_ns, [&] {
      server = serve_bacnet(io.get_executor(), {true, kDefaultPort, 999}, {}, cache);
      asio::co_spawn(io, run_cov_manager(db, options), asio::detached);
      auto work = asio::make_work_guard(io);
      io.run_for(std::chrono::seconds(30));
    });
  });
  // Writes the device's present value from the client namespace (the
  // runtime's thread lives there).
  auto write = [&](double value) {
    std::atomic<bool> done{false};
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          Connection conn{"10.77.0.1", "", std::nullopt, 0, 1201};
          auto w = co_await write_property_request(conn, 2, 7, value, 16);
          EXPECT_TRUE(w) << w.error();
          done = true;
        },
        asio::detached);
    EXPECT_TRUE(wait_for([&] { return done.load(); }, Ms(5000)));
  };

  // The device notifies each new subscriber of the present value at once.
  EXPECT_TRUE(wait_for([&] { return cache->get("valve") == 0.0 && cache->get("fan") == 0.0; }, Ms(5000)))
      << device.output();
  const auto first = std::chrono::steady_clock::now();
  write(42.5);
  EXPECT_TRUE(wait_for([&] { return cache->get("valve") == 42.5; }, Ms(3000))) << device.output();

  // Past the first lifetime the device still notifies: it was renewed.
  std::this_thread::sleep_until(first + std::chrono::seconds(4));
  write(55);
  EXPECT_TRUE(wait_for([&] { return cache->get("valve") == 55.0; }, Ms(3000))) << device.output();
  io.stop();
  runtime.join();

  // "SUBSCRIBE 2:7 3 1.23": the seconds the previous subscription had left.
  const std::string log = device.output();
  const std::regex line(R"(SUBSCRIBE 2:7 3 ([0-9.]+))");
  std::vector<double> remaining;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    remaining.push_back(std::stod((*it)[1]));
  ASSERT_GE(remaining.size(), 2u) << log;
  EXPECT_EQ(remaining[0], 0.0) << log;
  for (std::size_t i = 1; i < remaining.size(); ++i) EXPECT_GT(remaining[i], 0.2) << log;
  EXPECT_NE(log.find("SUBSCRIBE 4:1 3"), std::string::npos) << log;
  EXPECT_EQ(cache->get("nowhere"), std::nullopt);  // the device refused it; nothing arrives
  std::filesystem::remove_all(trace_dir);
}

TEST(BacnetCovService, CommunicationServerSubscribesThroughItsBacnetServer) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  const auto out = std::filesystem::temp_directory_path() / ("ombrel-bacnet-cov-svc-" + std::to_string(::getpid()));
  PeerDevice device(net.device_ns, out, {"--device", "1201", "--broadcast", "10.77.0.255"});
  ASSERT_TRUE(device.wait_ready()) << device.output();
  const auto trace_dir = out.parent_path() / ("ombrel-bacnet-cov-svc-trace-" + std::to_string(::getpid()));
  set_control_debug_folder(trace_dir);

  // The project exists before the server starts: it reads the BACnet/IP
  // server settings once, at its start.
  ombrel::test::ServiceHarness service;
  {
    std::filesystem::create_directories(service.default_db().parent_path());
    auto db = database::init_db_blocking(service.default_db());
    ASSERT_TRUE(db) << db.error();
    for (const char* sql :
         {R"(INSERT INTO configs(key, value) VALUES ('bacnetServerConfig', '{"enabled":true,"deviceId":4242}'))",
          R"(INSERT INTO configs(key, value) VALUES ('bacnetIpConfig', '[{"deviceId":1201,"ip":"10.77.0.1"}]'))",
          "INSERT INTO tags(id, name, type, address, comm_port) VALUES ('valve', 'Valve', 'AV', '7', 'bacnet:1201')"})
      ASSERT_TRUE(db->execute(sql)) << sql;
  }
  auto cached = [&]() -> std::optional<double> {
    auto r = ombrel::test::http_get(service.core_port(), "/api/tags/cache");
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("values") || !body["values"].contains("valve")) return std::nullopt;
    const auto& v = body["values"]["valve"];
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
  };
  NetnsPair::run_inside(net.client_ns, [&] {
    service.start({"--child"});
    ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
    // The manager waits 10 s after the start, then subscribes for 300 s.
    EXPECT_TRUE(wait_for([&] { return device.output().find("SUBSCRIBE 2:7 300 ") != std::string::npos; }, Ms(25000)))
        << device.output() << service.stdout_text();
    EXPECT_TRUE(wait_for([&] { return cached() == 0.0; }, Ms(5000)));

    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          Connection conn{"10.77.0.1", "", std::nullopt, 0, 1201};
          auto w = co_await write_property_request(conn, 2, 7, 19.5, 16);
          EXPECT_TRUE(w) << w.error();
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(wait_for([&] { return cached() == 19.5; }, Ms(5000))) << device.output();
  });
  service.stop();
  std::filesystem::remove_all(trace_dir);
}

}  // namespace
}  // namespace ombrel::bacnet
