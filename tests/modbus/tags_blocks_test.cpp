/*
 * Checks how tag rows are placed on a port, slave, function code and register offset, and how
 * neighbouring tags are merged into shared read blocks. The in-memory tests pass rows straight to
 * build_blocks with the table from two_ports, while the database test goes through
 * build_rtu_blocks, which takes its tags and port settings from the project database. There the
 * tags are inserted before the port configuration, so the first reply shows the case without ports
 * and the second the finished blocks. Tests that look for one tag among several use find_block.
 */
#include "modbus/rtu_blocks.h"
#include "support/tags_db_fixture.h"

#include <gtest/gtest.h>

namespace ombrel::modbus {
namespace {

using records::ModbusBlock;

modbus::PortTable two_ports() {
  modbus::PortTable t;
  modbus::resolve_rtu_channel(nlohmann::json::parse(R"([{"port":"COM3","channelId":"CH2","slaveId":"4"},
                                                {"port":"COM9","disabled":true}])"),
                      t, true);
  modbus::resolve_tcp_target(nlohmann::json::parse(R"({"ip":"10.0.0.5, 10.0.0.6","port":"1502","slaveId":7,"port_label":"PLC"})"),
                     t, true);
  return t;
}

// Searches every mapping list of every block and returns null when the tag was left out. The
// pointer refers into the given vector, so it must not outlive it.
const ModbusBlock* find_block(const std::vector<ModbusBlock>& blocks, const std::string& tag) {
  for (const auto& b : blocks)
    for (const auto& [_, list] : b.mapping)
      for (const auto& m : list)
        if (m.key == tag) return &b;
  return nullptr;
}

// Each row is built alone, so the block's offset is that tag's own register. 40010 becomes
// function code 3 at offset 9 (40010 - 40001), 30005 becomes code 4 at offset 4, and a bare 5
// becomes offset 4 with the code chosen by the tag type.
TEST(TagsReadBlocks, OneTagPlacement) {
  struct Case {
    modbus::BlockTagRow row;
    std::string port;
    int slave, fc, offset;
  } cases[] = {
      {{"A1", "AO", "2:40010"}, "COM3", 2, 3, 9},
      {{"A2", "AO", "0:40010"}, "COM3", 4, 3, 9},       // 0 is no slave: the port's slave
      {{"A3", "AI", "40001:virtual"}, "COM3", 4, 3, 0},
      {{"COM3_1_30005", "AI", ""}, "COM3", 4, 4, 4},    // register and port from the id
      {{"B1", "BI", "5"}, "COM3", 4, 1, 4},
      {{"B2", "AI", "5"}, "COM3", 4, 3, 4},
      {{"C1", "AI", "40001", "Int16", "com3"}, "COM3", 4, 3, 0},
      {{"C2", "AI", "40001", "Int16", "ch2"}, "COM3", 4, 3, 0},
      {{"C3", "AI", "40001", "Int16", "PLC"}, "10.0.0.5:1502", 7, 3, 0},
      {{"C4", "AI", "40001", "Int16", "COM9"}, "COM3", 4, 3, 0},  // disabled port: default
  };
  auto table = two_ports();
  // Rows that name no port, or a disabled one, expect COM3, so a different default would make
  // those cases meaningless.
  ASSERT_EQ(table.default_port, "COM3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.id);
    auto blocks = modbus::build_blocks(table, {c.row});
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].port, c.port);
    EXPECT_EQ(blocks[0].slaveId, c.slave);
    EXPECT_EQ(blocks[0].fc, c.fc);
    EXPECT_EQ(blocks[0].offset, c.offset);
    // Mapping keys count from the start of the block, not from register 0: a tag at offset 9 is
    // still found under "0".
    EXPECT_EQ(blocks[0].mapping.at("0").at(0).byteOrder, "ABCD");
  }
}

TEST(TagsReadBlocks, SpansCountsAndOutOfRangeRegisters) {
  auto table = two_ports();
  // Each spec is id, address and data type; all rows are AI tags without a port, so they land on
  // the default port and differ only in register and width.
  auto rows = [](std::vector<std::tuple<std::string, std::string, std::string>> spec) {
    std::vector<modbus::BlockTagRow> out;
    for (auto& [id, addr, dt] : spec) out.push_back({id, "AI", addr, dt});
    return out;
  };
  // 0 and 99 share a block; the width of a 32-bit value at the end counts.
  for (const char* dt : {"Float32", "Int32", "UInt32"}) {
    auto blocks = modbus::build_blocks(table, rows({{"a", "40001", "Int16"}, {"b", "40100", dt}}));
    ASSERT_EQ(blocks.size(), 1u) << dt;
    EXPECT_EQ(blocks[0].count, 101) << dt;
  }
  EXPECT_EQ(modbus::build_blocks(table, rows({{"a", "40001", "Int16"}, {"b", "40100", "Int16"}}))[0].count, 100);
  // 40101 is offset 100 and opens a second block, although the 32-bit case above reached a count
  // of 101. The split depends on where a tag starts, not on where its value ends.
  EXPECT_EQ(modbus::build_blocks(table, rows({{"a", "40001", "Int16"}, {"b", "40101", "Int16"}})).size(), 2u);
  // Same register, same group: one list holding both tags.
  auto same = modbus::build_blocks(table, rows({{"a", "40003", "Int16"}, {"b", "40003", "Int16"}}));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].mapping.at("0").size(), 2u);
  // Past the 16-bit address space: left out instead of wrapping onto register 4.
  auto wide = modbus::build_blocks(table, rows({{"far", "70005", "Int16"}, {"near", "5", "Int16"}}));
  EXPECT_EQ(find_block(wide, "far"), nullptr);
  // Dropping the unreachable tag must not take the valid one in the same call with it.
  ASSERT_NE(find_block(wide, "near"), nullptr);
  // AI and AO at neighbouring registers stay in blocks of their own types.
  std::vector<modbus::BlockTagRow> mixed{{"i", "AI", "40001"}, {"o", "AO", "40002"}};
  // Both tags are read with function code 3 at offsets 0 and 1, so the tag type must be part of
  // what separates blocks.
  EXPECT_EQ(modbus::build_blocks(table, mixed).size(), 2u);
}

class TagsReadBlocksDb : public test::TagsDb {};

TEST_F(TagsReadBlocksDb, ReplyFromTheProjectDatabase) {
  exec("INSERT INTO tags (id, name, type, address, data_type, comm_port, read_expr) VALUES "
       "('T1','T1','AI','40001',NULL,NULL,'x*2'), ('T2','T2','ai','40002','Int16',NULL,NULL),"
       "('T3','T3','BO','00003','Int16',NULL,NULL), ('T4','T4','DO','4','Int16',NULL,NULL),"
       "('T5','T5','DI','10002','Int16',NULL,NULL), ('T6','T6','DI','6','Int16',NULL,NULL)");
  // Tags exist but no port is configured yet: the reply is still a success with an empty list, not
  // an error.
  auto empty = modbus::build_rtu_blocks(db());
  EXPECT_EQ(records::write_json(empty), R"({"status":"success","blocks":[]})");

  exec(R"(INSERT INTO configs (key, value) VALUES ('rtuConfig', '[{"port":"COM4","slaveId":2}]'))");
  auto reply = modbus::build_rtu_blocks(db());
  ASSERT_TRUE(reply.blocks);
  EXPECT_EQ(find_block(*reply.blocks, "T2"), nullptr);  // lower-case "ai" is never polled
  auto* t1 = find_block(*reply.blocks, "T1");
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1->port, "COM4");
  EXPECT_EQ(t1->slaveId, 2);
  const auto& m = t1->mapping.at("0").at(0);
  // T1 was stored with a NULL data type, which is read as Int16.
  EXPECT_EQ(m.dataType, "Int16");
  EXPECT_EQ(m.readExpr, "x*2");
  EXPECT_NE(records::write_json(*t1).find(R"("writeExpr":null)"), std::string::npos);
  // Digital tags read where a control write puts them: coils, or discrete
  // inputs in the 1xxxx range.
  struct Digital {
    const char* id;
    int fc, offset;
  } digital[] = {{"T3", 1, 2}, {"T4", 1, 3}, {"T5", 2, 1}, {"T6", 1, 5}};
  // The address range decides, not the tag type: T5 and T6 are both DI, but 10002 is read with
  // code 2 at offset 1 and the bare 6 with code 1 at offset 5.
  for (const auto& d : digital) {
    SCOPED_TRACE(d.id);
    auto* b = find_block(*reply.blocks, d.id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fc, d.fc);
    EXPECT_EQ(b->offset, d.offset);
    EXPECT_EQ(b->port, "COM4");
  }
}

}  // namespace
}  // namespace ombrel::modbus
