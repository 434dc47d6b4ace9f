/*
 * Trims and range-checks peak settings before they are stored, stopping at the first broken rule
 * and handing back its message. validate_peak_config works on its own copy and validate_loads
 * edits that copy's loads in place, so the returned settings carry the trimmed texts.
 * peak_config_changed holds one flag for the whole process: a successful save raises it and the
 * monitor clears it as it reads it.
 */
#include "peak/peak_config.h"

#include "peak/demand.h"
#include "peak/load_plan.h"
#include "util/text.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

namespace ombrel::peak {

std::atomic<bool>& peak_config_changed() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::expected<records::PeakConfig, std::string> validate_peak_config(records::PeakConfig c) {
  c.mainMeter = std::string(util::text::trim_unicode(c.mainMeter));
  if (!c.mainMeter.empty() && !main_meter_valid(c))
    return std::unexpected("수전 계량기는 등록된 계량기 중에서 골라야 합니다.");
  // NaN compares false with any number, so without isfinite it would slip past the range tests
  // here and below.
  if (!std::isfinite(c.targetKw) || c.targetKw < 0) return std::unexpected("목표 전력은 0 이상이어야 합니다.");
  if (!std::isfinite(c.marginPct) || c.marginPct < 0 || c.marginPct > 50)
    return std::unexpected("여유율은 0~50% 사이여야 합니다.");
  if (!std::isfinite(c.warnPct) || c.warnPct < 50 || c.warnPct > 100)
    return std::unexpected("주의 기준은 50~100% 사이여야 합니다.");
  // Incomplete settings may be saved while disabled: target 0 with no meter passes then, but is
  // refused once enabled is set.
  if (c.enabled && (!(c.targetKw > 0) || c.mainMeter.empty()))
    return std::unexpected("사용하려면 수전 계량기와 목표 전력을 넣어야 합니다.");
  if (auto m = validate_loads(c.loads)) return std::unexpected(*m);
  return c;
}

std::optional<std::string> validate_loads(std::vector<records::LoadConfig>& loads) {
  if (loads.size() > 100) return fmt::format("차단 대상은 {}개까지 넣을 수 있습니다.", 100);
  std::set<std::string> ids, tags;
  std::size_t i = 0;
  for (auto& l : loads) {
    ++i;
    l.id = std::string(util::text::trim_unicode(l.id));
    l.name = std::string(util::text::trim_unicode(l.name));
    l.tagId = std::string(util::text::trim_unicode(l.tagId));
    const std::string label = l.name.empty() ? fmt::format("{}번째 차단 대상", i) : l.name;
    if (l.name.empty()) return fmt::format("{}의 설비 이름을 넣으세요.", label);
    if (l.id.empty() || !ids.insert(l.id).second)
      return fmt::format("{}: 내부 ID가 비었거나 겹칩니다. 지우고 다시 추가하세요.", label);
    if (l.tagId.empty()) return fmt::format("{}: 제어 태그를 넣으세요.", label);
    if (!tags.insert(l.tagId).second) return fmt::format("{}: 같은 제어 태그({})가 두 번 들어 있습니다.", label, l.tagId);
    if (!std::isfinite(l.shedValue)) return fmt::format("{}: 차단할 때 쓸 값을 넣으세요.", label);
    if (!std::isfinite(l.kw) || l.kw < 0) return fmt::format("{}: 예상 절감 전력은 0 이상이어야 합니다.", label);
    if (l.maxOffSec < 60) return fmt::format("{}: 최대 차단 시간은 1분 이상이어야 합니다.", label);
    if (l.minOffSec > l.maxOffSec) return fmt::format("{}: 최소 정지 시간이 최대 차단 시간보다 길 수 없습니다.", label);
    // A blank mode becomes "off"; other text is compared untrimmed, so " limit" is refused.
    if (util::text::trim_unicode(l.mode).empty()) l.mode = "off";
    else if (l.mode != "setpoint" && l.mode != "limit" && l.mode != "off")
      return fmt::format("{}: 동작은 끄기, 설정온도, 인버터 상한 중 하나여야 합니다.", label);
    // Only whether each end parses is compared, so one usable time without the other is refused.
    if (parse_clock_minutes(l.activeFrom).has_value() != parse_clock_minutes(l.activeTo).has_value())
      return fmt::format("{}: 적용 시간은 시작과 끝을 같이 넣거나 둘 다 비우세요.", label);
  }
  return std::nullopt;
}

}  // namespace ombrel::peak
