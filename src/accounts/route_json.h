#pragma once
// The small JSON pieces the account routes share: the error envelope and a
// body member read as text.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace ombrel::accounts {

inline nlohmann::json error_body(std::string_view message) { return {{"status", "error"}, {"message", message}}; }

// A JSON body member as text; anything else counts as the empty text.
inline std::string member_text(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return {};
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace ombrel::accounts
