#pragma once
// What the desktop's own logic (supervision, proxy engine, watchdog, wake
// watcher, full quit) needs of the window shell. The GTK shell implements it;
// every operation may be called from any thread and is carried over to the
// shell's main thread.
#include <string>
#include <string_view>

namespace ombrel::desktop {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Shows, unminimises and focuses the main window.
  virtual void restore_main_window() = 0;
  // Runs a script in every web view; errors are ignored.
  virtual void eval_in_all_windows(const std::string& script) = 0;
  enum class EvalResult { sent, no_window, failed };
  // Runs a script in the window `label`; `failed` when its page process is
  // gone and the script cannot be delivered.
  virtual EvalResult eval_in_window(std::string_view label, const std::string& script) = 0;
  // Sends a UI event with a JSON payload to every page.
  virtual void emit_event(std::string_view name, const std::string& payload_json) = 0;
  // Blocking dialogs, for threads other than the main one.
  virtual bool ask_warning(const std::string& title, const std::string& message, const std::string& accept,
                           const std::string& cancel) = 0;
  virtual void show_error(const std::string& title, const std::string& message) = 0;
  // Ends the UI so that its guardian starts it again.
  [[noreturn]] virtual void restart_application() = 0;
};

// The script that tells a page the backend port.
std::string backend_port_script(unsigned port);

// The script that hands a UI event to a page: a DOM CustomEvent named after
// the event, the payload as its detail.
std::string event_script(std::string_view name, const std::string& payload_json);

// Whether a link target may be handed to the user's browser or mail program:
// "http://", "https://", "mailto:" or "tel:", then a word character and at
// least one more character.
bool external_target_allowed(std::string_view uri);

}  // namespace ombrel::desktop
