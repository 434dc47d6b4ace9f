#pragma once
// Per-user protection of the projector passwords in the exhibit device list:
// a secret box (XSalsa20-Poly1305) under a random key kept in an owner-only
// file of the user's local application data folder. Another user, or a copy
// of the list on another PC, cannot read the passwords back.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::exhibit {

// The text in front of every protected password.
inline constexpr std::string_view kProtectedPrefix = "ombrel-secretbox:v1:";

// "<local app data>/com.ombrel.desktop/exhibit_password.key"; none when the
// folder cannot be determined.
std::optional<std::filesystem::path> default_password_key_file();

bool is_protected_password(std::string_view stored);

// The protected form; the key file is created (0600, in a 0700 folder) on
// first use. Refuses a key file that is a link, not owner-only, or the wrong
// size.
std::expected<std::string, std::string> protect_password(std::string_view plain,
                                                         const std::filesystem::path& key_file);

// The plain text of a protected password; an error when the key is missing or
// the text was not made with it.
std::expected<std::string, std::string> unprotect_password(std::string_view stored,
                                                           const std::filesystem::path& key_file);

}  // namespace ombrel::exhibit
