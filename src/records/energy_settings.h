#pragma once
// Energy management records: the time-of-use tariff (configs value
// `energyTariff`), meter grouping metadata and the dashboard targets.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

// Start and end hour; start > end runs over midnight.
using HourRange = std::array<std::uint8_t, 2>;

struct TariffConfig {
  static constexpr std::string_view kName = "TariffConfig";
  double contractKw = 0.0;
  double demandWonPerKw = 0.0;
  double offpeakWon = 0.0;
  double midWon = 0.0;
  double peakWon = 0.0;
  std::vector<HourRange> offpeakHours{HourRange{22, 8}};
  std::vector<HourRange> midHours{HourRange{8, 15}, HourRange{21, 22}};
  std::vector<HourRange> peakHours{HourRange{15, 21}};
  static constexpr auto describe() {
    using namespace field;
    using T = TariffConfig;
    return std::tuple{defaulted("contractKw", &T::contractKw), defaulted("demandWonPerKw", &T::demandWonPerKw),
                      defaulted("offpeakWon", &T::offpeakWon), defaulted("midWon", &T::midWon),
                      defaulted("peakWon", &T::peakWon),       defaulted("offpeakHours", &T::offpeakHours),
                      defaulted("midHours", &T::midHours),     defaulted("peakHours", &T::peakHours)};
  }
};

enum class TariffBand { OffPeak, Mid, Peak };

// True when the range covers hour h (0..23).
bool hour_in_range(const HourRange& r, int h);
// The band of an hour: the first of peak, mid, off-peak whose ranges cover
// it; an hour no range covers is mid.
TariffBand tariff_band(const TariffConfig& t, int hour);

struct MeterMetaInput {
  static constexpr std::string_view kName = "MeterMetaInput";
  std::string meterKey;
  std::string equipment;
  std::string system;
  std::string zone;
  std::string category;
  static constexpr auto describe() {
    using namespace field;
    using T = MeterMetaInput;
    return std::tuple{required("meterKey", &T::meterKey), defaulted("equipment", &T::equipment),
                      defaulted("system", &T::system),    defaulted("zone", &T::zone),
                      defaulted("category", &T::category)};
  }
};

struct MeterMetaPayload {
  static constexpr std::string_view kName = "MeterMetaPayload";
  std::vector<MeterMetaInput> meters;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("meters", &MeterMetaPayload::meters)};
  }
};

struct BemsSettingsPayload {
  static constexpr std::string_view kName = "BemsSettingsPayload";
  std::optional<double> target_power;
  std::optional<double> target_cost;
  std::optional<double> unit_price;
  static constexpr auto describe() {
    using namespace field;
    using T = BemsSettingsPayload;
    return std::tuple{optional("target_power", &T::target_power), optional("target_cost", &T::target_cost),
                      optional("unit_price", &T::unit_price)};
  }
};

}  // namespace ombrel::records
