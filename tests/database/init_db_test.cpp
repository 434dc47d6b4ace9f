#include "process/db_path.h"
#include "database/init_db.h"
#include "database/schema.h"
#include "database/deployment_settings.h"
#include "database/sqlite_vec.h"
#include "util/password.h"
#include "support/temp_home.h"
#include "db_test_util.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <boost/asio/detached.hpp>

#include <cstring>
#include <fstream>
#include <set>

namespace ombrel::database {
namespace {

using test::int_of;
using test::text_of;

// The database path is process-wide, so it is cleared before each test and again after it;
// otherwise one test's file would be opened by the next.
class InitDbTest : public ::testing::Test {
 protected:
  void SetUp() override { process::clear_db_path(); }
  void TearDown() override { process::clear_db_path(); }
  test::TempHome home;
  test::LogCapture logs;
};

// Builds a JSON array of n equal numbers, the text form in which sqlite-vec accepts a vector: 3
// gives [0.5,0.5,0.5].
std::string floats_json(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? ",0.5" : "0.5");
  return s + "]";
}

TEST_F(InitDbTest, NewDefaultProjectDatabase) {
  // No path has been set, so this must resolve to the default project under the temporary home.
  auto pool = init_db_blocking(process::current_db_path());
  ASSERT_TRUE(pool) << pool.error();
  const auto expected = home.product() / "data" / "default_project" / "scada.db";
  EXPECT_TRUE(std::filesystem::is_regular_file(expected));
  EXPECT_EQ(pool->path(), expected);
  EXPECT_TRUE(logs.has("Initializing SQLite DB at: " + expected.string()));
  EXPECT_TRUE(logs.has("sqlite-vec version loaded: v0.1.9"));

  auto c = pool->acquire();
  ASSERT_TRUE(c);
  // SQLite's own tables and the helper tables that vec0 creates are left out. The pattern
  // 'vec_docs_%' needs at least one character after vec_docs, so vec_docs itself stays in the
  // list.
  auto rows = (*c)->query_all("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                              "AND name NOT LIKE 'vec_docs_%'");
  ASSERT_TRUE(rows);
  std::set<std::string> names;
  for (auto& r : *rows) names.insert(*value_text(r[0]));
  EXPECT_EQ(names, (std::set<std::string>{"tag_current", "tags", "users", "audit_log", "configs", "schedules",
                                          "alarm_history", "docs_metadata", "vec_docs"}));
  EXPECT_NE(text_of(**c, "SELECT sql FROM sqlite_master WHERE name = 'vec_docs'").find("USING vec0"), std::string::npos);

  EXPECT_EQ(text_of(**c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(text_of(**c, "SELECT value FROM configs WHERE key = 'db_schema_version'"), "7");
  EXPECT_EQ(int_of(**c, "SELECT count(*) FROM users"), 1);
  const auto hash = text_of(**c, "SELECT password_hash FROM users WHERE username = 'admin'");
  EXPECT_TRUE(hash.starts_with("scrypt:")) << hash;
  EXPECT_TRUE(util::verify_password(hash, "mirt"));
  EXPECT_EQ(text_of(**c, "SELECT role FROM users WHERE username = 'admin'"), kAdminRole);
  // In table_info, pk is a column's position within the primary key and 0 outside it, so this
  // expects a key of two columns.
  EXPECT_EQ(int_of(**c, "SELECT count(*) FROM pragma_table_info('tags') WHERE pk > 0"), 2);

  // Every step runs on a new file (its version reads as 0).
  for (auto step : {"V0→V1", "V1→V2", "V2→V3", "V3→V4", "V4→V5", "V5→V6", "V6→V7"})
    EXPECT_EQ(logs.count_containing(std::string("Applied ") + step), 1u) << step;
}

TEST_F(InitDbTest, PragmasOnEveryConnection) {
  process::set_db_path(home.home() / "p.db");
  auto pool = init_db_blocking(process::current_db_path());
  ASSERT_TRUE(pool) << pool.error();
  // Two connections at once: the second is opened fresh.
  auto a = pool->acquire();
  // Both connections are held together, so the pool cannot hand out the first one twice.
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);
  for (auto* c : {&a->get(), &b->get()}) {
    EXPECT_EQ(text_of(*c, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(int_of(*c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(int_of(*c, "PRAGMA synchronous"), 1);
    EXPECT_EQ(int_of(*c, "PRAGMA temp_store"), 2);
    EXPECT_EQ(int_of(*c, "PRAGMA mmap_size"), 268435456);
    EXPECT_EQ(int_of(*c, "PRAGMA busy_timeout"), 5000);
  }
}

TEST_F(InitDbTest, ReopenChangesNothingButRestoresAdmin) {
  // The folders do not exist yet, so opening the database must create them.
  const auto path = home.home() / "nested" / "folders" / "scada.db";
  process::set_db_path(path);
  // Setting the path also exports it to the environment.
  EXPECT_EQ(std::string(std::getenv("OMBREL_DB_PATH")), path.string());
  {
    // Each block ends the pool's life before the next open, so every round starts from the file
    // alone.
    auto pool = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(pool) << pool.error();
    ASSERT_TRUE(pool->execute("INSERT INTO tags (id, name, type) VALUES ('T1', 'n', 'AI')"));
  }
  // Cleared so that the counts below cover the second open only; the first one logged every
  // migration step.
  logs.clear();
  {
    auto pool = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(pool) << pool.error();
    EXPECT_EQ(logs.count_containing("Applied"), 0u);
    EXPECT_EQ(logs.count_containing("Rebuild"), 0u);
    auto c = pool->acquire();
    EXPECT_EQ(int_of(**c, "SELECT count(*) FROM tags"), 1);
    EXPECT_EQ(text_of(**c, "SELECT value FROM configs WHERE key = 'db_schema_version'"), "7");
    // A deleted admin comes back; a changed one is left alone.
    ASSERT_TRUE((*c)->execute("DELETE FROM users"));
  }
  {
    auto pool = init_db_blocking(process::current_db_path());
    ASSERT_TRUE(pool);
    auto c = pool->acquire();
    EXPECT_TRUE(util::verify_password(text_of(**c, "SELECT password_hash FROM users WHERE username='admin'"), "mirt"));
    ASSERT_TRUE((*c)->execute("UPDATE users SET password_hash = 'changed' WHERE username = 'admin'"));
  }
  // The last open finds an admin row with an altered hash and must keep it, so the restore depends
  // on the row being absent and not on its content.
  auto pool = init_db_blocking(process::current_db_path());
  ASSERT_TRUE(pool);
  auto c = pool->acquire();
  EXPECT_EQ(text_of(**c, "SELECT password_hash FROM users WHERE username='admin'"), "changed");
}

TEST_F(InitDbTest, VecDocsTakesExactly768Floats) {
  process::set_db_path(home.home() / "v.db");
  auto pool = init_db_blocking(process::current_db_path());
  ASSERT_TRUE(pool) << pool.error();
  // The column has a fixed dimension of 768, and one number fewer or more makes the insert fail.
  EXPECT_TRUE(pool->execute("INSERT INTO vec_docs (id, embedding) VALUES (1, ?)", floats_json(768)));
  EXPECT_FALSE(pool->execute("INSERT INTO vec_docs (id, embedding) VALUES (2, ?)", floats_json(767)));
  EXPECT_FALSE(pool->execute("INSERT INTO vec_docs (id, embedding) VALUES (3, ?)", floats_json(769)));
  // k-nearest form that SQLite 3.40 accepts.
  auto rows = pool->query_all("SELECT id, distance FROM vec_docs WHERE embedding MATCH ? AND k = ?", floats_json(768), 1);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(value_int64((*rows)[0][0]), 1);
}

TEST_F(InitDbTest, OpenFailureCarriesTheDriverText) {
  // A folder where the file should be.
  const auto path = home.home() / "is_a_dir";
  std::filesystem::create_directories(path);
  process::set_db_path(path);
  auto pool = init_db_blocking(process::current_db_path());
  ASSERT_FALSE(pool);
  EXPECT_FALSE(pool.error().empty());

  // Not a database at all.
  const auto junk = home.home() / "junk.db";
  { std::ofstream(junk) << std::string(4096, 'x'); }
  process::set_db_path(junk);
  auto bad = init_db_blocking(process::current_db_path());
  ASSERT_FALSE(bad);
  // "not a database" is SQLite's own wording, so finding it shows that the driver's text reaches
  // the caller.
  EXPECT_NE(bad.error().find("not a database"), std::string::npos) << bad.error();
}

TEST_F(InitDbTest, AwaitableFormRunsOnTheBlockingPool) {
  process::set_db_path(home.home() / "a.db");
  boost::asio::io_context io;
  // The outer optional stays empty if the coroutine never finishes, which keeps that case apart
  // from an init that ran and failed.
  std::optional<std::expected<Pool, std::string>> result;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await init_db(process::current_db_path())); },
                        boost::asio::detached);
  // Returns once the detached coroutine has no work left, so the result can be read right after
  // it.
  io.run();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->path(), home.home() / "a.db");
}

}  // namespace
}  // namespace ombrel::database

namespace ombrel::database {
namespace {

TEST(DatabaseSettings, EnvironmentOverridesAndDefaults) {
  // Remembers the variables this test changes. The values are copied into strings because a
  // pointer from getenv may not survive a later setenv.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"OMBREL_INITIAL_ADMIN_PASSWORD", {}}, {"OMBREL_LEGACY_ADMIN_PASSWORD", {}}, {"OMBREL_SQLITE_VEC", {}}};
  for (auto& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v;

  unsetenv("OMBREL_INITIAL_ADMIN_PASSWORD");
  // One variable is unset and the other is set but empty; both must lead to the built-in default.
  setenv("OMBREL_LEGACY_ADMIN_PASSWORD", "", 1);  // empty keeps the default
  auto d = load_deployment_settings();
  EXPECT_EQ(d.initial_admin_password, "mirt");
  EXPECT_EQ(d.legacy_admin_password, "tovel");
  setenv("OMBREL_INITIAL_ADMIN_PASSWORD", "site-pass", 1);
  setenv("OMBREL_LEGACY_ADMIN_PASSWORD", "old-pass", 1);
  // Settings are read from the environment on each load, so a second call sees the new values.
  d = load_deployment_settings();
  EXPECT_EQ(d.initial_admin_password, "site-pass");
  EXPECT_EQ(d.legacy_admin_password, "old-pass");

  setenv("OMBREL_SQLITE_VEC", "/opt/vec/vec0.so", 1);
  EXPECT_EQ(sqlite_vec_module_path(), "/opt/vec/vec0.so");
  unsetenv("OMBREL_SQLITE_VEC");
  // Without the variable, the path fixed at build time is used.
  EXPECT_EQ(sqlite_vec_module_path(), OMBREL_VEC0_DEFAULT_PATH);

  // A variable that was absent is removed again and not left empty. The checks above are all
  // non-fatal, so this loop is reached even when one of them fails.
  for (auto& s : saved) {
    if (s.value) setenv(s.name, s.value->c_str(), 1);
    else unsetenv(s.name);
  }
}

}  // namespace
}  // namespace ombrel::database
