// Commands with which a page manages its own window and the main window, the
// per-user window preferences and the viewer hand-off file.
#include "desktop/commands/desktop_bodies.h"

#include "platform/atomic_file.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace ombrel::desktop::commands {
namespace {

constexpr std::string_view kEditSuffix = " (편집모드)";
constexpr std::string_view kMonitorSuffix = " (감시모드)";

WindowHost& windows(const Call& c) { return *c.app().windows; }

json default_prefs() { return json{{"palette", true}, {"sidebar", true}}; }

// "window-prefs-<user id>.json"; none for a user id that would leave the folder.
std::optional<fs::path> prefs_path(const std::optional<std::string>& user_id) {
  // A call without a user id shares the file of a user whose id is "default".
  const std::string id = user_id.value_or("default");
  // Separators, a colon or a NUL would make the name point elsewhere: "../x" is refused, while
  // "user.1" gives window-prefs-user.1.json.
  if (id == "." || id == ".." || id.find_first_of("/\\:") != std::string::npos || id.find('\0') != std::string::npos)
    return std::nullopt;
  return app_data_file("window-prefs-" + id + ".json");
}

// Returns at once and destroys the viewer 400 ms later on a detached thread. The host is held by
// reference and must outlive that wait. The viewer may be gone by then, hence the second check.
void destroy_viewer_later(WindowHost& w) {
  std::thread([&w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (w.exists("viewer")) w.destroy("viewer");
  }).detach();
}

}  // namespace

// Puts the visible windows back on the taskbar. If none is visible, "main" comes back minimised,
// so the user still has something to click. A failed visibility query counts as hidden.
void refocus_windows(WindowHost& w) {
  bool any_visible = false;
  for (const auto& label : w.labels()) {
    if (w.is_visible(label).value_or(false)) {
      any_visible = true;
      w.set_taskbar_presence(label, true);
    }
  }
  if (any_visible || !w.exists("main")) return;
  w.set_taskbar_presence("main", true);
  w.show("main");
  w.minimize("main");
}

void restore_main_window(WindowHost& w) {
  if (!w.exists("main")) {
    (void)w.build({.label = "main",
                   .url = "index.html?restoreEdit=true#/edit/graphic",
                   .title = brand_name() + std::string(kEditSuffix),
                   .inner_size = std::pair{1280, 800},
                   .maximized = true});
  } else {
    w.set_taskbar_presence("main", true);
    w.show("main");
    w.set_focus("main");
    w.unminimize("main");
  }
  // The viewer disappears at once, after "main" is up, and is destroyed later.
  if (w.exists("viewer")) {
    w.hide("viewer");
    destroy_viewer_later(w);
  }
}

void add_window_bodies(CommandBodies& b) {
  b.on("toggle_devtools", [](const Call& c) {
    auto& w = windows(c);
    // An unknown state counts as closed, so the toggle then opens the tools.
    w.set_devtools(c.window(), !w.devtools_open(c.window()).value_or(false));
  });
  b.on("window_minimize", [](const Call& c) { windows(c).minimize(c.window()); });
  b.on("close_window", [](const Call& c) {
    auto& w = windows(c);
    const std::string& label = c.window();
    // The window is hidden, not destroyed, so its label still exists and a later open reuses it.
    // Hiding comes first so that refocus_windows no longer counts this window as visible.
    w.hide(label);
    if (label == "viewer") {
      if (w.exists("main")) {
        w.set_taskbar_presence("main", true);
        w.unminimize("main");
        w.show("main");
        w.set_focus("main");
      } else {
        refocus_windows(w);
      }
    } else if (label == "main") {
      refocus_windows(w);
    }
  });
  b.on("window_maximize", [](const Call& c) {
    auto& w = windows(c);
    if (w.is_maximized(c.window()).value_or(false)) w.unmaximize(c.window());
    else w.maximize(c.window());
  });
  b.on("update_window_mode", [](const Call& c) {
    // Any mode other than "monitoring" gets the edit title.
    const bool monitoring = c.text("mode") == "monitoring";
    windows(c).set_title(c.window(), brand_name() + std::string(monitoring ? kMonitorSuffix : kEditSuffix));
  });
  b.on("restore_main_window", [](const Call& c) { restore_main_window(windows(c)); });
  b.on("toggle_power_viewer_fullscreen", [](const Call& c) {
    auto& w = windows(c);
    auto full = w.is_fullscreen("power_viewer");
    // A failed query changes nothing and returns false; otherwise the result is the new state, so
    // a windowed viewer returns true.
    if (!full) return false;
    w.set_fullscreen("power_viewer", !*full);
    return !*full;
  });
  b.on("get_window_prefs", [](const Call& c) {
    auto path = prefs_path(c.opt_text("userId"));
    if (!path) return default_prefs();
    auto text = platform::read_file(*path);
    if (!text) return default_prefs();
    // A refused id, a missing file and unparsable text all end in the defaults. Parsed JSON is
    // returned as stored, without filling in absent keys.
    auto v = records::parse_value(*text);
    return v ? *v : default_prefs();
  });
  b.on("set_window_prefs", [](const Call& c) {
    auto path = prefs_path(c.opt_text("userId"));
    if (!path) return false;
    std::error_code ec;
    if (path->has_parent_path()) fs::create_directories(path->parent_path(), ec);
    // Invalid UTF-8 is replaced; the default handler would throw out of the command.
    const std::string text = c.json("prefs").dump(-1, ' ', false, json::error_handler_t::replace);
    return platform::write_file_atomically(*path, text, 0644).has_value();
  });
  b.on("read_viewer_project", [](const Call&) -> std::optional<std::string> {
    // Reading leaves the file in place, so a reloaded page gets the same project again.
    auto text = platform::read_file(app_data_file("viewer_project_tmp.json"));
    if (!text) return std::nullopt;
    return *text;
  });
}

}  // namespace ombrel::desktop::commands
