#pragma once
// What the command bodies reach of the running application: its windows (by
// label), the file dialogs, the opener of folders and addresses, and the few
// process-wide facts and actions. The GTK shell provides the real ones; tests
// substitute the dialog layer and, away from a display, the window host.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::modbus {
struct ModbusAppHandle;
}

namespace ombrel::desktop::commands {

struct WindowBuild {
  std::string label{};
  std::string url{};  // relative to the application's origin: "index.html?..."
  std::string title{};
  std::optional<std::pair<int, int>> inner_size{};  // logical pixels; none: the shell's default
  std::optional<std::pair<int, int>> min_size{};
  std::optional<std::pair<int, int>> position{};
  bool maximized = false;
  // A hidden window loads its page and takes scripts and events, but is not
  // drawn until shown.
  bool visible = true;
  // Called on the window thread after the window was moved or resized and
  // when its close is requested.
  std::function<void()> on_bounds_event{};
};

// Window operations by label. Setters on a missing window do nothing;
// queries of a missing window answer none. Any thread may call.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool exists(std::string_view label) = 0;
  virtual std::vector<std::string> labels() = 0;
  // Fails when a window with the label exists or it cannot be made.
  virtual std::expected<void, std::string> build(const WindowBuild& spec) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void set_focus(std::string_view label) = 0;
  virtual void minimize(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void maximize(std::string_view label) = 0;
  virtual void unmaximize(std::string_view label) = 0;
  virtual void set_title(std::string_view label, const std::string& title) = 0;
  virtual void set_fullscreen(std::string_view label, bool on) = 0;
  virtual void set_taskbar_presence(std::string_view label, bool present) = 0;
  virtual void destroy(std::string_view label) = 0;
  virtual void evaluate_script(std::string_view label, const std::string& script) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_maximized(std::string_view label) = 0;
  virtual std::optional<bool> is_fullscreen(std::string_view label) = 0;
  virtual std::optional<std::pair<int, int>> outer_position(std::string_view label) = 0;
  virtual std::optional<std::pair<int, int>> inner_size(std::string_view label) = 0;
  virtual std::optional<bool> devtools_open(std::string_view label) = 0;
  virtual void set_devtools(std::string_view label, bool open) = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  enum class Kind : std::uint8_t { open_file, open_files, save_file, select_folder };
  Kind kind = Kind::open_file;
  std::string title{};
  std::string suggested_name{};               // save dialogs
  std::optional<std::string> start_folder{};  // folder dialogs
  std::vector<FileFilter> filters{};
};

// Shows a dialog and waits until the user closes it: the chosen local paths,
// empty when cancelled. Called from task threads, never the window thread.
class DialogLayer {
 public:
  virtual ~DialogLayer() = default;
  virtual std::vector<std::string> choose(const DialogRequest& request) = 0;
};

struct AppHandle {
  WindowHost* windows = nullptr;
  DialogLayer* dialogs = nullptr;
  std::string version{};  // the build's version text
  // Runs the communication server's ensure procedure and answers whether the
  // server now answers compatibly.
  std::function<bool()> ensure_communication_server{};
  // Hands a folder path or an address to the user's file manager or browser.
  std::function<void(const std::string&)> open_externally{};
  // Ends the process at once.
  std::function<void(int)> exit_process{};
  // Sends a UI event with a JSON payload to every page.
  std::function<void(std::string_view, const std::string&)> emit_event{};
  // Ends the UI so that its guardian starts it again.
  std::function<void()> restart_application{};
  // Stops the communication server (before an update's installer is stored).
  std::function<void()> stop_communication_server{};
  // The folder of the application's resources (templates, seed symbols).
  std::filesystem::path resource_dir{};
  // Update manifests, tried in order, and the key their packages are signed with.
  std::vector<std::string> update_endpoints{};
  std::string update_pubkey{};
  // The native Modbus engine's reach into the process; none: the Modbus
  // commands that need it answer an error.
  std::shared_ptr<modbus::ModbusAppHandle> modbus{};
};

}  // namespace ombrel::desktop::commands
