// The BACnet client against an emulated BACnet/IP device (npm package in
// tests/bacnet/peer), both inside network namespaces the test creates:
// discovery, reads, writes, statistics, and a control write through the
// running server.
#include "bacnet/addressing.h"
#include "bacnet/client.h"
#include "bacnet/comm_stats.h"
#include "bacnet/devices.h"
#include "bacnet/local_ips.h"
#include "bacnet/whois.h"
#include "netns.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "support/temp_home.h"
#include "tags/comm_events.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using test::NetnsPair;
using test::PeerDevice;
using Ms = std::chrono::milliseconds;

// Drives the coroutine that body returns to its end: run() blocks until the io_context has no work
// left, so what body captures by reference stays alive throughout. asio::detached drops an
// exception that leaves the coroutine, so the body has to report failures through expectations.
template <class F>
void run_io(F body) {
  asio::io_context io;
  asio::co_spawn(io, body(), asio::detached);
  io.run();
}

// Suspends the calling coroutine, not the thread, so other work on the same executor, such as a
// Who-Is scan, goes on meanwhile.
asio::awaitable<void> sleep_for(Ms ms) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_after(ms);
  co_await t.async_wait(asio::use_awaitable);
}

std::filesystem::path out_file(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("ombrel-bacnet-" + std::to_string(::getpid()) + "-" + name);
}

TEST(BacnetPeer, DiscoveryReadsWritesAndStatistics) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  const auto out = out_file("device.txt");
  PeerDevice device(net.device_ns, out, {"--device", "1201", "--broadcast", "10.77.0.255"});
  ASSERT_TRUE(device.wait_ready()) << device.output();
  const auto trace_dir = out.parent_path() / ("ombrel-bacnet-trace-" + std::to_string(::getpid()));
  set_control_debug_folder(trace_dir);

  // Sockets belong to the namespace they are opened in, so the client calls run in here. An ASSERT
  // in this lambda leaves the lambda alone; the checks after run_inside still execute.
  NetnsPair::run_inside(net.client_ns, [&] {
    // The interface towards a configured peer comes first; entries without a
    // usable ip add nothing; one object counts as a list of one.
    const auto ips = available_local_ips(R"([{"ip":"0.0.0.0"},{"ip":""},{"ip":"10.77.0.1","port":47809}])");
    ASSERT_FALSE(ips.empty());
    EXPECT_EQ(ips.front(), NetnsPair::kClientIp);
    EXPECT_EQ(std::count(ips.begin(), ips.end(), NetnsPair::kClientIp), 1);
    EXPECT_EQ(available_local_ips(R"({"ip":"10.77.0.1"})").front(), NetnsPair::kClientIp);

    run_io([&]() -> asio::awaitable<void> {
      // Who-Is lists the device.
      set_whois_listen_time(Ms(2000));
      auto ex = co_await asio::this_coro::executor;
      EXPECT_EQ(bacnet_whois_start(ex, json::object())["message"], std::string("BACnet Who-Is started"));
      // Nothing suspends between the two starts, so the first scan is still running when the
      // second is refused.
      EXPECT_EQ(bacnet_whois_start(ex, json::object())["message"], std::string("Already scanning"));
      // Up to 100 waits of 50 ms allow about 5 s, well over the 2 s listening time, and each wait
      // hands the executor back to the scan.
      for (int i = 0; i < 100 && bacnet_whois_status()["isRunning"] == true; ++i) co_await sleep_for(Ms(50));
      auto status = bacnet_whois_status();
      EXPECT_EQ(status["isRunning"], false);
      EXPECT_EQ(status["devices"].size(), 1u) << status.dump();
      // ASSERT macros expand to a plain return, which a coroutine may not contain, so a check that
      // guards later access is an EXPECT followed by co_return.
      if (status["devices"].size() != 1) co_return;
      EXPECT_EQ(status["devices"][0]["instanceId"], 1201);
      EXPECT_EQ(status["devices"][0]["ip"], NetnsPair::kDeviceIp);
      EXPECT_EQ(status["devices"][0]["vendorId"], 260);

      // The discovered device is addressed without any settings.
      auto target = resolve_bacnet_target(nullptr, "bacnet:1201");
      EXPECT_EQ(target.address, std::string("10.77.0.1:47808"));
      Connection conn{target.address, target.mac, target.local_ip, target.network, parse_bacnet_port("bacnet:1201")};

      auto pv = co_await read_property_request(conn, 2, 1, kPropPresentValue, std::nullopt);
      EXPECT_TRUE(pv) << pv.error();
      if (!pv) co_return;
      EXPECT_EQ(decode_present_value(*pv), 21.5);

      // Each request is object type, instance and property ids; the results are keyed by
      // "type_instance" and then property id, so {0, 3, {85, 77}} comes back as ["0_3"][85] and
      // ["0_3"][77].
      std::vector<ObjectRequest> objects;
      objects.push_back({0, 3, {85, 77}});
      objects.push_back({2, 1, {85}});
      objects.push_back({19, 1, {85}});
      auto rpm = co_await read_property_multiple(conn, objects);
      EXPECT_TRUE(rpm) << rpm.error();
      if (!rpm) co_return;
      EXPECT_EQ(decode_present_value((*rpm)["0_3"][85]), 18.25);
      // The value is still the raw encoding with its tag: 0x75 holds tag number 7 in the high four
      // bits, and the 5 in the low bits says that a length octet follows.
      EXPECT_EQ((*rpm)["0_3"][77].at(0), 0x75);  // character string
      EXPECT_EQ(decode_present_value((*rpm)["2_1"][85]), 21.5);
      EXPECT_EQ(decode_present_value((*rpm)["19_1"][85]), 2.0);

      // A failed read on purpose: it supplies the one rxErrors count and the disconnect event
      // checked at the end.
      auto missing = co_await read_property_request(conn, 2, 999, kPropPresentValue, std::nullopt);
      EXPECT_EQ(missing, std::unexpected(std::string("BACnet Error returned")));

      // Writes at priority 8: analog as Real, multi-state as Unsigned.
      auto w1 = co_await write_property_request(conn, 2, 7, 42.5, 8);
      EXPECT_TRUE(w1) << w1.error();
      auto w2 = co_await write_property_request(conn, 19, 1, 3, 8);
      EXPECT_TRUE(w2) << w2.error();
      auto back = co_await read_property_request(conn, 2, 7, kPropPresentValue, std::nullopt);
      EXPECT_TRUE(back);
      if (!back) co_return;
      EXPECT_EQ(decode_present_value(*back), 42.5);
      // Has to stay the last exchange: a success after it would set consecutiveFails back to 0.
      auto refused = co_await write_property_request(conn, 2, 999, 1, 8);
      EXPECT_EQ(refused, std::unexpected(std::string("Device returned error")));
    });
  });

  const auto written = device.output();
  EXPECT_NE(written.find("WRITE 2:7 85 42.5 8"), std::string::npos) << written;
  EXPECT_NE(written.find("WRITE 19:1 85 3 8"), std::string::npos) << written;

  // Every exchange is counted; the one failed write raised one event.
  auto dev = bacnet_comm_stats_table().entry("10.77.0.1:47808/1201");
  ASSERT_TRUE(dev);
  // Four reads (the multiple read counts once) and three writes make 7. The refused write counts
  // in writeErrors and not in rxErrors, which holds the failed read; it alone follows the last
  // success, hence one consecutive failure.
  EXPECT_EQ(dev->tx, 7u);
  EXPECT_EQ(dev->writes, 3u);
  EXPECT_EQ(dev->writeErrors, 1u);
  EXPECT_EQ(dev->rxErrors, 1u);
  EXPECT_EQ(dev->consecutiveFails, 1u);
  int events = 0;
  for (const auto& e : tags::comm_event_ring().newest_first())
    if (e.target == "10.77.0.1:47808/1201") ++events;
  EXPECT_EQ(events, 3);  // disconnect (read error), connect, write_fail
  std::filesystem::remove_all(trace_dir);
}

// Runs one statement that returns no rows, over a connection of its own to the database file. The
// args fill the ? marks in order, as text.
void exec_sql(const std::filesystem::path& path, const std::string& sql, const std::vector<std::string>& args) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The running server uses the same file, so a lock it holds is waited out for up to 5 s instead
  // of failing at once.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  for (size_t i = 0; i < args.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(BacnetPeer, ControlRouteWritesABacnetTag) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  const auto out = out_file("device-control.txt");
  PeerDevice device(net.device_ns, out, {"--device", "1201", "--broadcast", "10.77.0.255"});
  ASSERT_TRUE(device.wait_ready()) << device.output();

  ombrel::test::ServiceHarness service;
  NetnsPair::run_inside(net.client_ns, [&] {
    service.start({"--child"});
    ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
    const auto db = service.default_db();
    exec_sql(db, "INSERT OR REPLACE INTO configs(key, value) VALUES ('bacnetIpConfig', ?)",
             {R"([{"deviceId":"1201","ip":"10.77.0.1","port":"47808"}])"});
    // Type AV with address 7 becomes object 2:7 in the device's log; GONE below names instance
    // 999, which the device refuses.
    exec_sql(db,
             "INSERT INTO tags(id, name, type, address, data_type, comm_port, priority, value) "
             "VALUES (?, ?, ?, ?, 'Float32', ?, ?, 'old')",
             {"SP", "SP", "AV", "7", "bacnet:1201", "8"});
    exec_sql(db,
             "INSERT INTO tags(id, name, type, address, data_type, comm_port, priority, value) "
             "VALUES (?, ?, ?, ?, 'Float32', ?, ?, 'old')",
             {"GONE", "GONE", "AV", "999", "bacnet:1201", "8"});
    // Parses without throwing; a reply that is no JSON object is wrapped with its raw text, so the
    // failed comparison shows what came back.
    auto post = [&](const char* id, double v) {
      auto r = ombrel::test::http_post(service.core_port(), "/api/control",
                                       json{{"id", id}, {"tag_group", "T"}, {"value", v}}.dump());
      auto body = json::parse(r.body, nullptr, false);
      return body.is_object() ? body : json{{"unreadable reply", r.body}};
    };
    EXPECT_EQ(post("SP", 23.5), json({{"status", "success"}})) << service.stdout_text();
    auto refused = post("GONE", 1);
    EXPECT_EQ(refused["status"], "error");
    EXPECT_EQ(refused["message"], "Device returned error");
  });
  const auto written = device.output();
  EXPECT_NE(written.find("WRITE 2:7 85 23.5 8"), std::string::npos) << written;
  EXPECT_NE(service.stdout_text().find("Sending BACnet Write: IP=10.77.0.1:47808"), std::string::npos);
  service.stop();
}

}  // namespace
}  // namespace ombrel::bacnet
