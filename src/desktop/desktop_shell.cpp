/*
 * Builds the scripts that carry the backend port and UI events into the pages, and decides which
 * link targets may go to outside programs.
 */
#include "desktop/desktop_shell.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>

namespace ombrel::desktop {

std::string backend_port_script(unsigned port) { return fmt::format("window.__SCADA_BACKEND_PORT__ = {};", port); }

std::string event_script(std::string_view name, const std::string& payload_json) {
  // The name is quoted as a JSON string; the payload is already JSON text.
  return fmt::format("window.dispatchEvent(new CustomEvent({}, {{detail: {}}}));",
                     nlohmann::json(std::string(name)).dump(), payload_json.empty() ? "null" : payload_json);
}

bool external_target_allowed(std::string_view uri) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!uri.starts_with(prefix)) continue;
    const std::string_view rest = uri.substr(prefix.size());
    const unsigned char first = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]);
    return rest.size() >= 2 && (std::isalnum(first) || first == '_' || first >= 0x80);
  }
  return false;
}

}  // namespace ombrel::desktop
