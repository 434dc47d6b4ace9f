/*
 * Runs the application's windows on GTK, each holding one web view whose pages come from the
 * embedded asset table through a custom URI scheme. GtkShell::create comes first: it initialises
 * GTK, records the main thread and registers the scheme; build then makes windows and run enters
 * the loop. Windows, views, crash marks and bounds handlers live in maps keyed by window label,
 * filled by build and emptied by on_destroy. Work from other threads reaches those maps through
 * post_main, which queues it, or call_main, which also waits for the result. Scripts and events
 * reach the pages as JavaScript evaluated in their views.
 */
#include "desktop/shell/gtk_shell.h"
#include "desktop/shell/gtk_shell_impl.h"
#include "desktop/commands/desktop_bodies.h"

#include "util/log.h"
#include "platform/instance_lock.h"
#include "platform/process.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <openssl/rand.h>

#include <cstdlib>
#include <fstream>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace ombrel::desktop::shell {

using desktop::DesktopShell;

// Queues the function for the main loop. It moves to the heap because it outlives this call, and
// the destroy notify deletes it once the source is gone. Work queued before the loop starts stays
// pending until the loop runs.
void post_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // An idle source always runs on the thread that iterates the loop; an
  // invoke would run on the caller's thread whenever the loop sits idle.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Makes the source one-shot; with G_SOURCE_CONTINUE the same function would run again on
        // each pass of the loop.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {
// Atomic because any thread may ask while create stores it. Before that it holds the default id,
// which equals no running thread, so on_main_thread answers false and call_main would queue its
// work and wait.
std::atomic<std::thread::id> main_thread_id;
}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }
void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

std::string origin_url(std::string_view relative) { return fmt::format("{}://localhost/{}", kScheme, relative); }

// The colon belongs to the prefix, so a longer scheme such as "ombrelx:" does not match. A null
// address is not ours.
bool own_origin(const char* uri) {
  return uri && g_str_has_prefix(uri, fmt::format("{}:", kScheme).c_str());
}

namespace {

// Answers one page request for the scheme; `data` is the Impl that create registered. Both
// outcomes must finish the request, or the page would keep waiting for it.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto answer = desktop::assets::resolve_request(*impl->options.assets, path ? path : "");
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    util::log::error("ombrel_lib", "asset not found: {}", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = answer->body.size();
  // g_bytes_new copies the body. WebKit reads the stream after this function has returned, when
  // `answer` no longer exists.
  GBytes* bytes = g_bytes_new(answer->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), answer->content_type.c_str());
  // The request keeps the stream and the stream keeps the bytes, so just our own references are
  // dropped here.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void open_externally(const std::string& uri) {
  if (!desktop::external_target_allowed(uri)) {
    util::log::warn("ombrel_lib", "link target refused: {}", uri);
    return;
  }
  // An argument vector: the address is never read by a shell.
  platform::SpawnOptions opts;
  opts.stdio = platform::SpawnOptions::Stdio::detached;
  if (auto pid = platform::spawn_process("/usr/bin/xdg-open", {"xdg-open", uri}, opts)) {
    // Waiting for the child on a separate thread collects its exit status without holding up the
    // main loop, on which the policy handler calls this.
    std::thread([p = *pid] { (void)platform::wait_process(p); }).detach();
  } else {
    util::log::warn("ombrel_lib", "xdg-open failed: {}", pid.error());
  }
}

// Returning FALSE leaves the decision to WebKit's default handling; TRUE says it has been settled
// here. Response decisions therefore pass through untouched.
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
    // An inline frame document ("about:srcdoc") belongs to the page that holds
    // it; it cannot be a window's top-level page.
    if (own_origin(uri) || (uri && (g_str_equal(uri, "about:blank") || g_str_equal(uri, "about:srcdoc")))) return FALSE;
  }
  // Reached by top-level navigation away from our origin and by every request for a new window.
  // The view stays where it is: a foreign address goes to open_externally, while a new window for
  // one of our own addresses is simply dropped.
  webkit_policy_decision_ignore(decision);
  if (uri && !own_origin(uri)) open_externally(uri);
  return TRUE;
}

// The script goes into the top frame only, so embedded frames do not receive it. The manager holds
// its own reference, hence the unref.
void add_top_frame_script(WebKitUserContentManager* ucm, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// The port of the backend and the bridge, before any script of the page runs.
void set_user_scripts(WebKitWebView* view, const ViewData& vd, unsigned port) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  // This runs for the first load and again at each load start; without the removal, every
  // navigation would add another copy of both scripts.
  webkit_user_content_manager_remove_all_scripts(ucm);
  add_top_frame_script(ucm, desktop::backend_port_script(port));
  add_top_frame_script(ucm, bridge_bootstrap_script(vd));
}

// Sends the script without a callback: its value and any error it throws are dropped.
void eval(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  // Asked anew at every event, so a port that changes after the load began still reaches the page
  // at commit or at finish.
  const unsigned port = vd->impl->options.backend_port();
  if (event == WEBKIT_LOAD_STARTED) {
    // The next document gets the port before any of its scripts run.
    set_user_scripts(view, *vd, port);
    // A new load means a live page again, so eval_in_window may send to this label once more.
    vd->impl->crashed[vd->label] = false;
  } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    eval(view, desktop::backend_port_script(port));
  }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  // While this mark stands, eval_in_window answers `failed` instead of sending. The next load
  // start in this view clears it.
  vd->impl->crashed[vd->label] = true;
  util::log::error("ombrel_lib", "[OOM/Crash Detector] Web process of window '{}' ended (reason {})", vd->label,
             static_cast<int>(reason));
}

// TRUE keeps the window alive, FALSE lets GTK destroy it, which leads to on_destroy. "main" only
// reports the request, "viewer" hides and brings the main window back, and other labels really
// close.
gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  GtkShell::Impl* impl = vd->impl;
  // Runs before the label is examined, so the handler hears the bounds while the window still
  // exists, whichever way the close goes.
  if (auto h = impl->bounds_handlers.find(vd->label); h != impl->bounds_handlers.end()) h->second();
  if (vd->label == "main") {
    if (impl->options.on_main_close_requested) impl->options.on_main_close_requested();
    return TRUE;
  }
  if (vd->label == "viewer") {
    gtk_widget_hide(window);
    if (auto it = impl->windows.find("main"); it != impl->windows.end()) {
      GtkWindow* main = GTK_WINDOW(it->second);
      // Undoes a skip-taskbar hint that may still be set; without this the main window could
      // return with no taskbar entry.
      gtk_window_set_skip_taskbar_hint(main, FALSE);
      gtk_window_deiconify(main);
      gtk_widget_show_all(it->second);
      gtk_window_present(main);
    }
    return TRUE;
  }
  return FALSE;
}

// Forgets the label, so build may use it again. `vd` is still valid here: the destroy notify that
// build attached to this signal's closure frees it afterwards.
void on_destroy(GtkWidget*, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  vd->impl->windows.erase(vd->label);
  vd->impl->views.erase(vd->label);
  vd->impl->crashed.erase(vd->label);
  vd->impl->bounds_handlers.erase(vd->label);
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  if (auto h = vd->impl->bounds_handlers.find(vd->label); h != vd->impl->bounds_handlers.end()) h->second();
  // FALSE lets GTK carry on with its own handling of the move or resize.
  return FALSE;
}

// A random text no other page can guess.
std::string new_token() {
  unsigned char raw[16];
  // Ending the program is preferred to going on with a token that was not filled with random
  // bytes.
  if (RAND_bytes(raw, sizeof raw) != 1) std::abort();
  std::string out;
  // Two digits per byte, zero padded, so 16 bytes always give 32 characters: 0x0a becomes "0a",
  // not "a".
  for (unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

// Returns a new 32 by 32 picture that the caller must unref, or null when the asset is absent,
// empty or cannot be decoded. Proportions are not kept: a 64 by 32 source is squeezed to a square.
GdkPixbuf* load_icon(const desktop::assets::UiAssetTable& assets) {
  auto bytes = desktop::assets::get_asset(assets, "/icon.png");
  if (!bytes || bytes->empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader)) {
      // The full picture belongs to the loader and goes with it; the scaled one is a separate
      // object and survives the unref below.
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

// Releases the reference that load_icon handed over; GTK keeps its own for the default icon.
GtkShell::~GtkShell() {
  if (impl_->icon) g_object_unref(impl_->icon);
}

// Must run on the thread that will later call run, because that thread is recorded as the main
// one. Without a display it returns null before anything is built.
std::unique_ptr<GtkShell> GtkShell::create(ShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  mark_main_thread();
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->context = webkit_web_context_get_default();
  // The raw pointer stays valid when `impl` moves into the shell below, since only the unique_ptr
  // moves and the Impl keeps its address.
  webkit_web_context_register_uri_scheme(impl->context, std::string(kScheme).c_str(), serve_asset, impl.get(), nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, std::string(kScheme).c_str());
  impl->gtk_dialogs = make_gtk_dialogs();
  impl->dialogs = impl->gtk_dialogs.get();
  impl->icon = load_icon(*impl->options.assets);
  if (impl->icon) gtk_window_set_default_icon(impl->icon);
  // The constructor is private, which std::make_unique could not reach.
  auto shell = std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
  shell->impl_->shell = shell.get();
  return shell;
}

void GtkShell::set_dispatcher(desktop::commands::Dispatcher* dispatcher) { impl_->dispatcher = dispatcher; }
desktop::commands::DialogLayer& GtkShell::dialogs() { return *impl_->dialogs; }
// The layer is borrowed, not owned, so it must outlive its use here. Null goes back to the GTK
// chooser.
void GtkShell::set_dialog_layer(desktop::commands::DialogLayer* layer) {
  impl_->dialogs = layer ? layer : impl_->gtk_dialogs.get();
}

bool GtkShell::open_window(const WindowSpec& spec) { return build(spec).has_value(); }

// Runs directly on the main thread, or is queued there while the caller waits, so capturing `spec`
// by reference is sound.
std::expected<void, std::string> GtkShell::build(const WindowSpec& spec) {
  return call_main<std::expected<void, std::string>>([this, &spec]() -> std::expected<void, std::string> {
    // Labels are the keys of all the maps; a second window under the same label would replace the
    // first one's entries.
    if (impl_->windows.contains(spec.label)) return std::unexpected("a window labelled " + spec.label + " already exists");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    const auto size = spec.inner_size.value_or(std::pair{1280, 800});
    gtk_window_set_default_size(GTK_WINDOW(window), size.first, size.second);
    if (spec.min_size) gtk_widget_set_size_request(window, spec.min_size->first, spec.min_size->second);
    if (spec.position) gtk_window_move(GTK_WINDOW(window), spec.position->first, spec.position->second);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    if (spec.maximized) gtk_window_maximize(GTK_WINDOW(window));

    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(impl_->context));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    // Page console lines on our standard output, for diagnosis.
    if (const char* v = std::getenv("OMBREL_PAGE_CONSOLE"); v && std::string_view(v) == "1") {
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    // One ViewData serves the handlers of both the window and its view. Only the destroy
    // connection below owns it; a second deleter on another signal would free it twice.
    auto* vd = new ViewData{impl_.get(), spec.label, new_token()};
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), vd);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), vd);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), vd);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), vd);
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), vd,
                          [](gpointer data, GClosure*) { delete static_cast<ViewData*>(data); }, GConnectFlags{});
    connect_bridge(view, vd);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    impl_->windows[spec.label] = window;
    impl_->views[spec.label] = view;
    impl_->crashed[spec.label] = false;
    if (spec.on_bounds_event) impl_->bounds_handlers[spec.label] = spec.on_bounds_event;
    // The scripts must be in place before the load starts, so that the first document has them
    // too. on_load_changed renews them for later ones.
    set_user_scripts(view, *vd, impl_->options.backend_port());
    webkit_web_view_load_uri(view, origin_url(spec.url).c_str());
    if (spec.visible) {
      gtk_widget_show_all(window);
    } else {
      // Realized but not mapped: the window exists on the display, unseen.
      gtk_widget_show(GTK_WIDGET(view));
      gtk_widget_realize(window);
    }
    return {};
  });
}

// Touches GTK directly rather than through call_main, so call it on the main thread. False means
// that the icon, the runtime folder or the icon file could not be had.
bool GtkShell::create_tray(const std::vector<TrayItem>& items, std::function<void(const std::string&)> on_item) {
  if (!impl_->icon) return false;  // no default window icon: no tray icon
  impl_->on_tray_item = std::move(on_item);
  // The indicator takes its picture from a file: the default icon, written
  // to our private runtime folder.
  auto dir = platform::user_runtime_dir();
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
    // Each entry owns a Target with a copy of its id, freed with the signal closure; `items` need
    // not outlive this call.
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

// Blocks until gtk_main_quit takes effect, then answers the stored code, which starts at 0.
int GtkShell::run() {
  gtk_main();
  return impl_->exit_code;
}

void GtkShell::quit_main_loop() {
  // Posted because gtk_main_quit must run on the loop's thread. A call made before run stays
  // queued and ends the loop soon after it starts.
  post_main([] { gtk_main_quit(); });
}

void GtkShell::restore_main_window() {
  // Off the caller's thread: the routine waits for the main loop.
  std::thread([this] { desktop::commands::restore_main_window(*this); }).detach();
}

void GtkShell::eval_in_all_windows(const std::string& script) {
  // The script is captured by value because this returns before the lambda runs. The windows
  // reached are those that exist at that later moment.
  post_main([impl = impl_.get(), script] {
    for (auto& [label, view] : impl->views) eval(view, script);
  });
}

DesktopShell::EvalResult GtkShell::eval_in_window(std::string_view label, const std::string& script) {
  // `sent` means the script was handed to the view, not that it ran without error. The script can
  // be captured by reference because call_main waits.
  return call_main<EvalResult>([impl = impl_.get(), label = std::string(label), &script] {
    auto it = impl->views.find(label);
    if (it == impl->views.end()) return EvalResult::no_window;
    if (impl->crashed[label]) return EvalResult::failed;
    eval(it->second, script);
    return EvalResult::sent;
  });
}

void GtkShell::emit_event(std::string_view name, const std::string& payload_json) {
  struct Delivery {
    std::string event, label;
    std::size_t bytes;
  };
  // The script is built once, on the caller's thread, and then shared by all the views; the
  // payload size is kept just for the log.
  post_main([impl = impl_.get(), event = std::string(name), bytes = payload_json.size(),
             script = desktop::event_script(name, payload_json)] {
    for (auto& [label, view] : impl->views) {
      // Each page's answer is heard, so a trace shows which windows an
      // event reached.
      webkit_web_view_evaluate_javascript(
          view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership of the Delivery made for this view, so it is freed on both outcomes.
            // Its copied label keeps the log line independent of the window map.
            std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
            GError* error = nullptr;
            if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
              g_object_unref(v);
              util::log::debug("ombrel_lib::shell", "event {} ({} bytes) reached window {}", d->event, d->bytes, d->label);
            } else {
              util::log::debug("ombrel_lib::shell", "event {} did not reach window {}: {}", d->event, d->label,
                         error ? error->message : "unknown error");
              if (error) g_error_free(error);
            }
          },
          new Delivery{event, label, bytes});
    }
  });
}

bool GtkShell::ask_warning(const std::string& title, const std::string& message, const std::string& accept,
                           const std::string& cancel) {
  return call_main<bool>([&] {
    // The "%s" keeps the message from being read as a format, so a text such as "50% done" is
    // shown as it is.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                               "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), accept.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Only the accept button gives true; cancel, Escape or closing the dialog counts as a refusal.
    return response == GTK_RESPONSE_ACCEPT;
  });
}

// Returns after the user has dismissed the message. The bool carries no meaning: call_main passes
// a result through a promise, so the function must return a value.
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
  util::log::flush();
  // _Exit skips destructors and exit handlers, so nothing else would write out buffered log lines;
  // the flush has to come before it.
  std::_Exit(75);
}

}  // namespace ombrel::desktop::shell
