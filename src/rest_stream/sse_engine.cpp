#include "rest_stream/sse_engine.h"

#include "control/rest_control.h"
#include "database/init_db.h"
#include "process/db_path.h"
#include "process/panic_hook.h"
#include "records/record.h"
#include "redundancy/redundancy.h"
#include "tags/field_revision.h"
#include "util/log.h"
#include "util/number_text.h"
#include "util/plain_number.h"
#include "util/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <vector>

namespace ombrel::rest_stream {
namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

// Tag edits made by another process are not counted by tags::field_revision;
// this is how late the stream may follow them (as late as the Modbus engine's
// read blocks), a reread of every tag costing tens of milliseconds in a large
// project.
constexpr auto kIndexMaxAge = std::chrono::seconds(30);

// How long a value may wait in the cache alone before the table gets it. A
// transaction costs tens of microseconds, more than a dozen events' parsing:
// one per read chunk made a stream of small chunks cost several times its
// parsing. Live values are read from the cache; the table, like the Modbus
// engine's once-a-second ingest, follows shortly after.
constexpr auto kCommitAfter = std::chrono::milliseconds(100);

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::optional<std::string> config_text(const database::Pool& pool, const char* sql) {
  auto v = pool.query_value(sql);
  if (!v || !*v) return std::nullopt;
  return database::value_text(**v);
}

std::optional<std::string> text_column(const database::Statement& st, int col) {
  sqlite3_stmt* h = st.handle();
  if (sqlite3_column_type(h, col) != SQLITE_TEXT) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(h, col)),
                     static_cast<std::size_t>(sqlite3_column_bytes(h, col)));
}

// Every row of the tags table.
std::optional<std::vector<TagRow>> read_tag_rows(const database::Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) return std::nullopt;
  auto st = (*conn)->prepare("SELECT id, address FROM tags");
  if (!st) return std::nullopt;
  std::vector<TagRow> rows;
  for (;;) {
    auto more = st->step();
    if (!more) return std::nullopt;
    if (!*more) return rows;
    rows.push_back({text_column(*st, 0), text_column(*st, 1)});
  }
}

struct StreamContext {
  RestStreamEngine* engine;
  SseLineBuffer buffer;
  const std::atomic<bool>* running;
  CURL* curl = nullptr;
  bool oversized = false;
  bool announced = false;  // the "connected" line was written
  bool refused = false;    // the status is outside 200-299: the body is not an event stream
};

bool status_ok(long status) { return status >= 200 && status <= 299; }

void announce(StreamContext& ctx) {
  ctx.announced = true;
  util::log::println(fmt::format("{} Connected successfully. Streaming data...", kPrefix));
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* ctx = static_cast<StreamContext*>(user);
  const size_t len = size * n;
  if (!ctx->announced && !ctx->refused) {
    long status = 0;
    curl_easy_getinfo(ctx->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status_ok(status)) announce(*ctx);
    else ctx->refused = true;
  }
  if (ctx->refused) return len;
  const bool fits =
      ctx->buffer.feed(std::string_view(data, len), [ctx](std::string_view payload) { ctx->engine->take_event(payload); });
  ctx->engine->commit_due();
  if (!fits) {
    ctx->oversized = true;
    return 0;  // aborts the transfer
  }
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ctx = static_cast<StreamContext*>(user);
  // Called at least once a second while the stream is quiet: the values of
  // the last chunks reach the table then.
  ctx->engine->commit_due();
  return ctx->running->load() ? 0 : 1;
}

}  // namespace

// The connection is held from a stream's first write to its end, with its
// statements prepared once: a commit then costs one transaction and nothing
// more.
struct RestStreamEngine::PendingWrites {
  std::optional<database::PooledConnection> conn;
  std::optional<database::Statement> begin, update, commit;
  boost::unordered_flat_map<std::string, double> values;
  std::chrono::steady_clock::time_point since{};  // the oldest value not yet committed

  void release() {
    begin.reset();
    update.reset();
    commit.reset();
    conn.reset();
  }
};

namespace {

std::optional<database::Statement> prepared(database::Connection& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st) return std::nullopt;
  return std::move(*st);
}

bool run_again(std::optional<database::Statement>& st) {
  if (!st) return false;
  st->reset();
  const bool ok = st->run().has_value();
  st->reset();
  return ok;
}

}  // namespace

RestStreamEngine::RestStreamEngine(std::shared_ptr<tags::TagCache> cache, database::Pool pool, EngineOptions options)
    : cache_(std::move(cache)),
      pool_(std::move(pool)),
      path_(pool_->path()),
      options_(options),
      pending_(std::make_unique<PendingWrites>()) {}

RestStreamEngine::~RestStreamEngine() = default;

void RestStreamEngine::follow_project_switch() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_switch_check_ < std::chrono::seconds(1) && pool_) return;
  last_switch_check_ = now;
  const fs::path current = process::current_db_path();
  if (current == path_ && pool_) return;
  // Values of the new project must land in its own database, not the old one.
  auto pool = database::init_db_blocking(current);
  if (!pool) {
    if (!reopen_failed_) util::log::println(fmt::format("{} DB init failed: {}", kPrefix, pool.error()));
    reopen_failed_ = true;
    release_connection();
    index_.reset();
    pool_.reset();
    return;
  }
  reopen_failed_ = false;
  // What the old project's events set still belongs to its own database.
  release_connection();
  index_.reset();
  pool_ = std::move(*pool);
  path_ = pool_->path();
  util::log::println(fmt::format("{} Following project switch: values now go to {}", kPrefix, path_.string()));
}

PassPlan RestStreamEngine::plan_pass() {
  if (redundancy::redundancy_is_standby()) return {std::nullopt, options_.standby_pause};
  last_switch_check_ = {};
  follow_project_switch();
  if (!pool_) return {std::nullopt, options_.gate_pause};
  auto comm = config_text(*pool_, "SELECT value FROM configs WHERE key = 'commType'");
  if (!comm || *comm != "restapi") return {std::nullopt, options_.gate_pause};
  auto config = config_text(*pool_, "SELECT value FROM configs WHERE key = 'restapiConfig'");
  if (!config) return {std::nullopt, options_.gate_pause};
  StreamSettings settings = parse_stream_settings(*config);
  if (settings.endpoint_url.empty()) return {std::nullopt, options_.gate_pause};
  return {std::move(settings), Ms(0)};
}

Ms RestStreamEngine::run_stream(const StreamSettings& settings, const std::atomic<bool>& running) {
  const Ms pause(settings.interval_ms);
  const std::string url = stream_url(settings.endpoint_url, settings.param);
  util::log::println(fmt::format("{} Connecting to stream: {}...", kPrefix, url));

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    util::log::println(fmt::format("{} Connection failed ({}): HTTP client could not be created", kPrefix, url));
    return pause;
  }
  std::vector<std::string> headers{"Accept: text/event-stream"};
  if (!settings.token.empty()) headers.push_back("Authorization: " + settings.token);
  curl_slist* raw = nullptr;
  for (const auto& h : headers) raw = curl_slist_append(raw, h.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> list(raw);

  CURL* c = curl.get();
  StreamContext ctx{this, SseLineBuffer(options_.max_event_bytes), &running, c};
  const long idle_secs = std::max<long>(1, static_cast<long>((options_.idle_timeout.count() + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.idle_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idle_secs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ctx);
  // The status must be known before the body is read as a stream: a refused
  // request is reported as such, not streamed.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 0L);

  const CURLcode rc = curl_easy_perform(c);
  release_connection();
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const bool got_response = status != 0;
  if (!got_response) {
    util::log::println(fmt::format("{} Connection failed ({}): {}", kPrefix, url, curl_easy_strerror(rc)));
    return pause;
  }
  if (!status_ok(status)) {
    util::log::println(fmt::format("{} Server returned error status: {}", kPrefix, control::http_status_text(status)));
    return pause;
  }
  if (!ctx.announced) announce(ctx);
  if (ctx.oversized) {
    util::log::println(fmt::format("{} Stream read error: event larger than {} bytes", kPrefix, options_.max_event_bytes));
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    util::log::println(fmt::format("{} Stream read error: no data for {} ms", kPrefix, options_.idle_timeout.count()));
  } else if (rc != CURLE_OK) {
    util::log::println(fmt::format("{} Stream read error: {}", kPrefix, curl_easy_strerror(rc)));
  }
  util::log::println(fmt::format("{} Stream disconnected. Reconnecting in {}s...", kPrefix, settings.interval_ms / 1000));
  return pause;
}

void RestStreamEngine::handle_event(std::string_view payload) {
  take_event(payload);
  release_connection();
}

void RestStreamEngine::take_event(std::string_view payload) {
  auto parsed = records::parse_value(payload);
  if (!parsed) {
    util::log::println(fmt::format("{} JSON parse failed: {} for data: {}", kPrefix, parsed.error().with_path(), payload));
    return;
  }
  const ValueMap values = extract_values(*parsed);
  if (values.empty()) return;
  follow_project_switch();
  if (!pool_) return;
  if (!index_current()) return;
  if (index_->empty())
    bootstrap(values);
  else
    update(values);
}

bool RestStreamEngine::index_current() {
  // Read before the table: a change made while it is read is read again.
  const std::uint64_t revision = tags::field_revision();
  const auto now = std::chrono::steady_clock::now();
  // An empty table is read at every event, since the first event that finds
  // it empty creates the tags.
  if (index_ && !index_->empty() && revision == index_revision_ && now - index_read_at_ < kIndexMaxAge) return true;
  auto rows = read_tag_rows(*pool_);
  if (!rows) return false;
  index_.emplace(std::move(*rows));
  index_revision_ = revision;
  index_read_at_ = now;
  return true;
}

void RestStreamEngine::commit_events() {
  auto& p = *pending_;
  if (p.conn && !p.values.empty()) {
    database::Connection& c = **p.conn;
    if (!p.update) {
      p.begin = prepared(c, "BEGIN");
      p.update = prepared(c, "UPDATE tags SET value = ? WHERE id = ?");
      p.commit = prepared(c, "COMMIT");
    }
    const bool in_tx = run_again(p.begin);
    if (p.update)
      for (const auto& [id, value] : p.values) {
        p.update->bind_all(value, id);
        (void)run_again(p.update);
      }
    if (in_tx) (void)run_again(p.commit);
  }
  p.values.clear();
}

void RestStreamEngine::commit_due() {
  const auto& p = *pending_;
  if (!p.values.empty() && std::chrono::steady_clock::now() - p.since >= kCommitAfter) commit_events();
}

void RestStreamEngine::release_connection() {
  commit_events();
  pending_->release();
}

void RestStreamEngine::bootstrap(const ValueMap& values) {
  commit_events();
  util::log::println(fmt::format("{} Database tags table is empty. Auto-bootstrapping tags from SSE response...", kPrefix));
  std::size_t count = 0;
  {
    auto conn = pool_->acquire();
    if (conn && (*conn)->exec("BEGIN")) {
      for (const auto& [key, v] : values) {
        const std::string id = "tag_" + key;
        auto r = (*conn)->execute(
            "INSERT OR IGNORE INTO tags (id, name, type, address, scale, value, mobile_expose) "
            "VALUES (?, ?, ?, ?, 1.0, ?, 0)",
            id, id, bootstrap_type(key), key, util::number_text::plain_decimal(v));
        if (r) ++count;
      }
      (void)(*conn)->exec("COMMIT");
    }
  }
  util::log::println(fmt::format("{} Auto-bootstrapped {} tags into SQLite database.", kPrefix, count));
  index_.reset();
  auto rows = pool_->query_all("SELECT id, value FROM tags");
  if (!rows) return;
  cache_->with_write([&](tags::TagCache::Map& map) {
    for (const auto& row : *rows) {
      auto id = database::value_text(row[0]);
      auto text = database::value_text(row[1]);
      if (!id || !text) continue;
      if (auto d = util::parse_decimal(*text)) map[*id] = *d;
    }
  });
}

void RestStreamEngine::update(const ValueMap& values) {
  index_->match(values, matches_);
  if (matches_.empty()) return;
  auto& pending = *pending_;
  if (!pending.conn) {
    auto conn = pool_->acquire();
    if (!conn) return;
    pending.conn.emplace(std::move(*conn));
  }
  if (pending.values.empty()) pending.since = std::chrono::steady_clock::now();
  for (const auto& m : matches_) {
    const std::string& id = *index_->row(m.row).id;
    // One transaction holds the chunk's writes, so only the last value of a
    // tag is ever seen in the table.
    pending.values.insert_or_assign(id, m.value);
    cache_->set(id, m.value);
  }
  util::log::println(fmt::format("{} Updated {}/{} tags in real time from SSE", kPrefix, matches_.size(), index_->size()));
}

boost::asio::awaitable<void> rest_stream_engine_main(std::shared_ptr<tags::TagCache> cache, EngineOptions options,
                                                     std::shared_ptr<std::atomic<bool>> running) {
  namespace asio = boost::asio;
  util::log::println(fmt::format("{} Starting...", kPrefix));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(options.start_delay);
  co_await timer.async_wait(asio::use_awaitable);
  auto pool = co_await database::init_db(process::current_db_path());
  if (!pool) {
    util::log::println(fmt::format("{} DB init failed: {}", kPrefix, pool.error()));
    co_return;
  }
  auto engine = std::make_shared<RestStreamEngine>(std::move(cache), std::move(*pool), options);
  const std::atomic<bool>& run_flag = *running;
  while (running->load()) {
    PassPlan plan = co_await util::rt::run_blocking([&engine] { return engine->plan_pass(); });
    Ms pause = plan.pause;
    if (plan.settings) {
      const StreamSettings& settings = *plan.settings;
      pause = co_await util::rt::run_blocking([&engine, &settings, &run_flag] { return engine->run_stream(settings, run_flag); });
    }
    if (!running->load()) break;
    timer.expires_after(pause);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

void start_rest_stream_engine(boost::asio::any_io_executor executor, std::shared_ptr<tags::TagCache> cache) {
  auto running = std::make_shared<std::atomic<bool>>(true);
  process::spawn_guarded(executor, "rest_stream_engine", rest_stream_engine_main(std::move(cache), EngineOptions{}, running));
}

}  // namespace ombrel::rest_stream
