#include "accounts/access_logs.h"

#include "database/swappable_pool.h"
#include "records/record.h"
#include "util/runtime.h"
#include "accounts/auth_routes.h"
#include "util/log.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <span>

namespace ombrel::accounts {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

json details_of(const std::optional<std::string>& text) {
  if (!text) return json::object();
  auto parsed = records::parse_value(*text);
  return parsed && parsed->is_object() ? std::move(*parsed) : json::object();
}

template <class T>
json member(const json& d, const char* name, T fallback) {
  auto it = d.find(name);
  if (it == d.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) return it->is_boolean() ? *it : json(fallback);
  else return it->is_string() ? *it : json(fallback);
}

json access_item(const database::Row& row) {
  json d = details_of(database::value_text(row[4]));
  return {{"id", database::value_int64(row[0]).value_or(0)},
          {"timestamp", database::value_text(row[1]).value_or("")},
          {"user_id", database::value_text(row[2]).value_or("")},
          {"action", database::value_text(row[3]).value_or("")},
          {"mode", member(d, "mode", std::string())},
          {"isDesktop", member(d, "isDesktop", false)},
          {"clientId", member(d, "clientId", std::string())}};
}

json control_item(const database::Row& row) {
  auto details_text = database::value_text(row[4]);
  json d = details_of(details_text);
  json tag_id = member(d, "tag_id", std::string());
  if (!d.contains("tag_id") || !d["tag_id"].is_string()) tag_id = database::value_text(row[3]).value_or("");
  return {{"id", database::value_int64(row[0]).value_or(0)},
          {"timestamp", database::value_text(row[1]).value_or("")},
          {"user_id", database::value_text(row[2]).value_or("")},
          {"action", database::value_text(row[5]).value_or("")},
          {"tag_type", member(d, "tag_type", std::string())},
          {"tag_id", tag_id},
          {"prev_value", d.contains("prev_value") ? d["prev_value"] : json()},
          {"new_value", d.contains("new_value") ? d["new_value"] : json()},
          {"details", details_text ? json(*details_text) : json()},
          {"feedback", member(d, "feedback", false)}};
}

asio::awaitable<Reply> list_logs(Request& req, const char* sql, json (*item)(const database::Row&)) {
  json logs = co_await run_on_pool(req, [&](const database::Pool& pool) {
    json out = json::array();
    if (auto rows = pool.query_all(sql))
      for (const auto& row : *rows) out.push_back(item(row));
    return out;
  });
  co_return Reply::json({{"status", "success"}, {"logs", std::move(logs)}});
}

asio::awaitable<Reply> get_access_logs(Request& req) {
  return list_logs(req,
                   "SELECT id, timestamp, user_id, action, details FROM audit_log "
                   "WHERE action IN ('LOGIN','LOGOUT') ORDER BY timestamp DESC LIMIT 500",
                   access_item);
}

// The queue of control-log rows: one strand of the blocking pool keeps them
// in order and holds one pool thread at most. Rows are gathered for a short
// while and written in one transaction: a row per write each woke a pool
// thread and synced the file, and every commit made the next write re-read
// its settings (the file's data version had moved).
struct AuditQueue {
  using Executor = asio::thread_pool::executor_type;
  struct Queued {
    database::PoolReadGuard guard;
    ControlAuditRow row;
  };
  asio::strand<Executor> strand = asio::make_strand(util::rt::blocking_pool().get_executor());
  asio::steady_timer timer{strand};
  std::mutex mutex;
  std::condition_variable emptied;
  std::vector<Queued> pending;
  bool armed = false;   // a gathering wait is out
  std::size_t waiting = 0;  // queued and not yet written
};

// Short enough that a row is on disk about as soon as an operator could
// look for it; long enough that a burst of writes shares one transaction.
constexpr auto kAuditGather = std::chrono::milliseconds(10);

AuditQueue& audit_queue() {
  static auto* queue = new AuditQueue();  // lives for the process (the pool's threads use it)
  return *queue;
}

void write_audit_rows(const database::Pool& pool, std::span<AuditQueue::Queued> rows) {
  auto conn = pool.acquire();
  if (!conn) {
    // Each row tries for a connection of its own, as a single row would.
    for (const auto& q : rows) record_control_audit(pool, q.row);
    return;
  }
  database::Connection& db = **conn;
  // Without a transaction the rows still go in, one commit each.
  const bool batch = db.exec("BEGIN IMMEDIATE").has_value();
  for (const auto& q : rows) record_control_audit(db, q.row);
  if (!batch) return;
  if (auto r = db.exec("COMMIT"); !r) {
    // A transaction SQLite already rolled back by itself took the rows
    // before the failure with it, and those after went in on their own.
    if (!db.in_transaction()) {
      util::log::warn("ombrel_lib::server::audit", "control log rows not stored: {}", r.error());
      return;
    }
    util::log::warn("ombrel_lib::server::audit", "control log rows not committed ({}), written one by one", r.error());
    (void)db.exec("ROLLBACK");
    for (const auto& q : rows) record_control_audit(db, q.row);
  }
}

// On the strand: writes every row queued so far, each group under the guard
// of its own project's database.
void drain_audit_queue() {
  auto& queue = audit_queue();
  std::vector<AuditQueue::Queued> rows;
  {
    std::lock_guard lock(queue.mutex);
    rows.swap(queue.pending);
    queue.armed = false;
  }
  for (std::size_t begin = 0; begin < rows.size();) {
    std::size_t end = begin + 1;
    const auto* pool = rows[begin].guard ? &rows[begin].guard.pool() : nullptr;
    while (end < rows.size() && rows[end].guard && pool && &rows[end].guard.pool() == pool) ++end;
    try {
      if (pool) write_audit_rows(*pool, std::span(rows).subspan(begin, end - begin));
    } catch (const std::exception& e) {
      util::log::warn("ombrel_lib::server::audit", "control log rows not stored: {}", e.what());
    }
    begin = end;
  }
  const std::size_t written = rows.size();
  rows.clear();  // the guards go before the count says the rows are in
  std::lock_guard lock(queue.mutex);
  queue.waiting -= written;
  if (queue.waiting == 0) queue.emptied.notify_all();
}

asio::awaitable<Reply> get_control_logs(Request& req) {
  co_await control_audit_settled();
  co_return co_await list_logs(req,
                   "SELECT id, timestamp, user_id, target, details, action FROM audit_log "
                   "WHERE action NOT IN ('LOGIN', 'LOGOUT') ORDER BY timestamp DESC LIMIT 500",
                   control_item);
}

}  // namespace

namespace {

std::string audit_details(const ControlAuditRow& row) {
  json details{{"tag_id", row.target},
               {"new_value", row.value},
               {"route", row.route},
               {"status", row.success ? "success" : "error"},
               {"message", row.message},
               {"origin", row.origin}};
  return details.dump(-1, ' ', false, json::error_handler_t::replace);
}

template <class Db>
void insert_audit_row(Db& db, const ControlAuditRow& row) {
  const std::string user = row.account.empty() ? std::string("local") : row.account;
  if (auto r = db.execute(database::Cached{"INSERT INTO audit_log (user_id, action, target, details) VALUES (?, ?, ?, ?)"},
                          user, row.action, row.target, audit_details(row));
      !r)
    util::log::warn("ombrel_lib::server::audit", "control log row not stored: {}", r.error());
}

}  // namespace

void record_control_audit(const database::Pool& pool, std::string_view account, std::string_view route,
                          std::string_view target, double value, bool success, std::string_view message,
                          std::string_view origin, std::string_view action) {
  record_control_audit(pool, ControlAuditRow{std::string(account), std::string(route), std::string(target), value,
                                             success, std::string(message), std::string(origin), std::string(action)});
}

void record_control_audit(database::Connection& conn, const ControlAuditRow& row) { insert_audit_row(conn, row); }

void record_control_audit(const database::Pool& pool, const ControlAuditRow& row) { insert_audit_row(pool, row); }

void queue_control_audit(database::PoolReadGuard guard, ControlAuditRow row) {
  auto& queue = audit_queue();
  std::lock_guard lock(queue.mutex);
  ++queue.waiting;
  queue.pending.push_back({std::move(guard), std::move(row)});
  if (queue.armed) return;
  queue.armed = true;
  // Re-arming cancels a wait a drain made needless; a wait that had already
  // fired runs its drain anyway, which then finds little or nothing.
  queue.timer.expires_after(kAuditGather);
  queue.timer.async_wait([](const boost::system::error_code& ec) {
    if (!ec) drain_audit_queue();
  });
}

asio::awaitable<void> control_audit_settled() {
  {
    std::lock_guard lock(audit_queue().mutex);
    if (audit_queue().waiting == 0) co_return;
  }
  // The strand runs its jobs in order: a drain of its own writes every row
  // queued before it, once the drain in hand (if any) is done.
  co_await util::rt::run_blocking_on(audit_queue().strand, [] { drain_audit_queue(); });
}

bool settle_control_audit(std::chrono::milliseconds limit) {
  auto& queue = audit_queue();
  asio::post(queue.strand, [] { drain_audit_queue(); });
  std::unique_lock lock(queue.mutex);
  return queue.emptied.wait_for(lock, limit, [&] { return queue.waiting == 0; });
}

void record_sign_in(const database::Pool& pool, std::string_view user, std::string_view action, std::string_view mode,
                    bool is_desktop, std::string_view client_id) {
  json details{{"mode", mode}, {"isDesktop", is_desktop}, {"clientId", client_id}};
  if (auto r = pool.execute("INSERT INTO audit_log (user_id, action, target, details) VALUES (?, ?, '', ?)", user, action,
                            details.dump(-1, ' ', false, json::error_handler_t::replace));
      !r)
    util::log::warn("ombrel_lib::server::audit", "access log row not stored: {}", r.error());
}

asio::awaitable<void> record_control_audit(const http::Request& req, std::string target, double value,
                                           bool success, std::string message) {
  // Named copies captured by reference: a closure with owning members inside
  // a co_await expression is destroyed twice by g++ 12.
  const std::string account = req.extensions().account;
  const std::string route(req.path());
  const std::string origin(request_origin(req));
  const std::string target_text = std::move(target);
  const std::string message_text = std::move(message);
  auto task = run_on_pool(req, [&](const database::Pool& pool) {
    record_control_audit(pool, account, route, target_text, value, success, message_text, origin);
    return 0;
  });
  (void)co_await std::move(task);
}

std::string_view request_origin(const http::Request& req) {
  switch (req.server_type()) {
    case http::ServerType::web: return "web";
    case http::ServerType::mobile: return "mobile";
    case http::ServerType::core: break;
  }
  return "local";
}

void register_log_routes(http::Router& router) {
  router.route("GET", "/api/control-logs", get_control_logs);
  router.route("GET", "/api/access-logs", get_access_logs);
}

}  // namespace ombrel::accounts
