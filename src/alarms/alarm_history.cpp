/*
 * Writes alarm history rows in one transaction, with retries, and starts the relay pushes for
 * raised and cleared alarms. record_new_alarms reads the push settings, spawns the push tasks and
 * then awaits store_history_rows, which runs insert_history_rows through run_blocking once per
 * attempt. StoreAttempt carries the verdict between those two: retry asks for another attempt,
 * skipped counts rows given up, error is the text to log. Failures end as log lines; the caller
 * gets no result.
 */
#include "alarms/alarm_history.h"

#include "database/maintenance_gate.h"

#include "alarms/alarm_push.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "util/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <sqlite3.h>

namespace ombrel::alarms {
namespace {

// SQLite gives BUSY when another connection holds the lock and LOCKED for a conflict on the same
// connection or a shared cache. Either can pass with time, so the batch is worth trying again.
bool busy(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

// A failed query, a missing row and a value without text all give "", so callers treat each of
// them as not configured.
std::string config_text(const database::Pool& pool, std::string_view key) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", key);
  if (!v || !*v) return {};
  return database::value_text(**v).value_or("");
}

}  // namespace

HistoryRow history_row_for(const records::AlarmConfig& rule, const std::string& start_time) {
  return HistoryRow{start_time, rule.tagName, rule.message.value_or(""), rule.severity.value_or("경고")};
}

StoreAttempt insert_history_rows(const database::Pool& pool, const std::vector<HistoryRow>& rows) {
  StoreAttempt out;
  // Held until the function returns, so the whole transaction runs under the shared side of the
  // gate.
  std::shared_lock during_batch(database::maintenance_gate());
  auto conn = pool.acquire();
  if (!conn) {
    // Retryable whatever the cause, since no row has been tried yet.
    out.retry = true;
    out.error = conn.error();
    return out;
  }
  auto& c = conn->get();
  // IMMEDIATE takes the write lock up front, so a busy database shows here
  // and not halfway through the batch.
  if (auto r = c.exec("BEGIN IMMEDIATE"); !r) {
    out.retry = busy(c.last_error_code());
    out.error = r.error();
    // A lasting failure gives up the whole batch; the full count makes store_history_rows log the
    // loss.
    if (!out.retry) out.skipped = rows.size();
    return out;
  }
  auto st = c.prepare(
      "INSERT INTO alarm_history (start_time, tag_id, message, priority, status, ack) "
      "VALUES (?, ?, ?, ?, 'Active', 0)");
  if (!st) {
    out.error = st.error();
    // Read before the ROLLBACK below, which would replace the connection's last error code.
    out.retry = busy(c.last_error_code());
    if (!out.retry) out.skipped = rows.size();
    (void)c.exec("ROLLBACK");
    return out;
  }
  for (const auto& row : rows) {
    st->reset();
    st->clear_bindings();
    st->bind_all(row.start_time, row.tag_id, row.message, row.priority);
    if (auto r = st->run(); !r) {
      if (busy(c.last_error_code())) {
        out.retry = true;
        out.error = r.error();
        // The rollback takes back the rows inserted so far, so the next attempt can start at the
        // first row without duplicates.
        out.written = 0;
        st->reset();
        (void)c.exec("ROLLBACK");
        return out;
      }
      // A row refused for another reason is left out and the loop goes on. With three rows and the
      // second refused, written ends at 2, skipped at 1, and error keeps the first refusal's text.
      ++out.skipped;
      if (out.error.empty()) out.error = r.error();
      continue;
    }
    ++out.written;
  }
  // An INSERT still in progress would make COMMIT fail with SQLITE_BUSY.
  st->reset();
  if (auto r = c.exec("COMMIT"); !r) {
    out.retry = busy(c.last_error_code());
    out.error = r.error();
    if (!out.retry) out.skipped = rows.size();
    // A failed COMMIT can leave the transaction open, so it is rolled back before the connection
    // is let go.
    out.written = 0;
    (void)c.exec("ROLLBACK");
  }
  return out;
}

boost::asio::awaitable<void> store_history_rows(std::shared_ptr<database::SwappableDbPool> db,
                                                std::vector<HistoryRow> rows, std::string component,
                                                StorePolicy policy) {
  namespace asio = boost::asio;
  if (rows.empty()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::filesystem::path project;
  auto delay = policy.first_delay;
  for (int attempt = 1;; ++attempt) {
    StoreAttempt result;
    bool switched = false;
    {
      auto guard = co_await database::get_pool(*db);
      // The first attempt fixes the project by its database path; later attempts compare against
      // it.
      if (project.empty()) project = guard->path();
      switched = guard->path() != project;
      if (!switched) {
        const auto& pool = guard.pool();
        // The lambda borrows pool and rows; the guard and this coroutine's frame outlive the
        // awaited call.
        result = co_await util::rt::run_blocking([&] { return insert_history_rows(pool, rows); });
      }
    }
    if (switched) {
      util::log::println(fmt::format("{} ❌ {} alarm history row(s) dropped: the project changed while the database was busy",
                               component, rows.size()));
      co_return;
    }
    if (result.skipped > 0)
      util::log::println(fmt::format("{} ❌ {} alarm history row(s) could not be stored: {}", component, result.skipped,
                               result.error));
    if (!result.retry) co_return;
    if (attempt >= policy.attempts) {
      util::log::println(fmt::format("{} ❌ {} alarm history row(s) lost after {} attempts: {}", component, rows.size(),
                               attempt, result.error));
      co_return;
    }
    timer.expires_after(delay);
    co_await timer.async_wait(asio::use_awaitable);
    // With the default policy the waits are 500, 1000, 2000 and 4000 ms, so five attempts spend
    // 7.5 s waiting.
    delay *= 2;
  }
}

PushSettings read_push_settings(const database::Pool& pool) {
  PushSettings s;
  s.running = config_text(pool, "scada_mobile_server_running") == "true";
  if (!s.running) return s;
  s.relay_url = config_text(pool, "scada_push_relay_url");
  s.topic = config_text(pool, "scada_push_topic");
  s.api_key = config_text(pool, "scada_push_api_key");
  // push_edge_alarm recognises this placeholder and then sends no bearer header.
  if (s.api_key.empty()) s.api_key = std::string(kPlaceholderApiKey);
  return s;
}

boost::asio::awaitable<void> record_new_alarms(std::shared_ptr<database::SwappableDbPool> db,
                                               std::vector<records::AlarmConfig> raised, std::string start_time,
                                               std::vector<records::AlarmConfig> cleared) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  PushSettings settings;
  {
    auto guard = co_await database::get_pool(*db);
    const auto& pool = guard.pool();
    settings = co_await util::rt::run_blocking([&] { return read_push_settings(pool); });
  }

  // Pushes go out first and on their own: a busy database that the rows wait
  // for must not hold back the relay.
  if (settings.running && !settings.relay_url.empty()) {
    if (auto url = edge_alarms_url(settings.relay_url)) {
      const std::string key = edge_api_key(settings.api_key, settings.topic);
      // push_edge_alarm takes its arguments by value, so each spawned task owns its copies and may
      // outlive this coroutine.
      for (const auto& rule : raised)
        process::spawn_guarded(executor, "push_edge_alarm", push_edge_alarm(*url, key, settings.topic, rule, "ON"));
      for (const auto& rule : cleared)
        process::spawn_guarded(executor, "push_edge_alarm", push_edge_alarm(*url, key, settings.topic, rule, "OFF"));
    } else {
      util::log::println(fmt::format(
          "[Alarm Engine] edge/alarms refused: relay URL {} is not an https address of the relay's /edge/ endpoints",
          loggable_url(settings.relay_url)));
    }
  }

  std::vector<HistoryRow> rows;
  rows.reserve(raised.size());
  // Cleared alarms add no row; a pass that only cleared alarms hands over an empty list, which
  // returns at once.
  for (const auto& rule : raised) rows.push_back(history_row_for(rule, start_time));
  co_await store_history_rows(std::move(db), std::move(rows), "[Alarm Engine]");
}

}  // namespace ombrel::alarms
