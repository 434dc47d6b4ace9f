// The client transactions against a scripted device on loopback: the
// datagrams a real network can bring (strays, other transactions' replies,
// an impostor) and the outcomes the statistics and the write trace keep.
#include "bacnet/client.h"
#include "bacnet/comm_stats.h"
#include "hex.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <unistd.h>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using test::hex;

// What the scripted device sends back for one request: datagrams from its
// own socket, and datagrams from another socket on the same host.
struct Script {
  // serve() sends from_other first and then these in list order, so a test can put decoys ahead of
  // the genuine answer.
  std::vector<Bytes> from_device;
  std::vector<Bytes> from_other;
};
using Handler = std::function<Script(const Bytes& request)>;

// A zero control octet in the NPDU means no routing fields, so the APDU starts at octet 6 of the
// datagram.
Bytes frame(std::string_view apdu) { return test::datagram("01 00", apdu); }

// ComplexACK to a ReadProperty: echoes the object and property of the request.
Bytes rp_ack(const Bytes& req, std::uint8_t invoke, std::string_view value) {
  // Octets 2 and 3 hold the BVLC length, which is known only at the end. The request must be a
  // direct one: 4 BVLC, 2 NPDU and 4 APDU header octets put its object identifier at offset 10,
  // and routing fields would shift it.
  Bytes out{0x81, 0x0A, 0, 0, 0x01, 0x00, 0x30, invoke, 0x0C};
  out.insert(out.end(), req.begin() + 10, req.begin() + 17);  // 0C oid 19 pp
  out.push_back(0x3E);
  for (auto b : hex(value)) out.push_back(b);
  out.push_back(0x3F);
  // Only the low length octet is written, so a reply has to stay below 256 octets.
  out[3] = static_cast<std::uint8_t>(out.size());
  return out;
}

// The device, the second sender and the client under test share one io_context run by a single
// thread, so the members need no locking.
struct ClientFixture : ::testing::Test {
  asio::io_context io;
  udp::socket device{io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  udp::socket other{io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  // Kept apart from the socket because run() closes the device, and later rounds bind a new one to
  // this same port.
  const std::uint16_t port = device.local_endpoint().port();
  Handler handler;
  int requests = 0;
  std::filesystem::path trace_dir = std::filesystem::temp_directory_path() /
                                    ("ombrel-bacnet-client-" + std::to_string(::getpid()));

  void SetUp() override {
    // The settings outlive the fixture, so each test starts again from the defaults. The 300 ms
    // limits keep the no-answer cases short.
    client_timeouts() = Timeouts{};
    client_timeouts().read_direct = std::chrono::milliseconds(300);
    client_timeouts().rpm_direct = std::chrono::milliseconds(300);
    client_timeouts().write = std::chrono::milliseconds(300);
    set_control_debug_folder(trace_dir);
  }
  void TearDown() override { std::filesystem::remove_all(trace_dir); }

  // A device number files the transaction under "link/number" in the statistics.
  Connection conn(std::optional<std::uint32_t> device_number = std::nullopt) {
    return Connection{"127.0.0.1:" + std::to_string(port), "", std::nullopt, 0,
                      device_number};
  }
  std::string link() { return "127.0.0.1:" + std::to_string(port); }

  // Loops until run() closes the socket. The pending receive then completes with an error, which
  // as_tuple delivers as ec instead of throwing, and the coroutine ends.
  asio::awaitable<void> serve() {
    Bytes buf(2048);
    for (;;) {
      udp::endpoint from;
      auto [ec, n] = co_await device.async_receive_from(asio::buffer(buf), from, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      ++requests;
      Script s = handler(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)));
      for (auto& d : s.from_other) co_await other.async_send_to(asio::buffer(d), from, asio::use_awaitable);
      for (auto& d : s.from_device) co_await device.async_send_to(asio::buffer(d), from, asio::use_awaitable);
    }
  }

  // Runs the device and the task side by side and returns once both have ended. The lambda refers
  // to task and result in this stack frame, which holds because io.run() blocks until then. The
  // optional spares T a default constructor.
  template <class T>
  T run(asio::awaitable<T> task) {
    std::optional<T> result;
    asio::co_spawn(io, serve(), asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          result.emplace(co_await std::move(task));
          // Without this the device would go on waiting for a request and io.run() would not
          // return.
          device.close();
        },
        asio::detached);
    io.run();
    return std::move(*result);
  }

  std::string trace() {
    std::ifstream in(trace_dir / "control_debug.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ClientFixture, ReadPropertyTakesOnlyTheTargetsMatchingAnswer) {
  // Each decoy decodes to its own number, so a wrong pick shows which check failed: the reply with
  // invoke ID 9 gives 0.0 and the impostor's gives 100.0.
  handler = [](const Bytes& req) {
    return Script{{hex("81 0B 00 10 01 00 10 00 C4 02 00 04 B1 22 05 C4"),  // stray I-Am
                   rp_ack(req, 9, "44 00 00 00 00"),                         // another transaction's reply
                   rp_ack(req, 1, "44 41 AC 00 00")},
                  {rp_ack(req, 1, "44 42 C8 00 00")}};  // right ids, wrong sender
  };
  auto v = run(read_property_request(conn(7), 2, 1, 85, std::nullopt));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(decode_present_value(*v), 21.5);
  auto stats = bacnet_comm_stats_table().entry(link() + "/7");
  ASSERT_TRUE(stats);
  // The discarded datagrams leave no mark here: one request, one accepted reply.
  EXPECT_EQ(stats->tx, 1u);
  EXPECT_EQ(stats->rx, 1u);
}

TEST_F(ClientFixture, ReadErrorsAndTimeoutCountAsFailedReads) {
  struct Case {
    std::string apdu;  // empty: no answer
    std::string error;
  } cases[] = {{"50 01 0C 91 02 91 20", "BACnet Error returned"},
               {"60 01 09", "BACnet Reject: 1"},
               {"20 01 0C", "Not ComplexACK"},
               {"", "Timeout"}};
  for (const auto& c : cases) {
    // An empty Script sends nothing, so the client runs into its time limit.
    handler = [&](const Bytes&) { return c.apdu.empty() ? Script{} : Script{{frame(c.apdu)}, {}}; };
    // The previous round left the context stopped for lack of work. Without restart(), io.run()
    // would return at once and result would stay empty.
    io.restart();
    if (!device.is_open()) device = udp::socket(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    auto v = run(read_property_request(conn(), 2, 1, 85, std::nullopt));
    EXPECT_EQ(v, std::unexpected(c.error));
  }
}

TEST_F(ClientFixture, DevicePointsFallBackToSingleReads) {
  handler = [](const Bytes& req) {
    // Octet 9 of a direct request is the service choice. Rejecting the combined read forces the
    // single ones.
    if (req[9] == kServiceReadPropertyMultiple) return Script{{frame("60 02 09")}, {}};
    // Octet 16 is the property: 85 is answered with Unsigned 5, the other one with a character
    // string.
    return Script{{rp_ack(req, 1, req[16] == 85 ? "21 05" : "75 03 00 41 42")}, {}};
  };
  auto v = run(read_device_points(conn(), {{0, 3, {85, 77}}, {2, 4, {85}}}, {{"a", 0, 3}, {"b", 2, 4}}));
  EXPECT_EQ(requests, 4);  // one RPM, three single reads
  EXPECT_EQ(decode_present_value(v["0_3"][85]), 5.0);
  // Values are stored with their tag octets, so the string is compared in raw form.
  EXPECT_EQ(hex_list(v["0_3"][77]), hex_list(hex("75 03 00 41 42")));
  EXPECT_EQ(decode_present_value(v["2_4"][85]), 5.0);
}

TEST_F(ClientFixture, ReadPropertyMultipleReturnsEveryObject) {
  handler = [](const Bytes&) {
    // 1E and 1F enclose one object's results, 4E and 4F one value. The identifier 00 80 00 04 is
    // type 2, instance 4, hence the key "2_4".
    return Script{{frame("30 02 0E 0C 00 00 00 03 1E 29 55 4E 44 41 AC 00 00 4F 29 4D 4E 75 03 00 41 42 4F 1F "
                         "0C 00 80 00 04 1E 29 55 4E 21 07 4F 1F")},
                  {}};
  };
  auto v = run(read_property_multiple(conn(), {{0, 3, {85, 77}}, {2, 4, {85}}}));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(decode_present_value((*v)["0_3"][85]), 21.5);
  EXPECT_EQ(decode_present_value((*v)["2_4"][85]), 7.0);
}

TEST_F(ClientFixture, WritePropertyOutcomesAndTrace) {
  Bytes seen;
  handler = [&](const Bytes& req) {
    // Copied because req refers to a temporary in serve() that is gone once run() returns.
    seen = req;
    return Script{{frame("20 02 0F")}, {}};
  };
  auto ok = run(write_property_request(conn(12), 2, 7, 21.5, 8));
  EXPECT_TRUE(ok);
  // 1A is the total of 26 octets. 3E and 3F enclose the Real 21.5, and 49 08 is the priority.
  EXPECT_EQ(hex_list(seen), hex_list(hex("81 0A 00 1A 01 04 00 05 02 0F 0C 00 80 00 07 19 55 3E 44 41 AC 00 00 3F 49 08")));
  auto t = trace();
  EXPECT_NE(t.find("[BACnet Write Debug] Target: " + link() +
                   ", local_ip: None, network: 0, mac: , obj_type: 2, instance: 7, value: 21.5, priority: 8\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("Sent Packet: [81, 0A, 00, 1A, 01, 04,"), std::string::npos);
  EXPECT_NE(t.find("Status: Matched 0x20 (Success)"), std::string::npos);
  EXPECT_EQ(bacnet_comm_stats_table().entry(link() + "/12")->writes, 1u);

  // An Abort gives the same text as an Error. The unanswered case stays last because the end of
  // the log is checked after the loop.
  struct Case {
    std::string apdu;
    std::string error;
  } cases[] = {{"50 02 0F 91 02 91 28", "Device returned error"},
               {"60 02 09", "Device rejected write"},
               {"70 02 04", "Device returned error"},
               {"", "Timeout"}};
  for (const auto& c : cases) {
    handler = [&](const Bytes&) { return c.apdu.empty() ? Script{} : Script{{frame(c.apdu)}, {}}; };
    io.restart();
    if (!device.is_open()) device = udp::socket(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    auto r = run(write_property_request(conn(12), 4, 1, 1.0, 0));
    EXPECT_EQ(r, std::unexpected(c.error));
  }
  EXPECT_TRUE(trace().ends_with("Recv Timeout\n")) << trace();
  auto stats = bacnet_comm_stats_table().entry(link() + "/12");
  // The accepted write above plus the four failures. They share one entry because each round
  // reuses the port.
  EXPECT_EQ(stats->writes, 5u);
  EXPECT_EQ(stats->writeErrors, 4u);
}

TEST_F(ClientFixture, ConcurrentReadsEachGetTheirOwnAnswer) {
  // The device answers every request with its own instance number.
  handler = [](const Bytes& req) {
    // Instance 1000 is 03 E8, so the value is 22 03 E8 and decodes to 1000.0.
    const Bytes value{0x22, req[13], req[14]};  // low octets of the instance, as Unsigned
    // Every reply carries invoke ID 1, so the ID cannot tell the readers apart; only the socket
    // each one sent from can.
    return Script{{rp_ack(req, 1, hex_list(value))}, {}};
  };
  // The lambda needs a name: its coroutine uses the captures after suspending, so the closure must
  // live until run() returns.
  auto all = [&]() -> asio::awaitable<std::vector<std::optional<double>>> {
    std::vector<std::optional<double>> out(16);
    int done = 0;
    auto ex = co_await asio::this_coro::executor;
    // The readers refer to out and done in this coroutine's frame, so it must not finish before
    // all 16 have counted themselves.
    for (int i = 0; i < 16; ++i)
      asio::co_spawn(
          ex,
          [&, i]() -> asio::awaitable<void> {
            auto v = co_await read_property_request(conn(), 2, 1000 + i, 85, std::nullopt);
            if (v) out[i] = decode_present_value(*v);
            ++done;
          },
          asio::detached);
    asio::steady_timer t(ex);
    while (done < 16) {
      t.expires_after(std::chrono::milliseconds(5));
      co_await t.async_wait(asio::use_awaitable);
    }
    co_return out;
  };
  auto values = run(all());
  // A failed read leaves an empty optional, which never equals a number.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], 1000.0 + i) << i;
}

// Sockets open at the same time never share a port (and so never take each
// other's replies); none is on the BACnet port itself.
TEST(BacnetSocket, TransactionSocketsHaveTheirOwnPorts) {
  asio::io_context io;
  std::vector<udp::socket> open;
  std::set<std::uint16_t> ports;
  for (int i = 0; i < 600; ++i) {
    auto s = bind_bacnet_socket(io.get_executor(), i % 2 ? std::optional<std::string>(" 127.0.0.1 ") : std::nullopt);
    ASSERT_TRUE(s) << s.error();
    ports.insert(s->local_endpoint().port());
    // Held open so that the system cannot hand a released port to a later socket.
    open.push_back(std::move(*s));
  }
  EXPECT_EQ(ports.size(), open.size());
  EXPECT_FALSE(ports.contains(kDefaultPort));
  EXPECT_EQ(bind_bacnet_socket(io.get_executor(), std::string("10.255.255.1")).value().local_endpoint().address(),
            asio::ip::make_address_v4("0.0.0.0"));  // an address not on this host falls back to any
}

TEST_F(ClientFixture, BridgeWriteCountsUnderItsDeviceKey) {
  handler = [](const Bytes&) { return Script{{frame("20 02 0F")}, {}}; };
  const nlohmann::json config = nlohmann::json::array({{{"deviceId", "12"}, {"ip", "127.0.0.1"}, {"port", std::to_string(port)}}});
  // run() keeps the result in an optional, which cannot hold void, so the task returns a dummy
  // number.
  auto task = [&]() -> asio::awaitable<int> {
    co_await bridge_write_property("12", config, " ", 4, 1, 1.0, 8);
    co_return 0;
  };
  run(task());
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(bacnet_comm_stats_table().entry(link() + "/12")->writes, 1u);
}

}  // namespace
}  // namespace ombrel::bacnet
