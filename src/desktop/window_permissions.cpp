/*
 * Decides whether a page in a given window may run a shell operation, using two constant tables
 * built into the program. A call passes when its page is local, its key stands in the grant table
 * and its window label fits one of the label patterns; failing any of these gives the same refusal
 * text. The opener's address check is separate and looks at the start of the address alone.
 * Nothing here holds changing state, so the functions can be called in any order and from several
 * threads at once.
 */
#include "desktop/window_permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace ombrel::desktop {
namespace {

// Patterns for label_matches, where a star is a wildcard. A window whose label fits none of them
// is refused every key, even a granted one.
constexpr std::string_view kWindows[] = {"main", "popout_*", "viewer"};

// Keys are compared whole and case-sensitively, and a star has no special meaning here, so each
// operation needs its own entry.
constexpr std::string_view kGranted[] = {
    // app
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
    "plugin:app|version", "plugin:app|shell_version",
    // event
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    // menu
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // path
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // webview
    "plugin:webview|create_webview_window", "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    // window
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|create",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
    "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
    "plugin:window|set_title", "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title",
    // dialog
    "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
    // fs
    "plugin:fs|exists", "plugin:fs|mkdir", "plugin:fs|read_dir", "plugin:fs|read_file", "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next", "plugin:fs|scope-app-index",
    "plugin:fs|scope-app-recursive",
    // opener
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    // shell
    "plugin:shell|open",
    // updater
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
};

// Adding or removing a key stops the build until this number is changed too. It checks the count
// alone, so a swapped or repeated key would pass.
static_assert(std::size(kGranted) == 115, "the permission set grants 115 operation keys");

}  // namespace

// Both spans point at static arrays, so callers may keep them for the life of the program.
std::span<const std::string_view> granted_operations() { return kGranted; }
std::span<const std::string_view> permitted_windows() { return kWindows; }

// Runs without recursion or allocation. "popout_*" fits "popout_3" and also "popout_", as a star
// may stand for nothing; "viewer" does not fit "viewer2", because the whole label must be used up.
bool label_matches(std::string_view pattern, std::string_view label) {
  // Greedy-free matcher with back-tracking on the last star.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    // The star test comes before the literal one, so a star in the pattern is a wildcard even
    // where the label itself holds a star.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more label character and matching restarts just
      // after it. Since mark grows each time, the loop must end.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern text left over after trailing stars means the label was too short, as with "main"
  // against "mai".
  return p == pattern.size();
}

std::string not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

std::expected<void, std::string> check_operation(std::string_view key, std::string_view label, bool local_page) {
  const bool granted = std::find(std::begin(kGranted), std::end(kGranted), key) != std::end(kGranted);
  const bool window_in_set =
      std::any_of(std::begin(kWindows), std::end(kWindows), [&](std::string_view p) { return label_matches(p, label); });
  // One text covers all three causes, so the page cannot tell a foreign origin or a wrong window
  // from a key that was not granted.
  if (!local_page || !granted || !window_in_set) return std::unexpected(not_allowed_text(key));
  return {};
}

bool opener_scope_allows(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace ombrel::desktop
