#pragma once
// The shell's state and the helpers its parts share; main thread only unless
// a helper says otherwise.
#include "desktop/shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

namespace ombrel::desktop::shell {

struct GtkShell::Impl {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> windows;    // label -> GtkWindow
  std::map<std::string, WebKitWebView*, std::less<>> views;  // label -> its web view
  std::map<std::string, bool, std::less<>> crashed;          // label -> page process gone
  std::map<std::string, std::function<void()>, std::less<>> bounds_handlers;
  GdkPixbuf* icon = nullptr;
  AppIndicator* indicator = nullptr;
  std::function<void(const std::string&)> on_tray_item;
  int exit_code = 0;
  GtkShell* shell = nullptr;
  desktop::commands::Dispatcher* dispatcher = nullptr;
  std::unique_ptr<desktop::commands::DialogLayer> gtk_dialogs;
  desktop::commands::DialogLayer* dialogs = nullptr;
};

struct ViewData {
  GtkShell::Impl* impl;
  std::string label;
  std::string token;  // proves a bridge message came from this view's own top frame
};

// Runs `fn` on the main thread; returns at once.
void post_main(std::function<void()> fn);

// Whether the caller is the thread that created the shell and runs its loop.
bool on_main_thread();
void mark_main_thread();

// Runs `fn` on the main thread and waits for its result.
template <class R>
R call_main(std::function<R()> fn) {
  if (on_main_thread()) return fn();
  std::promise<R> done;
  auto result = done.get_future();
  post_main([&] { done.set_value(fn()); });
  return result.get();
}

// The application's origin: "ombrel://localhost/<relative>".
std::string origin_url(std::string_view relative);
bool own_origin(const char* uri);

// The bridge: the page-side bootstrap script and the message handler.
std::string bridge_bootstrap_script(const ViewData& vd);
void connect_bridge(WebKitWebView* view, ViewData* vd);

// The GTK file chooser as the dialog layer.
std::unique_ptr<desktop::commands::DialogLayer> make_gtk_dialogs();

}  // namespace ombrel::desktop::shell
