// The subscriber's CONNECT against a scripted broker on loopback that speaks
// only MQTT 3.1.1, as older brokers do: the MQTT 5 CONNECT carries the
// packet limit, its refusal is answered with a 3.1.1 CONNECT on which the
// subscription then works.
#include "mqtt/mqtt_subscriber.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::mqtt {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

// One packet: its type byte and its body.
std::pair<std::uint8_t, Bytes> read_packet(tcp::socket& s) {
  std::uint8_t type = 0;
  asio::read(s, asio::buffer(&type, 1));
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    std::uint8_t b = 0;
    asio::read(s, asio::buffer(&b, 1));
    length |= static_cast<std::size_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) break;
  }
  Bytes body(length);
  asio::read(s, asio::buffer(body));
  return {type, body};
}

// The MQTT 5 Maximum Packet Size property of a CONNECT body, 0 when absent.
std::uint32_t maximum_packet_size(const Bytes& connect) {
  // Protocol name (2 + 4), level, flags, keep-alive, then the properties.
  std::size_t at = 10, length = 0;
  for (int shift = 0;; shift += 7) {
    length |= static_cast<std::size_t>(connect.at(at) & 0x7f) << shift;
    if (!(connect.at(at++) & 0x80)) break;
  }
  for (const std::size_t end = at + length; at < end;) {
    const std::uint8_t id = connect.at(at++);
    if (id == 0x27)
      return std::uint32_t(connect.at(at)) << 24 | std::uint32_t(connect.at(at + 1)) << 16 |
             std::uint32_t(connect.at(at + 2)) << 8 | connect.at(at + 3);
    return 0;  // the subscriber sends no other property
  }
  return 0;
}

TEST(MqttSubscriber, ABrokerOfMqtt311IsSpokenToIn311) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string topic = "site9/control";
  std::vector<int> levels;
  std::uint32_t limit = 0;
  std::thread broker([&] {
    {
      tcp::socket first(io);
      acceptor.accept(first);
      auto [type, connect] = read_packet(first);
      levels.push_back(connect.at(6));
      limit = maximum_packet_size(connect);
      // "Unacceptable protocol version", in the 3.1.1 form.
      const Bytes refused{0x20, 0x02, 0x00, 0x01};
      asio::write(first, asio::buffer(refused));
    }
    tcp::socket second(io);
    acceptor.accept(second);
    auto [type, connect] = read_packet(second);
    levels.push_back(connect.at(6));
    const Bytes accepted{0x20, 0x02, 0x00, 0x00};
    asio::write(second, asio::buffer(accepted));
    auto [sub_type, subscribe] = read_packet(second);
    const Bytes suback{0x90, 0x03, subscribe.at(0), subscribe.at(1), 0x00};
    asio::write(second, asio::buffer(suback));
    const std::string payload = R"({"id": "PUMP", "value": 3})";
    Bytes publish{0x30, static_cast<std::uint8_t>(2 + topic.size() + payload.size()), 0x00,
                  static_cast<std::uint8_t>(topic.size())};
    publish.insert(publish.end(), topic.begin(), topic.end());
    publish.insert(publish.end(), payload.begin(), payload.end());
    asio::write(second, asio::buffer(publish));
    // Held open until the subscriber lets go.
    boost::system::error_code ec;
    std::uint8_t sink[64];
    while (!ec) second.read_some(asio::buffer(sink), ec);
  });

  MqttEngineSettings settings;
  settings.host = "127.0.0.1";
  settings.port = acceptor.local_endpoint().port();
  settings.topic = topic;
  std::vector<MqttMessage> got;
  {
    auto sub = MqttSubscriber::open(settings, "ombrel-test");
    ASSERT_TRUE(sub) << sub.error().text;
    for (int i = 0; i < 50 && got.empty(); ++i) {
      auto r = (*sub)->poll(std::chrono::milliseconds(100));
      ASSERT_NE(r.state, PollState::connection_error) << r.error;
      for (auto& m : r.messages) got.push_back(std::move(m));
    }
  }
  broker.join();
  EXPECT_EQ(levels, (std::vector<int>{5, 4}));
  EXPECT_EQ(limit, control_packet_limit(topic));
  EXPECT_GT(limit, kMaxControlPayloadBytes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].topic, topic);
  EXPECT_EQ(got[0].payload, R"({"id": "PUMP", "value": 3})");
}

}  // namespace
}  // namespace ombrel::mqtt
