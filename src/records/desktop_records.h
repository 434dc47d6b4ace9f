/*
 * Describes three unrelated desktop records, two kept in files and one taken from a command's
 * arguments. In each, describe() pairs the JSON keys with members, and nearly every key is
 * required, so a stored file that lacks one does not read as a valid record. Give a key added
 * later a default, or files written before it stop loading.
 */
#pragma once
// Plug-in catalogue entries ("plugins.json"), the power viewer's remembered
// bounds ("power_viewer_bounds.json") and the audit-log command argument.
#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct PluginConfig {
  static constexpr std::string_view kName = "PluginConfig";
  std::string id;
  std::string name;
  bool installed = false;
  std::string desc;
  // The one key here that may be absent; an entry without it counts as false.
  bool coming_soon = false;
  static constexpr auto describe() {
    using namespace field;
    using T = PluginConfig;
    return std::tuple{required("id", &T::id), required("name", &T::name), required("installed", &T::installed),
                      required("desc", &T::desc), defaulted("coming_soon", &T::coming_soon)};
  }
};

using PluginCatalogue = std::vector<PluginConfig>;  // written with write_json_pretty

struct PowerViewerBounds {
  static constexpr std::string_view kName = "PowerViewerBounds";
  // Signed, because a window on a monitor left of or above the primary one has negative
  // coordinates.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_maximized = false;
  static constexpr auto describe() {
    using namespace field;
    using T = PowerViewerBounds;
    return std::tuple{required("x", &T::x), required("y", &T::y), required("width", &T::width),
                      required("height", &T::height), required("is_maximized", &T::is_maximized)};
  }
};

// Read from the command's parsed arguments (read_value).
struct AuditLogPayload {
  static constexpr std::string_view kName = "AuditLogPayload";
  std::string tag;
  std::string action;
  // With status and message this forms the details() text, such as "Value: 5, Status: OK, Msg:
  // done"; tag and action are not part of it.
  std::string value;
  std::string status;
  std::string message;
  static constexpr auto describe() {
    using namespace field;
    using T = AuditLogPayload;
    return std::tuple{required("tag", &T::tag), required("action", &T::action), required("value", &T::value),
                      required("status", &T::status), required("message", &T::message)};
  }
  // The audit row's details text.
  std::string details() const { return fmt::format("Value: {}, Status: {}, Msg: {}", value, status, message); }
};

}  // namespace ombrel::records
