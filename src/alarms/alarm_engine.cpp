/*
 * Turns live tag values into alarms about once a second. The loop reads the project's rule file,
 * runs one engine pass on the blocking pool, writes the acknowledgements into the active list,
 * encodes and broadcasts it, and hands raises and clears to the history. A pass takes over the
 * rules, refreshes tag metadata, prepares lookups for each rule, copies the needed values out of
 * the cache and then evaluates. Raised and pending rule ids last between passes, as do the
 * prepared pointers into the metadata. The loop finishes one pass before starting the next, so
 * this state has no lock.
 */
#include "alarms/alarm_engine.h"
#include "platform/ui_events.h"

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

#include <bit>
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

// A time before 1970 gives 0 rather than wrapping to a huge unsigned number.
std::uint64_t unix_ms(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// With a failover at 10000 ms, a pass at 12999 is held off and one at 13000 runs; 0 means no
// failover has been recorded.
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

// The whole text must be a number: "12.5" parses, while "12.5 bar" or a leading space gives none.
std::optional<double> parse_double(std::string_view s) {
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The value compared with the threshold: through the tag's read expression
// when it has one, else scaled when its scale is neither 0 nor 1.
double transformed_value(double value, const TagMeta::Scaling* scaling) {
  if (!scaling) return value;
  const auto& s = *scaling;
  if (s.read_expr) {
    std::string out = expr::apply_expression(util::number_text::plain_decimal(value), s.read_expr);
    // An expression result that is not a plain number falls back to the raw value, so the rule is
    // still evaluated.
    return parse_double(out).value_or(value);
  }
  if (s.scale != 0.0 && std::fabs(s.scale - 1.0) > std::numeric_limits<double>::epsilon()) return value * s.scale;
  return value;
}

// Equality allows for rounding: 5.000001 equals 5, but 5.0001 does not. An unknown condition does
// not hold, so its rule cannot raise. A NaN value fails every comparison here, "!=" included.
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
    // ec has to be set on a failed open even when errno is 0, because the callers take a clear ec
    // as success.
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
    // A missing scale counts as 1, which leaves the value unscaled.
    s.scale = database::value_double(row[2]).value_or(1.0);
    s.read_expr = database::value_text(row[3]);
    meta.scaling[*id] = std::move(s);
    if (auto name = database::value_text(row[1])) {
      std::string_view trimmed = util::text::trim_unicode(*name);
      if (!trimmed.empty()) {
        // Each name gets two keys: a tag called "Pump 1" is found as "Pump 1" and as "Pump1". When
        // two tags share a key, the later row wins.
        meta.name_to_id[std::string(trimmed)] = *id;
        meta.name_to_id[without_spaces(*name)] = *id;
      }
    }
  }
  return meta;
}

namespace {

// The file's bytes; nullopt when it is missing, the read's status otherwise.
std::optional<RuleFileRead> read_rule_text(const fs::path& file, std::string& text) {
  // A returned result is final and there is nothing to parse; nullopt means that text now holds
  // the file's bytes.
  std::error_code ec;
  (void)fs::status(file, ec);
  // Any failure to get the status, not just an absent file, counts as missing, and take_rules does
  // not log that.
  if (ec || !fs::exists(file, ec)) return RuleFileRead{};  // missing
  text = read_text_file(file, ec);
  if (ec) {
    RuleFileRead out;
    out.status = RuleFileRead::Status::unreadable;
    out.error = ec.message();
    return out;
  }
  return std::nullopt;
}

RuleFileRead parse_rules(std::string_view text) {
  RuleFileRead out;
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

}  // namespace

RuleFileRead read_rule_file(const fs::path& file) {
  std::string text;
  if (auto failed = read_rule_text(file, text)) return std::move(*failed);
  return parse_rules(text);
}

std::shared_ptr<const RuleFileRead> RuleFileReader::read(const fs::path& file) {
  std::string text;
  if (auto failed = read_rule_text(file, text)) return std::make_shared<const RuleFileRead>(std::move(*failed));
  // The text itself is compared, so a file rewritten with the same content returns the same
  // object, and the engine recognises unchanged rules by that pointer. A failed read returns
  // earlier and leaves the stored parse in place, so the same text read afterwards still gives the
  // old pointer. Text that does not parse is kept in the same way.
  if (!parsed_ || file != file_ || text != text_) {
    parsed_ = std::make_shared<const RuleFileRead>(parse_rules(text));
    file_ = file;
    text_ = std::move(text);
  }
  return parsed_;
}

// A pointer file that is unreadable or blank leads to the default project.
fs::path current_project_folder(const fs::path& projects_dir, const fs::path& last_project_file) {
  std::error_code ec;
  std::string text = read_text_file(last_project_file, ec);
  if (!ec) {
    std::string_view trimmed = util::text::trim_unicode(text);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  return projects_dir / "default_project";
}

std::string utc_start_time_text(std::chrono::system_clock::time_point t) {
  std::tm tm = utc_tm(t);
  auto since = t.time_since_epoch();
  // Rounding down keeps the fraction positive before 1970: a quarter second before the epoch gives
  // 750000000 nanoseconds, matching the 23:59:59 that utc_tm yields.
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

// Returns the rules to use now, as a reference to good_rules_, which stays valid until the next
// call that replaces or clears them.
const records::AlarmFile& AlarmEngine::take_rules(const fs::path& rule_file, const RuleFileRead& read) {
  using Status = RuleFileRead::Status;
  switch (read.status) {
    case Status::unreadable:
      util::log::println(fmt::format("[Alarm Engine] ❌ Failed to read alarms file {}: {}", rule_file.string(), read.error));
      break;
    case Status::unparsable:
      util::log::println(fmt::format("[Alarm Engine] ❌ Failed to parse alarms file {}: {}", rule_file.string(), read.error));
      break;
    case Status::missing: break;
    case Status::ok: {
      records::AlarmFile accepted;
      std::set<std::string> ids;
      std::set<std::string> duplicates;
      for (const auto& rule : read.rules) {
        if (ids.insert(rule.id).second) accepted.push_back(rule);
        else duplicates.insert(rule.id);
      }
      // Rules sharing an id would share one raised state and flap between
      // raised and cleared every pass: the first one with an id is kept.
      for (const auto& id : duplicates)
        if (!reported_duplicates_.contains(id))
          util::log::println(fmt::format("[Alarm Engine] ❌ Duplicate rule id \"{}\" in {}: only its first rule is used", id,
                                   rule_file.string()));
      // Remembering the set logs a duplicate once instead of at each takeover; an id that stops
      // being duplicated and later is again gets logged anew.
      reported_duplicates_ = std::move(duplicates);
      good_rules_file_ = rule_file;
      good_rules_ = std::move(accepted);
      rule_ids_.clear();
      for (const auto& r : good_rules_) rule_ids_.insert(r.id);
      // Prepared entries are matched to rules by position, so a new list makes them stale.
      prepared_current_ = false;
      return good_rules_;
    }
  }
  // A file that is missing or does not read now (most likely caught while the
  // pages rewrite it) keeps the rules last read from it; another project's
  // file starts from none.
  if (good_rules_file_ != rule_file) {
    good_rules_file_ = rule_file;
    good_rules_.clear();
    rule_ids_.clear();
    prepared_current_ = false;
  }
  return good_rules_;
}

bool AlarmEngine::tag_meta_due(const fs::path& project) const {
  if (project.compare(meta_project_) != 0) return true;
  // With no tags loaded there is nothing worth keeping for ten seconds, so the query is repeated
  // on each pass.
  if (meta_.scaling.empty()) return true;
  return clock_->steady_now() - meta_loaded_at_ >= kMetaMaxAge;
}

PassOutcome AlarmEngine::pass(PassInput input, const tags::TagCache& cache, const TagMetaLoader& load_meta) {
  PassOutcome out;
  // Returning here leaves raised_ and pending_ untouched, so a hold already started goes on
  // counting through the hold-off.
  if (failover_hold_off(input.failover_ms, clock_->system_now())) {
    util::log::println("[Alarm Engine] 🛡️ Failover detected. Holding off alarm evaluation for debounce period...");
    return out;
  }
  const fs::path rule_file = input.project_folder / kRuleFileName;
  // Static, because read may refer to it for the rest of the pass.
  static const RuleFileRead kMissing;
  const RuleFileRead& read = input.rule_file ? *input.rule_file : kMissing;
  // The same parse of the same file again (the file did not change) leaves
  // the rules as they are.
  const bool same_rules = read.status == RuleFileRead::Status::ok && input.rule_file == good_rules_read_ &&
                          rule_file == good_rules_file_;
  const records::AlarmFile& rules = same_rules ? good_rules_ : take_rules(rule_file, read);
  if (read.status == RuleFileRead::Status::ok) good_rules_read_ = input.rule_file;
  if (rules.empty()) {
    raised_.clear();
    pending_.clear();
    return out;
  }
  // A rule removed during its hold must lose its start time, or a later rule with the same id
  // would raise too early.
  if (!pending_.empty())
    std::erase_if(pending_, [&](const auto& entry) { return !rule_ids_.contains(entry.first); });

  if (tag_meta_due(input.project_folder)) {
    meta_project_ = input.project_folder;
    if (auto meta = load_meta()) {
      meta_ = std::move(*meta);
      // Moves only on success, so a refresh that was due by age and failed is tried again on the
      // next pass.
      meta_loaded_at_ = clock_->steady_now();
      prepared_current_ = false;
    } else {
      util::log::println(fmt::format("[Alarm Engine] ❌ Failed to query tag metadata from database: {}", meta.error()));
    }
  }
  // Has to follow the refresh above: replacing meta_ invalidates the id and scaling pointers in
  // prepared_, and resolve and evaluate read through them.
  if (!prepared_current_) prepare(rules);
  resolve(rules, cache);

  evaluate(rules, out);
  out.publish = true;
  if (!out.raised.empty() || !out.cleared.empty()) out.start_time = utc_start_time_text(clock_->system_now());
  return out;
}

void AlarmEngine::prepare(const records::AlarmFile& rules) {
  prepared_.assign(rules.size(), Prepared{});
  auto scaling_of = [&](const std::string& key) -> const TagMeta::Scaling* {
    auto it = meta_.scaling.find(key);
    return it == meta_.scaling.end() ? nullptr : &it->second;
  };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const AlarmConfig& rule = rules[i];
    Prepared& p = prepared_[i];
    p.threshold = records::threshold_number(rule.threshold);
    auto it = meta_.name_to_id.find(std::string(util::text::trim_unicode(rule.tagName)));
    // The second try covers spaces inside the rule's own text: "Pump 1" finds a tag named "Pump1".
    // The opposite case already matches above through the key stored without spaces.
    if (it == meta_.name_to_id.end()) it = meta_.name_to_id.find(without_spaces(rule.tagName));
    if (it != meta_.name_to_id.end()) p.named_id = &it->second;
    // Scaling is keyed by tag id, so this finds an entry only when the rule's tagName is itself an
    // id.
    p.scaling_by_name = scaling_of(rule.tagName);
    if (p.named_id) p.scaling_by_id = scaling_of(*p.named_id);
  }
  prepared_current_ = true;
}

void AlarmEngine::resolve(const records::AlarmFile& rules, const tags::TagCache& cache) {
  resolved_.assign(rules.size(), Resolved{});
  // Only the values the rules look at are taken, all under one hold of the
  // read lock, instead of a copy of every live value.
  cache.with_read([&](const tags::TagCache::Map& values) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const AlarmConfig& rule = rules[i];
      if (!rule.enabled || rule.tagName.empty()) continue;
      Resolved& r = resolved_[i];
      // The rule's own text is tried as a cache key first, then the id found through its name.
      // r.key records which one was used, since evaluate picks the scaling by it.
      if (auto it = values.find(rule.tagName); it != values.end()) {
        r.key = &rule.tagName;
        r.value = it->second;
        continue;
      }
      r.key = prepared_[i].named_id ? prepared_[i].named_id : &rule.tagName;
      if (auto it = values.find(*r.key); it != values.end()) r.value = it->second;
    }
  });
}

void AlarmEngine::evaluate(const records::AlarmFile& rules, PassOutcome& out) {
  // Holds are measured on the steady clock, so setting the system time neither shortens nor
  // stretches them. The wall clock supplies only the displayed time, one text for the whole pass.
  const auto now = clock_->steady_now();
  const std::string time_text = utc_time_of_day_text(clock_->system_now());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const AlarmConfig& rule = rules[i];
    if (!rule.enabled || rule.tagName.empty()) {
      // Forgetting the start time makes a rule that is enabled again wait its full hold.
      pending_.erase(rule.id);
      continue;
    }
    const Resolved& r = resolved_[i];
    // Without a value the condition is unknown, so raised_ and pending_ stay as they are and no
    // clear is reported.
    if (!r.value) continue;
    const std::string& key = *r.key;
    const Prepared& p = prepared_[i];
    // Compares addresses, not text: r.key points at the rule's own tagName only if the value was
    // looked up under it.
    const double value =
        transformed_value(*r.value, r.key == &rule.tagName ? p.scaling_by_name : p.scaling_by_id);
    const double threshold = p.threshold;

    if (condition_holds(rule.condition, value, threshold)) {
      // Only the step from not raised to raised waits; an alarm already raised skips the hold and
      // stays on the active list.
      if (rule.holdSeconds > 0 && !raised_.contains(rule.id)) {
        auto pending = pending_.find(rule.id);
        if (pending == pending_.end()) {
          util::log::println(fmt::format("[Alarm Engine] hold {}s waiting: {}", rule.holdSeconds, rule.tagName));
          pending = pending_.emplace(rule.id, now).first;
        }
        // Whole seconds, rounded down: with a hold of 5, a pass at 4.9 s counts 4 and waits, and
        // the first pass at 5 s or later raises.
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - pending->second).count();
        if (elapsed < static_cast<std::int64_t>(rule.holdSeconds)) continue;
        util::log::println(fmt::format("[Alarm Engine] hold {}s elapsed, raising: {}", rule.holdSeconds, rule.tagName));
      }
      if (!pending_.empty()) pending_.erase(rule.id);
      out.active.push_back(records::make_active_alarm(rule, time_text, key, value));
      // The active list gets the alarm on each pass while the condition holds, but the raised list
      // gets it only on the pass where its id enters raised_.
      if (raised_.insert(rule.id).second) out.raised.push_back(with_tag_key(rule, key));
    } else {
      // One pass with the condition false cancels the hold; the next time it holds, counting
      // starts from zero.
      bool was_pending = !pending_.empty() && pending_.erase(rule.id) > 0;
      if (was_pending && rule.holdSeconds > 0)
        util::log::println(fmt::format("[Alarm Engine] hold {}s cancelled before raise: {}", rule.holdSeconds, rule.tagName));
      if (raised_.erase(rule.id) > 0) out.cleared.push_back(with_tag_key(rule, key));
    }
  }
}

namespace {

// Decides whether an encoded piece can be reused, so a field that reaches the JSON but is not
// compared here would be sent stale. Values are compared by their bits: an unchanged NaN counts as
// the same, while 0.0 and -0.0 differ.
bool same_but_time(const records::ActiveAlarm& a, const records::ActiveAlarm& b) {
  return a.id == b.id && a.tag == b.tag && a.msg == b.msg && a.level == b.level && a.ack == b.ack &&
         a._originalName == b._originalName && a._condition == b._condition &&
         std::bit_cast<std::uint64_t>(a._currentValue) == std::bit_cast<std::uint64_t>(b._currentValue) &&
         a._severity == b._severity && a._sound == b._sound && a._soundDuration == b._soundDuration;
}

}  // namespace

// Encodes an alarm in full only when something besides its time changed at its position. Otherwise
// the stored text before and after the time is joined around the new time, since the time usually
// changes from one pass to the next.
AlarmBroadcast::Message ActiveListEncoder::encode(const std::vector<records::ActiveAlarm>& active) {
  const std::string time = active.empty() ? std::string() : active.front().time;
  bool same = last_ && pieces_.size() == active.size();
  std::string text = "[";
  for (std::size_t i = 0; i < active.size(); ++i) {
    const records::ActiveAlarm& entry = active[i];
    if (i >= pieces_.size() || !same_but_time(pieces_[i].entry, entry)) {
      same = false;
      Piece piece{entry, {}, {}};
      piece.entry.time.clear();
      // The keys come in declared order and a text value holds no bare
      // quote, so the first `,"time":` is the key itself.
      const std::string whole = records::write_json(piece.entry);
      constexpr std::string_view kKey = ",\"time\":";
      // For a text like {...,"time":"",...} the head ends just after the colon and the tail starts
      // after the two quotes, so the encoded time fits between them. The search needs another key
      // before time.
      const auto at = whole.find(kKey) + kKey.size();
      piece.head = whole.substr(0, at);
      piece.tail = whole.substr(at + 2);  // after the empty ""
      if (i < pieces_.size()) pieces_[i] = std::move(piece);
      else pieces_.push_back(std::move(piece));
    }
    if (i > 0) text += ',';
    text += pieces_[i].head;
    text += records::write_json(entry.time);
    text += pieces_[i].tail;
    same = same && entry.time == time_;
  }
  text += ']';
  pieces_.resize(active.size());
  // Nothing changed, not even the time, so the earlier shared text goes out again; a list that
  // stays empty takes this path too.
  if (same) return last_;
  time_ = time;
  last_ = std::make_shared<const http::SharedText>(std::move(text));
  return last_;
}

boost::asio::awaitable<void> alarm_engine_loop(std::shared_ptr<tags::TagCache> cache,
                                               std::shared_ptr<AlarmBroadcast> broadcast,
                                               std::shared_ptr<database::SwappableDbPool> db,
                                               fs::path projects_dir, std::shared_ptr<platform::Clock> clock,
                                               FailoverTimeSource last_failover_ms) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  AlarmEngine engine(clock);
  RuleFileReader rule_reader;
  ActiveListEncoder encoder;
  const fs::path pointer = process::last_project_file();
  TagMetaLoader load_meta = [&db] {
    auto guard = db->read_blocking();
    return load_tag_meta(guard.pool());
  };
  for (;;) {
    // Set anew after each pass, so the gap is one second plus the time the pass takes, and slow
    // passes do not pile up.
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    // File reads, the tag query and the evaluation all run off the I/O threads.
    AlarmBroadcast::Message message;
    // Capturing by reference works because the coroutine is suspended here until the work is done,
    // which keeps its locals alive.
    PassOutcome outcome = co_await util::rt::run_blocking([&] {
      PassInput input;
      input.project_folder = current_project_folder(projects_dir, pointer);
      input.failover_ms = last_failover_ms ? last_failover_ms() : 0;
      input.rule_file = rule_reader.read(input.project_folder / kRuleFileName);
      auto out = engine.pass(std::move(input), *cache, load_meta);
      if (out.publish) {
        // Must come before encoding, because the text sent to clients is built from these entries
        // and their ack marks.
        broadcast->acks().apply(out.active);
        message = encoder.encode(out.active);
      }
      return out;
    });
    if (!outcome.publish) continue;
    // Uses the text before the next line moves message away.
    if (message && platform::ui_events_wanted()) (void)platform::emit_ui_event("backend-alarms-updated", message->text());
    (void)broadcast->send(std::move(message));
    if (outcome.raised.empty() && outcome.cleared.empty()) continue;
    // Spawned rather than awaited, so a slow history write does not delay the next pass; the lists
    // are moved in because outcome ends with this round.
    process::spawn_guarded(executor, "record_new_alarms",
                  record_new_alarms(db, std::move(outcome.raised), std::move(outcome.start_time),
                                    std::move(outcome.cleared)));
  }
}

void start_alarm_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<tags::TagCache> cache,
                        std::shared_ptr<AlarmBroadcast> broadcast, std::shared_ptr<database::SwappableDbPool> db,
                        FailoverTimeSource last_failover_ms) {
  util::log::println(fmt::format("{} Starting Native Alarm Engine...", kEngineLogPrefix));
  process::spawn_guarded(executor, "alarm_engine_loop",
                alarm_engine_loop(std::move(cache), std::move(broadcast), std::move(db), process::projects_dir(),
                                  platform::real_clock(), std::move(last_failover_ms)));
}

}  // namespace ombrel::alarms
