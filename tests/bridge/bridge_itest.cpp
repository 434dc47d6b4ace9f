// The BACnet-to-Modbus bridge between the emulated BACnet device (npm
// package in tests/bacnet/peer) and mbpoll, each in a network namespace of
// its own, on a real project database: values polled from the device are
// read over Modbus TCP, Modbus writes reach the device, refused writes
// answer their exceptions, a device that stops answering leaves stale
// values, and a restart with the bridge switched off closes the port and
// empties the live values.
#include "bridge/bridge_live.h"
#include "bridge/bridge_server.h"
#include "bacnet/client.h"
#include "bacnet/netns.h"
#include "database/swappable_pool.h"
#include "support/tags_db_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <thread>

namespace ombrel::bridge {
namespace {

namespace asio = boost::asio;
using bacnet::test::NetnsPair;
using bacnet::test::PeerDevice;
using nlohmann::json;
using Ms = std::chrono::milliseconds;

constexpr int kBridgePort = 5020;  // the namespace is the test's own

struct MbpollRun {
  int rc = -1;
  std::string output;
};

// mbpoll inside the bridge's namespace.
MbpollRun mbpoll(const std::string& ns, const std::string& args) {
  const std::string command = std::string(NetnsPair::kIp) + " netns exec " + ns + " mbpoll -m tcp -0 -1 -o 2 -p " +
                              std::to_string(kBridgePort) + " " + args + " 2>&1";
  MbpollRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe)) run.output += buf.data();
  run.rc = pclose(pipe);
  return run;
}

bool eventually(const std::function<bool()>& done, Ms timeout = Ms(15000)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(Ms(100));
  }
  return true;
}

std::optional<json> live_value(const std::string& key) {
  const json reply = bridge_values(true);
  for (const auto& v : reply["values"])
    if (fmt::format("{}:{}:{}", v["deviceId"].get<std::string>(), v["objectType"].get<int>(),
                    v["instance"].get<int>()) == key)
      return v;
  return std::nullopt;
}

using BridgeWithDevice = ombrel::test::TagsDb;

TEST_F(BridgeWithDevice, MbpollReadsMirroredValuesAndWritesReachTheDevice) {
  exec(R"(INSERT INTO configs(key, value) VALUES ('bacnetIpConfig', '[{"deviceId":1201,"ip":"10.77.0.1"}]'))");
  const json settings = {
      {"enabled", true},
      {"port", kBridgePort},
      {"pollMs", 200},
      {"mappings",
       json::array({
           // Room setpoint: a writable float at 40001-40002, written at priority 8.
           {{"deviceId", "1201"}, {"objectType", "AV"}, {"instance", 1}, {"address", 40001},
            {"dataType", "Float32"}, {"writable", true}, {"priority", 8}},
           // Supply temperature, tenths of a degree; an input object takes no writes.
           {{"deviceId", "1201"}, {"objectType", "AI"}, {"instance", 3}, {"address", 40003}, {"scale", 10},
            {"writable", true}},
           // The valve may be commanded in BACnet, but the mapping is not writable.
           {{"deviceId", "1201"}, {"objectType", "analog-value"}, {"instance", 7}, {"address", 40004}},
           // The fan as coil 0.
           {{"deviceId", "1201"}, {"objectType", "BO"}, {"instance", 1}, {"fc", 1}, {"address", 1},
            {"writable", true}},
           // A point of the device in the input registers, its data type from the tags.
           {{"deviceId", "1201"}, {"objectType", "AV"}, {"instance", 105}, {"fc", 4}, {"address", 30001}},
       })}};
  exec("INSERT INTO configs(key, value) VALUES ('bacnetModbusBridge', '" + settings.dump() + "')");
  exec("INSERT INTO tags(id, name, type, address, data_type) VALUES ('p5', 'P5', 'AV', '30001', 'UInt16')");
  auto db = std::make_shared<database::SwappableDbPool>(*pool);

  NetnsPair net;
  ASSERT_TRUE(net.ready());
  std::optional<PeerDevice> peer;
  peer.emplace(net.device_ns,
               std::filesystem::temp_directory_path() / ("ombrel-bridge-peer-" + std::to_string(::getpid())),
               std::vector<std::string>{"--device", "1201", "--broadcast", "10.77.0.255"});
  PeerDevice& device = *peer;
  ASSERT_TRUE(device.wait_ready()) << device.output();
  // A device that stops answering is noticed within a cycle or two.
  const bacnet::Timeouts saved_timeouts = bacnet::client_timeouts();
  bacnet::client_timeouts().read_direct = bacnet::client_timeouts().rpm_direct = Ms(300);
  struct RestoreTimeouts {
    bacnet::Timeouts saved;
    ~RestoreTimeouts() { bacnet::client_timeouts() = saved; }
  } restore_timeouts{saved_timeouts};

  // The bridge's runtime lives in the client namespace: its listener and its
  // BACnet sockets are opened there.
  clear_live_points();
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&] { NetnsPair::run_inside(net.client_ns, [&] { io.run(); }); });
  struct Stop {
    asio::io_context& io;
    std::vector<std::thread>& threads;
    ~Stop() {
      io.stop();
      for (auto& t : threads) t.join();
    }
  } stop{io, threads};
  asio::co_spawn(io, start_bridge(db), asio::use_future).get();

  // 18.25 × 10 = 182 once the first cycle has run.
  MbpollRun got;
  ASSERT_TRUE(eventually([&] {
    got = mbpoll(net.client_ns, "-t 4 -r 2 -c 3 127.0.0.1");
    return got.output.find("[2]: \t182") != std::string::npos;
  })) << got.output;
  EXPECT_TRUE(bridge_running());
  EXPECT_NE(got.output.find("[3]: \t0"), std::string::npos) << got.output;
  got = mbpoll(net.client_ns, "-t 4:float -B -r 0 -c 1 127.0.0.1");
  EXPECT_NE(got.output.find("[0]: \t21.5"), std::string::npos) << got.output;
  got = mbpoll(net.client_ns, "-t 3 -r 0 -c 1 127.0.0.1");
  EXPECT_NE(got.output.find("[0]: \t5"), std::string::npos) << got.output;
  ASSERT_TRUE(live_value("1201:2:1"));
  EXPECT_EQ((*live_value("1201:2:1"))["quality"], "good");
  EXPECT_EQ((*live_value("1201:2:1"))["value"], 21.5);
  EXPECT_EQ((*live_value("1201:0:3"))["value"], 18.25);  // the live value is not scaled

  // Writes: a float over two registers and the coil reach the device.
  MbpollRun sent = mbpoll(net.client_ns, "-t 4:float -B -r 0 127.0.0.1 23.5");
  EXPECT_EQ(sent.rc, 0) << sent.output;
  sent = mbpoll(net.client_ns, "-t 0 -r 0 127.0.0.1 1");
  EXPECT_EQ(sent.rc, 0) << sent.output;
  EXPECT_TRUE(eventually([&] {
    const auto out = device.output();
    return out.find("WRITE 2:1 85 23.5 8") != std::string::npos && out.find("WRITE 4:1 85 1 16") != std::string::npos;
  })) << device.output();
  // A poll already in flight when the write went out may bring the old value
  // back once; the polls after it read the written values from the device.
  EXPECT_TRUE(eventually([&] { return (*live_value("1201:2:1"))["value"] == 23.5; }))
      << (*live_value("1201:2:1")).dump();
  ASSERT_TRUE(eventually([&] {
    got = mbpoll(net.client_ns, "-t 0 -r 0 -c 1 127.0.0.1");
    return got.output.find("[0]: \t1") != std::string::npos;
  })) << got.output;
  EXPECT_TRUE(eventually([&] {
    got = mbpoll(net.client_ns, "-t 4:float -B -r 0 -c 1 127.0.0.1");
    return got.output.find("[0]: \t23.5") != std::string::npos;
  })) << got.output;

  // Refusals, each answered as an exception on a line that stays usable.
  const struct {
    const char* args;
    const char* answer;
  } refused[] = {
      {"-t 4 -r 3 127.0.0.1 9", "Illegal function"},         // mapping not writable
      {"-t 4 -r 2 127.0.0.1 9", "Illegal function"},         // analog input
      {"-t 4 -r 40 127.0.0.1 9", "Illegal data address"},    // no point there
      {"-a 7 -t 4 -r 2 -c 1 127.0.0.1", "Target device failed to respond"},  // unit not served
  };
  for (const auto& r : refused) {
    sent = mbpoll(net.client_ns, r.args);
    EXPECT_NE(sent.rc, 0) << r.args;
    EXPECT_NE(sent.output.find(r.answer), std::string::npos) << r.args << "\n" << sent.output;
  }
  std::this_thread::sleep_for(Ms(300));
  EXPECT_EQ(device.output().find("WRITE 2:7"), std::string::npos) << device.output();
  EXPECT_EQ(device.output().find("WRITE 0:3"), std::string::npos) << device.output();

  // The device goes away: its objects turn stale and keep their last values,
  // in the live values and in the registers.
  peer.reset();
  EXPECT_TRUE(eventually([&] {
    auto v = live_value("1201:2:1");
    return v && (*v)["quality"] == "stale";
  }));
  EXPECT_EQ((*live_value("1201:2:1"))["value"], 23.5);
  got = mbpoll(net.client_ns, "-t 4:float -B -r 0 -c 1 127.0.0.1");
  EXPECT_NE(got.output.find("[0]: \t23.5"), std::string::npos) << got.output;

  // Switched off and restarted: the port closes and the live values go.
  exec("UPDATE configs SET value = '{\"enabled\":false}' WHERE key = 'bacnetModbusBridge'");
  asio::co_spawn(io, restart_bridge(db), asio::use_future).get();
  EXPECT_FALSE(bridge_running());
  got = mbpoll(net.client_ns, "-t 4 -r 2 -c 1 127.0.0.1");
  EXPECT_NE(got.rc, 0) << got.output;
  EXPECT_TRUE(bridge_values(false)["values"].empty());
}

}  // namespace
}  // namespace ombrel::bridge
