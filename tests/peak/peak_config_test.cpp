// Checks of posted peak settings: the first refusal wins, and what passes is
// stored trimmed and with a default mode.
#include "peak/peak_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ombrel::peak {
namespace {

using records::LoadConfig;
using records::PeakConfig;

// Id, name and tag all differ by number, so two of these loads pass together until a test makes
// one field collide.
LoadConfig valid_load(int i) {
  LoadConfig l;
  l.id = "id" + std::to_string(i);
  l.name = "load" + std::to_string(i);
  l.tagId = "tag" + std::to_string(i);
  return l;
}

// Each case changes a default configuration, which is itself accepted, and expects the exact
// message. Cases with two faults fix the order of the checks: a bad meter key is reported before
// the missing target, and 101 unnamed loads are refused for their count.
TEST(PeakConfigCheck, FirstFailingCheckGivesItsMessage) {
  struct Case {
    const char* what;
    std::function<void(PeakConfig&)> change;
    std::string message;  // empty: accepted
  };
  // NaN compares false with both ends of a range, so a check written as "below or above" would let
  // it through. The margin and shed value cases guard against that.
  const double nan = std::nan("");
  // Limits are inclusive: a margin of 50 passes and 50.5 does not. The 59 s case sets minOffSec to
  // 0 so that the minimum cannot be what is refused. " id1 " collides with "id1" because ids are
  // compared trimmed, whereas the mode " limit" is refused as it stands. A start of "25:00"
  // without an end passes, since an unreadable time counts as empty.
  const Case cases[] = {
      {"defaults", [](PeakConfig&) {}, ""},
      {"meter not a meter key", [](PeakConfig& c) { c.mainMeter = "meter1"; }, "수전 계량기는 등록된 계량기 중에서 골라야 합니다."},
      {"invalid meter before missing target", [](PeakConfig& c) { c.enabled = true; c.mainMeter = "x"; },
       "수전 계량기는 등록된 계량기 중에서 골라야 합니다."},
      {"negative target", [](PeakConfig& c) { c.targetKw = -1; }, "목표 전력은 0 이상이어야 합니다."},
      {"margin 50", [](PeakConfig& c) { c.marginPct = 50; }, ""},
      {"margin 50.5", [](PeakConfig& c) { c.marginPct = 50.5; }, "여유율은 0~50% 사이여야 합니다."},
      {"margin NaN", [&](PeakConfig& c) { c.marginPct = nan; }, "여유율은 0~50% 사이여야 합니다."},
      {"warn 50 and 100", [](PeakConfig& c) { c.warnPct = 50; }, ""},
      {"warn 49", [](PeakConfig& c) { c.warnPct = 49; }, "주의 기준은 50~100% 사이여야 합니다."},
      {"enabled without meter", [](PeakConfig& c) { c.enabled = true; c.targetKw = 5; },
       "사용하려면 수전 계량기와 목표 전력을 넣어야 합니다."},
      {"101 loads", [](PeakConfig& c) { c.loads.assign(101, LoadConfig{}); }, "차단 대상은 100개까지 넣을 수 있습니다."},
      {"unnamed first load", [](PeakConfig& c) { c.loads = {LoadConfig{}}; }, "1번째 차단 대상의 설비 이름을 넣으세요."},
      {"duplicate id", [](PeakConfig& c) { c.loads = {valid_load(1), valid_load(2)}; c.loads[1].id = " id1 "; },
       "load2: 내부 ID가 비었거나 겹칩니다. 지우고 다시 추가하세요."},
      {"duplicate tag", [](PeakConfig& c) { c.loads = {valid_load(1), valid_load(2)}; c.loads[1].tagId = "tag1"; },
       "load2: 같은 제어 태그(tag1)가 두 번 들어 있습니다."},
      {"no tag", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].tagId = " "; }, "load1: 제어 태그를 넣으세요."},
      {"shed value NaN", [&](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].shedValue = nan; },
       "load1: 차단할 때 쓸 값을 넣으세요."},
      {"negative kw", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].kw = -1; },
       "load1: 예상 절감 전력은 0 이상이어야 합니다."},
      {"max off 59", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].maxOffSec = 59; c.loads[0].minOffSec = 0; },
       "load1: 최대 차단 시간은 1분 이상이어야 합니다."},
      {"max off 60 = min off", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].maxOffSec = 60; c.loads[0].minOffSec = 60; }, ""},
      {"min off over max off", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].minOffSec = 2000; },
       "load1: 최소 정지 시간이 최대 차단 시간보다 길 수 없습니다."},
      {"mode with a blank", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].mode = " limit"; },
       "load1: 동작은 끄기, 설정온도, 인버터 상한 중 하나여야 합니다."},
      {"half a window", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].activeFrom = "22:00"; },
       "load1: 적용 시간은 시작과 끝을 같이 넣거나 둘 다 비우세요."},
      {"unreadable start counts as none", [](PeakConfig& c) { c.loads = {valid_load(1)}; c.loads[0].activeFrom = "25:00"; }, ""},
  };
  for (const auto& c : cases) {
    PeakConfig cfg;
    c.change(cfg);
    auto r = validate_peak_config(cfg);
    // The error is read just when the result holds no value. A wrongly accepted configuration
    // shows up as "accepted" in the failure text.
    if (c.message.empty()) EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error());
    else EXPECT_EQ(r ? std::string("accepted") : r.error(), c.message) << c.what;
  }
}

TEST(PeakConfigCheck, StoresTrimmedTextsAndTheDefaultMode) {
  PeakConfig cfg;
  cfg.enabled = true;
  cfg.targetKw = 500;
  // Accepted only if trimming comes before the meter key check.
  cfg.mainMeter = " pm_COM3_5\t";
  cfg.loads = {valid_load(1)};
  cfg.loads[0].name = " Chiller ";
  // A mode of nothing but blanks counts as not given and becomes "off", unlike " limit" above.
  cfg.loads[0].mode = "   ";
  auto r = validate_peak_config(cfg);
  // Stops the test on a refusal, as the lines below read the stored configuration through r.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->mainMeter, "pm_COM3_5");
  EXPECT_EQ(r->loads[0].name, "Chiller");
  EXPECT_EQ(r->loads[0].mode, "off");
}

}  // namespace
}  // namespace ombrel::peak
