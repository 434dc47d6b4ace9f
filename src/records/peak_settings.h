/*
 * Declares two records for the record engine, the outer one holding a list of the inner. Reading
 * starts from the member initialisers and overwrites just the members whose keys are present, so
 * {} gives a complete configuration. A key given as null is not treated as missing: these members
 * are not std::optional, so their codecs refuse it.
 */
#pragma once
// Peak demand control settings (configs value `peakConfig`). Every key has a
// default.
#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct LoadConfig {
  static constexpr std::string_view kName = "LoadConfig";
  std::string id;
  std::string name;
  std::string tagId;
  double shedValue = 0.0;
  double kw = 0.0;
  // The unsigned codec refuses a negative or fractional number, such as -1 or 300.5, instead of
  // rounding it.
  std::uint32_t minOffSec = 300;
  std::uint32_t minOnSec = 300;
  std::uint32_t maxOffSec = 1800;
  bool enabled = false;
  std::string mode = "off";
  std::string activeFrom;
  std::string activeTo;
  static constexpr auto describe() {
    using namespace field;
    using T = LoadConfig;
    // The order here is the order of keys in written text, and of positions when a record arrives
    // as a JSON array: ["a","b"] sets id and name and leaves the rest at their defaults.
    return std::tuple{defaulted("id", &T::id),           defaulted("name", &T::name),
                      defaulted("tagId", &T::tagId),     defaulted("shedValue", &T::shedValue),
                      defaulted("kw", &T::kw),           defaulted("minOffSec", &T::minOffSec),
                      defaulted("minOnSec", &T::minOnSec), defaulted("maxOffSec", &T::maxOffSec),
                      defaulted("enabled", &T::enabled), defaulted("mode", &T::mode),
                      defaulted("activeFrom", &T::activeFrom), defaulted("activeTo", &T::activeTo)};
  }
};

struct PeakConfig {
  static constexpr std::string_view kName = "PeakConfig";
  bool enabled = false;
  std::string mainMeter;
  double targetKw = 0.0;
  double marginPct = 5.0;
  double warnPct = 90.0;
  bool useSliding = true;
  bool controlEnabled = false;
  // A given list replaces the old one, and each entry starts from LoadConfig's own defaults:
  // [{"id":"a"}] yields one load with minOffSec 300 and mode "off".
  std::vector<LoadConfig> loads;
  static constexpr auto describe() {
    using namespace field;
    using T = PeakConfig;
    return std::tuple{defaulted("enabled", &T::enabled),     defaulted("mainMeter", &T::mainMeter),
                      defaulted("targetKw", &T::targetKw),   defaulted("marginPct", &T::marginPct),
                      defaulted("warnPct", &T::warnPct),     defaulted("useSliding", &T::useSliding),
                      defaulted("controlEnabled", &T::controlEnabled), defaulted("loads", &T::loads)};
  }
};

}  // namespace ombrel::records
