#include "database/pool.h"
#include "database/swappable_pool.h"
#include "support/temp_home.h"
#include "db_test_util.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <thread>

namespace ombrel::database {
namespace {

namespace asio = boost::asio;
using test::int_of;
using test::text_of;

class PoolTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = test::make_temp_dir("ombrel-pool");
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(PoolTest, StatementsBindAndReadEveryKind) {
  auto c = Connection::open(dir / "w.db");
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(c->exec("CREATE TABLE t (a, b, c, d, e)"));
  const Blob blob{0, 1, 2, 255};
  ASSERT_TRUE(c->execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", std::int64_t{1} << 40, 2.5, "text", blob, nullptr));
  ASSERT_TRUE(c->execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", 7, std::optional<double>{}, std::string("x\0y", 3),
                         Blob{}, Value{std::string("v")}));
  auto rows = c->query_all("SELECT a, b, c, d, e FROM t ORDER BY rowid");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  auto& r0 = (*rows)[0];
  EXPECT_EQ(value_int64(r0[0]), std::int64_t{1} << 40);
  EXPECT_EQ(value_double(r0[1]), 2.5);
  EXPECT_EQ(value_text(r0[2]), "text");
  EXPECT_EQ(std::get<Blob>(r0[3]), blob);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r0[4]));
  auto& r1 = (*rows)[1];
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r1[1]));
  EXPECT_EQ(value_text(r1[2]), std::string("x\0y", 3));  // embedded NUL kept
  EXPECT_TRUE(std::holds_alternative<Blob>(r1[3]));       // empty blob is not NULL
  EXPECT_EQ(value_text(r1[4]), "v");

  // Errors come back as SQLite's text; a bad bind index surfaces at step.
  auto bad = c->execute("INSERT INTO missing VALUES (1)");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("no such table"), std::string::npos);
  EXPECT_FALSE(c->execute("SELECT ?", 1, 2));
  EXPECT_FALSE(c->exec("CREATE TABLE ok (x); CREATE TABLE broken ("));
  EXPECT_EQ(int_of(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'ok'"), 1);
}

// A kept statement comes back clean every time: its bindings and its read
// position gone (a statement left mid-step would pin the connection to an
// old snapshot), a second user while it is out gets one of its own, and it
// follows the schema and the connection it belongs to.
TEST_F(PoolTest, KeptStatementsComeBackCleanAndFollowTheirConnection) {
  auto c = Connection::open(dir / "kept.db");
  auto other = Connection::open(dir / "kept.db");
  ASSERT_TRUE(c && other);
  ASSERT_TRUE(c->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);"));
  const Cached above{"SELECT x FROM t WHERE x > ? ORDER BY x"};
  EXPECT_EQ(c->query_all(above, 1)->size(), 2u);
  EXPECT_EQ(c->query_all(above, 2)->size(), 1u);

  sqlite3_stmt* first_handle = nullptr;
  {
    auto held = c->prepare(above);
    ASSERT_TRUE(held);
    first_handle = held->handle();
    held->bind(1, 0);
    ASSERT_EQ(held->step(), true);
    // Same text while the first is out: a statement of its own.
    auto second = c->prepare(above);
    ASSERT_TRUE(second);
    EXPECT_NE(second->handle(), first_handle);
    EXPECT_EQ(c->query_all(above, 0)->size(), 3u);
  }  // given back after one row of three
  ASSERT_TRUE(other->execute("INSERT INTO t VALUES (4)"));
  EXPECT_EQ(int_of(*c, "SELECT count(*) FROM t"), 4);
  {
    auto again = c->prepare(above);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), first_handle);
    EXPECT_EQ(again->step(), false);  // the bindings were cleared: x > NULL matches nothing
  }

  ASSERT_TRUE(c->exec("ALTER TABLE t ADD COLUMN y DEFAULT 'y'"));
  const Cached all{"SELECT * FROM t ORDER BY x LIMIT 1"};
  EXPECT_EQ(c->query_row(all).value()->size(), 2u);
  ASSERT_TRUE(c->exec("ALTER TABLE t ADD COLUMN z DEFAULT 'z'"));
  EXPECT_EQ(c->query_row(all).value()->size(), 3u);

  // A text that does not compile is not kept.
  const Cached later{"SELECT count(*) FROM later"};
  EXPECT_FALSE(c->query_value(later));
  ASSERT_TRUE(c->exec("CREATE TABLE later (v)"));
  EXPECT_EQ(value_int64(c->query_value(later).value().value()), 0);

  Connection moved = std::move(*c);
  EXPECT_EQ(moved.query_all(above, 3)->size(), 1u);
  ASSERT_TRUE(moved.execute(Cached{"INSERT INTO t (x) VALUES (?)"}, 5));
  EXPECT_EQ(int_of(moved, "SELECT count(*) FROM t"), 5);
}

TEST_F(PoolTest, ClonesShareConnectionsAndTimeoutsLeavePoolUsable) {
  PoolOptions opts;
  opts.max_connections = 2;
  opts.acquire_timeout = std::chrono::milliseconds(150);
  auto pool = Pool::open(dir / "p.db", opts);
  ASSERT_TRUE(pool) << pool.error();
  EXPECT_EQ(pool->size(), 1u);  // the first connection opens at once
  Pool clone = *pool;
  EXPECT_TRUE(clone.same_pool(*pool));

  auto a = pool->acquire();
  auto b = clone.acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool->size(), 2u);
  auto t0 = std::chrono::steady_clock::now();
  auto c = pool->acquire();
  ASSERT_FALSE(c);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
  EXPECT_NE(c.error().find("timed out"), std::string::npos);

  // A waiter gets the connection another thread gives back.
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto release = std::move(*a);
  });
  auto d = pool->acquire();
  giver.join();
  EXPECT_TRUE(d);
  EXPECT_EQ(pool->size(), 2u);
}

TEST_F(PoolTest, OpenTransactionIsRolledBackOnReturn) {
  PoolOptions opts;
  opts.max_connections = 1;
  auto pool = Pool::open(dir / "tx.db", opts);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (x)"));
  {
    auto c = pool->acquire();
    ASSERT_TRUE((*c)->exec("BEGIN; INSERT INTO t VALUES (1);"));
  }
  auto c = pool->acquire();
  EXPECT_FALSE((*c)->in_transaction());
  EXPECT_EQ(int_of(**c, "SELECT count(*) FROM t"), 0);
}

TEST_F(PoolTest, IdleAndOldConnectionsAreReplaced) {
  PoolOptions opts;
  opts.idle_timeout = std::chrono::milliseconds(20);
  auto pool = Pool::open(dir / "idle.db", opts);
  ASSERT_TRUE(pool);
  {
    auto c = pool->acquire();
    ASSERT_TRUE((*c)->exec("CREATE TEMP TABLE marker (x)"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  auto c = pool->acquire();
  ASSERT_TRUE(c);
  // A temp table lives on its connection only: a fresh connection lacks it.
  EXPECT_EQ(int_of(**c, "SELECT count(*) FROM sqlite_temp_master WHERE name = 'marker'"), 0);
  EXPECT_EQ(pool->size(), 1u);
}

// A reader that keeps the settings between looks trusts an unchanged stamp:
// it must move with every change to the settings, whoever made it, and may
// stay put when its own connection writes elsewhere (the write path's log
// row).
TEST_F(PoolTest, SettingsStampMovesWithEverySettingsChange) {
  auto reader = Connection::open(dir / "s.db");
  auto other = Connection::open(dir / "s.db");
  ASSERT_TRUE(reader && other);
  ASSERT_TRUE(reader->exec("PRAGMA journal_mode = WAL; CREATE TABLE configs (key VARCHAR PRIMARY KEY, value TEXT);"
                           "CREATE TABLE log (x); INSERT INTO configs VALUES ('a', '1'), ('b', '2');"));
  struct Case {
    const char* what;
    bool by_reader;
    const char* sql;
    bool moves;
  };
  const Case cases[] = {
      {"nothing", true, "SELECT 1", false},
      {"own row in another table", true, "INSERT INTO log VALUES (1)", false},
      {"own settings update", true, "UPDATE configs SET value = '3' WHERE key = 'a'", true},
      {"own settings upsert", true, "INSERT OR REPLACE INTO configs VALUES ('a', '4')", true},
      {"own settings emptied", true, "DELETE FROM configs", true},
      {"own rolled-back change", true, "BEGIN; INSERT INTO configs VALUES ('c', '5'); ROLLBACK", true},
      {"another connection's settings", false, "INSERT INTO configs VALUES ('d', '6')", true},
  };
  for (const auto& c : cases) {
    const auto before = settings_stamp(*reader);
    ASSERT_TRUE(before) << c.what;
    ASSERT_TRUE((c.by_reader ? *reader : *other).exec(c.sql)) << c.what;
    EXPECT_EQ(settings_stamp(*reader) != before, c.moves) << c.what;
  }
  EXPECT_EQ(int_of(*reader, "SELECT count(*) FROM configs"), 1);
  // Stamps of different connections never match, even on the same file.
  EXPECT_NE(settings_stamp(*reader), settings_stamp(*other));
  const auto before_drop = settings_stamp(*reader);
  ASSERT_TRUE(reader->exec("DROP TABLE configs"));
  EXPECT_NE(settings_stamp(*reader), before_drop);
}

// ---- SwappableDbPool ----

class SwapTest : public PoolTest {
 protected:
  Pool open(const char* name) { return *Pool::open(dir / name); }
};

TEST_F(SwapTest, SwapWaitsForReadersAndLateReadersSeeTheNewPool) {
  Pool first = open("first.db");
  Pool second = open("second.db");
  SwappableDbPool swappable(first);
  asio::io_context io;

  // A handler in flight holds a guard on the first pool.
  auto held = swappable.read_blocking();
  EXPECT_TRUE(held->same_pool(first));

  bool swapped = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await swappable.swap(second);
    swapped = true;
  }, asio::detached);
  io.poll();
  EXPECT_FALSE(swapped);

  // Arrives after the swap queued: waits behind it, then sees the new pool.
  std::optional<bool> late_saw_second;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto guard = co_await get_pool(swappable);
    late_saw_second = guard->same_pool(second);
  }, asio::detached);
  io.poll();
  EXPECT_FALSE(late_saw_second.has_value());
  EXPECT_FALSE(swapped);

  held = PoolReadGuard{};  // the handler finishes
  io.run();
  EXPECT_TRUE(swapped);
  ASSERT_TRUE(late_saw_second.has_value());
  EXPECT_TRUE(*late_saw_second);
  // A clone of the old pool is untouched by the swap.
  EXPECT_TRUE(first.query_value("SELECT 1").has_value());
}

TEST_F(SwapTest, ReadersOnThreadsAndSwapsInterleave) {
  SwappableDbPool swappable(open("a.db"));
  std::vector<Pool> pools{open("b.db"), open("c.db")};
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        auto g = swappable.read_blocking();
        if (g->query_value("SELECT 1")) ++reads;
      }
    });
  // Each swap waits for a read to have happened since the last one, so the
  // readers and the swaps really interleave even on a loaded machine.
  for (int i = 0; i < 20; ++i) {
    while (reads.load() <= i) std::this_thread::yield();
    swappable.swap_blocking(pools[i % 2]);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(swappable.read_blocking()->same_pool(pools[1]));
}

}  // namespace
}  // namespace ombrel::database
