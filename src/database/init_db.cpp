/*
 * Opens the SQLite database and brings it to a usable state: sqlite-vec is registered before the
 * pool opens, then the base schema, the admin seed and the migrations follow in that order. Open
 * and schema errors end the start, while a failed probe or seed is only logged.
 */
#include "database/init_db.h"

#include "database/migrations.h"
#include "database/schema.h"
#include "database/sqlite_vec.h"
#include "util/log.h"
#include "util/runtime.h"

#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace ombrel::database {
namespace {

constexpr std::string_view kTarget = "ombrel_lib::database";

void probe_vec_version(const Pool& pool) {
  auto v = pool.query_value("SELECT vec_version()");
  std::string version = "unknown";
  if (!v) {
    util::log::warn(kTarget, "sqlite-vec probe failed: {}", v.error());
  } else if (!*v || !value_text(**v)) {
    util::log::warn(kTarget, "sqlite-vec probe failed: no version returned");
  } else {
    version = *value_text(**v);
  }
  util::log::info(kTarget, "sqlite-vec version loaded: {}", version);
}

// The batch only creates what is missing, so running it again after another
// process held the write lock past the busy timeout is safe.
std::expected<void, std::string> create_schema_with_retry(Connection& c) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto r = create_base_schema(c);
    if (r) return r;
    // Read straight after the failure, before another call on this connection can replace the
    // code. The deadline is tested only after a failed attempt, so the schema is tried at least
    // once.
    int code = c.last_error_code();
    if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::expected<Pool, std::string> init_db_blocking(const std::filesystem::path& path) {
  util::log::info(kTarget, "Initializing SQLite DB at: {}", path.string());
  register_sqlite_vec();

  if (path.has_parent_path()) {
    std::error_code ec;
    // A failure here surfaces as the open's error below.
    if (!std::filesystem::exists(path.parent_path(), ec)) std::filesystem::create_directories(path.parent_path(), ec);
  }

  auto pool = Pool::open(path);
  if (!pool) return std::unexpected(pool.error());

  probe_vec_version(*pool);

  {
    // The scope ends this use of the connection before run_migrations works on the pool.
    auto conn = pool->acquire();
    if (!conn) return std::unexpected(conn.error());
    if (auto r = create_schema_with_retry(conn->get()); !r) return std::unexpected(r.error());
    if (auto r = seed_admin(conn->get()); !r) util::log::debug(kTarget, "admin seed skipped: {}", r.error());
  }

  run_migrations(*pool);
  return std::move(*pool);
}

boost::asio::awaitable<std::expected<Pool, std::string>> init_db(std::filesystem::path path) {
  // Capturing path by reference works because it is a by-value parameter, kept in the coroutine
  // frame while the blocking call runs.
  co_return co_await util::rt::run_blocking([&path] { return init_db_blocking(path); });
}

}  // namespace ombrel::database
