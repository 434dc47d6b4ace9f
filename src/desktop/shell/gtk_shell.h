#pragma once
// The desktop shell on Linux: GTK windows holding WebKitGTK web views that
// load the embedded UI through the "ombrel" URI scheme, the page-load hook
// that tells every page the backend port, the hand-over of foreign links to
// the user's browser, the tray menu (Ayatana AppIndicator) and the dialogs.
// Created and run on the main thread; the DesktopShell operations may be
// called from any thread.
#include "desktop/assets/asset_table.h"
#include "desktop/desktop_shell.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace ombrel::platform::shell {

inline constexpr std::string_view kScheme = "ombrel";

struct TrayItem {
  std::string id;
  std::string label;
};

struct ShellOptions {
  const desktop::assets::UiAssetTable* assets = nullptr;
  std::function<unsigned()> backend_port;
  // Window label "main" asked to close: the page decides.
  std::function<void()> on_main_close_requested;
};

struct WindowSpec {
  std::string label;
  std::string url;  // relative to the application's origin: "index.html?..."
  std::string title;
  int width = 1280;
  int height = 800;
  bool maximized = false;
  bool visible = true;
};

class GtkShell final : public desktop::DesktopShell {
 public:
  // Initialises GTK (false when no display can be opened).
  static std::unique_ptr<GtkShell> create(ShellOptions options);
  ~GtkShell() override;

  // Main thread only.
  bool open_window(const WindowSpec& spec);
  // Builds the tray icon with the default window icon; `on_item` hears ids.
  bool create_tray(const std::vector<TrayItem>& items, std::function<void(const std::string&)> on_item);
  // Runs the main loop until quit_main_loop; the exit code.
  int run();
  void quit_main_loop();

  // DesktopShell.
  void restore_main_window() override;
  void eval_in_all_windows(const std::string& script) override;
  EvalResult eval_in_window(std::string_view label, const std::string& script) override;
  void emit_event(std::string_view name, const std::string& payload_json) override;
  bool ask_warning(const std::string& title, const std::string& message, const std::string& accept,
                   const std::string& cancel) override;
  void show_error(const std::string& title, const std::string& message) override;
  [[noreturn]] void restart_application() override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::platform::shell
