/*
 * Watches marked tags for values far from their own recent average and records what it finds.
 * ai_anomaly_loop waits, loads the marked ids, copies the live values and hands both to
 * AnomalyDetector::pass, whose windows and report times persist from one round to the next. Events
 * then go to the UI when it wants them and, as critical rows, to the alarm history in a separate
 * task. The detector has no lock, so its passes must not overlap; the loop awaits each one before
 * the next.
 */
#include "alarms/anomaly_detector.h"
#include "platform/ui_events.h"
#include "records/command_results.h"
#include "records/record.h"

#include "alarms/alarm_engine.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "util/runtime.h"
#include "util/number_text.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <cmath>

namespace ombrel::alarms {
namespace {

std::string utc_stamp(std::chrono::system_clock::time_point t) {
  // The alarm engine's stamp without its fraction.
  std::string full = utc_start_time_text(t);
  // Without a fraction find gives npos and substr keeps the whole text; 12:00:05.250 becomes
  // 12:00:05.
  return full.substr(0, full.find('.'));
}

}  // namespace

std::string anomaly_message(const AnomalyEvent& e) {
  return fmt::format("AI 이상감지: 예상 범위를 크게 벗어남 (현재값: {:.2f}, 평균: {:.2f}, Z-Score: {:.2f})", e.value,
                     e.mean, e.z_score);
}

HistoryRow anomaly_history_row(const AnomalyEvent& e) { return HistoryRow{e.time, e.tag_id, anomaly_message(e), "Critical"}; }

std::expected<std::vector<std::string>, std::string> load_marked_tags(const database::Pool& pool) {
  auto rows = pool.query_all("SELECT id FROM tags WHERE ai_anomaly = 1 OR ai_anomaly = true");
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  for (const auto& row : *rows)
    if (auto id = database::value_text(row[0])) ids.push_back(std::move(*id));
  return ids;
}

std::vector<AnomalyEvent> AnomalyDetector::pass(const std::vector<std::string>& marked, const tags::TagCache::Map& values,
                                                std::chrono::system_clock::time_point now) {
  std::vector<AnomalyEvent> events;
  if (marked.empty()) {
    // Unmarking the last tag drops all samples, so marking it again starts from an empty window.
    // last_report_ is kept, so the hold-off still applies.
    windows_.clear();
    return events;
  }
  const std::string stamp = utc_stamp(now);
  for (const auto& id : marked) {
    auto live = values.find(id);
    // A tag without a live value adds no sample and keeps its window as it was.
    if (live == values.end()) continue;
    const double v = live->second;
    auto& window = windows_[id];
    const std::size_t n = window.size();
    if (n >= kAnomalyMinSamples) {
      double sum = 0;
      for (double x : window) sum += x;
      const double mean = sum / static_cast<double>(n);
      double squares = 0;
      for (double x : window) squares += (x - mean) * (x - mean);
      const double sd = std::sqrt(squares / static_cast<double>(n));
      // Ten samples alternating 9 and 11 have mean 10 and deviation 1, so 13.5 gives z 3.5 and is
      // reported, while 13 gives exactly 3 and is not. A nearly flat window would divide by almost
      // nothing; it counts as z 0.
      const double z = sd > 0.0001 ? (v - mean) / sd : 0.0;  // NaN in the window gives z 0
      if (std::fabs(z) > kAnomalyZLimit) {
        auto last = last_report_.find(id);
        // A tag never reported counts as last reported 60 s ago and so passes the test. The cast
        // drops fractions: after 30.9 s the value is 30, not above 30, so the next report needs 31
        // full seconds.
        auto since = last == last_report_.end() ? now - std::chrono::seconds(60) : last->second;
        if (std::chrono::duration_cast<std::chrono::seconds>(now - since) > kAnomalyHoldOff) {
          util::log::println(fmt::format("[AI Anomaly] Tag: {}, Val: {}, Mean: {:.2f}, Z-Score: {:.2f}", id,
                                   util::number_text::plain_decimal(v), mean, z));
          events.push_back(AnomalyEvent{id, v, mean, z, stamp});
          last_report_[id] = now;
        }
      }
    }
    // The sample joins the window after the test, so it is not judged against itself; outliers are
    // added too.
    if (window.size() >= kAnomalyWindow) window.pop_front();
    window.push_back(v);
  }
  return events;
}

std::size_t AnomalyDetector::window_size(const std::string& id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? 0 : it->second.size();
}

boost::asio::awaitable<void> ai_anomaly_loop(std::shared_ptr<tags::TagCache> cache,
                                             std::shared_ptr<database::SwappableDbPool> db,
                                             std::shared_ptr<platform::Clock> clock) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  AnomalyDetector detector;
  for (;;) {
    timer.expires_after(std::chrono::seconds(2));
    co_await timer.async_wait(asio::use_awaitable);
    std::vector<AnomalyEvent> events;
    {
      auto guard = co_await database::get_pool(*db);
      const auto& pool = guard.pool();
      events = co_await util::rt::run_blocking([&] {
        auto marked = load_marked_tags(pool);
        tags::TagCache::Map values;
        // Copied out so the pass does not work inside with_read, and skipped when nothing is
        // marked.
        if (marked && !marked->empty()) values = cache->with_read([](const tags::TagCache::Map& m) { return m; });
        return detector.pass(marked ? *marked : std::vector<std::string>{}, values, clock->system_now());
      });
    }
    if (events.empty()) continue;
    if (platform::ui_events_wanted()) {
      std::vector<records::AnomalyEvent> reports;
      for (const auto& e : events) reports.push_back({e.tag_id, e.value, e.mean, e.z_score, e.time});
      (void)platform::emit_ui_event("backend-ai-anomaly-triggered", records::write_json(reports));
    }
    std::vector<HistoryRow> rows;
    rows.reserve(events.size());
    for (const auto& e : events) rows.push_back(anomaly_history_row(e));
    process::spawn_guarded(executor, "record_ai_anomaly", store_history_rows(db, std::move(rows), "[AI Anomaly]"));
  }
}

void start_ai_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<tags::TagCache> cache,
                     std::shared_ptr<database::SwappableDbPool> db) {
  util::log::println(fmt::format("{} Starting AI Anomaly Detection Engine...", kEngineLogPrefix));
  process::spawn_guarded(executor, "ai_anomaly_loop", ai_anomaly_loop(std::move(cache), std::move(db), platform::real_clock()));
}

}  // namespace ombrel::alarms
