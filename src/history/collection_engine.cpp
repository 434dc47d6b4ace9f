/*
 * Records tag values into history, once a second, by rules kept as history models in the project
 * database. Each tick skips standby nodes, follows a changed database path, reads the models,
 * takes one snapshot of tag values and lets handle_model decide per model whether rows are due.
 * Due rows go to a dated CSV file and, through writer_, to the database. The engine has a pool of
 * its own for models and history, while the tag list is read through the shared pool. Due times,
 * last recorded values and already logged failures live in memory and start empty with a new
 * engine.
 */
#include "history/collection_engine.h"

#include "process/db_path.h"
#include "database/init_db.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "process/paths.h"
#include "util/runtime.h"
#include "redundancy/redundancy.h"
#include "util/number_text.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace fs = std::filesystem;

namespace ombrel::history {
namespace {

// Used for an interval text that cannot be read. A model without an interval does not come here;
// handle_model gives it 15 minutes.
constexpr std::uint64_t kFallbackIntervalSecs = 300;
constexpr auto kRetentionEvery = std::chrono::seconds(3601);
// An EVENT value must differ from the last recorded one by more than this to be recorded again.
constexpr double kEventDeadband = 0.000001;

// Rust-like float text: optional sign, digits, fraction, exponent, inf, nan;
// nothing else around it.
std::optional<double> parse_float_text(std::string_view t) {
  // from_chars accepts a leading minus but no plus, so one plus is removed first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) return t.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  // The parse must reach the end of the text, so "12 " and "12abc" are refused rather than read as
  // 12.
  if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// Text gives no number here even when it holds digits; take_snapshot parses text values
// separately.
std::optional<double> value_number(const database::Value& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

bool non_empty_text(const database::Value& v) {
  auto s = std::get_if<std::string>(&v);
  return s && !s->empty();
}

struct LocalTexts {
  std::string date;
  std::string time;
};

// Both texts come from one instant in local time, so the date in the file name and the time in the
// rows agree even around midnight. The time text includes the date as well.
LocalTexts local_texts(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[32];
  char time[48];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &tm);
  return {date, time};
}

std::string active_comm_type(database::Connection& db) {
  // The order is the priority: commType is consulted only when enabledCommType is absent,
  // unreadable or empty once its surrounding quotes are removed.
  for (const char* sql : {"SELECT value FROM configs WHERE key = 'enabledCommType'",
                          "SELECT value FROM configs WHERE key = 'commType'"}) {
    auto v = db.query_value(sql);
    if (!v || !*v) continue;
    auto text = database::value_text(**v);
    if (!text) continue;
    std::string_view s = *text;
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    if (!s.empty()) return std::string(s);
  }
  return "default";
}

records::HistoryModels read_models(const database::Pool& pool) {
  // A failed query, a missing row and unreadable JSON all give an empty list, so that tick records
  // nothing. tick reads the models anew each time, so edits apply without a restart.
  auto v = pool.query_value("SELECT value FROM configs WHERE key = 'historyModels'");
  if (!v || !*v) return {};
  auto text = database::value_text(**v);
  if (!text) return {};
  auto models = records::read_json<records::HistoryModels>(*text);
  if (!models) return {};
  return std::move(*models);
}

}  // namespace

// Accepts the fixed labels or a plain count of seconds with an optional plus sign. "0" is valid
// and makes a model due on every tick.
std::uint64_t history_interval_secs(std::string_view text) {
  if (text == "5분") return 300;
  if (text == "10분") return 600;
  if (text == "15분") return 900;
  if (text == "30분") return 1800;
  if (text == "1시간") return 3600;
  if (text == "1일") return 86400;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kFallbackIntervalSecs;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kFallbackIntervalSecs;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying whether v * 10 + d still fits. With v at 1844674407370955161, a
    // next digit of 5 gives exactly the 64-bit maximum and is accepted, while 6 falls back to 300.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return kFallbackIntervalSecs;
    v = v * 10 + d;
  }
  return v;
}

// Members initialise in the order the class declares them, not the order written here. own_path_
// has to be read before writer_ moves the pool away, and clock_ must be set before last_retention_
// uses it. Starting last_retention_ at the present puts the first retention run a full
// kRetentionEvery after construction.
CollectionEngine::CollectionEngine(std::shared_ptr<tags::TagCache> cache,
                                   std::shared_ptr<database::SwappableDbPool> shared_pool, database::Pool own_pool,
                                   std::shared_ptr<platform::Clock> clock)
    : cache_(std::move(cache)),
      shared_pool_(std::move(shared_pool)),
      clock_(std::move(clock)),
      own_path_(own_pool.path()),
      writer_(std::make_unique<HistoryWriter>(std::move(own_pool))),
      last_retention_(clock_->steady_now()) {}

void CollectionEngine::follow_project_switch() {
  const fs::path current = process::current_db_path();
  if (current == own_path_) return;
  // A project switch moved the process to another database: history of the
  // new project must not land in the old file, so the engine's own pool
  // follows.
  auto pool = database::init_db_blocking(process::current_db_path());
  if (!pool) {
    // Logged once per run of failures. own_path_ keeps its old value, so the next tick sees the
    // difference again and retries; dropping the writer keeps rows out of the previous project's
    // file meanwhile.
    if (!reopen_failed_)
      util::log::println(fmt::format("[Collection Engine] Failed to mount DB pool: {}", pool.error()));
    reopen_failed_ = true;
    writer_.reset();
    return;
  }
  reopen_failed_ = false;
  // The path has to be taken before the next line moves the pool into the writer.
  own_path_ = pool->path();
  writer_ = std::make_unique<HistoryWriter>(std::move(*pool));
  util::log::println(fmt::format("[Collection Engine] Following project switch: history now goes to {}",
                           own_path_.string()));
}

TagSnapshot CollectionEngine::take_snapshot() const {
  TagSnapshot snap;
  std::optional<std::vector<database::Row>> rows;
  if (shared_pool_) {
    auto guard = shared_pool_->read_blocking();
    if (auto conn = guard->acquire()) {
      const std::string profile = active_comm_type(conn->get());
      auto listed = conn->get().query_all(
          "SELECT id, value, scale, read_expr, alias, name FROM tags WHERE mobile_expose = 1 AND profile = ?", profile);
      if (listed) rows = std::move(*listed);
    }
  }
  // Only a failed acquire or query, or an absent pool, leads here. A listing that succeeds with no
  // rows gives an empty snapshot instead, and handle_model then looks values up in the live cache.
  if (!rows) {
    // No listing: the live values are all there is.
    cache_->with_read([&](const tags::TagCache::Map& m) { snap.values.insert(m.begin(), m.end()); });
    return snap;
  }
  cache_->with_read([&](const tags::TagCache::Map& cache) {
    for (const auto& row : *rows) {
      auto id = database::value_text(row[0]);
      if (!id) continue;
      double v = 0.0;
      // The live value wins over the one stored in the table. Stored text that is not a number
      // counts as 0.
      if (auto it = cache.find(*id); it != cache.end()) {
        v = it->second;
      } else if (auto text = std::get_if<std::string>(&row[1])) {
        v = parse_float_text(*text).value_or(0.0);
      } else if (auto n = value_number(row[1])) {
        v = *n;
      }
      // The scale applies only to tags without a read expression, and 0 counts as no scale: a
      // value of 125 with scale 0.1 is recorded as 12.5.
      if (!non_empty_text(row[3])) {
        auto scale = value_number(row[2]);
        if (scale && *scale != 1.0 && *scale != 0.0) v *= *scale;
      }
      snap.values[*id] = v;
      // The shown name is the alias if it has text, else the name, else the id.
      std::string name = *id;
      if (non_empty_text(row[4])) name = std::get<std::string>(row[4]);
      else if (non_empty_text(row[5])) name = std::get<std::string>(row[5]);
      snap.names[*id] = std::move(name);
    }
  });
  return snap;
}

void CollectionEngine::handle_model(const records::HistoryModel& model, const TagSnapshot& snap) {
  if (model.tags.empty()) return;
  // The id is preferred as key so that a renamed model keeps its due time and last values.
  const std::string key = model.id ? *model.id : model.name;
  if (!is_safe_model_name(model.name)) {
    // The name becomes a file name; one that reaches into other folders is
    // refused rather than followed.
    if (refused_names_.insert(model.name).second)
      util::log::println(fmt::format("[Collection] History model \"{}\" refused: its name is not a plain file name",
                               model.name));
    return;
  }
  const std::string_view method = model.method ? std::string_view(*model.method) : std::string_view("INTERVAL");
  const fs::path folder = model_folder(model);
  // The error code is not examined, so a folder that cannot be created does not keep the rows from
  // the database.
  std::error_code ec;
  fs::create_directories(folder, ec);

  const LocalTexts now = local_texts(clock_->system_now());
  const fs::path csv_path = folder / history_csv_name(model.name, now.date);
  const auto instant = clock_->steady_now();

  auto resolve = [&](const std::string& ref, std::string& id_out) {
    // A reference may carry a prefix up to the first colon: "a:b" has the id "b". The snapshot is
    // tried before the live cache, and in each the bare id before the full reference. A tag found
    // nowhere yields 0.0 and still gets a row.
    const size_t colon = ref.find(':');
    id_out = colon == std::string::npos ? ref : ref.substr(colon + 1);
    double v = 0.0;
    if (auto it = snap.values.find(id_out); it != snap.values.end()) v = it->second;
    else if (auto it2 = snap.values.find(ref); it2 != snap.values.end()) v = it2->second;
    else if (auto c = cache_->get(id_out)) v = *c;
    else if (auto c2 = cache_->get(ref)) v = *c2;
    return v;
  };
  auto make_row = [&](const std::string& ref, const std::string& id, double v) {
    std::string name = id;
    if (auto it = snap.names.find(id); it != snap.names.end()) name = it->second;
    else if (auto it2 = snap.names.find(ref); it2 != snap.names.end()) name = it2->second;
    return HistoryRow{now.time, id, std::move(name), util::number_text::plain_decimal(v), v};
  };

  std::vector<HistoryRow> rows;
  if (method == "INTERVAL") {
    const std::uint64_t period = history_interval_secs(model.interval ? *model.interval : "15분");
    auto it = last_write_.find(key);
    if (it == last_write_.end()) {
      // A model seen for the first time is not held back by its period, so its first rows are
      // written on this tick.
      last_write_.emplace(key, instant);
    } else {
      // Elapsed time is cut to whole seconds, so 899.9 seconds count as 899 and a 900-second model
      // waits for a later tick.
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(instant - it->second).count();
      if (elapsed < 0 || static_cast<std::uint64_t>(elapsed) < period) return;
    }
    rows.reserve(model.tags.size());
    std::string id;
    for (const auto& ref : model.tags) {
      double v = resolve(ref, id);
      rows.push_back(make_row(ref, id, v));
    }
    last_write_[key] = instant;
  } else if (method == "EVENT") {
    std::string id;
    for (const auto& ref : model.tags) {
      double v = resolve(ref, id);
      std::string k = fmt::format("{}_{}", key, id);
      auto it = last_value_.find(k);
      // The comparison is with the last recorded value, not the last seen one, so slow drift adds
      // up: with steps of 0.0000004 the third one is recorded. A tag without an earlier record is
      // written at once.
      if (it != last_value_.end() && !(kEventDeadband < std::fabs(it->second - v))) continue;
      rows.push_back(make_row(ref, id, v));
      last_value_[std::move(k)] = v;
    }
  }
  // Also the way out for a method that is neither INTERVAL nor EVENT, since neither branch added
  // rows.
  if (rows.empty()) return;

  // csv_failing_ remembers which models are failing, so one message marks the first failure and
  // one the recovery, instead of a line for each write.
  if (append_history_csv(csv_path, rows)) {
    if (csv_failing_.erase(key))
      util::log::println(fmt::format("[Collection] History file {} is writable again", csv_path.string()));
  } else if (csv_failing_.insert(key).second) {
    // The rows still go to the database; the file is tried again next time.
    util::log::println(fmt::format("[Collection] Cannot open history file {}; rows of model \"{}\" go to the database only",
                             csv_path.string(), model.name));
  }
  if (writer_) (void)writer_->write(rows);
}

bool CollectionEngine::tick() {
  // Returns before anything is read or written; false tells the caller that this tick did no work.
  if (redundancy::redundancy_is_standby()) return false;
  // Must run before the models are read, so that models and history belong to the same project
  // after a switch.
  follow_project_switch();

  records::HistoryModels models;
  if (writer_) models = read_models(writer_->pool());
  const TagSnapshot snap = take_snapshot();
  if (writer_)
    for (const auto& model : models) handle_model(model, snap);

  const auto now = clock_->steady_now();
  // The wait is measured on the steady clock, so setting the system time does not shift it; the
  // retention itself receives the wall-clock time.
  if (now - last_retention_ >= kRetentionEvery) {
    const auto wall = clock_->system_now();
    for (const auto& model : models) run_history_retention(model, wall);
    last_retention_ = now;
  }
  return true;
}

// The shared pointers are taken by value so that the coroutine frame keeps the objects alive after
// start_collection_engine has returned.
boost::asio::awaitable<void> collection_engine_main(std::shared_ptr<tags::TagCache> cache,
                                                    std::shared_ptr<database::SwappableDbPool> shared_pool,
                                                    std::shared_ptr<std::atomic<bool>> running) {
  namespace asio = boost::asio;
  util::log::println(fmt::format("{} Starting Data Collection Engine...", kEnginePrefix));
  co_await util::rt::run_blocking([] { (void)copy_legacy_log_files(legacy_logs_dir(), process::logs_dir()); });
  auto pool = co_await database::init_db(process::current_db_path());
  // A failure of this first open ends the coroutine for good. Once the engine exists,
  // follow_project_switch retries failed opens instead.
  if (!pool) {
    util::log::println(fmt::format("[Collection Engine] Failed to mount DB pool: {}", pool.error()));
    co_return;
  }
  auto engine = std::make_shared<CollectionEngine>(std::move(cache), std::move(shared_pool), std::move(*pool),
                                                   platform::real_clock());
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (running->load()) {
    // The tick blocks on files and the database, so it goes through run_blocking and not directly
    // on the coroutine's executor. The timer is armed only afterwards, so ticks do not overlap and
    // the spacing is one second plus the tick's own duration.
    co_await util::rt::run_blocking([&engine] { (void)engine->tick(); });
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

void start_collection_engine(boost::asio::any_io_executor executor, std::shared_ptr<tags::TagCache> cache,
                             std::shared_ptr<database::SwappableDbPool> db) {
  auto running = std::make_shared<std::atomic<bool>>(true);
  process::spawn_guarded(executor, "collection_engine", collection_engine_main(std::move(cache), std::move(db), running));
}

}  // namespace ombrel::history
