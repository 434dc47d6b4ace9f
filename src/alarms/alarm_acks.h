#pragma once
// Acknowledgements of the active alarms, kept by the server so that every
// client sees them: a client acknowledges through the ack routes, the alarm
// engine writes the mark into every list it sends (so a second browser, or
// the same one after a reload, gets it from the stream), and the mark goes
// when the alarm clears, so a new raise starts unacknowledged again.
#include "records/alarms.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ombrel::alarms {

class AlarmAcks {
 public:
  // Marks the alarm; its tag, or none when it is not on the last list.
  std::optional<std::string> acknowledge(std::string_view id);
  // Marks every alarm of the last list; their tags.
  std::vector<std::string> acknowledge_all();
  // Takes `active` as the current list: sets `ack` on the marked entries and
  // forgets the marks of alarms that left it.
  void apply(std::vector<records::ActiveAlarm>& active);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> active_;  // id -> tag
  std::unordered_set<std::string> acked_;
};

}  // namespace ombrel::alarms
