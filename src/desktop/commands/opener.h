#pragma once
// Handing a folder or an address to the user's own programs: `xdg-open` with
// an argument vector, never a shell line, and only for an existing folder or
// an http, https or mailto address.
#include <expected>
#include <string>
#include <string_view>

namespace ombrel::desktop::commands {

// "http://", "https://" or "mailto:" followed by at least one character.
bool address_may_open(std::string_view target);

// Starts `xdg-open target` detached; its end is not awaited.
std::expected<void, std::string> open_with_system(const std::string& target);

}  // namespace ombrel::desktop::commands
