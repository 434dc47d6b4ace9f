// Mapping → bridge point, value ↔ registers, and the store.
#include "bridge/bridge_points.h"

#include <gtest/gtest.h>

#include <limits>

namespace ombrel::bridge {
namespace {

// The device id must not be blank, because building the points drops such mappings.
records::BridgeMapping mapping(std::int64_t address, std::uint8_t fc = 3, std::string object_type = "AV",
                               std::string data_type = "") {
  records::BridgeMapping m;
  m.deviceId = "12";
  m.address = address;
  m.fc = fc;
  m.objectType = std::move(object_type);
  m.dataType = std::move(data_type);
  return m;
}

// The leading digit notation is recognised first: 40001 and 400001 both give offset 0, and 300010
// gives 9. A plain number is the offset itself for registers but counts from 1 for coils, so 1
// gives 1 with fc 3 and 0 with fc 1. Results are held within 0 to 65535.
TEST(BridgePoints, RegisterOffsetOfEveryNotation) {
  const struct {
    std::int64_t address;
    std::uint8_t fc;
    std::uint16_t offset;
  } cases[] = {{40001, 3, 0}, {1, 3, 1},      {1, 1, 0},      {10001, 3, 0},  {400001, 3, 0}, {300010, 4, 9},
               {0, 3, 0},     {-5, 3, 0},     {70000, 3, 65535}, {250000, 3, 65535}, {30005, 4, 4}, {100003, 1, 2}};
  // The unary plus turns the 8-bit code into an int, which prints as a number and not as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(register_offset(c.address, c.fc), c.offset) << c.address << " fc " << +c.fc;
}

// Unknown object types give 0 and unknown data types Int16. Case matters for some spellings:
// "float" is known, "Float" is not and falls back.
TEST(BridgePoints, VocabulariesAreExactWhereTheyMustBe) {
  const std::pair<const char*, std::uint16_t> objects[] = {
      {"analog-output", 1}, {" Binary Value ", 5}, {"AD", 2}, {"DI", 3}, {"MV", 0}, {"", 0}};
  for (const auto& [t, n] : objects) EXPECT_EQ(parse_object_type(t), n) << t;
  const std::pair<const char*, const char*> types[] = {
      {"float", "Float32"}, {"Float", "Int16"}, {"INT16", "Int16"}, {"UINT16", "Int16"}, {"Uint16", "UInt16"},
      {" INT32 ", "Int32"}, {"bool", "Boolean"}, {"Uint32", "UInt32"}};
  for (const auto& [t, n] : types) EXPECT_EQ(parse_data_type(t), n) << t;
}

TEST(BridgePoints, BuildsPointsWithDefaultsAndTagTypes) {
  auto blank = mapping(5);
  blank.deviceId = "  ";
  // Function code 0, priority 17 and scale 0 are all unusable and must be replaced by 3, 16 and
  // 1.0.
  auto odd = mapping(40003, 0, "AI");
  odd.priority = 17;
  odd.scale = 0;
  auto binary = mapping(40010, 3, "BO", "Float32");
  auto from_tags = mapping(7);  // no data type: the tag at 40008 is Float32
  const TagDataTypes tags = {{40008, "float32"}};
  auto points = build_bridge_points({blank, odd, binary, from_tags}, tags);
  // Only the mapping with the blank device is gone, so the indexes below are one less than in the
  // input list.
  ASSERT_EQ(points.size(), 3u);

  EXPECT_EQ(points[0].fc, 3);
  EXPECT_EQ(points[0].priority, 16);
  EXPECT_EQ(points[0].scale, 1.0);
  EXPECT_EQ(points[0].offset, 2);
  EXPECT_FALSE(points[0].commandable);

  // A binary object overrides the configured Float32 and so takes one word, not two.
  EXPECT_EQ(points[1].dataType, "Boolean");
  EXPECT_EQ(points[1].words, 1);
  EXPECT_TRUE(points[1].commandable);

  // Offset 7 in the holding registers is address 40001 + 7 = 40008, which is how the tag's type is
  // found.
  EXPECT_EQ(points[2].dataType, "Float32");
  EXPECT_EQ(points[2].words, 2);
  EXPECT_EQ(points[2].offset, 7);
}

// Values are clamped and then cut toward zero: 40000.7 becomes 32767 and -1.9 becomes -1, or FFFF.
// "ABCD" puts the high word first, so 70000 = 0x11170 gives 0001 and 1170. NaN is stored as 0.
TEST(BridgePoints, EncodesEachDataType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    const char* type;
    std::vector<std::uint16_t> regs;
  } cases[] = {
      {40000.7, "Int16", {32767}},       {-1.9, "Int16", {0xFFFF}},          {70000, "UInt32", {0x0001, 0x1170}},
      {1.0, "Float32", {0x3F80, 0}},     {-1, "Int32", {0xFFFF, 0xFFFF}},    {-3, "UInt16", {0}},
      {0.5, "Boolean", {1}},             {nan, "Int16", {0}},                {nan, "UInt32", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_point_value(c.value, c.type, "ABCD"), c.regs) << c.value << " " << c.type;
}

TEST(BridgePoints, DecodeInvertsTheStoreThroughTheScale) {
  BridgePoint p;
  p.dataType = "Int32";
  p.scale = 10;
  // The two words form -2, and decoding divides by the scale: -2 / 10 = -0.2.
  EXPECT_DOUBLE_EQ(decode_point_registers({0xFFFF, 0xFFFE}, p), -0.2);

  BridgeRegisterStore store;
  p.dataType = "Float32";
  p.offset = 65535;  // the second word wraps to offset 0
  // The registers receive 2.5 × 10 = 25 as a float, and decoding brings back 2.5.
  store_point_registers(store, p, 2.5);
  const std::vector<std::uint16_t> regs{store.holding_registers.at(65535), store.holding_registers.at(0)};
  EXPECT_DOUBLE_EQ(decode_point_registers(regs, p), 2.5);

  BridgePoint coil;
  coil.fc = 1;
  coil.offset = 4;
  coil.scale = -1;
  // -2 times the scale -1 is 2, which sets the coil.
  store_point_registers(store, coil, -2);
  EXPECT_TRUE(store.coils.at(4));
}

}  // namespace
}  // namespace ombrel::bridge
