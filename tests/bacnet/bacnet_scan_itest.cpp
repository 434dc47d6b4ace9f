// The device object scan against the emulated BACnet/IP device (npm package
// in tests/bacnet/peer) inside network namespaces the test creates: the
// Object_List read whole or element by element, the point list with names
// and values, probing without a device instance, and the progress record.
#include "bacnet/scan.h"
#include "bacnet/scan_progress.h"
#include "netns.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <set>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using test::NetnsPair;
using test::PeerDevice;

// Runs one scan in the client namespace while watching the progress record.
json scan(const NetnsPair& net, json body, std::set<std::string>& phases) {
  json reply;
  NetnsPair::run_inside(net.client_ns, [&] {
    asio::io_context io;
    // The scan and the watcher share the single thread inside io.run(), so a plain flag is enough
    // to tell the watcher to stop. The scan is spawned first and runs to its first suspension
    // before the watcher looks, so the first sample already expects an active scan.
    bool finished = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          reply = co_await scan_device_objects(body);
          finished = true;
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          asio::steady_timer t(co_await asio::this_coro::executor);
          while (!finished) {
            phases.insert(bacnet_scan_status()["phase"].get<std::string>());
            EXPECT_TRUE(bacnet_scan_active() || finished);
            // A phase that starts and ends between two samples goes unrecorded: phases holds what
            // was seen, which may be less than what took place.
            t.expires_after(std::chrono::milliseconds(2));
            co_await t.async_wait(asio::use_awaitable);
          }
        },
        asio::detached);
    io.run();
  });
  return reply;
}

std::filesystem::path out_file(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("ombrel-bacnet-scan-" + std::to_string(::getpid()) + "-" + name);
}

// Returns JSON null when no point has the key, which callers can test with is_null(). Each point
// must have a key, as the const operator[] does not insert a missing one.
json find_point(const json& points, const std::string& key) {
  for (const auto& p : points)
    if (p["key"] == key) return p;
  return nullptr;
}

TEST(BacnetScan, ObjectListWholeAndByElementGiveTheSamePoints) {
  // A process-wide setting, so each test that scans a device sets it for itself and does not
  // depend on test order.
  set_scan_start_delay(std::chrono::milliseconds(10));
  for (bool bulk : {true, false}) {
    SCOPED_TRACE(bulk ? "whole list" : "element reads");
    NetnsPair net;
    ASSERT_TRUE(net.ready());
    const auto out = out_file("device.txt");
    std::vector<std::string> args{"--device", "1201", "--broadcast", "10.77.0.255"};
    // With this option the device does not give the list as a whole, which forces the scan to read
    // it element by element.
    if (!bulk) args.insert(args.end(), {"--no-bulk-list", "1"});
    PeerDevice device(net.device_ns, out, args);
    ASSERT_TRUE(device.wait_ready()) << device.output();

    std::set<std::string> phases;
    const json reply = scan(net, {{"ip", NetnsPair::kDeviceIp}, {"deviceId", 1201}}, phases);
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["scanMode"], "direct");
    EXPECT_EQ(reply["objectListTotal"], 70);  // the Device object and 69 I/O objects
    EXPECT_EQ(reply["ioCount"], 69);
    ASSERT_EQ(reply["points"].size(), 69u);
    EXPECT_EQ(reply["points"][0]["key"], "1201_AI_3");  // list order
    const json setpoint = find_point(reply["points"], "1201_AD_1");
    // Keys are instance_type_number, here 1201_AD_1. The whole object is compared, so an added or
    // missing field fails too. The same analog value is called AV_1 when probed without an
    // instance.
    EXPECT_EQ(setpoint, json({{"address", "AD:1"},
                              {"comm_port", NetnsPair::kDeviceIp},
                              {"key", "1201_AD_1"},
                              {"name", "Room Setpoint"},
                              {"type", "AD"},
                              {"value", 21.5}}));
    EXPECT_EQ(find_point(reply["points"], "1201_MV_1")["value"], 2.0);
    // The text says that 69 I/O objects of 70 list entries were registered and 1 other, such as
    // the Device object or a schedule, was left out: 70 - 69 = 1.
    EXPECT_EQ(reply["message"],
              "장치 목록 70개 중 I/O 69개를 등록했습니다. Device·스케줄 등 비I/O 1개는 제외됩니다.");
    EXPECT_TRUE(phases.contains("object_list") && phases.contains("reading")) << phases.size();

    const json status = bacnet_scan_status();
    EXPECT_EQ(status["phase"], "done");
    EXPECT_EQ(status["percent"], 100);
    EXPECT_EQ(status["points"], 69);
    EXPECT_FALSE(bacnet_scan_active());
  }
}

TEST(BacnetScan, AnUnreadableListElementIsRetriedAndNamedInTheMessage) {
  set_scan_start_delay(std::chrono::milliseconds(10));
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  const auto out = out_file("gap.txt");
  PeerDevice device(net.device_ns, out,
                    {"--device", "1201", "--broadcast", "10.77.0.255", "--no-bulk-list", "1", "--broken-index", "3"});
  ASSERT_TRUE(device.wait_ready()) << device.output();

  std::set<std::string> phases;
  const json reply = scan(net, {{"config", {{"ip", NetnsPair::kDeviceIp}, {"deviceId", "1201"}}}}, phases);
  ASSERT_EQ(reply["status"], "success") << reply.dump();
  // 70 entries less the Device object and the unreadable element leave 68; the scan still succeeds
  // with the gap.
  EXPECT_EQ(reply["ioCount"], 68);
  EXPECT_EQ(reply["points"].size(), 68u);
  EXPECT_TRUE(find_point(reply["points"], "1201_AD_1").is_null());  // element 3
  EXPECT_EQ(reply["message"],
            "장치 목록 70개 중 I/O 68개를 등록했습니다. Device·스케줄 등 비I/O 1개는 제외됩니다. "
            "목록 칸 1개는 재시도 후에도 식별 못 함(index 3).");
}

TEST(BacnetScan, WithoutDeviceInstanceProbesAnalogAndBinaryObjects) {
  set_scan_start_delay(std::chrono::milliseconds(10));
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  const auto out = out_file("probe.txt");
  PeerDevice device(net.device_ns, out, {"--device", "1201", "--broadcast", "10.77.0.255"});
  ASSERT_TRUE(device.wait_ready()) << device.output();

  std::set<std::string> phases;
  // A deviceId given as a string at the top level does not count as an instance, although the same
  // string inside config does in the test above. The scan falls back to probing.
  const json reply = scan(net, {{"ip", NetnsPair::kDeviceIp}, {"deviceId", "1201"}}, phases);
  ASSERT_EQ(reply["status"], "success") << reply.dump();
  std::vector<std::string> keys;
  for (const auto& p : reply["points"]) keys.push_back(p["key"]);
  // No instance prefix here, and far fewer points than the 69 of the list: multi-state value 1,
  // for one, is on the device but is not found by probing.
  EXPECT_EQ(keys, (std::vector<std::string>{"AI_3", "AV_1", "AV_7", "BO_1"}));
  EXPECT_EQ(reply["points"][1]["name"], "Room Setpoint");
  EXPECT_EQ(reply["objectListTotal"], 0);
  EXPECT_EQ(reply["message"], nullptr);
  EXPECT_TRUE(phases.contains("brute"));
  EXPECT_FALSE(phases.contains("object_list"));
}

TEST(BacnetScan, NoAddressIsRefusedWithoutTouchingTheFlag) {
  asio::io_context io;
  json reply;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { reply = co_await scan_device_objects(json::object()); }, asio::detached);
  io.run();
  EXPECT_EQ(reply, json({{"message", "IP address missing"}, {"status", "error"}}));
  // A flag left set would make polling hold back for a scan that is not running.
  EXPECT_FALSE(bacnet_scan_active());
}

}  // namespace
}  // namespace ombrel::bacnet
