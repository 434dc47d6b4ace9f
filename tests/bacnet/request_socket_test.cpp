// Many reads on one socket against scripted devices on loopback: answers held
// back and sent in reverse order, an answer that never comes, invoke ids used
// round the clock. Every answer names its object's instance as its value, so
// a reply handed to the wrong request shows as a wrong value.
#include "bacnet/client.h"
#include "bacnet/polling_engine.h"
#include "bacnet/request_socket.h"
#include "database/swappable_pool.h"
#include "support/tags_db_fixture.h"
#include "tags/tag_cache.h"
#include "util/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <map>
#include <set>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

struct Request {
  Bytes datagram;
  udp::endpoint from;
  Clock::time_point at;
  std::uint8_t invoke() const { return datagram[8]; }
  std::uint8_t service() const { return datagram[9]; }
  // Instances of the objects asked for (direct requests: service data at 10).
  std::vector<std::uint32_t> instances() const {
    std::vector<std::uint32_t> out;
    for (std::size_t q = 10; q + 4 < datagram.size();) {
      if (datagram[q] != 0x0C) {
        ++q;
        continue;
      }
      const std::uint32_t oid = (std::uint32_t(datagram[q + 1]) << 24) | (datagram[q + 2] << 16) |
                                (datagram[q + 3] << 8) | datagram[q + 4];
      out.push_back(oid & 0x3FFFFF);
      q += 5;
    }
    return out;
  }
};

void put_real(Bytes& out, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  out.insert(out.end(), {0x44, std::uint8_t(bits >> 24), std::uint8_t(bits >> 16), std::uint8_t(bits >> 8),
                         std::uint8_t(bits)});
}

// The acknowledgement of a ReadProperty or ReadPropertyMultiple of Analog
// Values: each object's Present_Value is its instance.
Bytes answer(const Request& r) {
  Bytes out{0x81, 0x0A, 0, 0, 0x01, 0x00, 0x30, r.invoke(), r.service()};
  for (auto instance : r.instances()) {
    const std::uint32_t oid = encode_object_id(2, instance);
    out.insert(out.end(), {0x0C, std::uint8_t(oid >> 24), std::uint8_t(oid >> 16), std::uint8_t(oid >> 8),
                           std::uint8_t(oid)});
    if (r.service() == kServiceReadProperty) {
      out.insert(out.end(), {0x19, 0x55, 0x3E});
      put_real(out, static_cast<float>(instance));
      out.push_back(0x3F);
    } else {
      out.insert(out.end(), {0x1E, 0x29, 0x55, 0x4E});
      put_real(out, static_cast<float>(instance));
      out.insert(out.end(), {0x4F, 0x1F});
    }
  }
  out[2] = std::uint8_t(out.size() >> 8);
  out[3] = std::uint8_t(out.size());
  return out;
}

// A device on loopback run by a script: `on_request` sees each request as it
// comes (with every request so far) and may answer any held request at once
// with `send`.
struct ScriptedDevice {
  explicit ScriptedDevice(asio::io_context& io)
      : socket(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)), port(socket.local_endpoint().port()) {}
  std::string address() const { return fmt::format("127.0.0.1:{}", port); }
  void send(const Request& r, const Bytes& d) {
    boost::system::error_code ignored;
    socket.send_to(asio::buffer(d), r.from, 0, ignored);
  }
  asio::awaitable<void> serve() {
    Bytes buf(2048);
    for (;;) {
      udp::endpoint from;
      auto [ec, n] = co_await socket.async_receive_from(asio::buffer(buf), from, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      seen.push_back(Request{Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)), from, Clock::now()});
      on_request(seen.size() - 1);
    }
  }
  udp::socket socket;
  std::uint16_t port;
  std::vector<Request> seen;
  std::function<void(std::size_t)> on_request;
};

struct PollFixture : ombrel::test::TagsDb {
  asio::io_context io;
  std::shared_ptr<tags::TagCache> cache = std::make_shared<tags::TagCache>();

  void SetUp() override {
    TagsDb::SetUp();
    client_timeouts() = Timeouts{};
    exec("INSERT INTO configs(key, value) VALUES ('commType', 'bacnet'), ('modbusConfig', '{}')");
  }
  void TearDown() override { client_timeouts() = Timeouts{}; }
  void add_tags(const ScriptedDevice& device, int count) {
    for (int i = 0; i < count; ++i)
      exec(fmt::format("INSERT INTO tags(id, name, type, address, comm_port) VALUES ('{}_{}', 'P', 'AV', '{}', '{}')",
                       device.port, 100 + i, 100 + i, device.address()));
  }
  // Runs one poll cycle while the devices serve; the devices stop with it.
  void cycle(std::vector<ScriptedDevice*> devices) {
    auto db = std::make_shared<database::SwappableDbPool>(*pool);
    for (auto* d : devices) asio::co_spawn(io, d->serve(), asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          const PollingOptions options;
          co_await bacnet_poll_cycle(cache, db, options);
          for (auto* d : devices) d->socket.close();
        },
        asio::detached);
    io.run();
    // The pool may still be handing a result back through `io`, which the
    // fixture destroys after the test.
    util::rt::wait_for_blocking_handoffs();
  }
  // Tags of the device whose cached value is not their instance.
  std::vector<std::string> wrong(const ScriptedDevice& device, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      const std::string id = fmt::format("{}_{}", device.port, 100 + i);
      if (cache->get(id) != double(100 + i)) out.push_back(id);
    }
    return out;
  }
};

// The device holds requests until `window` are outstanding (or the client has
// gone quiet for 100 ms), then answers them newest first: answers come back
// out of order, and the test sees how many the client keeps outstanding.
TEST_F(PollFixture, CycleKeepsAWindowPerDeviceOnOneSocketAndMatchesAnswersByInvokeId) {
  ScriptedDevice a(io), b(io);
  add_tags(a, 40);  // five requests of 8
  add_tags(b, 16);  // two
  std::map<ScriptedDevice*, std::size_t> most_held;
  for (ScriptedDevice* d : {&a, &b}) {
    auto held = std::make_shared<std::vector<std::size_t>>();
    auto quiet = std::make_shared<asio::steady_timer>(io);
    auto flush = [d, held] {
      for (auto it = held->rbegin(); it != held->rend(); ++it) d->send(d->seen[*it], answer(d->seen[*it]));
      held->clear();
    };
    d->on_request = [&, d, held, quiet, flush](std::size_t i) {
      held->push_back(i);
      most_held[d] = std::max(most_held[d], held->size());
      if (held->size() == poll_window(BacnetTarget{}, false)) return flush();
      quiet->expires_after(Ms(100));
      quiet->async_wait([flush](boost::system::error_code ec) {
        if (!ec) flush();
      });
    };
  }
  cycle({&a, &b});

  EXPECT_EQ(wrong(a, 40), std::vector<std::string>{});
  EXPECT_EQ(wrong(b, 16), std::vector<std::string>{});
  EXPECT_EQ(text(fmt::format("SELECT value FROM tags WHERE id = '{}_139'", a.port)), "139.0");
  EXPECT_EQ(a.seen.size(), 5u);  // no request repeated, none fell back
  EXPECT_EQ(most_held[&a], 4u);
  EXPECT_EQ(most_held[&b], 2u);
  std::set<udp::endpoint> sources;
  std::set<std::uint8_t> ids;
  for (auto* d : {&a, &b})
    for (const auto& r : d->seen) {
      sources.insert(r.from);
      if (d == &a) ids.insert(r.invoke());
    }
  EXPECT_EQ(sources.size(), 1u) << "every request of the cycle leaves from one socket";
  EXPECT_EQ(ids.size(), a.seen.size()) << "requests to one device each have an invoke id of their own";
}

// The first request's answer is lost: it times out alone while the rest of the
// window goes on, and its points are read one by one as a failed
// ReadPropertyMultiple always is.
TEST_F(PollFixture, LostAnswerTimesOutItsOwnRequestOnlyAndFallsBackToSingleReads) {
  client_timeouts().rpm_direct = Ms(400);
  ScriptedDevice a(io);
  add_tags(a, 40);
  a.on_request = [&](std::size_t i) {
    if (i != 0) a.send(a.seen[i], answer(a.seen[i]));
  };
  cycle({&a});

  EXPECT_EQ(wrong(a, 40), std::vector<std::string>{});
  std::vector<std::uint32_t> single;
  Clock::time_point last_multiple = a.seen[0].at;
  for (const auto& r : a.seen) {
    if (r.service() == kServiceReadProperty) single.push_back(r.instances().at(0));
    else last_multiple = r.at;
  }
  EXPECT_EQ(single, a.seen[0].instances()) << "the lost request's points, each read on its own";
  EXPECT_LT(last_multiple - a.seen[0].at, Ms(300)) << "the other requests did not wait for the lost one";
}

// 1,200 points on one device, and one tag id (two rows of two profiles) read
// from both devices. The earlier batch's answer for that tag comes last: the
// later batch's value still wins, and the other values are in the table
// before the cycle's reads are over.
TEST_F(PollFixture, ValuesAreWrittenWhileReadingAndTheLaterBatchWinsForATagReadTwice) {
  ScriptedDevice x(io), y(io);
  // Groups are read in the order of their keys.
  ScriptedDevice& first = x.address() < y.address() ? x : y;
  ScriptedDevice& second = x.address() < y.address() ? y : x;
  add_tags(first, 1200);
  exec(fmt::format("INSERT INTO tags(id, name, type, address, comm_port, profile) VALUES ('twin', 'T', 'AV', '5000', "
                   "'{}', 'a'), ('twin', 'T', 'AV', '5001', '{}', 'b')",
                   first.address(), second.address()));
  std::int64_t written_before_last = -1;
  asio::steady_timer later(io);
  first.on_request = [&](std::size_t i) {
    const Request r = first.seen[i];
    const auto asked = r.instances();
    if (std::ranges::find(asked, 5000u) == asked.end()) return first.send(r, answer(r));
    later.expires_after(Ms(300));
    later.async_wait([&, r](boost::system::error_code) {
      written_before_last = count("SELECT COUNT(*) FROM tags WHERE value IS NOT NULL");
      first.send(r, answer(r));
    });
  };
  second.on_request = [&](std::size_t i) { second.send(second.seen[i], answer(second.seen[i])); };
  cycle({&x, &y});

  EXPECT_EQ(wrong(first, 1200), std::vector<std::string>{});
  EXPECT_EQ(cache->get("twin"), 5001.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE id = 'twin' AND value = '5001.0'"), 2);
  EXPECT_GE(written_before_last, 1000) << "values are written while other requests are still out";
}

// 600 reads one after another towards one device while one early request
// waits for its answer all along and another is never answered: the invoke ids
// go round more than twice, never take the id of a waiting request nor, for
// as long as its time limit again, the id of one that timed out, and the
// answer that was held back reaches its own request.
TEST(RequestSocket, InvokeIdsWrapWithoutTakingAnIdStillInUse) {
  asio::io_context io;
  ScriptedDevice device(io);
  const Ms held_limit(5000), lost_limit(100);
  std::vector<std::string> collisions;
  device.on_request = [&](std::size_t i) {
    const Request& r = device.seen[i];
    const Request& held = device.seen[0];
    if (i > 0 && r.invoke() == held.invoke() && r.from == held.from)
      collisions.push_back(fmt::format("request {} took the id of the request still waiting", i));
    if (i > 1 && r.invoke() == device.seen[1].invoke() && r.at - device.seen[1].at < lost_limit * 3 / 2)
      collisions.push_back(fmt::format("request {} took the id of the timed-out request too soon", i));
    if (i > 1) device.send(r, answer(r));
  };
  asio::co_spawn(io, device.serve(), asio::detached);

  auto socket = RequestSocket::open(io.get_executor(), std::string("127.0.0.1"));
  ASSERT_TRUE(socket) << socket.error();
  const udp::endpoint to = device.socket.local_endpoint();
  auto read = [&](std::uint32_t instance, Ms limit) {
    return (*socket)->exchange(to, 0, "", kServiceReadProperty,
                               read_property_service_data(2, instance, kPropPresentValue, std::nullopt), limit,
                               nullptr);
  };
  std::optional<std::expected<Answer, std::string>> held, lost;
  std::vector<std::string> wrong;
  int answered = 0, finished = 0;
  auto finish = [&] {
    if (++finished < 2) return;
    (*socket)->close();
    device.socket.close();
  };
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        held = co_await read(7, held_limit);
        finish();
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await asio::post(io, asio::use_awaitable);  // after the held request has left
        lost = co_await read(8, lost_limit);
        for (std::uint32_t instance = 1000; instance < 1600; ++instance) {
          auto got = co_await read(instance, Ms(1000));
          if (!got) {
            wrong.push_back(fmt::format("{}: {}", instance, got.error()));
            continue;
          }
          auto value = parse_read_property_ack(got->datagram, got->apdu);
          if (!value || decode_present_value(*value) != double(instance))
            wrong.push_back(fmt::format("{}: another request's answer", instance));
          ++answered;
        }
        device.send(device.seen[0], answer(device.seen[0]));
        finish();
      },
      asio::detached);
  io.run_for(std::chrono::seconds(20));

  EXPECT_EQ(collisions, std::vector<std::string>{});
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_EQ(answered, 600);
  ASSERT_TRUE(lost && !*lost);
  EXPECT_EQ(lost->error(), "Timeout");
  ASSERT_TRUE(held && *held) << (held ? held->error() : "still waiting");
  auto value = parse_read_property_ack((*held)->datagram, (*held)->apdu);
  ASSERT_TRUE(value);
  EXPECT_EQ(decode_present_value(*value), 7.0);
  std::set<udp::endpoint> sources;
  for (const auto& r : device.seen) sources.insert(r.from);
  EXPECT_EQ(sources.size(), 1u);
}

}  // namespace
}  // namespace ombrel::bacnet
