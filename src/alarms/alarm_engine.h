#pragma once
// The alarm engine: once a second it reads the current project's rule file
// ("alarms.alrm"), evaluates every enabled rule against the live values with
// hold times and the PLC failover hold-off, publishes the full list of raised
// alarms on the alarm broadcast, and hands the alarms raised or cleared in
// that pass to the history and push task.
//
// AlarmEngine holds the state kept across passes and runs one pass on plain
// inputs, so tests drive it with a fake clock; the loop around it gathers
// the inputs and publishes.
#include "alarms/alarm_broadcast.h"
#include "database/swappable_pool.h"
#include "platform/clock.h"
#include "records/alarms.h"
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ombrel::alarms {

// The shared log prefix of the automation engines' start lines.
inline constexpr std::string_view kEngineLogPrefix = "[Native Engine]";
inline constexpr std::string_view kRuleFileName = "alarms.alrm";

// Scale and read expression of every tag, and tag names to ids.
struct TagMeta {
  struct Scaling {
    double scale = 1.0;
    std::optional<std::string> read_expr;
  };
  std::unordered_map<std::string, Scaling> scaling;
  std::unordered_map<std::string, std::string> name_to_id;
};

// Reads id, name, scale and read_expr of every tag row. Blocking.
std::expected<TagMeta, std::string> load_tag_meta(const database::Pool& pool);

// What reading the rule file gave.
struct RuleFileRead {
  enum class Status { ok, missing, unreadable, unparsable };
  Status status = Status::missing;
  records::AlarmFile rules;
  std::string error;
};
// Blocking.
RuleFileRead read_rule_file(const std::filesystem::path& file);

// Reads the rule file at every call but parses it only when its bytes differ
// from the last ones parsed: an unchanged file gives the same shared read.
class RuleFileReader {
 public:
  // Blocking.
  std::shared_ptr<const RuleFileRead> read(const std::filesystem::path& file);

 private:
  std::filesystem::path file_;
  std::string text_;
  std::shared_ptr<const RuleFileRead> parsed_;
};

// The project folder named by ".last_project" (trimmed, when not blank),
// else `projects_dir`/default_project. Blocking.
std::filesystem::path current_project_folder(const std::filesystem::path& projects_dir,
                                             const std::filesystem::path& last_project_file);

// "%Y-%m-%d %H:%M:%S.%f" in UTC with nine fraction digits.
std::string utc_start_time_text(std::chrono::system_clock::time_point t);
// "%H:%M:%S" in UTC.
std::string utc_time_of_day_text(std::chrono::system_clock::time_point t);

struct PassInput {
  std::filesystem::path project_folder;
  std::shared_ptr<const RuleFileRead> rule_file;
  // Unix ms of the last PLC failover, 0 when none.
  std::uint64_t failover_ms = 0;
};

struct PassOutcome {
  // False when the pass ended before evaluating (failover hold-off, no
  // rules): nothing is published then.
  bool publish = false;
  std::vector<records::ActiveAlarm> active;
  // Copies of the rules raised or cleared in this pass, with `tagName`
  // holding the tag key the rule was evaluated on.
  std::vector<records::AlarmConfig> raised;
  std::vector<records::AlarmConfig> cleared;
  std::string start_time;  // set when raised or cleared is not empty
};

using TagMetaLoader = std::function<std::expected<TagMeta, std::string>()>;

class AlarmEngine {
 public:
  explicit AlarmEngine(std::shared_ptr<platform::Clock> clock);

  // One pass; reads `cache` once and calls `load_meta` when the tag maps are
  // due for a reload. Blocking only as far as `load_meta` is.
  PassOutcome pass(PassInput input, const tags::TagCache& cache, const TagMetaLoader& load_meta);

  const std::unordered_set<std::string>& raised() const { return raised_; }
  bool pending(const std::string& id) const { return pending_.contains(id); }

 private:
  // A rule's tag as found in one pass: the key it resolved to and its live
  // value, if any.
  struct Resolved {
    const std::string* key = nullptr;
    std::optional<double> value;
  };
  // What a rule needs from the rule set and the tag maps, worked out when
  // either changes instead of in every pass.
  struct Prepared {
    double threshold = 0;
    // The id the name map gives for the tag name, when the name is not itself
    // a live key.
    const std::string* named_id = nullptr;
    const TagMeta::Scaling* scaling_by_name = nullptr;
    const TagMeta::Scaling* scaling_by_id = nullptr;
  };

  const records::AlarmFile& take_rules(const std::filesystem::path& rule_file, const RuleFileRead& read);
  bool tag_meta_due(const std::filesystem::path& project) const;
  void prepare(const records::AlarmFile& rules);
  void resolve(const records::AlarmFile& rules, const tags::TagCache& cache);
  void evaluate(const records::AlarmFile& rules, PassOutcome& out);

  std::shared_ptr<platform::Clock> clock_;
  std::unordered_set<std::string> raised_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> pending_;
  TagMeta meta_;
  std::filesystem::path meta_project_;
  std::chrono::steady_clock::time_point meta_loaded_at_;
  // The last rule set that read well, and the file it came from: a file
  // caught half-written (or gone for a moment) while the pages save it
  // leaves the alarms as they were.
  std::filesystem::path good_rules_file_;
  records::AlarmFile good_rules_;
  // The read good_rules_ came from; the same read again changes nothing.
  std::shared_ptr<const RuleFileRead> good_rules_read_;
  std::set<std::string> reported_duplicates_;
  std::unordered_set<std::string_view> rule_ids_;
  std::vector<Prepared> prepared_;
  bool prepared_current_ = false;
  std::vector<Resolved> resolved_;
};

// Turns each pass's active list into the broadcast message. An entry that
// differs from the one at its place in the last list only by its time keeps
// its encoded text; a list equal to the last one, time included, is the
// same message.
class ActiveListEncoder {
 public:
  AlarmBroadcast::Message encode(const std::vector<records::ActiveAlarm>& active);

 private:
  struct Piece {
    records::ActiveAlarm entry;  // time left empty
    std::string head;            // up to the time's value
    std::string tail;            // after it
  };
  std::vector<Piece> pieces_;
  std::string time_;
  AlarmBroadcast::Message last_;
};

// Unix ms of the field devices' last PLC failover (0 when none), read at the
// start of every pass; the field-device engine owns it.
using FailoverTimeSource = std::function<std::uint64_t()>;

// Task body: one pass a second, for ever.
boost::asio::awaitable<void> alarm_engine_loop(std::shared_ptr<tags::TagCache> cache,
                                               std::shared_ptr<AlarmBroadcast> broadcast,
                                               std::shared_ptr<database::SwappableDbPool> db,
                                               std::filesystem::path projects_dir,
                                               std::shared_ptr<platform::Clock> clock,
                                               FailoverTimeSource last_failover_ms);

// Prints the start line and starts the task (service mode, once).
void start_alarm_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<tags::TagCache> cache,
                        std::shared_ptr<AlarmBroadcast> broadcast, std::shared_ptr<database::SwappableDbPool> db,
                        FailoverTimeSource last_failover_ms);

}  // namespace ombrel::alarms
