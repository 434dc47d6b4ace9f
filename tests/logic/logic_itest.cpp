// The logic engine in the running server: a wiresheet in the current project
// turns an ingested input into a Modbus register write on a real slave, read
// back by a client of the test's own; rewiring the sheet (same block and
// wire counts) changes the register on the next pass; the pages read the
// block outputs from the server; the control log names the engine.
#include "support/field_checks.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "tools/modbus_test_slave.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

void ingest(uint16_t api, const std::string& id, const std::string& value) {
  auto r = http_post(api, "/api/rtu-ingest",
                     json{{"tags", json::array({{{"key", id}, {"type", "VA"}, {"value", value}}})}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
}

json node(const std::string& id, const std::string& type, json config = json::object()) {
  return {{"id", id}, {"type", type}, {"label", nullptr}, {"config", std::move(config)}};
}
json wire(const std::string& id, const std::string& from, const std::string& to, const std::string& pin) {
  return {{"id", id}, {"fromNode", from}, {"fromPin", "out"}, {"toNode", to}, {"toPin", pin}};
}

// SP_IN + 100 -> OUT; the rewired form feeds SP_IN into both inputs.
std::string sheet_text(bool rewired) {
  json sheet{{"nodes", json::array({node("in", "ExtAI", {{"tagId", "SP_IN"}}), node("k", "Constant", {{"value", 100}}),
                                    node("sum", "Add"), node("w", "AnalogWritable", {{"tagId", "OUT"}, {"in1", 0}})})},
             {"connections", json::array({wire("c1", "in", "sum", "in1"),
                                          rewired ? wire("c2", "in", "sum", "in2") : wire("c2", "k", "sum", "in2"),
                                          wire("c3", "sum", "w", "in1")})}};
  return json{{"main", sheet}}.dump(2);
}

TEST(LogicService, SheetDrivesAModbusRegisterAndFollowsItsEdits) {
  ModbusTestSlave plant;
  const uint16_t plant_port = plant.start_tcp("127.0.0.1");
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  exec_file(service.default_db(), "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)",
            {one_tcp_device_config(plant_port, "PLANT")});
  exec_file(service.default_db(),
            "INSERT INTO tags(id, name, type, address, data_type, comm_port, value) VALUES "
            "('OUT', 'OUT', 'AO', '40001', 'Int16', 'PLANT', '0'), ('SP_IN', 'SP_IN', 'VA', NULL, 'Int16', NULL, '0')");
  ASSERT_TRUE(service.stdout_text().find("Starting Native Logic Engine (Wiresheet)...") != std::string::npos)
      << service.stdout_text();

  ingest(api, "SP_IN", "12");
  const auto sheet_file = service.home() / "Documents" / "Ombrel" / "projects" / "default_project" / "wiresheet.sws";
  std::filesystem::create_directories(sheet_file.parent_path());
  std::ofstream(sheet_file) << sheet_text(false);

  EXPECT_TRUE(ServiceHarness::wait_until([&] { return read_holding_register(plant_port, 0) == 112; }, Ms(15000)))
      << read_holding_register(plant_port, 0).value_or(0xFFFF) << "\n" << service.stdout_text() << service.stderr_text();

  // The pages see the engine's outputs, published when the pass that wrote
  // the device ends.
  json outputs;
  EXPECT_TRUE(ServiceHarness::wait_until([&] {
    outputs = json::parse(http_get(api, "/api/logic/outputs").body, nullptr, false);
    return outputs.is_object() && outputs["virtual_memory"]["OUT"] == 112;
  }, Ms(5000)));
  ASSERT_TRUE(outputs.is_object());
  EXPECT_EQ(outputs["status"], "success");
  EXPECT_EQ(outputs["logic_outputs"]["sum"]["out"], 112);
  EXPECT_EQ(outputs["virtual_memory"]["OUT"], 112);

  // The engine's write is in the control log under the engine's name (the
  // row follows the device's answer).
  json written;
  EXPECT_TRUE(ServiceHarness::wait_until([&] {
    const json logs = json::parse(http_get(api, "/api/control-logs").body, nullptr, false)["logs"];
    for (const auto& row : logs) {
      auto details = json::parse(row.value("details", "{}"), nullptr, false);
      if (details.is_object() && details.value("tag_id", "") == "OUT" && details.value("new_value", 0.0) == 112)
        written = details;
    }
    return written.is_object();
  }, Ms(5000)));
  EXPECT_EQ(written.value("origin", ""), "logic") << written.dump();

  // A new input value reaches the device on a later pass.
  ingest(api, "SP_IN", "20");
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return read_holding_register(plant_port, 0) == 120; }, Ms(10000)));

  // Same counts, moved wire: the new wiring runs from the next read.
  std::ofstream(sheet_file) << sheet_text(true);
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return read_holding_register(plant_port, 0) == 40; }, Ms(10000)))
      << read_holding_register(plant_port, 0).value_or(0xFFFF);
}

}  // namespace
}  // namespace ombrel::test
