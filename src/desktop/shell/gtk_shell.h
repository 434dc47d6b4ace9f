#pragma once
// The desktop shell on Linux: GTK windows holding WebKitGTK web views that
// load the embedded UI through the "ombrel" URI scheme, the page-load hook
// that tells every page the backend port, the page-to-desktop bridge (named
// commands and shell operations, checked against the window permission set),
// the hand-over of foreign links to the user's browser, the tray menu
// (Ayatana AppIndicator), the file dialogs and the message dialogs.
// Created and run on the main thread; the DesktopShell and WindowHost
// operations may be called from any thread.
#include "desktop/assets/asset_table.h"
#include "desktop/commands/app_handle.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/desktop_shell.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace ombrel::desktop::shell {

inline constexpr std::string_view kScheme = "ombrel";

struct TrayItem {
  std::string id;
  std::string label;
};

struct ShellOptions {
  const desktop::assets::UiAssetTable* assets = nullptr;
  std::function<unsigned()> backend_port{};
  // Window label "main" asked to close: the page decides.
  std::function<void()> on_main_close_requested{};
  // Off: no page of this shell may call a shell operation (the
  // communication server's hidden window); the program's own commands are
  // answered by the dispatcher alone.
  bool page_permissions = true;
};

using WindowSpec = desktop::commands::WindowBuild;

class GtkShell final : public desktop::DesktopShell, public desktop::commands::WindowHost {
 public:
  // Initialises GTK (none when no display can be opened).
  static std::unique_ptr<GtkShell> create(ShellOptions options);
  ~GtkShell() override;

  // The dispatcher that answers the pages' desktop commands; set once before
  // the main loop runs.
  void set_dispatcher(desktop::commands::Dispatcher* dispatcher);
  // The file dialogs; the GTK file chooser unless replaced.
  desktop::commands::DialogLayer& dialogs();
  void set_dialog_layer(desktop::commands::DialogLayer* layer);

  bool open_window(const WindowSpec& spec);
  // Builds the tray icon with the default window icon; `on_item` hears ids.
  bool create_tray(const std::vector<TrayItem>& items, std::function<void(const std::string&)> on_item);
  // Runs the main loop until quit_main_loop; the exit code.
  int run();
  void quit_main_loop();

  // Runs an async function body in the top frame of the window's page and
  // answers its settled value as JSON text, or the error (diagnosis, and the
  // window tests). From the main thread it iterates the main loop meanwhile.
  std::expected<std::string, std::string> evaluate_for_result(std::string_view label, const std::string& body);
  // The window title and the page address of a window, for the same.
  std::optional<std::pair<std::string, std::string>> title_and_url(std::string_view label);

  // DesktopShell.
  void restore_main_window() override;
  void eval_in_all_windows(const std::string& script) override;
  EvalResult eval_in_window(std::string_view label, const std::string& script) override;
  void emit_event(std::string_view name, const std::string& payload_json) override;
  bool ask_warning(const std::string& title, const std::string& message, const std::string& accept,
                   const std::string& cancel) override;
  void show_error(const std::string& title, const std::string& message) override;
  [[noreturn]] void restart_application() override;

  // WindowHost.
  bool exists(std::string_view label) override;
  std::vector<std::string> labels() override;
  std::expected<void, std::string> build(const WindowSpec& spec) override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void set_focus(std::string_view label) override;
  void minimize(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void maximize(std::string_view label) override;
  void unmaximize(std::string_view label) override;
  void set_title(std::string_view label, const std::string& title) override;
  void set_fullscreen(std::string_view label, bool on) override;
  void set_taskbar_presence(std::string_view label, bool present) override;
  void destroy(std::string_view label) override;
  void evaluate_script(std::string_view label, const std::string& script) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<bool> is_maximized(std::string_view label) override;
  std::optional<bool> is_fullscreen(std::string_view label) override;
  std::optional<std::pair<int, int>> outer_position(std::string_view label) override;
  std::optional<std::pair<int, int>> inner_size(std::string_view label) override;
  std::optional<bool> devtools_open(std::string_view label) override;
  void set_devtools(std::string_view label, bool open) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::desktop::shell
