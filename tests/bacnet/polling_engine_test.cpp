/*
 * Checks the pure steps of a poll cycle without sockets or a database: tag text becomes object
 * type and instance, rows become groups per device address, and decoded replies become tag values.
 * Each step has a fallback for bad input, so one malformed tag or setting does not stop the rest.
 */
#include "bacnet/polling_engine.h"
#include "hex.h"

#include <gtest/gtest.h>

namespace ombrel::bacnet {
namespace {

using test::hex;

TEST(BacnetPolling, TagTypesAndInstances) {
  // Matching is case-sensitive: "av" is not "AV" and falls back to 0, the same number as "AI".
  struct Case {
    const char* type;
    std::uint16_t object;
  } types[] = {{"AI", 0}, {"AO", 1}, {"AV", 2}, {"AD", 2}, {"BI", 3}, {"DI", 3}, {"BO", 4},
               {"DO", 4}, {"BV", 5}, {"BD", 5}, {"av", 0}, {"MV", 0}, {"AVX", 0}, {"", 0}};
  for (const auto& c : types) EXPECT_EQ(tag_object_type(c.type), c.object) << c.type;
  // The number is taken after the last colon, so "a:b:0" gives 0. Empty, non-numeric, negative or
  // 32-bit overflowing text (4294967296) gives 1.
  struct Inst {
    const char* address;
    std::uint32_t instance;
  } instances[] = {{"dev:12", 12}, {"12", 12}, {"+7", 7}, {"abc", 1}, {"7:", 1}, {"x:-3", 1}, {"a:b:0", 0},
                   {"4294967296", 1}};
  for (const auto& c : instances) EXPECT_EQ(tag_instance(c.address), c.instance) << c.address;
}

TEST(BacnetPolling, PlanGroupsByPortAndDefaultAddress) {
  const std::vector<TagRow> rows = {{"a", "AV", "1", "bacnet:2"},
                                    {"b", "BV", "dev:12", std::nullopt},
                                    {"c", "AI", "3", ""},
                                    {"d", "AI", "4", "bacnet:2"}};
  auto plan = build_poll_plan(rows, "{}", std::nullopt);
  ASSERT_EQ(plan.groups.size(), 2u);
  ASSERT_EQ(plan.groups["bacnet:2"].size(), 2u);
  EXPECT_EQ(plan.groups["bacnet:2"][1].tag_id, "d");
  ASSERT_EQ(plan.groups["127.0.0.1"].size(), 2u);
  EXPECT_EQ(plan.groups["127.0.0.1"][0].type, 5);
  EXPECT_EQ(plan.groups["127.0.0.1"][0].instance, 12u);
  EXPECT_FALSE(plan.shared_bus);

  // The flag counts from a later array element too, ignoring case and surrounding spaces.
  auto other = build_poll_plan(rows, R"({"ip":"10.0.0.9"})", R"([{"ip":"x"},{"sharedBus":" Shared "}])");
  EXPECT_TRUE(other.groups.contains("10.0.0.9"));
  EXPECT_TRUE(other.shared_bus);
  EXPECT_FALSE(build_poll_plan(rows, "not json", "not json").shared_bus);
  EXPECT_TRUE(build_poll_plan(rows, "not json", std::nullopt).groups.contains("127.0.0.1"));

  BacnetTarget direct, routed;
  routed.network = 5;
  EXPECT_EQ(poll_batch_size(direct, false), 8u);
  EXPECT_EQ(poll_batch_size(direct, true), 4u);
  EXPECT_EQ(poll_batch_size(routed, false), 4u);
}

TEST(BacnetPolling, PresentValuesSkipWhatIsMissing) {
  const std::vector<TagPoint> points = {{"real", 2, 1}, {"bool", 3, 2}, {"empty", 2, 3}, {"absent", 2, 4},
                                        {"other", 2, 5}};
  // Keys are type_instance, then property: 2_1 under 85 holds the REAL 0x41AC0000, which is 21.5.
  // Point 2_5 has only property 77, so it yields nothing.
  ValueMap values;
  values["2_1"][85] = hex("44 41 AC 00 00");
  values["3_2"][85] = hex("91 01");
  values["2_3"][85] = {};
  values["2_5"][77] = hex("75 02 00 41");
  const auto got = present_values(points, values);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<std::string, double>{"real", 21.5}));
  EXPECT_EQ(got[1], (std::pair<std::string, double>{"bool", 1.0}));
}

}  // namespace
}  // namespace ombrel::bacnet
