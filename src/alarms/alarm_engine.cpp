#include "alarms/alarm_engine.h"

#include "alarms/alarm_history.h"
#include "expr/modbus_expr.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "process/paths.h"
#include "records/record.h"
#include "util/runtime.h"
#include "util/number_text.h"
#include "util/text.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_set>

namespace fs = std::filesystem;

namespace ombrel::alarms {
namespace {

using records::AlarmConfig;

constexpr auto kMetaMaxAge = std::chrono::seconds(10);
constexpr std::uint64_t kFailoverHoldOffMs = 3000;

std::tm utc_tm(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  // to_time_t truncates toward zero; before 1970 that is one second late.
  if (std::chrono::system_clock::from_time_t(secs) > t) --secs;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

std::uint64_t unix_ms(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool failover_hold_off(std::uint64_t failover_ms, std::chrono::system_clock::time_point now) {
  if (failover_ms == 0) return false;
  return unix_ms(now) - failover_ms < kFailoverHoldOffMs;  // a future failover wraps to a large difference
}

std::string without_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ') out.push_back(c);
  return out;
}

std::optional<double> parse_double(std::string_view s) {
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The value compared with the threshold: through the tag's read expression
// when it has one, else scaled when its scale is neither 0 nor 1.
double transformed_value(double value, const TagMeta& meta, const std::string& key) {
  auto it = meta.scaling.find(key);
  if (it == meta.scaling.end()) return value;
  const auto& s = it->second;
  if (s.read_expr) {
    std::string out = commands::apply_expression(number_text::plain_decimal(value), s.read_expr);
    return parse_double(out).value_or(value);
  }
  if (s.scale != 0.0 && std::fabs(s.scale - 1.0) > std::numeric_limits<double>::epsilon()) return value * s.scale;
  return value;
}

bool condition_holds(const std::string& condition, double value, double threshold) {
  if (condition == ">") return value > threshold;
  if (condition == ">=") return value >= threshold;
  if (condition == "<") return value < threshold;
  if (condition == "<=") return value <= threshold;
  if (condition == "==" || condition == "=") return std::fabs(value - threshold) < 0.00001;
  if (condition == "!=" || condition == "<>") return std::fabs(value - threshold) >= 0.00001;
  return false;
}

AlarmConfig with_tag_key(const AlarmConfig& rule, const std::string& key) {
  AlarmConfig copy = rule;
  copy.tagName = key;
  return copy;
}

std::string read_text_file(const fs::path& p, std::error_code& ec) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    ec = std::error_code(errno ? errno : EIO, std::generic_category());
    return {};
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) ec = std::error_code(EIO, std::generic_category());
  return ss.str();
}

}  // namespace

std::expected<TagMeta, std::string> load_tag_meta(const database::Pool& pool) {
  auto rows = pool.query_all("SELECT id, name, scale, read_expr FROM tags");
  if (!rows) return std::unexpected(rows.error());
  TagMeta meta;
  for (const auto& row : *rows) {
    auto id = database::value_text(row[0]);
    if (!id) continue;
    TagMeta::Scaling s;
    s.scale = database::value_double(row[2]).value_or(1.0);
    s.read_expr = database::value_text(row[3]);
    meta.scaling[*id] = std::move(s);
    if (auto name = database::value_text(row[1])) {
      std::string_view trimmed = text::trim_unicode(*name);
      if (!trimmed.empty()) {
        meta.name_to_id[std::string(trimmed)] = *id;
        meta.name_to_id[without_spaces(*name)] = *id;
      }
    }
  }
  return meta;
}

RuleFileRead read_rule_file(const fs::path& file) {
  RuleFileRead out;
  std::error_code ec;
  (void)fs::status(file, ec);
  if (ec || !fs::exists(file, ec)) return out;  // missing
  std::string text = read_text_file(file, ec);
  if (ec) {
    out.status = RuleFileRead::Status::unreadable;
    out.error = ec.message();
    return out;
  }
  auto rules = records::read_json<records::AlarmFile>(text);
  if (!rules) {
    out.status = RuleFileRead::Status::unparsable;
    out.error = rules.error().with_path();
    return out;
  }
  out.status = RuleFileRead::Status::ok;
  out.rules = std::move(*rules);
  return out;
}

fs::path current_project_folder(const fs::path& projects_dir, const fs::path& last_project_file) {
  std::error_code ec;
  std::string text = read_text_file(last_project_file, ec);
  if (!ec) {
    std::string_view trimmed = text::trim_unicode(text);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  return projects_dir / "default_project";
}

std::string utc_start_time_text(std::chrono::system_clock::time_point t) {
  std::tm tm = utc_tm(t);
  auto since = t.time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - std::chrono::floor<std::chrono::seconds>(since))
                   .count();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:09}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, nanos);
}

std::string utc_time_of_day_text(std::chrono::system_clock::time_point t) {
  std::tm tm = utc_tm(t);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

AlarmEngine::AlarmEngine(std::shared_ptr<platform::Clock> clock)
    : clock_(std::move(clock)), meta_loaded_at_(clock_->steady_now()) {}

const records::AlarmFile& AlarmEngine::take_rules(const fs::path& rule_file, RuleFileRead&& read) {
  using Status = RuleFileRead::Status;
  switch (read.status) {
    case Status::unreadable:
      log::println(fmt::format("[Alarm Engine] ❌ Failed to read alarms file {}: {}", rule_file.string(), read.error));
      break;
    case Status::unparsable:
      log::println(fmt::format("[Alarm Engine] ❌ Failed to parse alarms file {}: {}", rule_file.string(), read.error));
      break;
    case Status::missing: break;
    case Status::ok: {
      records::AlarmFile accepted;
      std::set<std::string> ids;
      std::set<std::string> duplicates;
      for (auto& rule : read.rules) {
        if (ids.insert(rule.id).second) accepted.push_back(std::move(rule));
        else duplicates.insert(rule.id);
      }
      // Rules sharing an id would share one raised state and flap between
      // raised and cleared every pass: the first one with an id is kept.
      for (const auto& id : duplicates)
        if (!reported_duplicates_.contains(id))
          log::println(fmt::format("[Alarm Engine] ❌ Duplicate rule id \"{}\" in {}: only its first rule is used", id,
                                   rule_file.string()));
      reported_duplicates_ = std::move(duplicates);
      good_rules_file_ = rule_file;
      good_rules_ = std::move(accepted);
      return good_rules_;
    }
  }
  // A file that is missing or does not read now (most likely caught while the
  // pages rewrite it) keeps the rules last read from it; another project's
  // file starts from none.
  if (good_rules_file_ != rule_file) {
    good_rules_file_ = rule_file;
    good_rules_.clear();
  }
  return good_rules_;
}

bool AlarmEngine::tag_meta_due(const fs::path& project) const {
  if (project.compare(meta_project_) != 0) return true;
  if (meta_.scaling.empty()) return true;
  return clock_->steady_now() - meta_loaded_at_ >= kMetaMaxAge;
}

PassOutcome AlarmEngine::pass(PassInput input, const TagCache& cache, const TagMetaLoader& load_meta) {
  PassOutcome out;
  if (failover_hold_off(input.failover_ms, clock_->system_now())) {
    log::println("[Alarm Engine] 🛡️ Failover detected. Holding off alarm evaluation for debounce period...");
    return out;
  }
  const fs::path rule_file = input.project_folder / kRuleFileName;
  const records::AlarmFile& rules = take_rules(rule_file, std::move(input.rule_file));
  if (rules.empty()) {
    raised_.clear();
    pending_.clear();
    return out;
  }
  if (!pending_.empty()) {
    std::unordered_set<std::string_view> ids;
    for (const auto& r : rules) ids.insert(r.id);
    std::erase_if(pending_, [&](const auto& entry) { return !ids.contains(entry.first); });
  }

  TagCache::Map values = cache.with_read([](const TagCache::Map& m) { return m; });

  if (tag_meta_due(input.project_folder)) {
    meta_project_ = input.project_folder;
    if (auto meta = load_meta()) {
      meta_ = std::move(*meta);
      meta_loaded_at_ = clock_->steady_now();
    } else {
      log::println(fmt::format("[Alarm Engine] ❌ Failed to query tag metadata from database: {}", meta.error()));
    }
  }

  evaluate(rules, values, out);
  out.publish = true;
  if (!out.raised.empty() || !out.cleared.empty()) out.start_time = utc_start_time_text(clock_->system_now());
  return out;
}

void AlarmEngine::evaluate(const records::AlarmFile& rules, const TagCache::Map& values, PassOutcome& out) {
  const auto now = clock_->steady_now();
  const std::string time_text = utc_time_of_day_text(clock_->system_now());
  for (const AlarmConfig& rule : rules) {
    if (!rule.enabled || rule.tagName.empty()) {
      pending_.erase(rule.id);
      continue;
    }
    std::string key = rule.tagName;
    if (!values.contains(key)) {
      auto it = meta_.name_to_id.find(std::string(text::trim_unicode(rule.tagName)));
      if (it == meta_.name_to_id.end()) it = meta_.name_to_id.find(without_spaces(rule.tagName));
      if (it != meta_.name_to_id.end()) key = it->second;
    }
    auto live = values.find(key);
    if (live == values.end()) continue;
    const double value = transformed_value(live->second, meta_, key);
    const double threshold = records::threshold_number(rule.threshold);

    if (condition_holds(rule.condition, value, threshold)) {
      if (rule.holdSeconds > 0 && !raised_.contains(rule.id)) {
        auto pending = pending_.find(rule.id);
        if (pending == pending_.end()) {
          log::println(fmt::format("[Alarm Engine] hold {}s waiting: {}", rule.holdSeconds, rule.tagName));
          pending = pending_.emplace(rule.id, now).first;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - pending->second).count();
        if (elapsed < static_cast<std::int64_t>(rule.holdSeconds)) continue;
        log::println(fmt::format("[Alarm Engine] hold {}s elapsed, raising: {}", rule.holdSeconds, rule.tagName));
      }
      pending_.erase(rule.id);
      out.active.push_back(records::make_active_alarm(rule, time_text, key, value));
      if (raised_.insert(rule.id).second) out.raised.push_back(with_tag_key(rule, key));
    } else {
      bool was_pending = pending_.erase(rule.id) > 0;
      if (was_pending && rule.holdSeconds > 0)
        log::println(fmt::format("[Alarm Engine] hold {}s cancelled before raise: {}", rule.holdSeconds, rule.tagName));
      if (raised_.erase(rule.id) > 0) out.cleared.push_back(with_tag_key(rule, key));
    }
  }
}

boost::asio::awaitable<void> alarm_engine_loop(std::shared_ptr<TagCache> cache,
                                               std::shared_ptr<AlarmBroadcast> broadcast,
                                               std::shared_ptr<database::SwappableDbPool> db,
                                               fs::path projects_dir, std::shared_ptr<platform::Clock> clock,
                                               FailoverTimeSource last_failover_ms) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  AlarmEngine engine(clock);
  const fs::path pointer = paths::last_project_file();
  TagMetaLoader load_meta = [&db] {
    auto guard = db->read_blocking();
    return load_tag_meta(guard.pool());
  };
  for (;;) {
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    // File reads, the tag query and the evaluation all run off the I/O threads.
    PassOutcome outcome = co_await rt::run_blocking([&] {
      PassInput input;
      input.project_folder = current_project_folder(projects_dir, pointer);
      input.failover_ms = last_failover_ms ? last_failover_ms() : 0;
      input.rule_file = read_rule_file(input.project_folder / kRuleFileName);
      return engine.pass(std::move(input), *cache, load_meta);
    });
    if (!outcome.publish) continue;
    (void)broadcast->send(records::write_json(outcome.active));
    if (outcome.raised.empty() && outcome.cleared.empty()) continue;
    spawn_guarded(executor, "record_new_alarms",
                  record_new_alarms(db, std::move(outcome.raised), std::move(outcome.start_time),
                                    std::move(outcome.cleared)));
  }
}

void start_alarm_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<TagCache> cache,
                        std::shared_ptr<AlarmBroadcast> broadcast, std::shared_ptr<database::SwappableDbPool> db,
                        FailoverTimeSource last_failover_ms) {
  log::println(fmt::format("{} Starting Native Alarm Engine...", kEngineLogPrefix));
  spawn_guarded(executor, "alarm_engine_loop",
                alarm_engine_loop(std::move(cache), std::move(broadcast), std::move(db), paths::projects_dir(),
                                  platform::real_clock(), std::move(last_failover_ms)));
}

}  // namespace ombrel::alarms
