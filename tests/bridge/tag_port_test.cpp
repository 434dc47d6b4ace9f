// Address assignment of the tag port, the register form of a value, the
// port setting, and what the register space serves from the tag cache.
#include "bridge/tag_port.h"

#include <gtest/gtest.h>

#include <limits>

namespace ombrel::bridge {
namespace {

// Checks the parts behind the tag port without sockets or a database. Rows become an address
// table, which TagPortSpace joins with the tag cache to answer reads, scaling each value into a
// 16-bit register. The port setting is parsed separately, from its JSON text. addresses_of turns
// the table round to id and address, so that expectations can be written per tag.
std::map<std::string, std::uint16_t> addresses_of(const GatewayTagMap& table) {
  std::map<std::string, std::uint16_t> out;
  for (const auto& [address, tag] : table) out[tag.id] = address;
  return out;
}

TEST(TagPortAddresses, ExplicitAddressesAreReservedBeforeFreeOnesAreHandedOut) {
  struct Case {
    const char* name;
    std::vector<GatewayTagRow> rows;
    std::map<std::string, std::uint16_t> expected;
  };
  // In "mixed", 2 and 3 are reserved first, so B gets 1 and C skips on to 4. Addresses outside 1
  // to 65535 count as unset. With 65535 taken, the search still starts at 1 and not after the
  // highest address.
  const std::vector<Case> cases = {
      {"mixed", {{"A", {}, 2}, {"B", {}, {}}, {"C", {}, {}}, {"D", {}, 3}}, {{"A", 2}, {"B", 1}, {"C", 4}, {"D", 3}}},
      {"zero, negative and too large get free ones",
       {{"A", {}, 0}, {"B", {}, -5}, {"C", {}, 70000}, {"D", {}, 1}},
       {{"A", 2}, {"B", 3}, {"C", 4}, {"D", 1}}},
      {"top address is explicit", {{"A", {}, 65535}, {"B", {}, {}}}, {{"A", 65535}, {"B", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(addresses_of(assign_gateway_addresses(c.rows)), c.expected) << c.name;
}

TEST(TagPortAddresses, LaterRowWinsASharedAddressAndScaleDefaultsToOne) {
  auto table = assign_gateway_addresses({{"A", 0.5, 7}, {"B", {}, 7}});
  ASSERT_EQ(table.size(), 1u);
  // The whole entry is replaced: B's missing scale becomes 1.0 and does not inherit A's 0.5.
  EXPECT_EQ(table.at(7).id, "B");
  EXPECT_EQ(table.at(7).scale, 1.0);
}

TEST(TagPortRegisters, ValueOverScaleRoundedAndClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Results are held between -32768 and 65535, so one register serves signed and unsigned tags:
  // -40000 stops at 0x8000, 1e9 at 65535. NaN gives 0, and a scale of 0 acts as 1, which avoids
  // the division.
  const struct {
    double value, scale;
    std::uint16_t reg;
  } cases[] = {
      {21.5, 0.1, 215}, {12.0, 1.0, 12},       {-1.0, 1.0, 0xFFFF},  {-40000, 1.0, 0x8000},
      {1e9, 1.0, 65535}, {2.5, 1.0, 3},        {nan, 1.0, 0},        {7.0, 0.0, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(gateway_register(c.value, c.scale), c.reg) << c.value << "/" << c.scale;
}

TEST(TagPortConfig, OnlyTheBooleanTrueOpensThePort) {
  // A missing or unusable port falls back to 502, the standard Modbus port, but "enabled" gets no
  // such leniency: the text "true" and the number 1 both leave the port closed.
  const std::vector<std::pair<const char*, std::optional<std::uint16_t>>> cases = {
      {R"({"enabled":true,"port":1502})", 1502},
      {R"({"enabled":true})", 502},
      {R"({"enabled":true,"port":"1502"})", 502},
      {R"({"enabled":true,"port":-1})", 502},
      {R"({"enabled":"true","port":1502})", std::nullopt},
      {R"({"enabled":1})", std::nullopt},
      {R"({"port":1502})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(gateway_port_from_config(text), port) << text;
}

TEST(TagPortSpace, ServesCachedValuesAtTableAddressesAndRefusesWrites) {
  auto cache = std::make_shared<tags::TagCache>();
  cache->set("T1", 21.5);
  cache->set("T2", 0.0);
  auto table = std::make_shared<const GatewayTagMap>(
      GatewayTagMap{{1, {"T1", 0.1}}, {3, {"T2", 1.0}}, {4, {"missing", 1.0}}});
  TagPortSpace space(cache, table);
  std::array<std::uint16_t, 5> regs{};
  // The span's size is the register count. Addresses 0 and 2 have no tag and 4 names a tag without
  // a cached value; all read 0 rather than fail.
  ASSERT_EQ(space.read(3, 0, regs), ModbusException::none);
  EXPECT_EQ(regs, (std::array<std::uint16_t, 5>{0, 215, 0, 0, 0}));
  std::array<std::uint16_t, 3> bits{};
  // Function 1 reads the same table as bits: 215 is nonzero and gives 1, T2's 0.0 gives 0.
  ASSERT_EQ(space.read(1, 1, bits), ModbusException::none);
  EXPECT_EQ(bits, (std::array<std::uint16_t, 3>{1, 0, 0}));
  const std::uint16_t v = 1;
  EXPECT_EQ(space.write(6, 1, std::span<const std::uint16_t>(&v, 1)), ModbusException::illegal_function);
  EXPECT_TRUE(space.accepts_unit(1));
  EXPECT_TRUE(space.accepts_unit(255));
  EXPECT_FALSE(space.accepts_unit(2));
}

}  // namespace
}  // namespace ombrel::bridge
