#pragma once
// Connection pool of one project database file. A Pool is a cheap handle:
// copies share the same connections, and the connections close when the last
// handle and the last connection on loan are gone.
//
// acquire() blocks (up to the acquire timeout); code on the I/O threads runs
// its database work through rt::run_blocking.
#include "database/sqlite.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace ombrel::database {

struct PoolOptions {
  std::size_t max_connections = 15;
  // Connections are opened on demand; min 0 keeps none open for their own sake.
  std::size_t min_connections = 0;
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(600);
  std::chrono::milliseconds max_lifetime = std::chrono::seconds(1800);
  bool test_before_acquire = true;
};

// The settings every new connection runs, in this order.
inline constexpr const char* kConnectionPragmas[] = {
    "PRAGMA journal_mode = WAL",   "PRAGMA foreign_keys = ON",
    "PRAGMA synchronous = NORMAL", "PRAGMA temp_store = MEMORY",
    "PRAGMA mmap_size = 268435456", "PRAGMA busy_timeout = 5000",
};

namespace detail {
struct PoolState;
}

// A connection on loan from a pool; going out of scope gives it back. A
// transaction left open is rolled back first.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() { return conn_; }
  Connection* operator->() { return &conn_; }
  Connection& get() { return conn_; }

  // Closes the connection instead of giving it back (after a failure that
  // leaves it in an unknown state).
  void discard() { discard_ = true; }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<detail::PoolState> pool, Connection conn,
                   std::chrono::steady_clock::time_point created)
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}
  void give_back();

  std::shared_ptr<detail::PoolState> pool_;
  Connection conn_;
  std::chrono::steady_clock::time_point created_;
  bool discard_ = false;
};

class Pool {
 public:
  // Opens the pool and one connection at once (creating the file when missing
  // and running the settings on it), which then stays in the pool.
  static std::expected<Pool, std::string> open(const std::filesystem::path& path, PoolOptions options = {});

  // Waits up to the acquire timeout for a free connection, opening a new one
  // while fewer than the maximum are open.
  std::expected<PooledConnection, std::string> acquire() const;
  // An idle connection if one is there, without waiting or opening one: for
  // short reads on a thread that must not wait (none: go the waiting way).
  std::optional<PooledConnection> try_acquire_idle() const;

  const std::filesystem::path& path() const;
  const PoolOptions& options() const;
  // Connections open now (idle and on loan).
  std::size_t size() const;
  std::size_t idle_count() const;

  // One statement on a connection of the pool; the text may be Cached.
  template <class S, class... A>
  std::expected<int, std::string> execute(const S& sql, const A&... args) const {
    auto c = acquire();
    if (!c) return std::unexpected(c.error());
    return (*c)->execute(sql, args...);
  }
  template <class S, class... A>
  std::expected<std::optional<Row>, std::string> query_row(const S& sql, const A&... args) const {
    auto c = acquire();
    if (!c) return std::unexpected(c.error());
    return (*c)->query_row(sql, args...);
  }
  template <class S, class... A>
  std::expected<std::vector<Row>, std::string> query_all(const S& sql, const A&... args) const {
    auto c = acquire();
    if (!c) return std::unexpected(c.error());
    return (*c)->query_all(sql, args...);
  }
  template <class S, class... A>
  std::expected<std::optional<Value>, std::string> query_value(const S& sql, const A&... args) const {
    auto c = acquire();
    if (!c) return std::unexpected(c.error());
    return (*c)->query_value(sql, args...);
  }

  // True when both handles share the same connections.
  bool same_pool(const Pool& other) const { return state_ == other.state_; }
  // Names these connections without keeping them open: expired once the
  // pool has closed, so something remembered for one pool is never taken
  // for another's (a project switch).
  std::weak_ptr<const void> identity() const { return state_; }

 private:
  explicit Pool(std::shared_ptr<detail::PoolState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::PoolState> state_;
};

// Opens one connection with the pool's settings (used by the pool; exposed
// for tools that need a connection outside any pool).
std::expected<Connection, std::string> open_configured_connection(const std::filesystem::path& path);

}  // namespace ombrel::database
