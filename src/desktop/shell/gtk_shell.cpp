#include "desktop/shell/gtk_shell.h"

#include "util/log.h"
#include "platform/instance_lock.h"
#include "platform/process.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace ombrel::platform::shell {

using desktop::DesktopShell;

struct GtkShell::Impl {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  std::map<std::string, GtkWidget*> windows;      // label -> GtkWindow
  std::map<std::string, WebKitWebView*> views;    // label -> its web view
  std::map<std::string, bool> crashed;            // label -> page process gone
  GdkPixbuf* icon = nullptr;
  AppIndicator* indicator = nullptr;
  std::function<void(const std::string&)> on_tray_item;
  int exit_code = 0;
};

namespace {

std::string origin_url(std::string_view relative) { return fmt::format("{}://localhost/{}", kScheme, relative); }

// Runs `fn` on the main thread; returns at once.
void post_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `fn` on the main thread and waits for its result.
template <class R>
R call_main(std::function<R()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  std::promise<R> done;
  auto result = done.get_future();
  post_main([&] { done.set_value(fn()); });
  return result.get();
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto answer = desktop::assets::resolve_request(*impl->options.assets, path ? path : "");
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    log::error("ombrel_lib", "asset not found: {}", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = answer->body.size();
  GBytes* bytes = g_bytes_new(answer->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), answer->content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void open_externally(const std::string& uri) {
  if (!desktop::external_target_allowed(uri)) {
    log::warn("ombrel_lib", "link target refused: {}", uri);
    return;
  }
  // An argument vector: the address is never read by a shell.
  SpawnOptions opts;
  opts.stdio = SpawnOptions::Stdio::detached;
  if (auto pid = spawn_process("/usr/bin/xdg-open", {"xdg-open", uri}, opts)) {
    std::thread([p = *pid] { (void)wait_process(p); }).detach();
  } else {
    log::warn("ombrel_lib", "xdg-open failed: {}", pid.error());
  }
}

bool own_origin(const char* uri) {
  return uri && g_str_has_prefix(uri, fmt::format("{}:", kScheme).c_str());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const char* frame = webkit_navigation_policy_decision_get_frame_name(nav);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Frames inside a page follow the page's own policy; the page itself
    // stays on the application's origin.
    if (frame != nullptr) return FALSE;
    if (own_origin(uri) || (uri && g_str_equal(uri, "about:blank"))) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  if (uri && !own_origin(uri)) open_externally(uri);
  return TRUE;
}

struct ViewData {
  GtkShell::Impl* impl;
  std::string label;
};

void set_port_user_script(WebKitWebView* view, unsigned port) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_scripts(ucm);
  const std::string source = desktop::backend_port_script(port);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

void eval(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  const unsigned port = vd->impl->options.backend_port();
  if (event == WEBKIT_LOAD_STARTED) {
    // The next document gets the port before any of its scripts run.
    set_port_user_script(view, port);
    vd->impl->crashed[vd->label] = false;
  } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    eval(view, desktop::backend_port_script(port));
  }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  vd->impl->crashed[vd->label] = true;
  log::error("ombrel_lib", "[OOM/Crash Detector] Web process of window '{}' ended (reason {})", vd->label,
             static_cast<int>(reason));
}

gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  GtkShell::Impl* impl = vd->impl;
  if (vd->label == "main") {
    if (impl->options.on_main_close_requested) impl->options.on_main_close_requested();
    return TRUE;
  }
  if (vd->label == "viewer") {
    gtk_widget_hide(window);
    if (auto it = impl->windows.find("main"); it != impl->windows.end()) {
      GtkWindow* main = GTK_WINDOW(it->second);
      gtk_window_set_skip_taskbar_hint(main, FALSE);
      gtk_window_deiconify(main);
      gtk_widget_show_all(it->second);
      gtk_window_present(main);
    }
    return TRUE;
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  vd->impl->windows.erase(vd->label);
  vd->impl->views.erase(vd->label);
  vd->impl->crashed.erase(vd->label);
}

GdkPixbuf* load_icon(const desktop::assets::UiAssetTable& assets) {
  auto bytes = desktop::assets::get_asset(assets, "/icon.png");
  if (!bytes || bytes->empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader)) {
      out = gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return out;
}

}  // namespace

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() {
  if (impl_->icon) g_object_unref(impl_->icon);
}

std::unique_ptr<GtkShell> GtkShell::create(ShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(impl->context, std::string(kScheme).c_str(), serve_asset, impl.get(), nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, std::string(kScheme).c_str());
  impl->icon = load_icon(*impl->options.assets);
  if (impl->icon) gtk_window_set_default_icon(impl->icon);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

bool GtkShell::open_window(const WindowSpec& spec) {
  if (impl_->windows.contains(spec.label)) return false;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  if (spec.maximized) gtk_window_maximize(GTK_WINDOW(window));

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(impl_->context));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Page console lines on our standard output, for diagnosis.
  if (const char* v = std::getenv("OMBREL_PAGE_CONSOLE"); v && std::string_view(v) == "1") {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  auto* vd = new ViewData{impl_.get(), spec.label};
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), vd);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), vd);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), vd);
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), vd,
                        [](gpointer data, GClosure*) { delete static_cast<ViewData*>(data); }, GConnectFlags{});
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  impl_->windows[spec.label] = window;
  impl_->views[spec.label] = view;
  impl_->crashed[spec.label] = false;
  set_port_user_script(view, impl_->options.backend_port());
  webkit_web_view_load_uri(view, origin_url(spec.url).c_str());
  if (spec.visible) gtk_widget_show_all(window);
  return true;
}

bool GtkShell::create_tray(const std::vector<TrayItem>& items, std::function<void(const std::string&)> on_item) {
  if (!impl_->icon) return false;  // no default window icon: no tray icon
  impl_->on_tray_item = std::move(on_item);
  // The indicator takes its picture from a file: the default icon, written
  // to our private runtime folder.
  auto dir = user_runtime_dir();
  if (!dir) return false;
  const std::string icon_path = (*dir / "ombrel-tray-icon.png").string();
  if (!gdk_pixbuf_save(impl_->icon, icon_path.c_str(), "png", nullptr, nullptr)) return false;

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* first = nullptr;
  for (const auto& item : items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
    using Target = std::pair<Impl*, std::string>;
    void (*activate)(GtkMenuItem*, gpointer) = [](GtkMenuItem*, gpointer data) {
      auto* target = static_cast<Target*>(data);
      if (target->first->on_tray_item) target->first->on_tray_item(target->second);
    };
    g_signal_connect_data(mi, "activate", G_CALLBACK(activate), new Target(impl_.get(), item.id),
                          [](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    if (!first) first = mi;
  }
  gtk_widget_show_all(menu);
  impl_->indicator = app_indicator_new("ombrel-main-tray", icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_title(impl_->indicator, "Ombrel");
  app_indicator_set_menu(impl_->indicator, GTK_MENU(menu));
  // Indicators have no left click of their own; the middle click takes the
  // first entry ("show the main window"), which the menu also offers.
  if (first) app_indicator_set_secondary_activate_target(impl_->indicator, first);
  return true;
}

int GtkShell::run() {
  gtk_main();
  return impl_->exit_code;
}

void GtkShell::quit_main_loop() {
  post_main([] { gtk_main_quit(); });
}

void GtkShell::restore_main_window() {
  post_main([impl = impl_.get()] {
    auto it = impl->windows.find("main");
    if (it == impl->windows.end()) return;
    GtkWindow* w = GTK_WINDOW(it->second);
    gtk_window_set_skip_taskbar_hint(w, FALSE);
    gtk_window_deiconify(w);
    gtk_widget_show_all(it->second);
    gtk_window_present(w);
  });
}

void GtkShell::eval_in_all_windows(const std::string& script) {
  post_main([impl = impl_.get(), script] {
    for (auto& [label, view] : impl->views) eval(view, script);
  });
}

DesktopShell::EvalResult GtkShell::eval_in_window(std::string_view label, const std::string& script) {
  return call_main<EvalResult>([impl = impl_.get(), label = std::string(label), &script] {
    auto it = impl->views.find(label);
    if (it == impl->views.end()) return EvalResult::no_window;
    if (impl->crashed[label]) return EvalResult::failed;
    eval(it->second, script);
    return EvalResult::sent;
  });
}

void GtkShell::emit_event(std::string_view name, const std::string& payload_json) {
  eval_in_all_windows(desktop::event_script(name, payload_json));
}

bool GtkShell::ask_warning(const std::string& title, const std::string& message, const std::string& accept,
                           const std::string& cancel) {
  return call_main<bool>([&] {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                               "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), accept.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
  });
}

void GtkShell::show_error(const std::string& title, const std::string& message) {
  (void)call_main<bool>([&] {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  });
}

void GtkShell::restart_application() {
  // Ending with a failure code hands the restart to the guardian, so the new
  // UI runs supervised like the old one.
  log::flush();
  std::_Exit(75);
}

}  // namespace ombrel::platform::shell
