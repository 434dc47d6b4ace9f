// Ombrel's own BACnet/IP server inside a network namespace, started from a
// real project database, found and read by an npm BACnet client in the
// other namespace.
#include "bacnet/cov.h"
#include "bacnet/server.h"
#include "hex.h"
#include "database/swappable_pool.h"
#include "netns.h"
#include "support/tags_db_fixture.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>

#include <array>
#include <sstream>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using test::NetnsPair;
using test::PeerDevice;
using test::hex;
using asio::ip::udp;

using BacnetServer = ombrel::test::TagsDb;

// Runs the npm client in the namespace and returns its JSON lines.
std::vector<json> run_client(const std::string& ns, const std::vector<std::string>& args) {
  // The client's output goes to a file that is read after the process has ended. The name depends
  // on the process id alone, so calls must not overlap.
  const auto out = std::filesystem::temp_directory_path() / ("ombrel-bacnet-srv-" + std::to_string(::getpid()));
  std::vector<std::string> argv{NetnsPair::kIp, "netns", "exec", ns, "node",
                                (PeerDevice::peer_dir() / "server_client.js").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::SpawnOptions opts;
  opts.stdout_file = out;
  auto pid = platform::spawn_process(NetnsPair::kIp, argv, opts);
  if (!pid) {
    // ASSERT cannot be used in a function that returns a value; the empty result then fails the
    // caller's line count.
    ADD_FAILURE() << pid.error();
    return {};
  }
  platform::wait_process(*pid);
  std::ifstream in(out);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) {
    auto v = json::parse(line, nullptr, false);
    if (!v.is_discarded()) lines.push_back(v);
  }
  std::filesystem::remove(out);
  return lines;
}

TEST_F(BacnetServer, NpmClientDiscoversAndReadsExposedTags) {
  exec(R"(INSERT INTO configs(key, value) VALUES ('bacnetServerConfig', '{"enabled":true,"deviceId":777}'))");
  exec("INSERT INTO tags(id, name, type, bacnet_object_id, bacnet_expose) VALUES ('room', 'Room', 'bacnet', 5, 1)");
  exec("INSERT INTO tags(id, name, type, bacnet_object_id, bacnet_expose) VALUES ('idle', 'Idle', 'bacnet', 6, 1)");
  exec("INSERT INTO tags(id, name, type, bacnet_object_id, bacnet_expose) VALUES ('hidden', 'Hidden', 'bacnet', 7, 0)");
  auto cache = std::make_shared<tags::TagCache>();
  // room has a live value, idle is exposed without one, and hidden has a value without being
  // exposed: the cases that the client reads below as objects 5, 6 and 7.
  cache->set("room", 21.5);
  cache->set("hidden", 3);
  auto db = std::make_shared<database::SwappableDbPool>(*pool);

  NetnsPair net;
  ASSERT_TRUE(net.ready());
  asio::io_context io;
  // The coroutine first runs inside run_for, so the server opens its socket on this thread, within
  // the device namespace. The work guard keeps run_for going when nothing is pending, and the 20 s
  // limit lets join() return even without a stop.
  std::thread server([&] {
    NetnsPair::run_inside(net.device_ns, [&] {
      asio::co_spawn(io, start_bacnet_server(cache, db), asio::detached);
      auto work = asio::make_work_guard(io);
      io.run_for(std::chrono::seconds(20));
    });
  });
  // Nothing signals that the server is listening, so it gets 300 ms before the client asks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto lines = run_client(net.client_ns, {"--broadcast", "10.77.0.255", "--device", "777", "--read", "5,6,7,99"});

  // Change-of-value: a registered (host, object) reaches its tag; the same
  // object relayed by a router (another device) does not.
  cov_registry().add({NetnsPair::kClientIp, 0, "", 2, 12}, "idle");
  // Sends from a port picked by the system, so a match shows that the registry goes by host, not
  // by source port.
  auto notify = [&](const char* datagram) {
    NetnsPair::run_inside(net.client_ns, [&] {
      asio::io_context cio;
      udp::socket s(cio, udp::endpoint(udp::v4(), 0));
      s.send_to(asio::buffer(hex(datagram)),
                udp::endpoint(asio::ip::make_address_v4(NetnsPair::kDeviceIp), 47808));
    });
  };
  notify("81 0A 00 1C 01 08 00 05 01 09 10 02 2C 00 80 00 0C 4E 09 55 2E 44 40 E0 00 00 2F 4F");
  // Long enough for the datagram to be handled: the empty value then means it was turned away, not
  // that it is late.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(cache->get("idle"), std::nullopt);
  notify("81 0A 00 18 01 00 10 02 2C 00 80 00 0C 4E 09 55 2E 44 42 28 00 00 2F 4F");
  for (int i = 0; i < 100 && !cache->get("idle"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cache->get("idle"), 42.0);
  // stop() may be called from another thread; the join has to come before io and net are
  // destroyed.
  io.stop();
  server.join();

  std::ostringstream all;
  for (const auto& l : lines) all << l.dump() << "\n";
  // One I-Am line and four reads make 5; ASSERT, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 5u) << all.str();
  EXPECT_EQ(lines[0]["iam"], 777);
  EXPECT_EQ(lines[0]["address"], NetnsPair::kDeviceIp);
  EXPECT_EQ(lines[0]["maxApdu"], 1476);
  EXPECT_EQ(lines[1]["value"], 21.5) << all.str();
  // No live value, not exposed, unknown: each a BACnet Error, never a 0.0.
  EXPECT_NE(lines[2]["error"].get<std::string>().find("Code:72"), std::string::npos) << all.str();
  // hidden gives the same code as object 99, which has no tag, although the cache holds a 3 for
  // it.
  EXPECT_NE(lines[3]["error"].get<std::string>().find("Code:31"), std::string::npos) << all.str();
  EXPECT_NE(lines[4]["error"].get<std::string>().find("Code:31"), std::string::npos) << all.str();
}

// Requests from the client namespace: every datagram the client's BACnet
// port receives meanwhile is counted.
TEST(BacnetServerFlood, WhoIsFloodIsAnsweredOnceAndForeignBvlcFunctionsNotAtAll) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  asio::io_context io;
  std::thread server([&] {
    NetnsPair::run_inside(net.device_ns, [&] {
      ASSERT_NE(start_bacnet_server_with(io.get_executor(), {true, kDefaultPort, 777}, {{5, "room"}},
                                         std::make_shared<tags::TagCache>()),
                0);
      auto work = asio::make_work_guard(io);
      io.run_for(std::chrono::seconds(20));
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::size_t foreign_answers = 0, i_ams = 0;
  NetnsPair::run_inside(net.client_ns, [&] {
    asio::io_context cio;
    // Bound to the BACnet port, so that I-Am broadcasts are received along with answers to the
    // sender.
    udp::socket s(cio, udp::endpoint(udp::v4(), kDefaultPort));
    const udp::endpoint device(asio::ip::make_address_v4(NetnsPair::kDeviceIp), kDefaultPort);
    // Counts datagrams until none arrives for the quiet time. The wait starts anew after each one,
    // so it bounds the silence and not the total; 0 takes what is already queued and returns.
    auto received_within = [&](std::chrono::milliseconds quiet) {
      std::size_t n = 0;
      std::array<std::uint8_t, 64> buf;
      for (;;) {
        pollfd p{s.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) != 1) return n;
        udp::endpoint from;
        s.receive_from(asio::buffer(buf), from);
        ++n;
      }
    };
    // The first two differ from the valid Who-Is below in the second byte alone, so an answer
    // would mean that this byte was ignored.
    for (const char* foreign : {"81 FF 00 08 01 00 10 08", "81 09 00 08 01 00 10 08",
                                "81 FF 00 11 01 04 00 05 01 0C 0C 00 80 00 05 19 55",
                                "81 09 00 11 01 04 00 05 01 0C 0C 00 80 00 05 19 55"})
      s.send_to(asio::buffer(hex(foreign)), device);
    foreign_answers = received_within(std::chrono::milliseconds(500));

    const auto who_is = hex("81 0A 00 08 01 00 10 08");
    // Emptying the socket after each 100 requests, 30 times in all, keeps its receive buffer from
    // overflowing; datagrams lost there would hide surplus answers.
    for (int i = 0; i < 3000; ++i) {
      s.send_to(asio::buffer(who_is), device);
      if (i % 100 == 99) i_ams += received_within(std::chrono::milliseconds(0));
    }
    i_ams += received_within(std::chrono::milliseconds(500));
  });
  io.stop();
  server.join();
  EXPECT_EQ(foreign_answers, 0u);
  // The answer to the requester and one broadcast, twice at most should the
  // flood span two intervals; never one or two per request.
  EXPECT_GE(i_ams, 1u);
  EXPECT_LE(i_ams, 4u);
}

}  // namespace
}  // namespace ombrel::bacnet
