// Meter metadata saves (checked whole before one transaction) and the live
// summary, through the router against a project database on disk.
#include "energy/meter_windows.h"
#include "energy/routes_fixture.h"

#include <fmt/format.h>

#include <ctime>

namespace ombrel::energy {
namespace {

using nlohmann::json;

// Requests go through save(), which returns only the JSON body, so a refusal is recognised by its
// message and not by an HTTP status.
class MeterRoutesTest : public test::RoutesFixture {
 protected:
  json save(const json& meters, http::ServerType server = http::ServerType::core) {
    return call(server, "POST", "/api/energy/meters", json{{"meters", meters}}.dump());
  }
  // Reads from the database itself, so a refused save can be checked against the table and not
  // just its reply. A query that fails counts as 0 too.
  std::size_t stored() {
    auto pool = db_->read_blocking();
    auto r = pool->query_all("SELECT * FROM energy_meter_meta");
    return r ? r->size() : 0;
  }
};

TEST_F(MeterRoutesTest, ASaveIsCheckedWholeBeforeAnythingIsWritten) {
  const json ok = {{"meterKey", " pm_COM3_5 "}, {"category", " lighting "}};
  EXPECT_EQ(save(json::array({ok}), http::ServerType::web)["message"], "계량기 묶음은 이 PC의 Ombrel 화면에서만 바꿀 수 있습니다.");
  // 501 copies of a valid entry: only the count can be the reason for the refusal.
  EXPECT_EQ(save(json(std::vector<json>(501, ok)))["message"], "한 번에 500개까지 저장할 수 있습니다.");
  // The bad key stands between two good ones, and the message must name it. A key ends at the
  // meter part, so the tag suffix _kwh makes it invalid.
  EXPECT_EQ(save(json::array({ok, {{"meterKey", "pm_COM3_5_kwh"}}, {{"meterKey", "pm_X_1"}}}))["message"],
            "계량기 키가 올바르지 않습니다: pm_COM3_5_kwh");
  // Categories are case-sensitive: "Lighting" is refused here, while " lighting " with its spaces
  // is accepted below.
  EXPECT_EQ(save(json::array({ok, {{"meterKey", "pm_X_1"}, {"category", "Lighting"}}}))["message"],
            "용도 분류를 알 수 없습니다: Lighting");
  EXPECT_EQ(stored(), 0u);  // the valid first entries were not written either

  // Exactly 500 is still allowed. All the entries name the same meter, so count is the number of
  // entries sent, not of rows stored.
  EXPECT_EQ(save(json(std::vector<json>(500, ok))), json({{"status", "success"}, {"count", 500}}));
  // The second entry carries only a key. It replaces the row saved just before, so the category
  // "lighting" is expected to become empty.
  EXPECT_EQ(save(json::array({{{"meterKey", "pm_COM3_5_c2"}, {"category", "none"}, {"equipment", "AHU"}, {"system", "HVAC"}},
                              {{"meterKey", "pm_COM3_5"}}})),
            json({{"status", "success"}, {"count", 2}}));
  auto pool = db_->read_blocking();
  auto rows = pool->query_all("SELECT meter_key, equipment, category FROM energy_meter_meta ORDER BY meter_key");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<database::Row>{{std::string("pm_COM3_5"), std::string(""), std::string("")},
                                                {std::string("pm_COM3_5_c2"), std::string("AHU"), std::string("none")}}));
}

TEST_F(MeterRoutesTest, SummaryNamesGroupsAndWindows) {
  // pm_A_1 has a tag name that repeats the measurement text, which the summary must cut off to
  // leave "2층 공조기". pm_B_2 gets its name from the equipment metadata instead of its tag.
  sql("INSERT INTO tags (id, name, type) VALUES ('pm_A_1_kwh', '2층 공조기 누적 유효전력량누적 유효전력량', 'AI'), "
      "('pm_B_2_kwh', 'b', 'AI'), ('pm_B_2_kw', 'power', 'AI'), ('pm_C_3_kwh', 'c', 'AI')");
  ASSERT_EQ(save(json::array({{{"meterKey", "pm_B_2"}, {"equipment", "Chiller"}, {"system", "HVAC"}, {"zone", "B1"}}}))["status"],
            "success");
  // The integer division drops the part of the window that has already passed, so w is the current
  // window and w - 1 the one before it.
  const std::uint64_t w = static_cast<std::uint64_t>(std::time(nullptr)) * 1000 / kWindowMs;
  sql(fmt::format("INSERT INTO energy_15min (meter_key, window_start, kwh, kw_seconds, covered_sec) VALUES "
                  "('pm_A_1', '{}', 2, 900, 30), ('pm_A_1', '{}', 3, 0, 0), ('pm_B_2', '{}', 4, 0, 0)",
                  window_start_text(w), window_start_text(w - 1), window_start_text(w)));
  auto s = call(http::ServerType::web, "GET", "/api/energy/summary");
  EXPECT_EQ(s["window_start"], window_start_text(w));
  EXPECT_EQ(s["meters"]["pm_A_1"]["name"], "2층 공조기");
  EXPECT_FALSE(s["meters"]["pm_A_1"].contains("system"));
  // 900 kW-seconds over 30 covered seconds give an average of 30 kW.
  EXPECT_EQ(s["meters"]["pm_A_1"]["current"]["kw_avg"], 30.0);
  EXPECT_EQ(s["meters"]["pm_A_1"]["previous"]["kwh"], 3.0);
  EXPECT_EQ(s["meters"]["pm_B_2"]["name"], "Chiller");
  EXPECT_EQ(s["meters"]["pm_B_2"]["system"], "HVAC");
  // A meter without stored windows has no today_kwh at all, rather than a 0 that would look
  // measured.
  EXPECT_FALSE(s["meters"]["pm_C_3"].contains("today_kwh"));
  ASSERT_EQ(s["groups"].size(), 2u);
  EXPECT_EQ(s["groups"][0]["meters"], 2);  // pm_A_1 and pm_C_3, no metadata
  // The whole object is compared, so an added or missing field fails too. The 4.0 comes from the
  // single pm_B_2 row.
  EXPECT_EQ(s["groups"][1], json({{"system", "HVAC"}, {"zone", "B1"}, {"todayKwh", 4.0}, {"meters", 1}}));
}

}  // namespace
}  // namespace ombrel::energy
