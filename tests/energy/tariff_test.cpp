// Tariff checks: the first broken rule is the one reported.
#include "energy/energy_routes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ombrel::energy {
namespace {

using records::HourRange;
using records::TariffConfig;

// Each case changes one default tariff and names the message expected, so the defaults themselves
// must be valid.
TEST(TariffCheck, FirstBrokenRuleWins) {
  struct Case {
    const char* what;
    std::function<void(TariffConfig&)> change;
    std::string message;  // empty: accepted
  };
  // Zero is allowed, and -0.0 counts as zero because it is not below it; infinity gets the same
  // message as a negative amount. A range starts at 0 to 23 and ends no later than 24. It may run
  // past midnight, as {22, 8} does, but {8, 8} is refused because start and end are equal.
  const Case cases[] = {
      {"defaults", [](TariffConfig&) {}, ""},
      {"negative zero", [](TariffConfig& t) { t.contractKw = -0.0; }, ""},
      {"negative contract", [](TariffConfig& t) { t.contractKw = -1; }, "계약전력은 0 이상이어야 합니다."},
      {"infinite peak price", [](TariffConfig& t) { t.peakWon = INFINITY; }, "최대부하 단가은 0 이상이어야 합니다."},
      {"amounts before bands",
       [](TariffConfig& t) {
         // Two rules are broken at once, a negative price and ten ranges. The price message must
         // win, so amounts are checked before the hour lists.
         t.peakWon = -1;
         t.offpeakHours.assign(10, HourRange{1, 2});
       },
       "최대부하 단가은 0 이상이어야 합니다."},
      {"eight ranges", [](TariffConfig& t) { t.midHours.assign(8, HourRange{1, 2}); }, ""},
      {"nine ranges", [](TariffConfig& t) { t.midHours.assign(9, HourRange{1, 2}); }, "중간부하 시간대는 8개까지입니다."},
      {"edge ranges", [](TariffConfig& t) { t.peakHours = {{22, 8}, {0, 24}, {23, 24}}; }, ""},
      {"empty range", [](TariffConfig& t) { t.peakHours = {{8, 8}}; },
       "최대부하 시간대는 0~23시에서 시작해 다른 시각에 끝나야 합니다."},
      {"start 24", [](TariffConfig& t) { t.offpeakHours = {{24, 2}}; },
       "경부하 시간대는 0~23시에서 시작해 다른 시각에 끝나야 합니다."},
      {"end 25", [](TariffConfig& t) { t.midHours = {{3, 25}}; },
       "중간부하 시간대는 0~23시에서 시작해 다른 시각에 끝나야 합니다."},
      {"empty lists", [](TariffConfig& t) { t.offpeakHours.clear(); t.midHours.clear(); t.peakHours.clear(); }, ""},
  };
  for (const auto& c : cases) {
    // A fresh tariff for each case keeps one change from leaking into the next.
    TariffConfig t;
    c.change(t);
    auto r = validate_tariff(t);
    if (c.message.empty()) EXPECT_TRUE(r.has_value()) << c.what;
    else EXPECT_EQ(r ? std::string("accepted") : r.error(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace ombrel::energy

namespace ombrel::energy {
namespace {

// Years run from 2001 to 9999 and months from 1 to 12.
TEST(ReportMonth, OnlyPlainYearMonthTexts) {
  using P = std::optional<std::pair<int, int>>;
  // Outer spaces, a missing leading zero and plus signs are accepted, so "+2024-+3" is March 2024.
  // A third part, as in "2024-07-15", makes the text invalid.
  const std::pair<std::optional<std::string>, P> cases[] = {
      {std::nullopt, std::nullopt}, {"2024-07", P{{2024, 7}}}, {" 2024-7 ", P{{2024, 7}}}, {"2024-13", std::nullopt},
      {"2000-05", std::nullopt},    {"2001-01", P{{2001, 1}}}, {"2024-07-15", std::nullopt}, {"abc", std::nullopt},
      {"9999-12", P{{9999, 12}}},   {"10000-01", std::nullopt}, {"+2024-+3", P{{2024, 3}}}, {"2024-", std::nullopt}};
  for (const auto& [text, month] : cases) EXPECT_EQ(parse_report_month(text), month) << text.value_or("<none>");
}

}  // namespace
}  // namespace ombrel::energy
