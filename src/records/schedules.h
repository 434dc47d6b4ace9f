#pragma once
// Weekly schedules: the `data` of a `schedules` row.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct ScheduleData {
  static constexpr std::string_view kName = "ScheduleData";
  // Row per weekday (0 = Sunday), cell per half hour (2h = h:00, 2h+1 = h:30).
  std::vector<std::vector<bool>> grid;
  bool inverted = false;
  bool excludeWeekend = false;
  bool excludeHoliday = false;  // stored only
  std::optional<std::string> effectiveStart;
  std::optional<std::string> effectiveEnd;
  std::optional<double> activeValue;
  std::optional<double> inactiveValue;
  static constexpr auto describe() {
    using namespace field;
    using T = ScheduleData;
    return std::tuple{required("grid", &T::grid),
                      defaulted("inverted", &T::inverted),
                      defaulted("excludeWeekend", &T::excludeWeekend),
                      defaulted("excludeHoliday", &T::excludeHoliday),
                      optional("effectiveStart", &T::effectiveStart),
                      optional("effectiveEnd", &T::effectiveEnd),
                      optional("activeValue", &T::activeValue),
                      optional("inactiveValue", &T::inactiveValue)};
  }
};

// Whether the schedule is active at a local moment: weekday counted from
// Sunday = 0, and today's date as "%Y-%m-%d".
bool schedule_active(const ScheduleData& s, int weekday, int hour, int minute, std::string_view today);

// The value the schedule writes: activeValue (1.0) when active, else
// inactiveValue (0.0).
double schedule_value(const ScheduleData& s, bool active);

}  // namespace ombrel::records
