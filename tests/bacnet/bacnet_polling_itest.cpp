// The BACnet polling engine against the emulated device (npm package in
// tests/bacnet/peer) inside network namespaces the test creates, on a real
// project database: present values land in the tags table and the live cache,
// and the engine holds back for another communication type or a running scan.
#include "bacnet/polling_engine.h"
#include "bacnet/scan_progress.h"
#include "database/swappable_pool.h"
#include "netns.h"
#include "support/tags_db_fixture.h"
#include "tags/tag_cache.h"
#include "util/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace ombrel::bacnet {
namespace {

namespace asio = boost::asio;
using test::NetnsPair;
using test::PeerDevice;
using Ms = std::chrono::milliseconds;

using BacnetPollingEngine = ombrel::test::TagsDb;

TEST_F(BacnetPollingEngine, CycleWritesPresentValuesIntoTagsAndCache) {
  exec("INSERT INTO configs(key, value) VALUES ('commType', 'BACnet')");
  exec(R"(INSERT INTO configs(key, value) VALUES ('modbusConfig', '{"ip":"10.77.0.1"}'))");
  exec("INSERT INTO tags(id, name, type, address) VALUES ('sp', 'Setpoint', 'AV', 'dev:1')");
  exec("INSERT INTO tags(id, name, type, address, profile) VALUES ('sp', 'Setpoint', 'AV', '1', 'other')");
  exec("INSERT INTO tags(id, name, type, address) VALUES ('supply', 'Supply', 'AI', '3')");
  exec("INSERT INTO tags(id, name, type, address, value) VALUES ('gone', 'Gone', 'AI', '99', 'old')");
  for (int i = 0; i < 11; ++i)  // two batches of 8 and 3 on a direct device
    exec(fmt::format("INSERT INTO tags(id, name, type, address) VALUES ('p{}', 'P', 'AV', '{}')", i, 100 + i));
  auto cache = std::make_shared<tags::TagCache>();
  auto db = std::make_shared<database::SwappableDbPool>(*pool);

  NetnsPair net;
  ASSERT_TRUE(net.ready());
  PeerDevice device(net.device_ns, std::filesystem::temp_directory_path() /
                                       ("ombrel-bacnet-poll-" + std::to_string(::getpid())),
                    {"--device", "1201", "--broadcast", "10.77.0.255"});
  ASSERT_TRUE(device.wait_ready()) << device.output();

  const PollingOptions options;
  auto cycle = [&] {
    Ms pause{};
    NetnsPair::run_inside(net.client_ns, [&] {
      asio::io_context io;
      asio::co_spawn(
          io, [&]() -> asio::awaitable<void> { pause = co_await bacnet_poll_cycle(cache, db, options); },
          asio::detached);
      io.run();
      util::rt::wait_for_blocking_handoffs();
    });
    return pause;
  };

  EXPECT_EQ(cycle(), Ms(5000));  // another letter case is another communication type
  EXPECT_EQ(cache->size(), 0u);
  exec("UPDATE configs SET value = 'bacnet' WHERE key = 'commType'");
  {
    ScanActiveToken scan;
    EXPECT_EQ(cycle(), Ms(300));
  }
  EXPECT_EQ(cycle(), Ms(2000));
  EXPECT_EQ(cache->get("sp"), 21.5);
  EXPECT_EQ(cache->get("supply"), 18.25);
  EXPECT_EQ(cache->get("p10"), 10.0);
  EXPECT_EQ(cache->get("gone"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE id = 'sp' AND value = '21.5'"), 2);
  EXPECT_EQ(text("SELECT value FROM tags WHERE id = 'p1'"), "1.0");
  EXPECT_EQ(text("SELECT value FROM tags WHERE id = 'gone'"), "old");

  // A project switch: the next cycle reads and writes the new project.
  auto second = database::init_db_blocking(home.home() / "second.db");
  ASSERT_TRUE(second) << second.error();
  for (const char* sql : {"INSERT INTO configs(key, value) VALUES ('commType', 'bacnet')",
                          "INSERT INTO configs(key, value) VALUES ('modbusConfig', '{\"ip\":\"10.77.0.1\"}')",
                          "INSERT INTO tags(id, name, type, address) VALUES ('fan', 'Fan', 'BO', '1')"})
    ASSERT_TRUE(second->execute(sql)) << sql;
  db->swap_blocking(*second);
  cache->clear();
  EXPECT_EQ(cycle(), Ms(2000));
  EXPECT_EQ(cache->get("fan"), 0.0);
  EXPECT_EQ(cache->get("sp"), std::nullopt);
  auto fan = second->query_value("SELECT value FROM tags WHERE id = 'fan'");
  ASSERT_TRUE(fan && *fan);
  EXPECT_EQ(database::value_text(**fan), "0.0");
  db->swap_blocking(*pool);

  exec("DELETE FROM configs WHERE key = 'modbusConfig'");
  cache->clear();
  EXPECT_EQ(cycle(), Ms(5000));
  EXPECT_EQ(cache->size(), 0u);
}

}  // namespace
}  // namespace ombrel::bacnet
