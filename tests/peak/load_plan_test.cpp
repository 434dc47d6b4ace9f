// The shedding plan as a pure function of the controller, the clock, the
// loads and the figures: which one load is shed or restored, when, and what
// the status page shows per load.
#include "peak/load_plan.h"

#include <gtest/gtest.h>

namespace ombrel::peak {
namespace {

using enum LoadActionKind;
// Dividing by 900000 ms gives exactly 2000000. The value is also far larger than the ages the
// tests subtract from it, so the unsigned arithmetic cannot wrap below zero.
constexpr std::uint64_t T0 = 1'800'000'000'000;  // a whole window start
// Minutes since midnight, 720, the unit parse_clock_minutes also yields. Noon lies outside the
// 22:00 to 06:00 window used below.
constexpr int kNoon = 12 * 60;

// Fields not set here keep their LoadConfig defaults, and the ages in the tests lean on them:
// minOnSec and minOffSec of 300 s, and a maximum off time that 31 minutes exceeds. Changing those
// defaults moves the expected plans.
LoadConfig load(std::string id, std::string tag, bool enabled = true, double shed = 0, double kw = 30) {
  LoadConfig l;
  l.id = id;
  l.name = "name-" + id;
  l.tagId = std::move(tag);
  l.enabled = enabled;
  l.shedValue = shed;
  l.kw = kw;
  return l;
}

// Starts an unconfirmed shed whose deadline falls 60 s after it, so an age of 30000 is still
// settling and 61000 is past it. The previous value 30 and shed value 0 are what the supervision
// cases compare the tag with. Tests set confirmed, returning or waiting themselves where they
// matter.
ShedEntry entry(std::string tag, std::uint64_t at, double previous = 30, double shed = 0) {
  ShedEntry e;
  e.name = "shed";
  e.tag_id = std::move(tag);
  e.shed_at_ms = at;
  e.previous_value = previous;
  e.shed_value = shed;
  e.deadline_ms = at + 60000;
  return e;
}

ControlFigures figures(double predicted, double fast = 400, std::optional<double> sliding = std::nullopt,
                       double remaining = 450) {
  // The result is filled by position and starts with the sliding average, unlike the parameter
  // list. Swapping predicted and fast here would still compile.
  return {sliding, predicted, fast, remaining};
}

// The prediction of 480 against a limit of 475 calls for a shed in each case, so what varies is
// which load qualifies. A is disabled and is passed over even with a value of 1.
TEST(LoadPlan, ShedsTheFirstEligibleLoad) {
  const std::vector<LoadConfig> loads{load("A", "tA", false), load("B", "tB"), load("C", "tC")};
  struct Case {
    const char* what;
    std::uint64_t since_last_shed;
    TagValues values;
    std::vector<LoadAction> plan;
  };
  // A wait that is still running gives an empty plan, while running out of loads gives an explicit
  // NoCandidate. The 20 s pause is inclusive: 15000 is refused, 20000 is enough.
  const Case cases[] = {
      {"B ready", 25000, {{"tA", 1}, {"tB", 30}, {"tC", 5}}, {{Shed, 0, "B"}}},
      {"B already at its shed value", 25000, {{"tB", 0}, {"tC", 5}}, {{Shed, 0, "C"}}},
      {"B without a value", 25000, {{"tC", 5}}, {{Shed, 0, "C"}}},
      {"too soon after the last shed", 15000, {{"tB", 30}}, {}},
      {"exactly 20 s", 20000, {{"tB", 30}}, {{Shed, 0, "B"}}},
      {"nothing left", 25000, {{"tB", 0}, {"tC", 0}}, {{NoCandidate, 0, ""}}},
  };
  for (const auto& c : cases) {
    LoadController ctl;
    ctl.restored = true;
    ctl.last_shed_ms = T0 - c.since_last_shed;
    EXPECT_EQ(plan_load_actions(ctl, T0, true, figures(480), 475, true, loads, c.values, kNoon), c.plan) << c.what;
  }
}

// The five loads are each blocked for a different reason, so a NoCandidate plan shows that all the
// checks work; if one failed, its load would come out as a Shed. The four loads not yet shed read
// 5 rather than 0, so being at the shed value already cannot be what excludes them.
TEST(LoadPlan, EveryReasonToPassALoadOver) {
  LoadConfig held = load("held", "t1"), on_too_short = load("recent", "t2"), input = load("input", "t3"),
             outside = load("outside", "t4"), shed = load("shed", "t5");
  outside.activeFrom = "22:00";
  outside.activeTo = "06:00";
  LoadController ctl;
  // The hold ends 1 ms after the planning time, the tightest case that must still block.
  ctl.hold_until["held"] = T0 + 1;
  ctl.restored_at["recent"] = T0 - 299000;  // minOnSec 300
  // The same tag info makes a load show as "input" in the status test below.
  ctl.tag_info["t3"] = {1.0, false, true};
  ctl.shed["shed"] = entry("t5", T0 - 100000);
  ctl.shed["shed"].confirmed = true;
  const TagValues values{{"t1", 5}, {"t2", 5}, {"t3", 5}, {"t4", 5}, {"t5", 0}};
  auto plan = plan_load_actions(ctl, T0, true, figures(480), 475, false, {held, on_too_short, input, outside, shed},
                                values, kNoon);
  EXPECT_EQ(plan, (std::vector<LoadAction>{{NoCandidate, 0, ""}}));
  // The night window: 23:30 and 05:59 allowed, 06:00 not.
  for (auto [minute, allowed] : {std::pair{23 * 60 + 30, true}, {5 * 60 + 59, true}, {6 * 60, false}}) {
    // A fresh controller for each minute keeps the runs independent. The window wraps past
    // midnight: 1410 and 359 lie between 1320 and 360 the long way round, and the end minute 360
    // is already outside.
    LoadController c2;
    auto p = plan_load_actions(c2, T0, true, figures(480), 475, false, {outside}, values, minute);
    EXPECT_EQ(p.front().kind, allowed ? Shed : NoCandidate) << minute;
  }
  LoadConfig same = load("same", "t4");
  // Equal start and end mean no time limit rather than an empty window, so the load can be shed at
  // noon.
  same.activeFrom = same.activeTo = "08:00";
  LoadController c3;
  EXPECT_EQ(plan_load_actions(c3, T0, true, figures(480), 475, false, {same}, values, kNoon).front().kind, Shed);
}

// The prediction of 400 stays under the limit of 475, so just the sliding average of 500 can ask
// for a shed. It counts when the fast power is over the limit as well: 480 sheds, 470 does not,
// since the load has already dropped by then.
TEST(LoadPlan, SlidingTriggerNeedsTheFastPowerToo) {
  const std::vector<LoadConfig> loads{load("B", "tB")};
  for (auto [fast, shed] : {std::pair{480.0, true}, {470.0, false}}) {
    LoadController ctl;
    auto p = plan_load_actions(ctl, T0, true, figures(400, fast, 500), 475, true, loads, {{"tB", 30}}, kNoon);
    // The plan may be empty when nothing is shed, so emptiness is tested before the first action
    // is read.
    EXPECT_EQ(!p.empty() && p[0].kind == Shed, shed) << fast;
  }
}

// The shed is 400 s old, past the 300 s minimum off time, which leaves the fast power to decide.
// With a 475 limit and a 30 kW load, 430 lets it return and 431 does not.
TEST(LoadPlan, RestoresByDemandOnlyWithRoomToSpare) {
  const std::vector<LoadConfig> loads{load("B", "tB")};
  for (auto [fast, restore] : {std::pair{430.0, true}, {431.0, false}}) {
    LoadController ctl;
    ctl.shed["B"] = entry("tB", T0 - 400000);
    ctl.shed["B"].confirmed = true;
    auto p = plan_load_actions(ctl, T0, true, figures(400, fast), 475, false, loads, {{"tB", 0}}, kNoon);
    EXPECT_EQ(p, (restore ? std::vector<LoadAction>{{Restore, 0, "B"}} : std::vector<LoadAction>{})) << fast;
  }
  // Inside minOffSec, or a restore or shed less than 60 s ago: nothing.
  for (auto tweak : {0, 1, 2}) {
    // Starts from the 430 kW case that restores above and spoils one condition per round: a shed
    // 200 s old, a restore 59 s ago, or a shed 59 s ago.
    LoadController ctl;
    ctl.shed["B"] = entry("tB", tweak == 0 ? T0 - 200000 : T0 - 400000);
    ctl.shed["B"].confirmed = true;
    if (tweak == 1) ctl.last_restore_ms = T0 - 59000;
    if (tweak == 2) ctl.last_shed_ms = T0 - 59000;
    EXPECT_TRUE(plan_load_actions(ctl, T0, true, figures(400, 430), 475, false, loads, {{"tB", 0}}, kNoon).empty())
        << tweak;
  }
}

// Both sheds carry the same time, so the id decides. The forced restore of two loads further down
// covers different times, where B wins over A by being newer.
TEST(LoadPlan, NewestShedComesBackFirstAndTiesGoToTheSmallerId) {
  const std::vector<LoadConfig> loads{load("A", "tA"), load("B", "tB")};
  LoadController ctl;
  ctl.shed["B"] = entry("tB", T0 - 400000);
  ctl.shed["A"] = entry("tA", T0 - 400000);
  for (auto& [id, e] : ctl.shed) e.confirmed = true;
  auto p = plan_load_actions(ctl, T0, true, figures(300, 300), 475, false, loads, {{"tA", 0}, {"tB", 0}}, kNoon);
  EXPECT_EQ(p, (std::vector<LoadAction>{{Restore, 0, "A"}}));
}

TEST(LoadPlan, SupervisionOfShedLoads) {
  const std::vector<LoadConfig> loads{load("A", "tA"), load("B", "tB"), load("C", "tC")};
  struct Case {
    const char* what;
    std::uint64_t age;  // since the shed
    TagValues values;
    bool returning_a;
    std::vector<LoadAction> plan;
  };
  // A is the load under judgement, with B and C confirmed. Past the deadline, A's reading picks
  // the outcome: absent gives Release 1, still 30 gives Restore 4, and 12, neither old nor shed
  // value, gives Release 0. A reading of 30 while returning means the restore worked after all,
  // hence Release 2. In the Restore 4 case B reads 7, yet gets no action in that plan.
  const Case cases[] = {
      {"settling: nothing yet", 30000, {{"tA", 30}}, false, {}},
      {"value missing after the deadline", 61000, {{"tB", 0}, {"tC", 0}}, false, {{Release, 1, "A"}}},
      {"never took: restore 4 cuts the rest", 61000, {{"tA", 30}, {"tB", 7}, {"tC", 0}}, false, {{Restore, 4, "A"}}},
      {"changed by someone", 61000, {{"tA", 12}, {"tB", 0}, {"tC", 0}}, false, {{Release, 0, "A"}}},
      {"came back after a failed restore", 61000, {{"tA", 30}, {"tB", 0}, {"tC", 0}}, true, {{Release, 2, "A"}}},
  };
  for (const auto& c : cases) {
    LoadController ctl;
    for (auto id : {"A", "B", "C"}) ctl.shed[id] = entry(std::string("t") + id, T0 - c.age);
    ctl.shed["A"].returning = c.returning_a;
    ctl.shed["B"].confirmed = ctl.shed["C"].confirmed = true;
    ctl.last_restore_ms = T0;  // keep stage 2 and 3 quiet
    ctl.last_shed_ms = T0;
    EXPECT_EQ(plan_load_actions(ctl, T0, true, figures(300, 300), 475, false, loads, c.values, kNoon), c.plan)
        << c.what;
  }
  // Resumed entries are left alone until their deadline.
  LoadController ctl;
  ctl.shed["A"] = entry("tA", T0 - 500000);
  ctl.shed["A"].waiting = true;
  // Replaces the deadline from entry(), which would lie 440 s in the past, with one 1 ms ahead.
  // The missing value must not release the load yet.
  ctl.shed["A"].deadline_ms = T0 + 1;
  ctl.last_restore_ms = T0;
  EXPECT_TRUE(plan_load_actions(ctl, T0, true, figures(300), 475, false, loads, {}, kNoon).empty());
  EXPECT_TRUE(ctl.shed["A"].waiting);
}

// The figures predict 480 against 475, so no restore here can come from spare demand. The second
// number of the action tells the causes apart: 1 for the maximum off time, 2 for control switched
// off, 3 for a load disabled or removed.
TEST(LoadPlan, ForcedRestores) {
  struct Case {
    const char* what;
    bool control_enabled;
    std::vector<LoadConfig> loads;
    std::uint64_t age;
    std::uint64_t since_restore;
    std::vector<LoadAction> plan;
  };
  LoadConfig a = load("A", "tA"), disabled = load("A", "tA", false);
  // The 60 s pause between restores holds for forced ones too. With the load gone from the
  // settings, the minimum off time comes from the shed entry: at 200 s it stays shed and the plan
  // reports NoCandidate, at exactly 300 s it is restored.
  const Case cases[] = {
      {"control switched off", false, {a}, 600000, 61000, {{Restore, 2, "A"}}},
      {"control off, restored 30 s ago", false, {a}, 600000, 30000, {}},
      {"max off time passed", true, {a}, 31 * 60000, 61000, {{Restore, 1, "A"}}},
      {"disabled", true, {disabled}, 600000, 61000, {{Restore, 3, "A"}}},
      {"removed, inside its stored min off", true, {}, 200000, 61000, {{NoCandidate, 0, ""}}},
      {"removed", true, {}, 300000, 61000, {{Restore, 3, "A"}}},
  };
  for (const auto& c : cases) {
    LoadController ctl;
    ctl.shed["A"] = entry("tA", T0 - c.age);
    ctl.shed["A"].confirmed = true;
    ctl.last_restore_ms = T0 - c.since_restore;
    EXPECT_EQ(plan_load_actions(ctl, T0, c.control_enabled, figures(480), 475, false, c.loads, {{"tA", 0}}, kNoon),
              c.plan)
        << c.what;
  }
  // Two loads with control switched off: the more recent one first.
  LoadController ctl;
  ctl.shed["A"] = entry("tA", T0 - 600000);
  ctl.shed["B"] = entry("tB", T0 - 590000);
  // No figures and a zero limit are passed on purpose: giving loads back after control is switched
  // off must not depend on a working meter.
  EXPECT_EQ(plan_load_actions(ctl, T0, false, std::nullopt, 0, false, {a, load("B", "tB")}, {{"tA", 0}, {"tB", 0}},
                              kNoon),
            (std::vector<LoadAction>{{Restore, 2, "B"}}));
}

// Stamps an hour ahead of the clock are pulled back to now. The times are unsigned, so subtracting
// a later stamp from now would wrap to a huge age.
TEST(LoadPlan, ClockGoingBackPullsTimesIn) {
  LoadController ctl;
  ctl.last_shed_ms = ctl.last_restore_ms = ctl.last_seen_write_ms = T0 + 3600000;
  ctl.shed["A"] = entry("tA", T0 + 3600000);
  ctl.restored_at["A"] = T0 + 3600000;
  ctl.hold_until["A"] = T0 + 7200000;
  clamp_load_times(ctl, T0);
  EXPECT_EQ(ctl.last_shed_ms, T0);
  EXPECT_EQ(ctl.last_seen_write_ms, T0);
  EXPECT_EQ(ctl.shed["A"].shed_at_ms, T0);
  // The deadline was T0 + 3660000 and keeps its distance of 60 s from the corrected shed time.
  EXPECT_EQ(ctl.shed["A"].deadline_ms, T0 + 60000);
  EXPECT_EQ(ctl.restored_at["A"], T0);
  // A hold is allowed to lie ahead, but at most 30 minutes, so two hours shrink to 1800000 ms.
  EXPECT_EQ(ctl.hold_until["A"], T0 + 1800000);
}

TEST(LoadPlan, SmallTexts) {
  // Single digits and outer blanks are accepted, as is a plus sign: "+1:+2" is 1 * 60 + 2 = 62.
  // Inner blanks, a minus sign and trailing characters give no time.
  const std::pair<const char*, std::optional<int>> clocks[] = {
      {"8:5", 485}, {"08:30", 510}, {" 23:59 ", 1439}, {"24:00", {}}, {"12:60", {}}, {"+1:+2", 62},
      {"", {}},     {"12", {}},     {"1 2:00", {}},    {"-1:00", {}}, {"12:00x", {}}};
  for (auto [text, minutes] : clocks) EXPECT_EQ(parse_clock_minutes(text), minutes) << text;

  // Durations round down and leave out zero parts. From one day on the minutes are dropped, so 1
  // ms short of two days reads as one day and 23 hours.
  const std::pair<std::uint64_t, const char*> durations[] = {
      {59999, "0분"},        {60000, "1분"},          {3600000, "1시간"},       {61 * 60000, "1시간 1분"},
      {86400000, "1일"},     {25 * 3600000, "1일 1시간"}, {2 * 86400000 - 1, "1일 23시간"}};
  for (auto [ms, text] : durations) EXPECT_EQ(duration_text(ms), text) << ms;

  EXPECT_TRUE(is_input_type(" di "));
  EXPECT_FALSE(is_input_type("DO"));
  EXPECT_FALSE(is_input_type("AIX"));
}

// Loads appear in the order of the settings, followed by sheds whose load is no longer configured.
// Some loads meet two conditions to pin down precedence: being shed outranks being disabled, and a
// missing value outranks a hold.
TEST(LoadStatus, OneEntryPerLoadThenRemovedSheds) {
  LoadConfig shed = load("shed", "t1", false), check = load("check", "t2"), excluded = load("off", "t3", false),
             input = load("input", "t4"), hold = load("hold", "t5"), already = load("already", "t6"),
             ready = load("ready", "t7"), unknown = load("unknown", "t8"), held_no_value = load("hnv", "t9");
  LoadController ctl;
  ctl.shed["shed"] = entry("t1", T0 - 100500);
  ctl.shed["gone"] = entry("tx", T0 - 10000);
  ctl.check["check"] = entry("t2", T0 - 1000);
  ctl.tag_info["t4"] = {1.0, false, true};
  ctl.hold_until["hold"] = T0 + 12500;
  ctl.hold_until["hnv"] = T0 + 12500;
  ctl.values = {{"t1", 0}, {"t2", 0}, {"t4", 1}, {"t5", 3}, {"t6", 0}, {"t7", 4}};
  auto s = load_control_status(ctl, T0, true, {shed, check, excluded, input, hold, already, ready, unknown, held_no_value});
  // Counts "shed" and the removed "gone"; the entry under check is not included.
  EXPECT_EQ(s["shedCount"], 2);
  const char* expected[] = {"shed", "check", "excluded", "input", "hold", "already", "ready", "unknown", "unknown", "shed"};
  ASSERT_EQ(s["loads"].size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(s["loads"][i]["status"], expected[i]) << i;
  const auto& d = s["loads"][0]["detail"];
  // Elapsed time rounds down, 100.5 s to 100, while the remaining wait below rounds up, 199.5 s to
  // 200.
  EXPECT_EQ(d["sinceSec"], 100);
  EXPECT_EQ(d["returning"], true);  // the load is disabled
  EXPECT_EQ(d["waitSec"], 200);     // ceil((300000 - 100500) / 1000)
  EXPECT_EQ(d["removed"], false);
  // Compares the whole object, so a held load must carry no other detail. The 12.5 s left are
  // rounded down.
  EXPECT_EQ(s["loads"][4]["detail"], nlohmann::json({{"holdSec", 12}}));
  EXPECT_EQ(s["loads"][9]["kw"], 0);
  EXPECT_EQ(s["loads"][9]["detail"]["removed"], true);
  EXPECT_TRUE(s["loads"][7]["value"].is_null());

  LoadController empty;
  // The empty list has to be an array; a default json value would be null and not compare equal.
  EXPECT_EQ(load_control_status(empty, T0, false, {}),
            nlohmann::json({{"enabled", false}, {"shedCount", 0}, {"loads", nlohmann::json::array()}}));
}

}  // namespace
}  // namespace ombrel::peak
