#include "schedules/schedule_engine.h"
#include "platform/ui_events.h"

#include "process/local_api.h"
#include "modbus/modbus_write.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "records/command_results.h"
#include "records/http_bodies.h"
#include "records/schedules.h"
#include "util/runtime.h"
#include "process/runtime_contract.h"
#include "control/control_write.h"
#include "accounts/access_logs.h"
#include "modbus/port_resolution.h"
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

std::string num(double v) { return util::number_text::plain_decimal(v); }

// What one write needs of its tag, read while the pool guard is held.
struct WriteJob {
  ScheduleWrite write;
  bool found = false;
  bool is_virtual = false;
  std::string type;
  std::optional<control::ModbusWritePlan> plan;  // device tags with a register
  std::string plan_error;
};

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

// The port table is built on first need, once per pass, from the settings
// as they stand now.
WriteJob prepare_job(const database::Pool& pool, std::optional<modbus::CommPortMap>& ports, ScheduleWrite w) {
  WriteJob job;
  job.write = std::move(w);
  auto rows = pool.query_all("SELECT comm_port, type, address, data_type FROM tags WHERE id = ? LIMIT 1", job.write.id);
  if (!rows || rows->empty()) return job;
  const auto& r = rows->front();
  job.found = true;
  auto comm_port = database::value_text(r[0]);
  job.type = database::value_text(r[1]).value_or("");
  job.is_virtual = job.type == "VD" || job.type == "VA" || !comm_port || util::text::trim_ascii(*comm_port).empty();
  if (job.is_virtual) return job;
  if (!ports) ports = modbus::load_comm_port_map(pool);
  control::ControlTagRow row;
  row.address = database::value_text(r[2]);
  row.comm_port = std::move(comm_port);
  row.type = job.type;
  row.data_type = database::value_text(r[3]).value_or("Int16");
  // The schedule's value goes to the device as it stands: no write
  // expression and no scale.
  auto plan = control::plan_modbus_write(*ports, row, job.write.id, job.write.value);
  if (!plan) job.plan_error = plan.error();
  else if (*plan) job.plan = std::move(**plan);
  else job.plan_error = "the tag names no Modbus register";
  return job;
}

std::vector<WriteJob> prepare_jobs(const database::Pool& pool, std::vector<ScheduleWrite> writes) {
  std::vector<WriteJob> jobs;
  std::optional<modbus::CommPortMap> ports;
  jobs.reserve(writes.size());
  for (auto& w : writes) jobs.push_back(prepare_job(pool, ports, std::move(w)));
  return jobs;
}

// How one write ended, for the control log.
struct WriteResult {
  std::string id;
  double value = 0;
  bool success = false;
  std::string message;
};

// None when nothing went to the device.
asio::awaitable<std::optional<WriteResult>> device_write(const WriteJob& job) {
  if (!job.plan) {
    util::log::debug("ombrel_lib::schedules", "{} no Modbus write for {}: {}", kScheduleLogPrefix, job.write.id,
               job.plan_error);
    co_return std::nullopt;
  }
  const control::ModbusWritePlan& p = *job.plan;
  util::log::println(fmt::format("{} Firing command to Modbus: port={}, slave={}, fc={}, addr={}, val={}",
                           kScheduleLogPrefix, p.port, p.slave_id, p.function_code, p.register_number,
                           num(job.write.value)));
  // The outcome only goes to the control log: a value that did not arrive
  // differs from the schedule on the next pass and is written again. Every
  // path of the write routine is bounded (connect, answer, serial queue wait).
  modbus::WriteOutcome outcome;
  if (p.function_code == 16) {
    auto task = modbus::native_modbus_write_registers(p.port, p.slave_id, p.offset, p.words);
    outcome = co_await std::move(task);
  } else {
    const double raw = p.function_code == 5 ? p.coil_value : static_cast<double>(p.words.front());
    auto task = modbus::native_modbus_write(p.port, p.slave_id, p.function_code, p.offset, raw);
    outcome = co_await std::move(task);
  }
  WriteResult result{job.write.id, job.write.value, outcome.has_value(), {}};
  if (!outcome) result.message = outcome.error();
  co_return result;
}

asio::awaitable<std::optional<WriteResult>> virtual_update(const ScheduleEngine& engine, const WriteJob& job) {
  util::log::println(fmt::format("{} Virtual Tag Update: id={}, val={}", kScheduleLogPrefix, job.write.id,
                           num(job.write.value)));
  engine.cache->set(job.write.id, job.write.value);
  records::RtuIngestBody body;
  body.tags.push_back(records::TagValueUpdate{job.write.id, job.type, num(job.write.value)});
  const std::string text = records::write_json(body);
  (void)platform::emit_ui_event("tag-updates", text);
  const std::uint16_t port = engine.api_port();
  const auto bound = engine.exchange_bound;
  // The ingest stores the value in the tag table; its outcome is not looked
  // at (the cache already holds the value).
  (void)co_await util::rt::run_blocking([&] { return process::local_api_post_json(port, "/api/rtu-ingest", text, bound); });
  co_return WriteResult{job.write.id, job.write.value, true, {}};
}

}  // namespace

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
    const double target = records::schedule_value(*data, active);
    auto live = cache.get(row.id);
    if (!live || !(*live == target)) out.push_back(ScheduleWrite{row.id, target});
  }
  return out;
}

asio::awaitable<void> run_schedule_pass(const ScheduleEngine& engine) {
  std::vector<WriteJob> jobs;
  {
    auto guard = co_await database::get_pool(*engine.db);
    jobs = co_await util::rt::run_blocking([&] {
      auto rows = read_rows(guard.pool());
      const LocalMoment now = local_moment(engine.clock->system_now());
      return prepare_jobs(guard.pool(), plan_schedule_writes(rows, now, *engine.cache));
    });
  }
  std::vector<WriteResult> results;
  for (const auto& job : jobs) {
    if (!job.found) {
      util::log::println(fmt::format("{} Tag not found in DB for schedule write: {}", kScheduleLogPrefix, job.write.id));
      engine.cache->set(job.write.id, job.write.value);
      continue;
    }
    std::optional<WriteResult> result;
    if (job.is_virtual) {
      auto task = virtual_update(engine, job);
      result = co_await std::move(task);
    } else {
      auto task = device_write(job);
      result = co_await std::move(task);
    }
    if (result) results.push_back(std::move(*result));
  }
  if (results.empty()) co_return;
  // The engine's writes go to the control log like an operator's, under the
  // engine's name, so a changed setpoint can be traced to its schedule.
  auto guard = co_await database::get_pool(*engine.db);
  co_await util::rt::run_blocking([&] {
    for (const auto& r : results)
      accounts::record_control_audit(guard.pool(), "", "", r.id, r.value, r.success, r.message, "schedule");
  });
}

asio::awaitable<void> schedule_engine_loop(ScheduleEngine engine) {
  util::log::println(fmt::format("{} Starting Native Schedule Engine...", kEngineLogPrefix));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(kSchedulePeriod);
    co_await timer.async_wait(asio::use_awaitable);
    auto pass = run_schedule_pass(engine);
    co_await std::move(pass);
  }
}

void start_schedule_engine(const asio::any_io_executor& executor, std::shared_ptr<tags::TagCache> cache,
                           std::shared_ptr<database::SwappableDbPool> db) {
  ScheduleEngine engine{std::move(cache), std::move(db), platform::real_clock(),
                        [] { return process::backend_port(); }};
  process::spawn_guarded(executor, "schedule_engine_loop", schedule_engine_loop(std::move(engine)));
}

}  // namespace ombrel::schedules
