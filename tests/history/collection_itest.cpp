/*
 * Drives the running server from end to end: a project with one interval model and one event model
 * goes into the database, the server starts, and the test compares what reached the monthly table,
 * tag_current and the daily CSV files. The rows must be in place before start(), since the server
 * reads them from that database. Values change only through the ingest route, and the exact counts
 * are taken after stop(), when no more samples can arrive.
 */
#include "history/project_fixture.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <thread>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;

TEST(CollectionService, IntervalAndEventModelsRecordIntoTablesAndDailyFiles) {
  ServiceHarness service;
  prepare_project(service, {
      "INSERT OR REPLACE INTO configs (key, value) VALUES ('enabledCommType', '\"tcp\"')",
      "INSERT INTO tags (id, profile, name, type, mobile_expose, value, scale) VALUES "
      "('T1', 'tcp', 'Supply temp', 'AV', 1, '21.5', 1.0), ('T2', 'tcp', 'Pump', 'AV', 1, '1', 1.0)",
      R"(INSERT OR REPLACE INTO configs (key, value) VALUES ('historyModels', '[{"name":"Every","interval":"0","tags":["T1"]},{"name":"Changes","method":"EVENT","tags":["T2"]}]'))",
  });
  // Something else that lives in the default folder must be left alone.
  std::filesystem::create_directories(logs_dir(service));
  std::ofstream(logs_dir(service) / "notes.txt") << "keep";

  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stdout_text() << service.stderr_text();
  const auto every_csv = logs_dir(service) / ("Every_" + today() + ".csv");
  // Four lines are the header and three samples, so the interval model has ticked repeatedly
  // before any value is ingested.
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return file_lines(every_csv).size() >= 4; }, Ms(15000)))
      << service.stdout_text();

  // The pause gives the collector time to see each value before the next replaces it. An ASSERT in
  // here leaves only the lambda, not the test.
  auto ingest = [&](const char* value) {
    auto r = http_post(service.core_port(), "/api/rtu-ingest",
                       std::string(R"({"tags":[{"key":"T2","value":")") + value + "\"}]}");
    ASSERT_EQ(r.status, 200) << r.body;
    std::this_thread::sleep_for(Ms(2500));
  };
  ingest("1.0000005");  // within the deadband
  ingest("2");
  service.stop();

  auto every = file_lines(every_csv);
  ASSERT_GE(every.size(), 5u);
  EXPECT_EQ(every[0], "Time,TagID,TagName,Value");
  EXPECT_EQ(std::count(every.begin(), every.end(), "Time,TagID,TagName,Value"), 1);
  EXPECT_TRUE(every[1].ends_with(",T1,Supply temp,21.5")) << every[1];
  // One row per tick, every tick a new second.
  const auto rows = count_rows(service, "SELECT COUNT(*) FROM " + month_table() + " WHERE tag_id = 'T1'");
  EXPECT_GE(rows, static_cast<std::int64_t>(every.size()) - 2);
  // The header is not a sample: 10 CSV lines mean 9 samples, and the table may hold 8 or 9 rows.
  EXPECT_LE(rows, static_cast<std::int64_t>(every.size()) - 1);
  EXPECT_EQ(count_rows(service, "SELECT COUNT(*) FROM tag_current WHERE tag_id = 'T1' AND value = 21.5"), 1);

  auto changes = file_lines(logs_dir(service) / ("Changes_" + today() + ".csv"));
  // Header, the starting value 1 and the change to 2; 1.0000005 must add no line.
  ASSERT_EQ(changes.size(), 3u) << service.stdout_text();
  EXPECT_TRUE(changes[1].ends_with(",T2,Pump,1")) << changes[1];
  EXPECT_TRUE(changes[2].ends_with(",T2,Pump,2")) << changes[2];
  EXPECT_EQ(count_rows(service, "SELECT COUNT(*) FROM " + month_table() + " WHERE tag_id = 'T2'"), 2);
  EXPECT_EQ(count_rows(service, "SELECT COUNT(*) FROM tag_current WHERE tag_id = 'T2' AND value = 2"), 1);

  EXPECT_TRUE(std::filesystem::exists(logs_dir(service) / "notes.txt"));
  EXPECT_NE(service.stdout_text().find("Starting Data Collection Engine..."), std::string::npos);
}

}  // namespace
}  // namespace ombrel::test
