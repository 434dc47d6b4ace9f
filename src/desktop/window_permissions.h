#pragma once
// The one window permission set of the desktop program: which shell
// operations ("plugin:<plug-in>|<operation>") pages of which windows may call.
// Desktop commands (names without the "plugin:" prefix) are not checked here:
// every window of our own pages may call every command.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ombrel::desktop {

// The granted operation keys, each once.
std::span<const std::string_view> granted_operations();

// The window label patterns of the set: "main", "popout_*", "viewer".
std::span<const std::string_view> permitted_windows();

// Whole-label match; "*" stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

// Whether a page of the window `label` may call the operation `key`; pages
// not served from the program's own assets get nothing. The refusal is the
// text the page receives.
std::expected<void, std::string> check_operation(std::string_view key, std::string_view label, bool local_page);

// The refusal text of a call that the access list does not allow.
std::string not_allowed_text(std::string_view key);

// The opener's address scope: mailto, tel, http and https.
bool opener_scope_allows(std::string_view url);

}  // namespace ombrel::desktop
