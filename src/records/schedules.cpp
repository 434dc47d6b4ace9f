/*
 * Looks up a local moment in a weekly half-hour grid, applies the exclusions and inversion, and
 * maps the result to a number.
 */
#include "records/schedules.h"

namespace ombrel::records {

bool schedule_active(const ScheduleData& s, int weekday, int hour, int minute, std::string_view today) {
  // 13:45 gives 2 * 13 + 1 = cell 27; a missing row or cell counts as inactive.
  const std::size_t cell = static_cast<std::size_t>(2 * hour + (minute >= 30 ? 1 : 0));
  bool active = false;
  if (weekday >= 0 && static_cast<std::size_t>(weekday) < s.grid.size()) {
    const auto& row = s.grid[static_cast<std::size_t>(weekday)];
    active = cell < row.size() && row[cell];
  }
  if (s.excludeWeekend && (weekday == 0 || weekday == 6)) active = false;
  // ISO dates sort as text, and both end days are included.
  if (s.effectiveStart && !s.effectiveStart->empty() && today < std::string_view(*s.effectiveStart)) active = false;
  if (s.effectiveEnd && !s.effectiveEnd->empty() && today > std::string_view(*s.effectiveEnd)) active = false;
  // Inverting last makes excluded days active too.
  if (s.inverted) active = !active;
  return active;
}

double schedule_value(const ScheduleData& s, bool active) {
  return active ? s.activeValue.value_or(1.0) : s.inactiveValue.value_or(0.0);
}

}  // namespace ombrel::records
