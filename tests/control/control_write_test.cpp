// The control write's placement and encoding rules, checked against the read
// side they must mirror: the poll's block builder and its register decoder;
// and the one control-log row every write leaves, naming who caused it.
#include "modbus/modbus_decode.h"
#include "accounts/access_logs.h"
#include "control/control_write.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "modbus/port_resolution.h"
#include "control/rest_control.h"
#include "support/temp_home.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace ombrel::control {
namespace {

using nlohmann::json;

// One TCP entry and one serial entry, with slave ids given as a number and as text and with blanks
// round the serial port's name. The placement rows name these ports by label, channel id, port
// name or ip:port, so a changed value here must be changed there too.
modbus::CommPortMap ports() {
  return modbus::build_comm_port_map("", json::parse(R"([{"ip":"10.0.0.5","port":"1502","slaveId":7,"port_label":"PLC"}])"),
                             json::parse(R"([{"port":" com3 ","slaveId":"4","channelId":"ch2"}])"));
}

// Each value is encoded in each of the four byte orders and read back by the poll's decoder, so
// the two sides must agree on word order, sign and width.
TEST(ControlEncoding, ValuesRoundTripThroughThePollDecoder) {
  struct Case {
    double value;
    // The last Int16 case, 3.0000000000000004, is a whole number but for floating-point noise. It
    // must be written as 3, while 1.5 is refused in the next test.
    const char* type;
  } cases[] = {{-5, "Int16"},       {-32768, "Int16"},   {32767, "Int16"},         {65535, "UInt16"},
               {0, "UInt16"},       {-100000, "Int32"},  {2147483647, "Int32"},    {4294967295.0, "UInt32"},
               {12.5, "Float32"},   {-0.15625, "Float32"}, {3.0000000000000004, "Int16"}};
  for (const auto& c : cases)
    for (const char* order : {"ABCD", "CDAB", "BADC", "DCBA"}) {
      SCOPED_TRACE(std::string(c.type) + " " + order + " " + std::to_string(c.value));
      auto words = control::encode_register_value(c.value, c.type, order);
      ASSERT_TRUE(words) << words.error();
      EXPECT_EQ(words->size(), modbus::register_words_needed(c.type));
      auto text = modbus::decode_register_value(*words, c.type, order);
      // The decoder answers with text, so the expectation is rounded to six decimals:
      // 3.0000000000000004 becomes 3, and -0.15625 is unchanged.
      EXPECT_DOUBLE_EQ(std::stod(text), std::round(c.value * 1e6) / 1e6);
    }
  // A round trip would still pass if encoder and decoder shared one mistake, so these lines pin
  // the words themselves. -5 is 65536 - 5 = 0xFFFB. As Int32, -2 is 0xFFFFFFFE, and CDAB sends the
  // low word first: FFFE, then FFFF.
  EXPECT_EQ(*control::encode_register_value(-5, "Int16", "ABCD"), (std::vector<std::uint16_t>{0xFFFB}));
  EXPECT_EQ(*control::encode_register_value(12.5, "Float32", "ABCD"), (std::vector<std::uint16_t>{0x4148, 0x0000}));
  EXPECT_EQ(*control::encode_register_value(-2, "Int32", "CDAB"), (std::vector<std::uint16_t>{0xFFFE, 0xFFFF}));
}

TEST(ControlEncoding, RefusesWhatARegisterCannotHold) {
  // The integer cases sit one step outside each type's range or carry a fraction. 1e39 is finite
  // as a double but beyond the Float32 maximum of about 3.4e38. A text type or an empty type has
  // no numeric encoding and is refused even for 1.
  struct Case {
    double value;
    const char* type;
  } cases[] = {{32768, "Int16"},  {-32769, "Int16"},   {-1, "UInt16"},    {65536, "UInt16"}, {1.5, "Int16"},
               {2147483648.0, "Int32"}, {-1, "UInt32"}, {1e39, "Float32"}, {NAN, "Float32"},  {INFINITY, "Int16"},
               {1, "String"},     {1, ""}};
  for (const auto& c : cases) EXPECT_FALSE(control::encode_register_value(c.value, c.type, "ABCD")) << c.type << " " << c.value;
}

// The same tag goes once through the poll's block builder and once through the write planner, and
// both must name the same port, slave and offset. The expected place is taken from the poll and
// not written out here, so a change to the read side alone makes this test fail.
TEST(ControlPlacement, WritesLandWhereThePollReads) {
  const auto table = ports();
  struct Case {
    const char* id;
    const char* type;
    const char* address;
    const char* data_type;
    const char* comm_port;
  } cases[] = {
      {"T1", "AO", "40001", "Int16", "PLC"},   {"T2", "AO", "2:40010", "UInt16", "com3"},
      {"T3", "AI", "40005", "Float32", "CH2"}, {"T4", "AO", "5", "Int16", nullptr},
      {"T5", "BO", "5", "Int16", nullptr},     {"COM3_1_40007", "AI", "", "Int32", nullptr},
      {"T7", "AO", "40003:virtual", "Int16", "10.0.0.5:1502"}, {"T8", "AI", "20000", "Int16", "PLC"},
      {"T9", "BO", "50000", "Int16", "PLC"},
  };
  // With one tag per call the single block starts at that tag, so the block's offset can be
  // compared directly with the write's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    modbus::BlockTagRow read{c.id, c.type, c.address, c.data_type};
    // A null comm_port leaves the field unset on both rows, which makes both sides fall back on
    // their default port.
    if (c.comm_port) read.comm_port = c.comm_port;
    auto blocks = modbus::build_blocks(table, {read});
    ASSERT_EQ(blocks.size(), 1u);
    control::ControlTagRow row;
    row.address = c.address;
    if (c.comm_port) row.comm_port = c.comm_port;
    row.type = c.type;
    row.data_type = c.data_type;
    // The COM3_1_40007 row has an empty address, so the tag id passed here is what its place must
    // come from.
    auto plan = control::plan_modbus_write(table, row, c.id, 1);
    ASSERT_TRUE(plan) << plan.error();
    // Two layers are checked: the outer one holds an error text on refusal, and the inner one is
    // empty when the tag has no Modbus address.
    ASSERT_TRUE(*plan);
    EXPECT_EQ((*plan)->port, blocks[0].port);
    EXPECT_EQ((*plan)->slave_id, blocks[0].slaveId);
    EXPECT_EQ((*plan)->offset, blocks[0].offset);
    // A tag read as a coil (function 1) is written with function 5. A register tag takes 16 when
    // its type needs two words, as Float32 and Int32 do, and 6 when one word is enough.
    EXPECT_EQ((*plan)->function_code, blocks[0].fc == 1 ? 5 : modbus::register_words_needed(c.data_type) == 2 ? 16 : 6);
  }
}

// Two outcomes must stay apart: a refused address gives an error, while an absent one gives a
// successful but empty plan.
TEST(ControlPlacement, UnwritableAddressesAreRefusedAndMissingOnesStayInTheDatabase) {
  const auto table = ports();
  for (const char* address : {"40000", "30000", "10000", "30001", "10005", "70000"}) {
    control::ControlTagRow row;
    row.address = address;
    EXPECT_FALSE(control::plan_modbus_write(table, row, "X", 1)) << address;
    // The poll may still read some of these, since Modbus inputs are read-only. The empty check
    // comes first because the second half indexes block 0.
    EXPECT_TRUE(modbus::build_blocks(table, {{"X", "AO", address}}).empty() ||
                modbus::build_blocks(table, {{"X", "AO", address}})[0].fc >= 2)
        << address;  // never polled at register 0
  }
  // Neither these addresses nor the id NoNumber yields a register number, so there is nothing to
  // plan and no error either.
  for (const char* address : {"", "0", "abc"}) {
    control::ControlTagRow row;
    row.address = address;
    auto plan = control::plan_modbus_write(table, row, "NoNumber", 1);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(*plan) << address;
  }
  control::ControlTagRow out_of_value;
  out_of_value.address = "40001";
  // The address is good here and only the value is at fault: 70000 is above 32767, the Int16
  // maximum.
  EXPECT_FALSE(control::plan_modbus_write(table, out_of_value, "X", 70000));  // Int16
  EXPECT_FALSE(control::plan_modbus_write(modbus::CommPortMap{}, out_of_value, "X", 1));  // no port configured
}

TEST(ControlValue, ExpressionBeforeInverseScale) {
  control::ControlTagRow row;
  row.scale = 10;
  // The scale is undone by division, 55 / 10 = 5.5; a scale of 0 leaves the value as it is.
  EXPECT_DOUBLE_EQ(control::control_write_value(55, row), 5.5);
  row.scale = 0;
  EXPECT_DOUBLE_EQ(control::control_write_value(55, row), 55);
  row.scale = 10;
  row.write_expr = "x * 2";
  // A write expression takes the place of the scale division: 1.234 * 2 = 2.468, rounded to 2.47,
  // and the scale of 10 is not applied.
  EXPECT_DOUBLE_EQ(control::control_write_value(1.234, row), 2.47);
}

TEST(PortTable, CountFieldsAndOrder) {
  // A plus sign is accepted in a textual slave id, but a leading blank is not and gives 1. An
  // entry without a port gets 502, and the first TCP entry becomes the default.
  auto t = modbus::build_comm_port_map("", json::parse(R"([{"ip":"1.2.3.4","slaveId":"+9"},{"ip":"1.2.3.5","slaveId":" 9"},
                                                   {"ip":"1.2.3.6","slaveId":257}])"),
                               std::nullopt);
  EXPECT_EQ(t.entries.at("1.2.3.4").slave_id, 9);
  EXPECT_EQ(t.entries.at("1.2.3.5").slave_id, 1);
  EXPECT_EQ(t.entries.at("1.2.3.6").slave_id, 1);
  EXPECT_EQ(t.default_port, "1.2.3.4:502");
  // Only lower-case "rtu" puts the serial port first; "RTU" leaves the TCP entry as default. A
  // lone object is accepted in place of an array.
  auto rtu_first = modbus::build_comm_port_map("rtu", json::parse(R"({"ip":"1.2.3.4"})"), json::parse(R"([{"port":"COM2"}])"));
  EXPECT_EQ(rtu_first.default_port, "COM2");
  EXPECT_EQ(modbus::build_comm_port_map("RTU", json::parse(R"({"ip":"1.2.3.4"})"), json::parse(R"([{"port":"COM2"}])")).default_port,
            "1.2.3.4:502");
  EXPECT_TRUE(modbus::build_comm_port_map("", std::nullopt, json::array()).default_port.empty());
}

TEST(RestControl, SettingsUrlAndBody) {
  auto s = control::parse_restapi_settings(R"([{"endpointUrl":"http://h/x/","writeParam":"//w","slaveId":"7","token":" t "}])");
  // The slashes on both sides of the joint collapse into one.
  EXPECT_EQ(control::join_url(s.endpoint_url, s.write_param), "http://h/x/w");
  EXPECT_EQ(s.token, "t");
  // Keys come out in alphabetical order and a whole double is written without a decimal point, so
  // the body can be compared as text. targetIp appears only once it is set.
  EXPECT_EQ(*control::rest_write_body(s, 40001, 6, 12), R"({"address":40001,"function":6,"slaveId":7,"value":12})");
  s.target_ip = "192.0.2.20";
  EXPECT_EQ(*control::rest_write_body(s, 1, 5, 1), R"({"address":1,"function":5,"slaveId":7,"targetIp":"192.0.2.20","value":1})");
  EXPECT_FALSE(control::rest_write_body(s, 1, 6, 12.9));  // not cut to 12
  EXPECT_EQ(control::parse_restapi_settings(R"({"slaveId":-3})").slave_id, -3);
  // A fractional slave id is not cut to 4 but replaced by 1, while the negative one above is kept.
  EXPECT_EQ(control::parse_restapi_settings(R"({"slaveId":4.9})").slave_id, 1);
  EXPECT_EQ(control::parse_restapi_settings("not json").endpoint_url, "");
  EXPECT_EQ(control::http_status_text(404), "404 Not Found");
}

TEST(ControlWriter, EveryWriteLeavesOneControlLogRowNamingItsOrigin) {
  test::TempHome home;
  auto pool = database::init_db_blocking(home.home() / "scada.db");
  ASSERT_TRUE(pool) << pool.error();
  auto db = std::make_shared<database::SwappableDbPool>(std::move(*pool));
  auto cache = std::make_shared<tags::TagCache>();
  ASSERT_TRUE(db->read_blocking().pool().execute(
      "INSERT INTO tags (id, name, type, value, write_expr, scale) VALUES ('V1', 'V1', 'VA', '0', NULL, 2)"));
  const ControlWriter write = make_control_writer(db, cache);
  // Each write gets its own io_context. run() returns when the coroutine has finished, so get()
  // has its answer ready.
  auto run = [&](WriteRequest r) {
    boost::asio::io_context io;
    auto f = boost::asio::co_spawn(io, write(std::move(r)), boost::asio::use_future);
    io.run();
    return f.get();
  };

  WriteRequest shed{"V1", 8, "PEAK", ValueForm::configured, engine_origin("peak")};
  shed.origin.account = "피크 관리";
  shed.origin.action = "피크 차단";
  shed.origin.note = "차단: Fan";
  EXPECT_TRUE(run(shed).ok());
  // The configured form divides by the tag's scale: 8 / 2 = 4.
  EXPECT_EQ(cache->get("V1"), 4);  // the tag's scale applies
  // A schedule's value goes out as it stands.
  EXPECT_TRUE(run(WriteRequest{"V1", 8, "schedule", ValueForm::as_given, engine_origin("schedule")}).ok());
  EXPECT_EQ(cache->get("V1"), 8);
  const auto missing = run(WriteRequest{"GONE", 1, "mqtt", ValueForm::configured, engine_origin("mqtt", "site/control")});
  EXPECT_EQ(missing.status, WriteResult::Status::not_found);
  EXPECT_EQ(missing.message, "Tag not found");

  // The rows are written behind the answers.
  ASSERT_TRUE(accounts::settle_control_audit());
  // Rows are read in id order after the log has settled; queried earlier, some could still be
  // pending.
  auto rows = db->read_blocking().pool().query_all(
      "SELECT user_id, action, target, json_extract(details, '$.origin'), json_extract(details, '$.route'), "
      "json_extract(details, '$.status'), json_extract(details, '$.message') FROM audit_log ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<std::vector<std::string>> seen;
  for (const auto& r : *rows) {
    std::vector<std::string> row;
    for (const auto& v : r) row.push_back(database::value_text(v).value_or("?"));
    seen.push_back(std::move(row));
  }
  // Without an account or action of its own, an origin is logged as local and CONTROL. The message
  // column holds the origin's note on success and the error text on failure.
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      {"피크 관리", "피크 차단", "V1", "peak", "", "success", "차단: Fan"},
                      {"local", "CONTROL", "V1", "schedule", "", "success", ""},
                      {"local", "CONTROL", "GONE", "mqtt", "site/control", "error", "Tag not found"}}));
}

}  // namespace
}  // namespace ombrel::control
