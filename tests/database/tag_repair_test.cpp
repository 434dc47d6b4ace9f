/*
 * Runs migrate_tag_data on a small tags and configs database and checks the repaired columns, the
 * cached values and the printed summary. A test inserts its rows with add, calls run, then reads
 * columns back through col and values from the cache. One test covers the single-row repairs,
 * another the numbering of serial ports across configs and tags, and the last the number format
 * that parse_decimal_f64 accepts.
 */
#include "tags/tag_repair.h"

#include "util/log.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

struct RepairFixture : ::testing::Test {
  // Must stay above pool: members are initialised in order, and the pool opens its file in this
  // directory.
  fs::path dir = test::make_temp_dir("tag-repair");
  database::Pool pool = *database::Pool::open(dir / "scada.db");
  tags::TagCache cache;
  std::vector<std::string> lines;
  int capture = 0;

  void SetUp() override {
    // The key on (id, profile) lets a test store the same tag id under two profiles.
    ASSERT_TRUE(pool.execute("CREATE TABLE tags (id VARCHAR, profile VARCHAR DEFAULT 'default', type VARCHAR, "
                             "address VARCHAR, comm_port VARCHAR, value VARCHAR, PRIMARY KEY (id, profile))"));
    ASSERT_TRUE(pool.execute("CREATE TABLE configs (key VARCHAR PRIMARY KEY, value TEXT)"));
  }
  void TearDown() override { fs::remove_all(dir); }

  // nullopt is stored as NULL and "" as empty text; the tests use both for a missing port.
  void add(const char* id, const char* profile, const char* type, std::optional<std::string> address,
           std::optional<std::string> port, std::optional<std::string> value) {
    ASSERT_TRUE(pool.execute("INSERT INTO tags (id, profile, type, address, comm_port, value) VALUES (?,?,?,?,?,?)",
                             id, profile, type, address, port, value));
  }
  // The column name is joined into the text because SQL cannot bind one. A missing row and a NULL
  // both give nullopt.
  std::optional<std::string> col(const char* column, const char* id, const char* profile = "default") {
    auto v = pool.query_value(std::string("SELECT ") + column + " FROM tags WHERE id = ? AND profile = ?", id, profile);
    return v && *v ? database::value_text(**v) : std::nullopt;
  }
  // Appends to lines, so a test that runs twice must clear them in between.
  void run() {
    // Console lines are printed, not logged; capture stdout around the run.
    testing::internal::CaptureStdout();
    tags::migrate_tag_data(cache, pool);
    std::string out = testing::internal::GetCapturedStdout();
    for (size_t p = 0, n; p < out.size(); p = n + 1) {  // one entry per printed line
      n = out.find('\n', p);
      // A last line without a newline ends at the end of the text; p then moves past the size and
      // the loop stops.
      if (n == std::string::npos) n = out.size();
      lines.push_back(out.substr(p, n - p));
    }
  }
};

}  // namespace

TEST_F(RepairFixture, FillsPortsFixesAddressesResetsBinariesAndLoadsTheCache) {
  add("AI_COM3_40001", "default", "AI", "40001", "", "12.5");
  add("AI_COM3_40001", "rtu", "AI", "40001", "COM9", "1");       // other profile keeps its port
  // The match ignores case but keeps the id's spelling, so the port becomes com3. The value "on"
  // is no number and never reaches the cache.
  add("ai_com3_1", "default", "AI", "1", std::nullopt, "on");
  // COM has no digits here, so the port stays NULL, while the address is cut to 40007.
  add("AI_COM_1", "default", "AI", "HR:tag_40007", std::nullopt, "");
  add("X_1", "default", "AO", "HR:tag_x", "COM1", "3");
  // Has digits at its end, but the part after the colon does not start with tag_, so the address
  // is left alone.
  add("V_1", "default", "AO", "HR:virtual_tag_5", "COM1", "inf");
  add("BO_1", "default", "BO", "1", "COM1", "1");
  // Already zero, so it is neither rewritten nor counted; the summary reports one reset, for BO_1.
  add("BI_1", "default", "BI", "1", "COM1", "0.0");
  add("AO_1", "default", "AO", "1", "COM1", "1");
  run();

  EXPECT_EQ(col("comm_port", "AI_COM3_40001"), "COM3");
  EXPECT_EQ(col("comm_port", "AI_COM3_40001", "rtu"), "COM9");
  EXPECT_EQ(col("comm_port", "ai_com3_1"), "com3");
  EXPECT_EQ(col("comm_port", "AI_COM_1"), std::nullopt);
  EXPECT_EQ(col("address", "AI_COM_1"), "40007");
  EXPECT_EQ(col("address", "X_1"), "HR:tag_x");
  EXPECT_EQ(col("address", "V_1"), "HR:virtual_tag_5");
  EXPECT_EQ(col("value", "BO_1"), "0");
  EXPECT_EQ(col("value", "BI_1"), "0.0");
  EXPECT_EQ(col("value", "AO_1"), "1");

  EXPECT_EQ(cache.get("AI_COM3_40001"), 1.0);  // both rows load; the cache keeps one value per id
  EXPECT_FALSE(cache.get("ai_com3_1"));
  EXPECT_FALSE(cache.get("AI_COM_1"));
  EXPECT_TRUE(std::isinf(*cache.get("V_1")));
  // The row held 1 before the run, so the cache must have been loaded after the reset.
  EXPECT_EQ(cache.get("BO_1"), 0.0);

  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[DB Migration] comm_port auto-filled for 2 tag(s) from tag ID pattern.",
                       "[DB Migration] Fixed 1 tag address(es) from 'TYPE:tag_xxx' format to numeric.",
                       "[DB Migration] Reset 1 stale BO/BI tag value(s) to 0 (will be refreshed by polling)."}));
}

// The empty port is first filled with COM3 from the tag id and then renamed to its channel, CH2.
// T2 shows that com4 matches the configured COM4 regardless of case.
TEST_F(RepairFixture, NumbersSerialPortsAndIsQuietTheSecondTime) {
  ASSERT_TRUE(pool.execute("INSERT INTO configs VALUES ('rtuConfig', ?)", R"([{"port":"COM3"},{"port":"COM4"}])"));
  add("tag_COM3_40001", "default", "AI", "40001", "", "1");
  add("T2", "default", "AI", "40002", "com4", "1");
  add("T3", "default", "AI", "40003", "CH1", "1");
  run();
  EXPECT_EQ(col("comm_port", "tag_COM3_40001"), "CH2");
  EXPECT_EQ(col("comm_port", "T2"), "CH3");
  EXPECT_EQ(col("comm_port", "T3"), "CH1");
  // CH1 was already in use by a tag, so the numbering started above it.
  auto stored = pool.query_value("SELECT value FROM configs WHERE key='rtuConfig'");
  // Compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(*database::value_text(**stored)),
            nlohmann::json::parse(R"([{"port":"COM3","channelId":"CH2"},{"port":"COM4","channelId":"CH3"}])"));
  lines.clear();
  run();
  // Both ports now have a channelId, so nothing is numbered again; other summary lines are not
  // checked.
  for (const auto& l : lines) EXPECT_EQ(l.find("[rtu-channels]"), std::string::npos) << l;
}

// The whole text must be a decimal number or a full word for infinity or NaN, in either case. Hex,
// surrounding spaces and a cut-off exponent such as "1e" are refused.
TEST(ParseDecimal, StrictForms) {
  for (const char* ok : {"1", "-2.5", "+3", "1e3", "1.", ".5", "INF", "-infinity", "NaN", "2E-2"})
    EXPECT_TRUE(tags::parse_decimal_f64(ok)) << ok;
  for (const char* bad : {"", " 1", "1 ", "on", "1e", "e3", ".", "+", "0x10", "1,5", "infinit"})
    EXPECT_FALSE(tags::parse_decimal_f64(bad)) << bad;
}
