/*
 * Describes one history model as a record in which just name and tags are required. The other
 * members are optionals without a default, so an absent key stays unset and the engine can tell it
 * from a value such as 0 or an empty text. Putting a default here would hide that difference and
 * bypass the engine's own fallbacks.
 */
#pragma once
// History models (configs value `historyModels`, a list of HistoryModel).
// The collection engine applies its own fallbacks for absent fields.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct HistoryModel {
  static constexpr std::string_view kName = "HistoryModel";
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> method;
  std::optional<std::string> interval;
  // The key must be present, though the list may be empty.
  std::vector<std::string> tags;
  std::optional<std::string> savePath;
  std::optional<std::string> saveMethod;
  // Unsigned, so a negative number does not fit this field or retentionMB.
  std::optional<std::uint32_t> retentionDays;
  std::optional<std::uint32_t> retentionMB;
  std::optional<double> valueScale;
  static constexpr auto describe() {
    using namespace field;
    using T = HistoryModel;
    return std::tuple{optional("id", &T::id),           required("name", &T::name),
                      optional("method", &T::method),   optional("interval", &T::interval),
                      required("tags", &T::tags),       optional("savePath", &T::savePath),
                      optional("saveMethod", &T::saveMethod), optional("retentionDays", &T::retentionDays),
                      optional("retentionMB", &T::retentionMB), optional("valueScale", &T::valueScale)};
  }
};

using HistoryModels = std::vector<HistoryModel>;

}  // namespace ombrel::records
