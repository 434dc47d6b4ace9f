// The alarm engine's passes on a fake clock: hold times, the failover
// hold-off, conditions and thresholds, tag lookup and scaling, and what a
// broken or missing rule file does to alarms already raised.
#include "alarms/alarm_engine.h"
#include "records/record.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using alarms::AlarmEngine;
using alarms::PassOutcome;
using alarms::TagMeta;
using std::chrono::seconds;

// The constant is midnight of that day, so the times of day are plain offsets and do not depend on
// the machine's time zone.
std::chrono::system_clock::time_point utc(int h, int m, int s) {
  // 2026-03-05 in UTC.
  return std::chrono::system_clock::time_point(std::chrono::seconds(1772668800 + h * 3600 + m * 60 + s));
}

std::vector<std::string> ids(const std::vector<records::AlarmConfig>& rules) {
  std::vector<std::string> out;
  for (const auto& r : rules) out.push_back(r.id);
  return out;
}

// Runs single passes of the engine by hand. A test writes the rule file, puts values in the cache
// and calls step or pass; nothing runs in the background, and time moves only when the fake clock
// is advanced.
class AlarmEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir("ombrel-alarm-engine");
    project = dir / "proj";
    fs::create_directories(project);
    // The start is 05:03:07. As step advances one second before its pass, the first pass usually
    // happens at 05:03:08.
    clock = std::make_shared<platform::FakeClock>(utc(5, 3, 7));
    engine = std::make_unique<AlarmEngine>(clock);
    reader = std::make_unique<alarms::RuleFileReader>();
  }
  void TearDown() override { fs::remove_all(dir); }
  // A fresh engine and project for the next case of a table.
  void reset() {
    // SetUp renews the directory, clock, engine and reader only. The cache, the metadata and the
    // load counter live in the fixture and are put back here, or a case would inherit them from
    // the one before.
    TearDown();
    cache.clear();
    meta = TagMeta{{{"T1", {1.0, std::nullopt}}}, {}};
    meta_loads = 0;
    SetUp();
  }

  // Binary mode writes the text byte for byte, which the cases with broken content depend on. An
  // empty folder stands for the current project.
  void write_rules(const std::string& text, const fs::path& folder = {}) {
    std::ofstream((folder.empty() ? project : folder) / "alarms.alrm", std::ios::binary | std::ios::trunc) << text;
  }
  // One rule on tag T1 (id "A").
  void rule(const std::string& condition, const std::string& threshold_json, const std::string& extra = "") {
    // The threshold goes in as raw JSON, so a caller can pass a number, a quoted text or null.
    // Extra fields have to bring their own leading comma.
    write_rules(R"([{"id":"A","enabled":true,"tagName":"T1","condition":")" + condition + R"(","threshold":)" +
                threshold_json + extra + "}]");
  }

  // One pass at the current time: the clock is not moved. The rule file goes through the reader
  // each time, while the tag metadata is handed over as a callback, so meta_loads shows how often
  // the engine really asked for it.
  PassOutcome pass(std::uint64_t failover_ms = 0, const fs::path& folder = {}) {
    alarms::PassInput in;
    in.project_folder = folder.empty() ? project : folder;
    in.failover_ms = failover_ms;
    in.rule_file = reader->read(in.project_folder / "alarms.alrm");
    return engine->pass(in, cache, [this]() -> std::expected<TagMeta, std::string> {
      ++meta_loads;
      return meta;
    });
  }
  // Time moves before the value is set, so the pass sees the new value at the new time. With 0
  // seconds two passes share the same moment.
  PassOutcome step(double value, int advance_s = 1) {
    clock->advance(seconds(advance_s));
    cache.set("T1", value);
    return pass();
  }

  fs::path dir, project;
  std::shared_ptr<platform::FakeClock> clock;
  std::unique_ptr<AlarmEngine> engine;
  std::unique_ptr<alarms::RuleFileReader> reader;
  tags::TagCache cache;
  TagMeta meta{{{"T1", {1.0, std::nullopt}}}, {}};
  int meta_loads = 0;
};

TEST_F(AlarmEngineTest, ConditionsAndThresholds) {
  struct Case {
    std::string condition, threshold;
    double value;
    bool raised;
  };
  // Equality has a tolerance of about 1e-5: 10.000009 counts as 10, 10.0000101 does not. A text
  // threshold is read as a number only if it is one throughout; " 30" and "abc" behave like 0, so
  // 1 is above and -1 is not. NaN and unknown operators raise nothing.
  const Case cases[] = {
      {">", "30", 30.5, true},        {">", "30", 30, false},          {">=", "30", 30, true},
      {"<", "30", 29.9, true},        {"<", "30", 30, false},          {"<=", "30", 30, true},
      {"==", "10", 10.000009, true},  {"==", "10", 10.0000101, false},   {"=", "10", 10, true},
      {"!=", "10", 10.0000101, true},   {"<>", "10", 10, false},         {"!=", "10", 10.000009, false},
      {">", "\"30\"", 31, true},      {">", "\" 30\"", 1, true},       {">", "\"abc\"", -1, false},
      {" >", "30", 99, false},        {"GT", "30", 99, false},         {">", "30", std::nan(""), false},
      {"<", "30", std::nan(""), false}, {">", "1e2", 100.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition + " " + c.threshold + " value " + std::to_string(c.value));
    // An alarm raised by the case before would otherwise count as already raised and be missing
    // from the raised list.
    reset();
    rule(c.condition, c.threshold);
    auto out = step(c.value);
    // A rule that does not trip still leads to a published list, which is then empty.
    EXPECT_TRUE(out.publish);
    EXPECT_EQ(out.raised.size(), c.raised ? 1u : 0u);
    EXPECT_EQ(out.active.size(), c.raised ? 1u : 0u);
  }
}

TEST_F(AlarmEngineTest, HoldTimes) {
  // Values per pass, one second apart; which pass raises (-1: none).
  struct Case {
    std::string hold;
    std::vector<double> values;
    int raised_at;
  };
  // The wait starts with the first pass over the threshold, so a hold of 3 raises at index 3, not
  // 2. Fractions are cut: 3.9 acts as 3. In the fifth case the 10 at index 2 ends the wait, the
  // new one starts at index 3 and ends at 6. Negative, boolean and null holds count as none.
  const Case cases[] = {
      {"0", {50}, 0},
      {"3", {50, 50, 50, 50, 50}, 3},
      {"\"3\"", {50, 50, 50, 50}, 3},
      {"3.9", {50, 50, 50, 50}, 3},
      {"3", {50, 50, 10, 50, 50, 50, 50}, 6},  // cancelled, then a new wait
      {"-1", {50}, 0},
      {"true", {50}, 0},
      {"null", {50}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("hold " + c.hold);
    reset();
    rule(">", "30", R"(,"holdSeconds":)" + c.hold);
    int raised_at = -1;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      auto out = step(c.values[i]);
      if (!out.raised.empty()) {
        EXPECT_EQ(raised_at, -1) << "raised twice";
        raised_at = static_cast<int>(i);
      }
      // An alarm that is still waiting is not in the active list; it appears there in the pass
      // that raises it.
      EXPECT_EQ(out.active.size(), raised_at >= 0 && c.values[i] > 30 ? 1u : 0u) << "pass " << i;
    }
    EXPECT_EQ(raised_at, c.raised_at);
  }
}

TEST_F(AlarmEngineTest, PendingHoldKeepsRunningWhileTheTagHasNoValue) {
  rule(">", "30", R"(,"holdSeconds":3)");
  step(50);
  EXPECT_TRUE(engine->pending("A"));
  // Losing the value is not the same as falling below the threshold: the wait is neither cancelled
  // nor completed while there is nothing to compare.
  cache.erase({"T1"});
  clock->advance(seconds(5));
  EXPECT_TRUE(pass().raised.empty());
  EXPECT_TRUE(engine->pending("A"));
  // The clock stands still here. The 5 s that passed without a value already exceed the hold of 3,
  // so the first value over the threshold raises at once.
  EXPECT_EQ(step(50, 0).raised.size(), 1u);
}

TEST_F(AlarmEngineTest, RaiseAndClearCarryTheResolvedTagAndUtcTimes) {
  meta.name_to_id = {{"Room 1 Temp", "T1"}, {"Room1Temp", "T1"}};
  // The tag name has blanks around it and is a display name, yet the raised rule must carry the id
  // T1.
  write_rules(R"([{"id":"A","enabled":true,"tagName":" Room 1 Temp ","condition":">=","threshold":12.5,
                   "name":"Hot","severity":"위험","sound":"beep","soundDuration":3}])");
  auto up = step(13);
  ASSERT_EQ(up.raised.size(), 1u);
  EXPECT_EQ(up.raised[0].tagName, "T1");
  EXPECT_EQ(up.start_time, "2026-03-05 05:03:08.000000000");
  ASSERT_EQ(up.active.size(), 1u);
  EXPECT_EQ(up.active[0].time, "05:03:08");
  EXPECT_EQ(up.active[0].tag, "T1");
  // The severity 위험 is translated to the level the list uses.
  EXPECT_EQ(up.active[0].level, "Critical");
  EXPECT_EQ(up.active[0]._condition, ">= 12.5");
  // The rule has no message of its own, so its name takes that place.
  EXPECT_EQ(up.active[0].msg, "Hot");

  auto still = step(14);
  EXPECT_TRUE(still.raised.empty());
  ASSERT_EQ(still.active.size(), 1u);
  // The time in the list is that of the pass, one second later than the raise, not the moment the
  // alarm began.
  EXPECT_EQ(still.active[0].time, "05:03:09");

  auto down = step(1);
  EXPECT_TRUE(down.active.empty());
  ASSERT_EQ(down.cleared.size(), 1u);
  EXPECT_EQ(down.cleared[0].tagName, "T1");
  // A pass that only clears fills in the time as well.
  EXPECT_FALSE(down.start_time.empty());
}

TEST_F(AlarmEngineTest, TagLookupAndScaling) {
  struct Case {
    std::string tag_name;
    TagMeta::Scaling scaling;
    double live;
    bool raised;  // threshold > 30
  };
  // With scale 0.1 a raw 310 becomes 31 and trips, while 300 becomes 30 and does not. With x*2, 16
  // gives 32 and 15 gives 30. An expression that is present but empty switches the scale off, so
  // 31 stays 31. An unknown tag raises nothing.
  const Case cases[] = {
      {"T1", {1.0, std::nullopt}, 31, true},
      {"Room 1 Temp", {1.0, std::nullopt}, 31, true},  // by the name without blanks
      {"Room1Temp", {1.0, std::nullopt}, 31, true},
      {"T1", {0.1, std::nullopt}, 310, true},
      {"T1", {0.1, std::nullopt}, 300, false},
      {"T1", {0.0, std::nullopt}, 31, true},           // scale 0: unchanged
      {"T1", {0.1, std::string("")}, 31, true},        // empty expression: neither scaled nor changed
      {"T1", {1.0, std::string("x*2")}, 16, true},
      {"T1", {1.0, std::string("x*2")}, 15, false},
      {"Unknown", {1.0, std::nullopt}, 31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag_name);
    reset();
    meta.scaling = {{"T1", c.scaling}};
    // Only the name without blanks is in the map, so "Room 1 Temp" has to be found through its
    // form without blanks.
    meta.name_to_id = {{"Room1Temp", "T1"}};
    write_rules(R"([{"id":"A","enabled":true,"tagName":")" + c.tag_name + R"(","condition":">","threshold":30}])");
    EXPECT_EQ(step(c.live).raised.size(), c.raised ? 1u : 0u);
  }
}

TEST_F(AlarmEngineTest, TagIdWinsOverAnotherTagsName) {
  // T1 is both a tag's id and the name of T2. If the name won, the 99 of T2 would raise the alarm;
  // the id's own value of 1 does not.
  cache.set("T2", 99);
  meta.name_to_id = {{"T1", "T2"}};
  rule(">", "30");
  EXPECT_TRUE(step(1).raised.empty());
}

TEST_F(AlarmEngineTest, FailoverHoldOff) {
  rule(">", "30");
  cache.set("T1", 50);
  const auto now_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock->system_now().time_since_epoch()).count());
  struct Case {
    std::uint64_t failover_ms;
    bool held;
  };
  // Passes are held for less than 3000 ms after the failover: 2999 is held, 3000 is not. A
  // failover time in the future holds nothing, and 0 stands for no failover. The clock does not
  // move between the cases, so the differences stay exact.
  const Case cases[] = {{now_ms - 2999, true}, {now_ms - 3000, false}, {now_ms + 5000, false}, {0, false}};
  for (const auto& c : cases) {
    auto out = pass(c.failover_ms);
    EXPECT_EQ(out.publish, !c.held) << c.failover_ms;
  }
  // The held pass did not raise, the next one did, and the later ones found the alarm already
  // raised.
  EXPECT_EQ(engine->raised().size(), 1u);
}

TEST_F(AlarmEngineTest, BrokenOrMissingRuleFileKeepsRaisedAlarms) {
  rule(">", "30");
  ASSERT_EQ(step(50).raised.size(), 1u);

  // A file cut off in the middle, an empty one and one with text after the first object. In each
  // case the engine goes on with the rules it read last, so the alarm stays active and is neither
  // cleared nor raised again.
  for (const std::string broken : {R"([{"id":"A","enabled":tr)", "", "[{\"id\":\"A\"} garbage"}) {
    write_rules(broken);
    auto out = step(50);
    EXPECT_TRUE(out.publish) << broken;
    EXPECT_TRUE(out.raised.empty()) << broken;
    EXPECT_EQ(ids(out.cleared).size(), 0u);
    EXPECT_EQ(out.active.size(), 1u) << broken;
  }
  fs::remove(project / "alarms.alrm");
  EXPECT_EQ(step(50).active.size(), 1u);

  rule(">", "30");  // fixed again: still raised, not raised anew
  EXPECT_TRUE(step(50).raised.empty());
  EXPECT_EQ(step(10).cleared.size(), 1u);
}

TEST_F(AlarmEngineTest, EmptyRuleListOrAnotherProjectForgetsRaisedAlarms) {
  rule(">", "30");
  ASSERT_EQ(step(50).raised.size(), 1u);
  // A valid empty list is a decision, unlike a broken file: the alarm is dropped without being
  // reported as cleared, and no list is published.
  write_rules("[]");
  auto out = step(50);
  EXPECT_FALSE(out.publish);
  EXPECT_TRUE(engine->raised().empty());

  rule(">", "30");
  // Being raised anew shows that the engine had really forgotten the alarm and not just hidden it.
  ASSERT_EQ(step(50).raised.size(), 1u);
  const fs::path other = dir / "other";
  fs::create_directories(other);
  clock->advance(seconds(1));
  // The last good rules belong to the old project, so they are not carried over when the new one
  // has no file.
  EXPECT_FALSE(pass(0, other).publish);  // no rule file there
  EXPECT_TRUE(engine->raised().empty());
}

TEST_F(AlarmEngineTest, BadFileFromTheStartRaisesNothing) {
  // A missing id, a null threshold, a repeated key and a byte order mark each make the whole file
  // unusable. After reset there are no earlier rules to fall back on, so nothing is published even
  // though T1 is at 50.
  for (const std::string bad : {R"([{"enabled":true,"tagName":"T1","condition":">","threshold":1}])",
                                R"([{"id":"A","enabled":true,"tagName":"T1","condition":">","threshold":null}])",
                                R"([{"id":"A","id":"B"}])", "\xEF\xBB\xBF[]"}) {
    reset();
    write_rules(bad);
    EXPECT_FALSE(step(50).publish) << bad;
  }
}

TEST_F(AlarmEngineTest, DuplicateIdsKeepTheFirstRule) {
  // At 50 the second rule is false. If it took part under the shared id, it would clear the alarm
  // that the first one raises, and the alarm would flip from pass to pass.
  write_rules(R"([{"id":"A","enabled":true,"tagName":"T1","condition":">","threshold":30},
                  {"id":"A","enabled":true,"tagName":"T1","condition":"<","threshold":30}])");
  EXPECT_EQ(step(50).raised.size(), 1u);
  for (int i = 0; i < 3; ++i) {
    auto out = step(50);
    EXPECT_TRUE(out.raised.empty());
    EXPECT_TRUE(out.cleared.empty());
    EXPECT_EQ(out.active.size(), 1u);
  }
}

TEST_F(AlarmEngineTest, RuleLeavingTheFileOrDisabledStaysRaisedSilently) {
  // B never trips at 50. It keeps an enabled rule in the file, so disabling A is not mistaken for
  // an empty list, which would forget the alarm.
  write_rules(R"([{"id":"A","enabled":true,"tagName":"T1","condition":">","threshold":30},
                  {"id":"B","enabled":true,"tagName":"T1","condition":">","threshold":1000}])");
  ASSERT_EQ(step(50).raised.size(), 1u);
  write_rules(R"([{"id":"A","enabled":false,"tagName":"T1","condition":">","threshold":30},
                  {"id":"B","enabled":true,"tagName":"T1","condition":">","threshold":1000}])");
  auto out = step(50);
  // The disabled rule leaves the list, but nobody is told that it cleared; the engine still
  // remembers it as raised, as the next steps show.
  EXPECT_TRUE(out.active.empty());
  EXPECT_TRUE(out.cleared.empty());
  write_rules(R"([{"id":"A","enabled":true,"tagName":"T1","condition":">","threshold":30}])");
  EXPECT_TRUE(step(50).raised.empty());  // back, condition still true: no new raise
  EXPECT_EQ(step(10).cleared.size(), 1u);
}

TEST_F(AlarmEngineTest, TagMetadataReloads) {
  rule(">", "30");
  step(1);
  EXPECT_EQ(meta_loads, 1);
  // Nine seconds after the load in the first pass the metadata is still taken as current; it is
  // loaded again once ten have passed.
  step(1, 9);
  EXPECT_EQ(meta_loads, 1);
  step(1, 1);  // ten seconds since the load
  EXPECT_EQ(meta_loads, 2);

  const fs::path other = dir / "other";
  fs::create_directories(other);
  write_rules(R"([{"id":"A","enabled":true,"tagName":"T1","condition":">","threshold":30}])", other);
  clock->advance(seconds(1));
  pass(0, other);
  EXPECT_EQ(meta_loads, 3);  // another project

  meta.scaling.clear();  // an empty tags table is asked again every pass
  clock->advance(seconds(10));
  pass(0, other);
  // The load after ten seconds was the fourth and returned no tags. Only one second later comes
  // the fifth, because an empty result is not kept for the usual ten seconds.
  clock->advance(seconds(1));
  pass(0, other);
  EXPECT_EQ(meta_loads, 5);
}

TEST_F(AlarmEngineTest, EditedRuleFileIsTakenAtTheNextPassAndAnUnchangedOneIsNotParsedAgain) {
  const fs::path file = project / "alarms.alrm";
  rule(">", "30");
  const auto first = reader->read(file);
  // Two reads of an unchanged file give results that compare equal; after the edit below they must
  // differ.
  EXPECT_EQ(reader->read(file), first);
  ASSERT_EQ(step(50).raised.size(), 1u);
  // Size and whole seconds do not give this edit away, so a check on those two alone would keep
  // the old threshold.
  rule(">", "90");  // same size, same second
  EXPECT_NE(reader->read(file), first);
  // 50 is not above 90, so the alarm clears in the very next pass, without any time having passed.
  EXPECT_EQ(ids(step(50, 0).cleared), std::vector<std::string>{"A"});
  rule(">", "30");
  EXPECT_EQ(ids(step(50, 0).raised), std::vector<std::string>{"A"});
}

// The message of every pass is the list as the record writer writes it; an
// unchanged list (same second, same values) is the very same message.
TEST_F(AlarmEngineTest, ActiveListMessageFollowsEveryChange) {
  // The id contains quotes and what looks like a time field, so it would break or alter the
  // message if it were written unescaped. The second threshold is the text "40", which acts as a
  // number.
  const std::string rules_text =
      R"([{"id":"A\",\"time\":\"x","enabled":true,"tagName":"T1","condition":">","threshold":30,"message":"say \"hi\" 경보"},
          {"id":"B","enabled":true,"tagName":"T1","condition":">","threshold":"40","severity":"위험","sound":"s.wav"}])";
  write_rules(rules_text);
  // One encoder serves all passes, because it has to remember the last list to hand out the same
  // message again.
  alarms::ActiveListEncoder encoder;
  alarms::AlarmBroadcast::Message last;
  struct Step {
    double value;
    int advance_s;
    bool same;  // the message of the pass before
  };
  // A trips above 30 and B above 40, so 10, 35 and 45 give no, one and two alarms. The list
  // carries both value and time, so a change in either one alone needs a new message. An empty
  // list has neither and stays the same as time moves on.
  const Step steps[] = {
      {10, 1, false}, {10, 1, true},                  // empty, again
      {35, 1, false}, {35, 0, true},                  // raised; same second
      {37, 0, false}, {37, 1, false},                 // only the value, then only the time moved
      {45, 0, false}, {45, 0, true},                  // a second alarm
      {35, 0, false}, {10, 1, false}, {10, 1, true},  // one cleared, then both
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    auto out = step(steps[i].value, steps[i].advance_s);
    ASSERT_TRUE(out.publish);
    auto message = encoder.encode(out.active);
    EXPECT_EQ(message->text(), records::write_json(out.active)) << i;
    // This compares the messages themselves, not their text. The first pass has none before it.
    if (i > 0) EXPECT_EQ(message == last, steps[i].same) << i;
    last = message;
  }
  // Only the word inside the message changes; the + 2 skips the old "hi". The alarm raised next
  // must show the new text.
  write_rules(rules_text.substr(0, rules_text.find("hi")) + "bye" + rules_text.substr(rules_text.find("hi") + 2));
  auto out = step(35, 0);
  ASSERT_EQ(out.active.size(), 1u);
  EXPECT_EQ(out.active[0].msg, "say \"bye\" 경보");
  auto message = encoder.encode(out.active);
  EXPECT_NE(message, last);
  EXPECT_EQ(message->text(), records::write_json(out.active));
}

TEST(AlarmEngineFiles, CurrentProjectFolderFromThePointerFile) {
  const fs::path dir = make_temp_dir("ombrel-alarm-pointer");
  const fs::path pointer = dir / ".last_project";
  struct Case {
    std::optional<std::string> text;
    fs::path expected;
  };
  // Without a pointer file, or with a blank one, the default project applies. Otherwise blanks and
  // line ends are trimmed from both ends, while the blank inside "plant A" stays.
  const Case cases[] = {
      {std::nullopt, dir / "projects" / "default_project"},
      {"  \n", dir / "projects" / "default_project"},
      {" /data/plant A \n", "/data/plant A"},
  };
  for (const auto& c : cases) {
    // Each case starts without the file, so the first one really tests its absence.
    fs::remove(pointer);
    if (c.text) std::ofstream(pointer) << *c.text;
    EXPECT_EQ(alarms::current_project_folder(dir / "projects", pointer), c.expected);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ombrel::test
