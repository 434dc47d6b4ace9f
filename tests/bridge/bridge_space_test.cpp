// The bridge's Modbus side over a small point list: reads from the store,
// writes that reach the store and the write sink, and the refusals.
#include "bridge/bridge_space.h"

#include <gtest/gtest.h>

namespace ombrel::bridge {
namespace {

BridgePoint point(std::uint8_t fc, std::uint16_t offset, std::string type, std::uint16_t object_type,
                  bool writable = true, double scale = 1.0) {
  BridgePoint p;
  p.deviceId = "12";
  p.fc = fc;
  p.offset = offset;
  p.dataType = std::move(type);
  p.words = (p.dataType == "Float32" || p.dataType == "Int32" || p.dataType == "UInt32") ? 2 : 1;
  p.objectType = object_type;
  p.commandable = object_type == 1 || object_type == 2 || object_type == 4 || object_type == 5;
  p.writable = writable;
  p.scale = scale;
  p.instance = offset;
  return p;
}

class BridgeSpaceTest : public ::testing::Test {
 protected:
  std::shared_ptr<BridgeSpace> make(std::vector<BridgePoint> points) {
    return std::make_shared<BridgeSpace>(store_, std::make_shared<const std::vector<BridgePoint>>(std::move(points)),
                                         [this](const BridgePoint& p, double v) { sent_.emplace_back(p.instance, v); });
  }
  std::shared_ptr<BridgeRegisterStore> store_ = std::make_shared<BridgeRegisterStore>();
  std::vector<std::pair<std::uint32_t, double>> sent_;
};

TEST_F(BridgeSpaceTest, CoilWritesAndTheirRefusals) {
  auto space = make({point(1, 0, "Boolean", 4), point(1, 1, "Boolean", 3), point(1, 2, "Boolean", 5, false)});
  const struct {
    std::uint16_t address;
    ModbusException result;
  } cases[] = {{0, ModbusException::none},
               {1, ModbusException::illegal_function},    // binary input: not commandable
               {2, ModbusException::illegal_function},    // mapping not writable
               {9, ModbusException::illegal_data_address}};
  for (const auto& c : cases) EXPECT_EQ(space->write_bridge_coil(c.address, true), c.result) << c.address;
  EXPECT_EQ(sent_, (std::vector<std::pair<std::uint32_t, double>>{{0, 1.0}}));
  std::array<std::uint16_t, 3> coils{};
  ASSERT_EQ(space->read(1, 0, coils), ModbusException::none);
  EXPECT_EQ(coils, (std::array<std::uint16_t, 3>{1, 0, 0}));
}

TEST_F(BridgeSpaceTest, RegisterWriteMergesIntoAWholePoint) {
  const BridgePoint float_point = point(3, 10, "Float32", 2, true, 2.0);
  auto space = make({float_point, point(3, 12, "Int16", 1)});
  store_point_registers(*store_, float_point, 1.0);
  // 1.0 × 2 = 2.0f = 0x4000 0x0000; writing 0x3F80 into the first word gives 1.0f, sent as 0.5.
  const std::uint16_t first = 0x3F80;
  ASSERT_EQ(space->write(6, 10, std::span<const std::uint16_t>(&first, 1)), ModbusException::none);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_DOUBLE_EQ(sent_[0].second, 0.5);

  // One write over the second word of the float, the Int16 point, then an
  // unmapped address: 0x02, and neither point is touched or sent.
  const std::uint16_t values[] = {0x0000, 0xFFFE, 7};
  EXPECT_EQ(space->write(16, 11, values), ModbusException::illegal_data_address);
  // The same with a read-only point at the end: 0x01, nothing written.
  const std::uint16_t onto_read_only[] = {0x0000, 0xFFFE};
  EXPECT_EQ(make({float_point, point(3, 12, "Int16", 0)})->write(16, 11, onto_read_only),
            ModbusException::illegal_function);
  EXPECT_EQ(sent_.size(), 1u);
  std::array<std::uint16_t, 3> regs{};
  ASSERT_EQ(space->read(3, 10, regs), ModbusException::none);
  EXPECT_EQ(regs, (std::array<std::uint16_t, 3>{0x3F80, 0x0000, 0x0000}));

  // Coils likewise: one refused coil in an FC15 keeps the others off.
  auto coils = make({point(1, 0, "Boolean", 4), point(1, 1, "Boolean", 4), point(1, 2, "Boolean", 3)});
  const std::uint16_t on[] = {1, 1, 1};
  EXPECT_EQ(coils->write(15, 0, on), ModbusException::illegal_function);
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(store_->coils.empty());
}

TEST_F(BridgeSpaceTest, ReadOnlyPointsAndUnitsAreRefused) {
  auto space = make({point(3, 0, "Int16", 0), point(3, 1, "Int16", 2, false)});
  const std::uint16_t v = 5;
  EXPECT_EQ(space->write(6, 0, std::span<const std::uint16_t>(&v, 1)), ModbusException::illegal_function);
  EXPECT_EQ(space->write(6, 1, std::span<const std::uint16_t>(&v, 1)), ModbusException::illegal_function);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(store_->holding_registers.empty());
  EXPECT_TRUE(space->accepts_unit(1));
  EXPECT_FALSE(space->accepts_unit(17));
}

}  // namespace
}  // namespace ombrel::bridge
