// The anomaly detector's window on a stepped wall clock: the warm-up, the
// z-score limit, the 30-second hold-off per tag, NaN samples and windows of
// unmarked tags; and its critical history rows in a real project database.
#include "alarms/anomaly_detector.h"
#include "process/db_path.h"
#include "database/init_db.h"
#include "support/temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace ombrel::test {
namespace {

using alarms::AnomalyDetector;
using alarms::AnomalyEvent;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Each test gets its own detector and a clock that is advanced by hand, so the hold-off and the
// event times come out the same on each run without sleeping.
class AnomalyTest : public ::testing::Test {
 protected:
  // 2026-03-05 14:03:07 UTC.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1772719387)};
  AnomalyDetector detector;
  std::vector<std::string> marked{"T1"};

  // Moves the clock before the pass, so with the default step a test's first sample is stamped
  // 14:03:09, not the start time.
  std::vector<AnomalyEvent> sample(double v, std::chrono::milliseconds step = seconds(2)) {
    now += step;
    return detector.pass(marked, {{"T1", v}}, now);
  }
  // Samples without expecting a report.
  void feed(std::initializer_list<double> values) {
    for (double v : values) ASSERT_TRUE(sample(v).empty()) << v;
  }
};

TEST_F(AnomalyTest, WarmUpThenSpikeIsReported) {
  struct Case {
    double sample;
    bool reported;
  };
  for (auto c : {Case{50, true}, Case{10.05, false}, Case{9.0, true}, Case{10.2, false}}) {
    AnomalyDetector fresh;
    detector = fresh;
    // Four 10s, three 10.1s and three 9.9s give mean 10 and a deviation of about 0.077. So 10.2
    // has a z of 2.6 and passes, while 9.0 has a z of -12.9 and is reported: a drop counts like a
    // rise.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(sample(i % 3 == 0 ? 10 : i % 3 == 1 ? 10.1 : 9.9).empty());
    auto events = sample(c.sample);
    EXPECT_EQ(events.size(), c.reported ? 1u : 0u) << c.sample;
  }
}

TEST_F(AnomalyTest, FirstTenSamplesAreNeverJudged) {
  feed({1, -1, 1, -1, 1, -1, 1, -1, 1, 1000});  // the 10th is far off but not judged
  EXPECT_EQ(sample(1e6).size(), 1u);            // the 11th is
}

TEST_F(AnomalyTest, StepFromAFlatWindow) {
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(sample(0).empty());
  EXPECT_TRUE(sample(10).empty());  // standard deviation 0: z is 0
  // The window holds 60 samples and is judged before the new one enters, so here it is 59 zeros
  // and the first 10. The mean is 10/60 = 0.1667, the population deviation 1.280, and z =
  // 9.833/1.280 = 7.68.
  auto events = sample(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NEAR(events[0].mean, 0.1667, 1e-3);
  EXPECT_NEAR(events[0].z_score, 7.68, 5e-3);
  EXPECT_EQ(events[0].time, "2026-03-05 14:05:11");
  EXPECT_EQ(detector.window_size("T1"), 60u);
}

TEST_F(AnomalyTest, OneReportPerThirtySecondsPerTag) {
  struct Case {
    milliseconds gap;
    bool reported;
  };
  // The hold-off counts whole seconds and must be exceeded: 30.9 s is cut to 30 and still silent,
  // 31 s is reported.
  for (auto c : {Case{seconds(20), false}, Case{milliseconds(30900), false}, Case{seconds(31), true}}) {
    AnomalyDetector fresh;
    detector = fresh;
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(sample(i % 2 ? 0.1 : -0.1).empty());
    ASSERT_EQ(sample(100, seconds(2)).size(), 1u);
    // Back to the old level long enough for the spike to be a small part.
    now += c.gap;
    // Step 0 keeps the gap exact. The 100 is in the window now, giving mean 3.2 and deviation
    // 17.7, but -100 still has a z of -5.8, so only the hold-off can silence it.
    EXPECT_EQ(sample(-100, milliseconds(0)).size(), c.reported ? 1u : 0u) << c.gap.count();
  }
}

TEST_F(AnomalyTest, NanSampleEntersTheWindowAndSilencesIt) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(sample(i % 2 ? 1.0 : -1.0).empty());
  EXPECT_TRUE(sample(std::nan("")).empty());
  EXPECT_TRUE(sample(1e6).empty());  // mean and deviation are NaN now
  // The window has 22 entries here, so 60 more push out exactly those, the NaN and the 1e6
  // included, and leave only 1 and -1.
  for (int i = 0; i < 60; ++i) (void)sample(i % 2 ? 1.0 : -1.0);
  EXPECT_EQ(sample(1e6).size(), 1u);  // the NaN has left the window
}

TEST_F(AnomalyTest, UnmarkingTagsAndMissingValues) {
  marked = {"T1", "T2"};
  now += seconds(2);
  for (int i = 0; i < 5; ++i) detector.pass(marked, {{"T1", 1.0}, {"T2", 2.0}}, now);
  detector.pass(marked, {{"T1", 1.0}}, now);  // T2 without a value: its window stays
  EXPECT_EQ(detector.window_size("T1"), 6u);
  EXPECT_EQ(detector.window_size("T2"), 5u);
  detector.pass({"T1"}, {{"T1", 1.0}, {"T2", 2.0}}, now);
  EXPECT_EQ(detector.window_size("T2"), 5u);  // unmarked alone: kept
  // With no tag marked at all, the windows of both tags are dropped, and the T1 value passed along
  // is not taken in.
  detector.pass({}, {{"T1", 1.0}}, now);
  EXPECT_EQ(detector.window_size("T1"), 0u);
  EXPECT_EQ(detector.window_size("T2"), 0u);
}

TEST(AnomalyHistory, ReportsBecomeCriticalRows) {
  const auto dir = make_temp_dir("ombrel-anomaly-db");
  process::set_db_path(dir / "scada.db");
  auto pool = database::init_db_blocking(process::current_db_path());
  // The path override is needed only while the pool is opened; it is cleared at once so that later
  // tests do not inherit it.
  process::clear_db_path();
  ASSERT_TRUE(pool) << pool.error();
  ASSERT_TRUE(pool->execute("INSERT INTO tags (id, profile, name, type, ai_anomaly) VALUES "
                            "('A', 'p', 'a', 'AV', 1), ('B', 'p', 'b', 'AV', 0), ('C', 'p', 'c', 'AV', 1)"));
  auto marked = alarms::load_marked_tags(*pool);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(*marked, (std::vector<std::string>{"A", "C"}));

  AnomalyEvent e{"A", 50, 10.004, -4.25, "2026-03-05 05:03:07"};
  EXPECT_EQ(alarms::anomaly_message(e), "AI 이상감지: 예상 범위를 크게 벗어남 (현재값: 50.00, 평균: 10.00, Z-Score: -4.25)");

  auto db = std::make_shared<database::SwappableDbPool>(*pool);
  boost::asio::io_context io;
  // Nothing runs until io.run(), which returns once the coroutine has ended, so the row is there
  // for the query.
  boost::asio::co_spawn(io, alarms::store_history_rows(db, {alarms::anomaly_history_row(e)}, "[AI Anomaly]"),
                        boost::asio::detached);
  io.run();
  auto row = pool->query_row("SELECT start_time, tag_id, message, priority, status, ack, end_time FROM alarm_history");
  ASSERT_TRUE(row && *row);
  const auto& r = **row;
  EXPECT_EQ(database::value_text(r[0]), "2026-03-05 05:03:07");
  EXPECT_EQ(database::value_text(r[1]), "A");
  EXPECT_EQ(database::value_text(r[2]), alarms::anomaly_message(e));
  EXPECT_EQ(database::value_text(r[3]), "Critical");
  EXPECT_EQ(database::value_text(r[4]), "Active");
  EXPECT_EQ(database::value_int64(r[5]), 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r[6]));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ombrel::test
