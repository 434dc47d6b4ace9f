#pragma once
// Redundancy settings of one node: configs value `redundancyConfig` and the
// body of POST /api/redundancy/config. All five keys are required.
#include <cstdint>
#include <string>

#include "records/record.h"

namespace ombrel::records {

struct RedundancyConfig {
  static constexpr std::string_view kName = "RedundancyConfig";
  bool enabled = false;
  std::string role;
  std::string peer_url;
  std::uint64_t interval_sec = 0;
  std::uint32_t fail_threshold = 0;
  static constexpr auto describe() {
    using namespace field;
    using T = RedundancyConfig;
    return std::tuple{required("enabled", &T::enabled), required("role", &T::role),
                      required("peer_url", &T::peer_url), required("interval_sec", &T::interval_sec),
                      required("fail_threshold", &T::fail_threshold)};
  }
};

}  // namespace ombrel::records
