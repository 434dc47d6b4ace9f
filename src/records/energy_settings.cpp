/*
 * Finds the tariff band of an hour by testing the band lists in order of precedence.
 */
#include "records/energy_settings.h"

namespace ombrel::records {

bool hour_in_range(const HourRange& r, int h) {
  const int start = r[0], end = r[1];
  // The end is exclusive, so equal start and end cover nothing.
  if (start <= end) return start <= h && h < end;
  // Over midnight: 22 to 8 covers 23 and 3, but not 8.
  return h >= start || h < end;
}

TariffBand tariff_band(const TariffConfig& t, int hour) {
  auto covers = [hour](const std::vector<HourRange>& band) {
    for (const auto& r : band)
      if (hour_in_range(r, hour)) return true;
    return false;
  };
  if (covers(t.peakHours)) return TariffBand::Peak;
  if (covers(t.midHours)) return TariffBand::Mid;
  if (covers(t.offpeakHours)) return TariffBand::OffPeak;
  return TariffBand::Mid;
}

}  // namespace ombrel::records
