// The change-of-value subscription manager: its request frames, which tags
// ask for which device objects, the renewal times on a stepped clock, and
// passes over a real project database with the subscriptions leaving from
// the BACnet/IP server's socket to a device socket on loopback.
#include "bacnet/cov_manager.h"
#include "bacnet/server.h"
#include "database/swappable_pool.h"
#include "hex.h"
#include "platform/clock.h"
#include "support/tags_db_fixture.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using nlohmann::json;
using test::hex;
using Ms = std::chrono::milliseconds;

TEST(CovManager, SubscribeFrames) {
  // Analog value 12, unconfirmed notifications, 300 s.
  EXPECT_EQ(build_subscribe_cov(0, "", 2, 2, 12, 300),
            hex("81 0A 00 17 01 04 00 05 02 05 0A 04 D2 1C 00 80 00 0C 29 00 3A 01 2C"));
  EXPECT_EQ(build_subscribe_cov(0, "", 9, 19, 7, 5),
            hex("81 0A 00 16 01 04 00 05 09 05 0A 04 D2 1C 04 C0 00 07 29 00 39 05"));
  // A device behind a router: the request names its network and station.
  EXPECT_EQ(build_subscribe_cov(5, "3", 1, 0, 1, 300),
            hex("81 0A 00 1C 01 24 00 05 01 03 FF 00 05 01 05 0A 04 D2 1C 00 00 00 01 29 00 3A 01 2C"));

  const std::pair<const char*, std::optional<std::uint16_t>> types[] = {
      {"AI", 0}, {"ao", 1}, {"Av", 2}, {"BI", 3}, {"BO", 4}, {"bv", 5}, {"MI", 13}, {"MO", 14}, {"mv", 19},
      {"BD", {}}, {"DI", {}}, {"MSV", {}}, {"A", {}}, {"", {}}};
  for (const auto& [text, type] : types) EXPECT_EQ(cov_object_type(text), type) << text;
}

TEST(CovManager, PlansOneSubscriptionPerDeviceObject) {
  const json config = json::parse(R"([{"deviceId":1201,"ip":"192.168.1.20","port":"47809"},
      {"deviceId":1300,"ip":"10.0.0.5"},{"deviceId":1301,"ip":"10.0.0.5","networkNumber":5,"macAddress":"3"},
      {"deviceId":1302,"ip":"10.0.0.5","networkNumber":5,"macAddress":"4"}])");
  const std::vector<CovTagRow> rows = {
      {"room", "av", "12", "bacnet:1201"},
      {"mode", "MV", "+7", "bacnet:1201"},
      {"not a type", "BD", "1", "bacnet:1201"},
      {"not a type either", "MSV", "1", "bacnet:1201"},
      {"address with a prefix", "AV", "AV:5", "bacnet:1201"},
      {"routed a", "AI", "1", "bacnet:1301"},
      {"routed b", "AI", "1", "bacnet:1302"},  // same router, other station: another object
      {"later row", "AV", "12", "bacnet:1201"},
  };
  auto plan = plan_cov_subscriptions(rows, &config);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0].key, (CovKey{"192.168.1.20", 0, "", 2, 12}));
  EXPECT_EQ(plan[0].address, "192.168.1.20:47809");
  EXPECT_EQ(plan[0].tag_id, "later row");
  EXPECT_EQ(plan[1].key, (CovKey{"192.168.1.20", 0, "", 19, 7}));
  EXPECT_EQ(plan[2].key, (CovKey{"10.0.0.5", 5, "3", 0, 1}));
  EXPECT_EQ(plan[2].tag_id, "routed a");
  EXPECT_EQ(plan[3].key, (CovKey{"10.0.0.5", 5, "4", 0, 1}));

  EXPECT_TRUE(plan_cov_subscriptions(rows, nullptr).empty());  // no client settings: nothing
}

TEST(CovManager, RenewsEachSubscriptionBeforeItsLifetimeEnds) {
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  using std::chrono::seconds;
  CovSchedule schedule(seconds(300));
  auto sub = [](std::uint32_t instance, const char* address = "10.0.0.1:47808") {
    return CovSubscription{{"10.0.0.1", 0, "", 2, instance}, address, "t"};
  };
  auto sends = [&](const std::vector<CovSubscription>& wanted, std::chrono::steady_clock::time_point at) {
    auto pass = schedule.plan(wanted, at);
    for (auto i : pass.send) schedule.sent(wanted[i].key, at);
    return pass.send;
  };

  std::vector<CovSubscription> wanted = {sub(1)};
  EXPECT_EQ(sends(wanted, t0), std::vector<std::size_t>{0});
  ASSERT_TRUE(schedule.next_pass());
  EXPECT_EQ(*schedule.next_pass(), t0 + seconds(210));  // renewal at 240 s, taken along from 210 s
  wanted.push_back(sub(2));
  EXPECT_EQ(sends(wanted, t0 + seconds(100)), std::vector<std::size_t>{1});  // only the new one
  EXPECT_EQ(*schedule.next_pass(), t0 + seconds(210));
  EXPECT_TRUE(sends(wanted, t0 + seconds(209)).empty());
  // At 210 s the first is taken along (due at 240 s), the second is not
  // due before 340 s.
  EXPECT_EQ(sends(wanted, t0 + seconds(210)), std::vector<std::size_t>{0});
  EXPECT_EQ(*schedule.next_pass(), t0 + seconds(310));
  EXPECT_EQ(sends(wanted, t0 + seconds(310)), std::vector<std::size_t>{1});

  // A new object is sent at every pass until it leaves; one that failed to
  // leave is tried again a tenth of the lifetime later.
  wanted.push_back(sub(3));
  EXPECT_EQ(schedule.plan(wanted, t0 + seconds(320)).send, std::vector<std::size_t>{2});
  EXPECT_EQ(schedule.plan(wanted, t0 + seconds(321)).send, std::vector<std::size_t>{2});
  schedule.failed(wanted[2].key, t0 + seconds(321));
  EXPECT_EQ(*schedule.next_pass(), t0 + seconds(351));
  EXPECT_TRUE(schedule.plan(wanted, t0 + seconds(350)).send.empty());
  EXPECT_EQ(schedule.plan(wanted, t0 + seconds(351)).send, std::vector<std::size_t>{2});

  // A device that moved to another port is subscribed there at once; an
  // object no tag asks for is dropped.
  auto pass = schedule.plan({sub(1, "10.0.0.1:47809"), sub(3)}, t0 + seconds(352));
  EXPECT_EQ(pass.send, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(pass.dropped.size(), 1u);
  EXPECT_EQ(pass.dropped[0].instance, 2u);
}

// A pass over the project database: subscriptions leave from the server's
// port (where the notifications must come back) on a stepped clock.
struct CovPass : ombrel::test::TagsDb {
  asio::io_context io;
  std::shared_ptr<tags::TagCache> cache = std::make_shared<tags::TagCache>();
  std::shared_ptr<ServerSocket> server = serve_bacnet(io.get_executor(), {true, 0, 4321}, {}, cache);
  udp::socket device{io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  CovManagerOptions options;
  std::optional<CovManagerState> state;

  void SetUp() override {
    TagsDb::SetUp();
    ASSERT_TRUE(server);
    options.start_delay = Ms(0);
    options.lifetime = std::chrono::seconds(10);
    options.spacing = Ms(1);
    options.clock = clock;
    options.socket = [this] { return server; };
    state.emplace(CovManagerState{CovSchedule(options.lifetime)});
  }

  Ms pass(std::shared_ptr<database::SwappableDbPool> db) {
    Ms pause{-1};
    asio::co_spawn(io, cov_pass(*state, db, options), [&](std::exception_ptr e, Ms p) {
      if (!e) pause = p;
      io.stop();
    });
    io.restart();
    io.run();
    return pause;
  }
  // The subscription requests the device has received, by instance; each
  // must come from the server's own port.
  std::vector<std::uint32_t> received() {
    std::vector<std::uint32_t> out;
    while (device.available() > 0) {
      Bytes buf(1500);
      udp::endpoint from;
      const auto n = device.receive_from(asio::buffer(buf), from);
      EXPECT_EQ(from.port(), server->port());
      EXPECT_EQ(n, 22u);
      if (n != 22) continue;
      EXPECT_EQ(Bytes(buf.begin() + 18, buf.begin() + 22), hex("29 00 39 0A"));  // unconfirmed, 10 s
      out.push_back(decode_object_id((buf[14] << 24) | (buf[15] << 16) | (buf[16] << 8) | buf[17]).instance);
    }
    return out;
  }
};

TEST_F(CovPass, SubscribesThroughTheServerAndRenewsOnTime) {
  const auto port = device.local_endpoint().port();
  exec("INSERT INTO configs(key, value) VALUES ('bacnetIpConfig', '[]')");
  exec(fmt::format("INSERT INTO tags(id, name, type, address, comm_port) VALUES ('a', 'A', 'AV', '301', "
                   "'127.0.0.1:{0}'), ('b', 'B', 'ai', '302', '127.0.0.1:{0}'), ('c', 'C', 'DI', '303', "
                   "'127.0.0.1:{0}'), ('d', 'D', 'AV', '304', NULL)",
                   port));
  auto db = std::make_shared<database::SwappableDbPool>(*pool);

  EXPECT_EQ(pass(db), Ms(7000));  // next renewal: 8 s after the send, taken along from 7 s
  EXPECT_EQ(received(), (std::vector<std::uint32_t>{301, 302}));
  EXPECT_EQ(cov_registry().find({"127.0.0.1", 0, "", 2, 301}), "a");
  EXPECT_EQ(cov_registry().find({"127.0.0.1", 0, "", 0, 302}), "b");

  // The device notifies the port the request came from; the server puts the
  // value into the live cache.
  device.send_to(asio::buffer(hex("81 0A 00 18 01 00 10 02 2C 00 80 01 2D 4E 09 55 2E 44 42 28 00 00 2F 4F")),
                 udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server->port()));
  for (int i = 0; i < 50 && !cache->get("a"); ++i) {
    io.restart();
    io.run_for(Ms(10));
  }
  EXPECT_EQ(cache->get("a"), 42.0);

  clock->advance(std::chrono::seconds(3));
  EXPECT_EQ(pass(db), Ms(4000));
  EXPECT_TRUE(received().empty());
  clock->advance(std::chrono::seconds(4));
  EXPECT_EQ(pass(db), Ms(7000));
  EXPECT_EQ(received(), (std::vector<std::uint32_t>{301, 302}));  // renewed 3 s before the lifetime ends

  // A tag that is gone: its object is no longer renewed and its
  // notifications reach no tag.
  exec("DELETE FROM tags WHERE id = 'a'");
  clock->advance(std::chrono::seconds(7));
  pass(db);
  EXPECT_EQ(received(), std::vector<std::uint32_t>{302});
  EXPECT_EQ(cov_registry().find({"127.0.0.1", 0, "", 2, 301}), std::nullopt);

  // Without a running server nothing is sent: nobody would hear the answers.
  options.socket = [] { return std::shared_ptr<ServerSocket>(); };
  clock->advance(std::chrono::seconds(7));
  EXPECT_EQ(pass(db), options.idle);
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace ombrel::bacnet
