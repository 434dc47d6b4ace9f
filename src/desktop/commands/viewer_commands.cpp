// Viewer and pop-out windows: each loads the embedded UI with its own query
// and route so the page knows its role; pop-outs and viewers are reused by
// label, page pop-outs and new-project windows are not.
#include "desktop/commands/desktop_bodies.h"

#include "platform/atomic_file.h"
#include "platform/process.h"
#include "util/log.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

namespace ombrel::desktop::commands {
namespace {

// Run in a page that is already open, this makes it start afresh and read its query again.
constexpr const char* kReload = "window.location.reload()";

WindowHost& windows(const Call& c) { return *c.app().windows; }

// Passes a project to a viewer page through one shared file, which the read_viewer_project command
// reads back. Without a project the file is left alone, so a page that reads it gets the project
// handed over last. Write errors are dropped and the window still opens.
void hand_off(const std::optional<std::string>& project_json) {
  if (!project_json) return;
  const fs::path file = app_data_file("viewer_project_tmp.json");
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  (void)platform::write_file_atomically(file, *project_json, 0644);
}

// Show and focus the existing window (and un-minimise or reload it), or build it.
void show_or_build(WindowHost& w, const WindowBuild& spec, bool reload) {
  // For an open window only the label of the spec counts; its URL, title and sizes apply to a new
  // window.
  if (w.exists(spec.label)) {
    w.show(spec.label);
    w.set_focus(spec.label);
    if (reload) w.evaluate_script(spec.label, kReload);
    else w.unminimize(spec.label);
    return;
  }
  // A failed build is reported for the alarm window alone; for other labels the error is dropped.
  // The flush gets the line out even when stdout is buffered.
  if (auto r = w.build(spec); !r && spec.label == "popout_alarm") {
    std::fprintf(stdout, "[Ombrel] Failed to open alarm window: %s\n", r.error().c_str());
    std::fflush(stdout);
  }
}

std::int64_t unix_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system clock set before 1970 gives a negative count, which becomes 0 so that labels made
  // from it carry no minus sign.
  return ms < 0 ? 0 : ms;
}

std::expected<std::string, std::string> launch_native_viewer(const std::string& page_id,
                                                             const std::string& project_path) {
  util::log::info("ombrel_lib", "[Native] Launching native viewer for page {} of {}", page_id, project_path);
  std::error_code ec;
  // The viewer is looked up relative to the working directory. If that cannot be read, base is
  // empty and the paths below stay relative.
  fs::path base = fs::current_path(ec);
  if (ec) base.clear();
  // A start from inside the source folder steps up one level, so /work/src-desktop looks in
  // /work/native_viewer.
  if (base.filename() == "src-desktop") base = base.parent_path();
  fs::path exe = base / "native_viewer" / "bin" / "Release" / "net8.0-windows" / "OmbrelViewer.exe";
  // The Release build wins and Debug is the fallback. With an error code passed, exists() returns
  // false on failure, so a path that cannot be checked counts as missing.
  if (!fs::exists(exe, ec)) exe = base / "native_viewer" / "bin" / "Debug" / "net8.0-windows" / "OmbrelViewer.exe";
  if (!fs::exists(exe, ec)) {
    return std::unexpected(std::string(
        "Native viewer executable not found. Please build the native viewer project first."));
  }
  platform::SpawnOptions opts;
  opts.stdio = platform::SpawnOptions::Stdio::detached;
  auto pid = platform::spawn_process(
      exe, {exe.string(), "--pageId=" + page_id, "--projectPath=" + project_path}, opts);
  // Success means only that a process was started; whether the viewer then opens its window is not
  // checked.
  if (!pid) return std::unexpected("Failed to launch native viewer: " + pid.error());
  return std::string("Native viewer launched successfully");
}

// Bounds handler of the power viewer. It stores the outer position and the inner size, the same
// pair that open_power_viewer puts back into the window spec.
void save_power_viewer_bounds(WindowHost& w) {
  auto pos = w.outer_position("power_viewer");
  auto size = w.inner_size("power_viewer");
  auto max = w.is_maximized("power_viewer");
  // If one of the three queries fails nothing is written, so the last complete record stays in
  // place.
  if (!pos || !size || !max) return;
  records::PowerViewerBounds b{pos->first, pos->second, static_cast<std::uint32_t>(size->first),
                               static_cast<std::uint32_t>(size->second), *max};
  const fs::path file = app_data_file("power_viewer_bounds.json");
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  (void)platform::write_file_atomically(file, records::write_json(b), 0644);
}

}  // namespace

// Escapes byte by byte, so a UTF-8 character becomes several escapes: "가" gives "%EA%B0%80" and "a
// b&c" gives "a%20b%26c". With '&', '=' and '#' escaped, a value cannot end its query parameter
// early.
std::string percent_encode(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    // The unsigned byte keeps isalnum within its defined range, and the 0x80 test keeps out
    // letters that a single-byte locale would accept.
    if (std::isalnum(ch) && ch < 0x80) out += static_cast<char>(ch);
    else if (ch == '-' || ch == '.' || ch == '_' || ch == '~') out += static_cast<char>(ch);
    else out += fmt::format("%{:02X}", ch);
  }
  return out;
}

// Reuses an open alarm window without a reload, so its page keeps its state.
void open_alarm_popout(WindowHost& w) {
  show_or_build(w,
                {.label = "popout_alarm",
                 .url = "index.html?alarm=true",
                 .title = brand_name() + " 알람 경보",
                 .inner_size = std::pair{960, 720},
                 .min_size = std::pair{720, 480}},
                false);
}

void open_power_viewer(WindowHost& w, const std::optional<std::string>& project_json) {
  // The file must be written before the window is built or reloaded, or the page could read the
  // previous project.
  hand_off(project_json);
  WindowBuild spec{.label = "power_viewer",
                   .url = "index.html?viewer=true&mode=power#/monitor/graphic",
                   .title = brand_name() + " (전력감시모드)"};
  // An open window keeps its present bounds; the saved ones are read only for a new window.
  if (w.exists(spec.label)) return show_or_build(w, spec, true);
  const fs::path file = app_data_file("power_viewer_bounds.json");
  std::error_code ec;
  // With no saved record the window starts at 1280x800 and maximised. A record that cannot be read
  // or parsed also opens maximised, but leaves the size to the window host.
  if (!fs::exists(file, ec)) {
    spec.inner_size = std::pair{1280, 800};
    spec.maximized = true;
  } else if (auto text = platform::read_file(file); text) {
    // A record of x 100, y 50, width 1600, height 900 and is_maximized false opens a 1600x900
    // window at (100, 50), not maximised.
    if (auto b = records::read_json<records::PowerViewerBounds>(*text)) {
      spec.position = std::pair{b->x, b->y};
      spec.inner_size = std::pair{static_cast<int>(b->width), static_cast<int>(b->height)};
      spec.maximized = b->is_maximized;
    } else {
      spec.maximized = true;
    }
  } else {
    spec.maximized = true;
  }
  // The handler holds the host by reference, so the host must outlive this window's events.
  spec.on_bounds_event = [&w] { save_power_viewer_bounds(w); };
  (void)w.build(spec);
}

void add_viewer_bodies(CommandBodies& b) {
  b.on("launch_viewer_window", [](const Call& c) {
    auto& w = windows(c);
    hand_off(c.opt_text("projectJson"));
    WindowBuild spec{.label = "viewer",
                     .url = "index.html?viewer=true#/monitor/graphic",
                     .title = brand_name() + " (감시모드)",
                     .inner_size = std::pair{1280, 800},
                     .maximized = true};
    // A reused viewer returns here, so "main" is left as it is, shown or hidden.
    if (w.exists("viewer")) return show_or_build(w, spec, true);
    // "main" steps aside only for a viewer that exists, so a failed build
    // never leaves the user without a visible window.
    if (w.build(spec) && w.exists("main")) {
      // Hiding and leaving the taskbar belong together; close_window and restore_main_window undo
      // both.
      w.hide("main");
      w.set_taskbar_presence("main", false);
    }
  });
  b.on("open_power_monitoring_window",
       [](const Call& c) { open_power_viewer(windows(c), c.opt_text("projectJson")); });
  b.on("open_mech_monitoring_window", [](const Call& c) {
    hand_off(c.opt_text("projectJson"));
    show_or_build(windows(c),
                  {.label = "mech_viewer",
                   .url = "index.html?viewer=true&mode=mech#/monitor/graphic",
                   .title = brand_name() + " (기계설비 관제 시스템)",
                   .inner_size = std::pair{1280, 800},
                   .maximized = true},
                  true);
  });
  // There is no check for an open window, and the build result is dropped. The page id is part of
  // the label, while the project path is escaped because it may hold characters such as '&' or
  // spaces.
  b.on("open_popout_window", [](const Call& c) {
    const std::string& page = c.text("pageId");
    (void)windows(c).build({.label = "popout_" + page,
                            .url = "index.html?popout=true&pageId=" + page +
                                   "&projectPath=" + percent_encode(c.text("projectPath")) + "#/monitor/graphic",
                            .title = brand_name() + " (팝아웃)",
                            .inner_size = std::pair{1024, 768}});
  });
  b.on("open_alarm_window", [](const Call& c) { open_alarm_popout(windows(c)); });
  b.on("open_new_project_window", [](const Call& c) {
    const std::string& project = c.text("projectJson");
    std::string query = "?mode=edit";
    // An empty text, "{}" and a quoted empty string all count as no project, and the page then
    // gets only mode=edit. A project {"a":1} is added as newProject=%7B%22a%22%3A1%7D.
    if (!project.empty() && project != "{}" && project != "\"\"") query += "&newProject=" + percent_encode(project);
    (void)windows(c).build({.label = fmt::format("project_{}", unix_ms()),
                            .url = "index.html" + query + "#/edit/graphic",
                            .title = brand_name() + " (편집모드)",
                            .inner_size = std::pair{1280, 800},
                            .maximized = true});
  });
  b.on("open_security_window", [](const Call& c) {
    show_or_build(windows(c),
                  {.label = "security_dashboard",
                   .url = "index.html?security=true",
                   .title = brand_name() + " 보안 관제 센터",
                   .inner_size = std::pair{1000, 700},
                   .min_size = std::pair{800, 600}},
                  false);
  });
  // Here the popout flag stands after the '#', so it belongs to the fragment and the page finds it
  // in its route, not in location.search.
  b.on("open_bems_window", [](const Call& c) {
    show_or_build(windows(c),
                  {.label = "popout_bems",
                   .url = "index.html#/monitor/bems?popout=true",
                   .title = brand_name() + " BEMS 에너지 대시보드",
                   .inner_size = std::pair{1400, 900},
                   .min_size = std::pair{1024, 768}},
                  false);
  });
  b.on("launch_native_viewer",
       [](const Call& c) { return launch_native_viewer(c.text("pageId"), c.text("projectPath")); });
}

}  // namespace ombrel::desktop::commands
