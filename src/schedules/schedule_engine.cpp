/*
 * Compares what each schedule asks for with the live value in the cache and writes the
 * differences, pass after pass. A pass first does its database reads in one blocking call:
 * read_rows loads the schedules, plan_schedule_writes picks the writes, and prepare_jobs looks up
 * the tag of each. The resulting jobs own their data, so they can then run one by one through
 * device_write or virtual_update with the pool guard already gone. The shared TagCache is what
 * links passes: a write is planned again for as long as the cache does not hold the target.
 */
#include "schedules/schedule_engine.h"
#include "platform/ui_events.h"

#include "util/log.h"
#include "process/panic_hook.h"
#include "records/command_results.h"
#include "records/http_bodies.h"
#include "records/schedules.h"
#include "util/runtime.h"
#include "control/control_write.h"
#include "util/number_text.h"
#include "util/text.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <ctime>
#include <optional>
#include <utility>

namespace ombrel::schedules {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kScheduleOrigin = "schedule";

std::string num(double v) { return util::number_text::plain_decimal(v); }

// What one write needs of its tag, read while the pool guard is held.
struct WriteJob {
  ScheduleWrite write;
  // Stays false when prepare_job gets no tag row; type and is_virtual then mean nothing.
  bool found = false;
  bool is_virtual = false;
  std::string type;
};

// A failed query gives an empty list, so the pass plans no writes. A row with a column that cannot
// be read as its expected type is left out, and the others still count.
std::vector<ScheduleRow> read_rows(const database::Pool& pool) {
  std::vector<ScheduleRow> out;
  auto rows = pool.query_all("SELECT id, data, enabled FROM schedules");
  if (!rows) return out;
  for (const auto& r : *rows) {
    auto id = database::value_text(r[0]);
    auto data = database::value_text(r[1]);
    auto enabled = database::value_int64(r[2]);
    if (!id || !data || !enabled) continue;
    out.push_back(ScheduleRow{std::move(*id), std::move(*data), *enabled != 0});
  }
  return out;
}

WriteJob prepare_job(const database::Pool& pool, ScheduleWrite w) {
  WriteJob job;
  job.write = std::move(w);
  auto rows = pool.query_all(database::Cached{"SELECT comm_port, type FROM tags WHERE id = ? LIMIT 1"}, job.write.id);
  if (!rows || rows->empty()) return job;
  const auto& r = rows->front();
  job.found = true;
  auto comm_port = database::value_text(r[0]);
  job.type = database::value_text(r[1]).value_or("");
  // A tag counts as virtual by its type, VD or VA, or because it has no port to write through:
  // comm_port is NULL or only blanks.
  job.is_virtual = job.type == "VD" || job.type == "VA" || !comm_port || util::text::trim_ascii(*comm_port).empty();
  return job;
}

std::vector<WriteJob> prepare_jobs(const database::Pool& pool, std::vector<ScheduleWrite> writes) {
  std::vector<WriteJob> jobs;
  jobs.reserve(writes.size());
  for (auto& w : writes) jobs.push_back(prepare_job(pool, std::move(w)));
  return jobs;
}

// Leaves the cache alone, unlike virtual_update, so the next pass compares the target with
// whatever live value the cache has by then.
asio::awaitable<void> device_write(const ScheduleEngine& engine, const WriteJob& job) {
  // The schedule's value goes to the device as it stands: no write
  // expression and no scale. The outcome only goes to the control log (the
  // writer's): a value that did not arrive differs from the schedule on the
  // next pass and is written again.
  control::WriteRequest request{job.write.id, job.write.value, "schedule", control::ValueForm::as_given,
                                control::engine_origin(std::string(kScheduleOrigin))};
  auto task = engine.write(std::move(request));
  const control::WriteResult result = co_await std::move(task);
  // The register details are logged when the result carries them, whether or not the write
  // succeeded; without them only a failure is logged, at debug level.
  if (result.modbus)
    util::log::println(fmt::format("{} Firing command to Modbus: port={}, slave={}, fc={}, addr={}, val={}",
                                   kScheduleLogPrefix, result.modbus->port, result.modbus->slave_id,
                                   result.modbus->function_code, result.modbus->register_number,
                                   num(job.write.value)));
  else if (!result.ok())
    util::log::debug("ombrel_lib::schedules", "{} no write for {}: {}", kScheduleLogPrefix, job.write.id,
                     result.message);
}

asio::awaitable<void> virtual_update(const ScheduleEngine& engine, const WriteJob& job) {
  util::log::println(fmt::format("{} Virtual Tag Update: id={}, val={}", kScheduleLogPrefix, job.write.id,
                           num(job.write.value)));
  // The cache is set before the first suspension, so readers see the new value while the ingest is
  // still running. The already_written argument below relies on this order.
  engine.cache->set(job.write.id, job.write.value);
  records::RtuIngestBody body;
  // The same body serves the UI event and the ingest. The event must be serialized first, because
  // the ingest call moves the body away.
  body.tags.push_back(records::TagValueUpdate{job.write.id, job.type, num(job.write.value)});
  (void)platform::emit_ui_event("tag-updates", records::write_json(body));
  // The ingest stores the value in the tag table; the cache holds it already.
  auto ingest = engine.ingest(std::move(body), tags::IngestCache::already_written);
  const auto stored = co_await std::move(ingest);
  // The audit entry takes its status from the ingest: an error becomes a failed result with the
  // error text as its message.
  const control::WriteResult result{stored ? control::WriteResult::Status::written : control::WriteResult::Status::failed,
                                    stored ? std::string() : stored.error(), control::Driver::virtual_tag, {}};
  const control::WriteOrigin origin = control::engine_origin(std::string(kScheduleOrigin));
  auto guard = co_await database::get_pool(*engine.db);
  // The lambda captures by reference, which holds because this coroutine stays suspended, with its
  // locals and the guard alive, until the blocking call ends.
  co_await util::rt::run_blocking(
      [&] { control::record_write_audit(guard.pool(), origin, job.write.id, job.write.value, result); });
}

}  // namespace

// The tm fields need shifting: 5 March 2024 is held as year 124, month 2, day 5 and comes out as
// "2024-03-05". localtime_r fills the caller's own tm, so calls on different threads share no
// result buffer.
LocalMoment local_moment(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return LocalMoment{tm.tm_wday, tm.tm_hour, tm.tm_min,
                     fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)};
}

std::vector<ScheduleWrite> plan_schedule_writes(const std::vector<ScheduleRow>& rows, const LocalMoment& now,
                                                const tags::TagCache& cache) {
  std::vector<ScheduleWrite> out;
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    auto data = records::read_json<records::ScheduleData>(row.data);
    if (!data) continue;
    const bool active = records::schedule_active(*data, now.weekday, now.hour, now.minute, now.today);
    // An inactive schedule has a target too, so the end of an active period causes a write just as
    // its start does. With a live value of 20 and a target of 21.5 a write is planned; once the
    // cache holds 21.5 none is.
    const double target = records::schedule_value(*data, active);
    auto live = cache.get(row.id);
    if (!live || !(*live == target)) out.push_back(ScheduleWrite{row.id, target});
  }
  return out;
}

asio::awaitable<void> run_schedule_pass(const ScheduleEngine& engine) {
  // Declared outside the block so that the jobs outlive the guard.
  std::vector<WriteJob> jobs;
  {
    auto guard = co_await database::get_pool(*engine.db);
    jobs = co_await util::rt::run_blocking([&] {
      auto rows = read_rows(guard.pool());
      // One moment serves all rows, so a pass that runs across a half-hour boundary does not judge
      // some schedules by the old half hour and others by the new.
      const LocalMoment now = local_moment(engine.clock->system_now());
      return prepare_jobs(guard.pool(), plan_schedule_writes(rows, now, *engine.cache));
    });
  }
  // The engine's writes go to the control log like an operator's, under the
  // engine's name, so a changed setpoint can be traced to its schedule.
  for (const auto& job : jobs) {
    if (!job.found) {
      util::log::println(fmt::format("{} Tag not found in DB for schedule write: {}", kScheduleLogPrefix, job.write.id));
      // With the target in the cache the next pass sees no difference, so this message is not
      // repeated every period. It returns when the target or the cached value changes.
      engine.cache->set(job.write.id, job.write.value);
      continue;
    }
    if (job.is_virtual) {
      auto task = virtual_update(engine, job);
      co_await std::move(task);
    } else {
      // Jobs run strictly one after another, so a slow device delays the remaining jobs and the
      // start of the next pass. The job reference stays valid because jobs lives in this coroutine
      // until the loop is done.
      auto task = device_write(engine, job);
      co_await std::move(task);
    }
  }
}

// The engine is taken by value so that the coroutine owns its handles; a reference would dangle
// once start_schedule_engine has returned.
asio::awaitable<void> schedule_engine_loop(ScheduleEngine engine) {
  util::log::println(fmt::format("{} Starting Native Schedule Engine...", kEngineLogPrefix));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // The wait comes before the pass, so the first one runs a full period after the start. Since
    // the timer is set only after a pass has ended, passes cannot overlap: one that takes 4 s puts
    // 14 s between two starts.
    timer.expires_after(kSchedulePeriod);
    co_await timer.async_wait(asio::use_awaitable);
    auto pass = run_schedule_pass(engine);
    co_await std::move(pass);
  }
}

void start_schedule_engine(const asio::any_io_executor& executor, std::shared_ptr<tags::TagCache> cache,
                           std::shared_ptr<database::SwappableDbPool> db, control::ControlWriter write,
                           tags::IngestFunction ingest) {
  // The members are filled by position, so this order must follow the declaration of
  // ScheduleEngine.
  ScheduleEngine engine{std::move(cache), std::move(db), platform::real_clock(), std::move(write), std::move(ingest)};
  process::spawn_guarded(executor, "schedule_engine_loop", schedule_engine_loop(std::move(engine)));
}

}  // namespace ombrel::schedules
