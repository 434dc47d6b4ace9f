#include "database/pool.h"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ombrel::database {
namespace detail {

using Clock = std::chrono::steady_clock;

struct IdleConnection {
  Connection conn;
  Clock::time_point created;
  Clock::time_point idle_since;
};

struct PoolState {
  std::filesystem::path path;
  PoolOptions options;
  mutable std::mutex mutex;
  std::condition_variable freed;
  std::deque<IdleConnection> idle;
  std::size_t open = 0;  // idle + on loan + being opened
};

}  // namespace detail

namespace {

using detail::Clock;
using detail::IdleConnection;
using detail::PoolState;

bool expired(const PoolState& s, const IdleConnection& c, Clock::time_point now) {
  return now - c.idle_since >= s.options.idle_timeout || now - c.created >= s.options.max_lifetime;
}

// Takes the connections that have been idle or alive too long out of the
// pool; the caller closes them after dropping the lock.
std::vector<Connection> take_expired(PoolState& s, Clock::time_point now) {
  std::vector<Connection> out;
  for (auto it = s.idle.begin(); it != s.idle.end();) {
    if (expired(s, *it, now)) {
      out.push_back(std::move(it->conn));
      it = s.idle.erase(it);
      --s.open;
    } else {
      ++it;
    }
  }
  return out;
}

bool ping(Connection& c) {
  // A connection that can no longer run a statement (file gone, I/O error)
  // fails here instead of in the caller's statement.
  // Kept compiled: the check runs on every acquire.
  auto st = c.prepare(Cached{"SELECT 1"});
  if (!st) return false;
  auto r = st->step();
  return r.has_value() && *r;
}

}  // namespace

std::expected<Connection, std::string> open_configured_connection(const std::filesystem::path& path) {
  auto conn = Connection::open(path);
  if (!conn) return conn;
  // The busy wait applies from the start, so switching a file to write-ahead
  // logging while another process has it open waits instead of failing; the
  // settings below then set it again in their own order.
  sqlite3_busy_timeout(conn->handle(), 5000);
  sqlite3_extended_result_codes(conn->handle(), 1);
  // Switching an old rollback-journal file to write-ahead logging needs the
  // exclusive lock; SQLite answers "database is locked" at once, without the
  // busy wait, when another process that opened the file at the same moment
  // holds a shared lock. Such a setting is tried again until the open limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (const char* pragma : kConnectionPragmas) {
    for (;;) {
      auto r = conn->exec(pragma);
      if (r) break;
      const int code = conn->last_error_code();
      if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(r.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return conn;
}

// ---- PooledConnection ----

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    created_ = other.created_;
    discard_ = other.discard_;
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (!pool_) return;
  auto pool = std::move(pool_);
  pool_.reset();
  if (conn_ && conn_.in_transaction() && !discard_) {
    if (!conn_.exec("ROLLBACK")) discard_ = true;
  }
  Connection closing;
  {
    std::lock_guard lock(pool->mutex);
    auto now = Clock::now();
    if (!conn_ || discard_ || now - created_ >= pool->options.max_lifetime) {
      closing = std::move(conn_);
      --pool->open;
    } else {
      pool->idle.push_back(IdleConnection{std::move(conn_), created_, now});
    }
  }
  pool->freed.notify_one();
  // `closing` closes here, outside the lock.
}

// ---- Pool ----

std::expected<Pool, std::string> Pool::open(const std::filesystem::path& path, PoolOptions options) {
  auto state = std::make_shared<PoolState>();
  state->path = path;
  state->options = options;
  Pool pool(std::move(state));
  auto first = pool.acquire();
  if (!first) return std::unexpected(first.error());
  return pool;  // the first connection goes back to the pool here
}

std::optional<PooledConnection> Pool::try_acquire_idle() const {
  auto& s = *state_;
  std::optional<IdleConnection> candidate;
  {
    std::lock_guard lock(s.mutex);
    const auto now = Clock::now();
    // An expired one is left for acquire() to close: closing may take time.
    if (s.idle.empty() || expired(s, s.idle.back(), now)) return std::nullopt;
    candidate.emplace(std::move(s.idle.back()));
    s.idle.pop_back();
  }
  if (!s.options.test_before_acquire || ping(candidate->conn))
    return PooledConnection(state_, std::move(candidate->conn), candidate->created);
  {
    std::lock_guard lock(s.mutex);
    --s.open;
  }
  s.freed.notify_one();
  return std::nullopt;
}

std::expected<PooledConnection, std::string> Pool::acquire() const {
  auto& s = *state_;
  const auto deadline = Clock::now() + s.options.acquire_timeout;
  for (;;) {
    std::vector<Connection> stale;
    std::optional<IdleConnection> candidate;
    bool open_new = false;
    {
      std::unique_lock lock(s.mutex);
      for (;;) {
        auto now = Clock::now();
        auto more = take_expired(s, now);
        for (auto& c : more) stale.push_back(std::move(c));
        if (!s.idle.empty()) {
          // Most recently used first: keeps the older ones idle long enough
          // to be closed when the load drops.
          candidate.emplace(std::move(s.idle.back()));
          s.idle.pop_back();
          break;
        }
        if (s.open < s.options.max_connections) {
          ++s.open;
          open_new = true;
          break;
        }
        if (s.freed.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
          return std::unexpected(std::string("pool timed out while waiting for an open connection"));
        }
      }
    }
    stale.clear();

    if (candidate) {
      if (!s.options.test_before_acquire || ping(candidate->conn)) {
        return PooledConnection(state_, std::move(candidate->conn), candidate->created);
      }
      {
        std::lock_guard lock(s.mutex);
        --s.open;
      }
      s.freed.notify_one();
      candidate.reset();
      continue;
    }
    if (open_new) {
      auto conn = open_configured_connection(s.path);
      if (!conn) {
        {
          std::lock_guard lock(s.mutex);
          --s.open;
        }
        s.freed.notify_one();
        return std::unexpected(conn.error());
      }
      return PooledConnection(state_, std::move(*conn), Clock::now());
    }
  }
}

const std::filesystem::path& Pool::path() const { return state_->path; }
const PoolOptions& Pool::options() const { return state_->options; }

std::size_t Pool::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle.size();
}

}  // namespace ombrel::database
