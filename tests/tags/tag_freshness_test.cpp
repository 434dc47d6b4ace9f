/*
 * Checks the record of when a tag was last read and since when its value has stayed the same. Each
 * update stamps the read time, but the unchanged time restarts only when the value's text differs;
 * ages are worked out from the clock when asked for.
 */
#include "tags/tag_freshness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ombrel::tags::TagFreshnessMap;

namespace {

class TagFreshnessTest : public ::testing::Test {
 protected:
  std::uint64_t now = 50'000;
  // The clock reads the fixture's now at each call, so a test moves time by changing that field.
  TagFreshnessMap map{[this] { return now; }};

  // at() throws for an unknown tag, so a missing entry fails the test instead of passing as age 0.
  std::pair<std::uint64_t, std::uint64_t> ages(const std::string& id) const {
    const auto j = map.ages_json().at(id);
    return {j.at("read_age_ms").get<std::uint64_t>(), j.at("unchanged_ms").get<std::uint64_t>()};
  }
};

using Ages = std::pair<std::uint64_t, std::uint64_t>;

}  // namespace

TEST_F(TagFreshnessTest, ReadAgeAndUnchangedTimeFollowTheValueText) {
  map.update("T1", "12");
  EXPECT_EQ(ages("T1"), (Ages{0, 0}));
  now += 1000;
  map.update("T1", "12");
  now += 1000;
  map.update("T1", "12");
  EXPECT_EQ(ages("T1"), (Ages{0, 2000}));  // same text: still unchanged since the first
  now += 300;
  // Last read at 52000, text first seen at 50000, now 52300: ages 300 and 2300.
  EXPECT_EQ(ages("T1"), (Ages{300, 2300}));
  map.update("T1", "12.0");  // texts differ, numbers would not
  EXPECT_EQ(ages("T1"), (Ages{0, 0}));

  const auto s = map.get(std::string_view("T1"));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.at("T1").value, "12.0");
  EXPECT_EQ(s.at("T1").read_ms, now);
}

TEST_F(TagFreshnessTest, QueriesAnswerOnlyKnownTags) {
  map.update(std::nullopt, "1");
  EXPECT_TRUE(map.ages_json().empty());
  EXPECT_EQ(ombrel::tags::tag_freshness_reply(map).dump(), R"({"status":"success","tags":{}})");

  map.update("A", "1");
  map.update("B", "2");
  EXPECT_TRUE(map.get(std::string_view("missing")).empty());
  EXPECT_TRUE(map.get(std::nullopt).empty());
  // Four ids give two entries: the unknown one is left out and the repeated one appears once.
  const std::vector<std::string> ids = {"A", "missing", "B", "A"};
  const auto snap = map.snapshot(ids);
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap.at("A").value, "1");
  EXPECT_EQ(snap.at("B").value, "2");
}

TEST_F(TagFreshnessTest, ClockSetBackGivesZeroAges) {
  map.update("T1", "5");
  // The clock is now 40000 against a stamp of 50000; a plain unsigned subtraction would wrap to a
  // huge age.
  now -= 10'000;
  EXPECT_EQ(ages("T1"), (Ages{0, 0}));
  const auto reply = ombrel::tags::tag_freshness_reply(map);
  EXPECT_EQ(reply["tags"]["T1"]["read_age_ms"], 0);
}
