// The window operations by label that the desktop commands use.
#include "desktop/shell/gtk_shell_impl.h"

namespace ombrel::desktop::shell {
namespace {

// Runs `fn` with the window of `label` on the main thread; nothing when the
// window is gone.
template <class F>
void with_window(GtkShell::Impl* impl, std::string_view label, F fn) {
  // The lambda below borrows `l` and `fn` from this stack frame, so it relies on call_main not
  // returning before the lambda has run; query_window needs the same wait to get its result.
  std::string l(label);
  call_main<bool>([impl, &l, &fn] {
    auto it = impl->windows.find(l);
    if (it != impl->windows.end()) fn(GTK_WINDOW(it->second));
    // A dummy result that nobody reads: a caller cannot tell a missing window from a finished
    // operation.
    return true;
  });
}

// The counterpart of with_window for reads: nullopt means that no window has the label, which
// stays distinct from a found window answering false.
template <class R, class F>
std::optional<R> query_window(GtkShell::Impl* impl, std::string_view label, F fn) {
  std::string l(label);
  return call_main<std::optional<R>>([impl, &l, &fn]() -> std::optional<R> {
    auto it = impl->windows.find(l);
    if (it == impl->windows.end()) return std::nullopt;
    return fn(GTK_WINDOW(it->second));
  });
}

// The GdkWindow exists only once the widget is realized; before that the pointer is null and every
// state reads as not set.
bool has_state(GtkWindow* w, GdkWindowState state) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw && (gdk_window_get_state(gw) & state);
}

}  // namespace

// The lambda answers true for any window found, so only the lookup decides; value_or turns the
// nullopt of a missing label into false.
bool GtkShell::exists(std::string_view label) {
  return query_window<bool>(impl_.get(), label, [](GtkWindow*) { return true; }).value_or(false);
}

// Copies the labels out on the main thread, so the caller holds a snapshot that later window
// changes do not touch.
std::vector<std::string> GtkShell::labels() {
  return call_main<std::vector<std::string>>([this] {
    std::vector<std::string> out;
    for (const auto& [label, w] : impl_->windows) out.push_back(label);
    return out;
  });
}

void GtkShell::show(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); }); }
void GtkShell::hide(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }); }
void GtkShell::set_focus(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_window_present(w); }); }
// This and the three calls below are requests to the window manager, which may act on them later,
// so a state query made straight afterwards can still see the old state.
void GtkShell::minimize(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_window_iconify(w); }); }
void GtkShell::unminimize(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_window_deiconify(w); }); }
void GtkShell::maximize(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_window_maximize(w); }); }
void GtkShell::unmaximize(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_window_unmaximize(w); }); }
void GtkShell::set_title(std::string_view l, const std::string& title) {
  with_window(impl_.get(), l, [&](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}
void GtkShell::set_fullscreen(std::string_view l, bool on) {
  with_window(impl_.get(), l, [on](GtkWindow* w) { on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
}
void GtkShell::set_taskbar_presence(std::string_view l, bool present) {
  // The hint has the opposite sense: present=true must set skip=false.
  with_window(impl_.get(), l, [present](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, !present); });
}
// Destroys directly, without the delete-event that a user's close raises, so a handler of that
// event cannot veto it.
void GtkShell::destroy(std::string_view l) { with_window(impl_.get(), l, [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); }); }
void GtkShell::evaluate_script(std::string_view label, const std::string& script) { (void)eval_in_window(label, script); }

std::optional<bool> GtkShell::is_visible(std::string_view l) {
  // Reads the widget's own visible flag: a minimized window still counts as visible.
  return query_window<bool>(impl_.get(), l, [](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != 0; });
}
std::optional<bool> GtkShell::is_maximized(std::string_view l) {
  return query_window<bool>(impl_.get(), l, [](GtkWindow* w) { return gtk_window_is_maximized(w) != 0; });
}
std::optional<bool> GtkShell::is_fullscreen(std::string_view l) {
  // GTK 3 has no fullscreen getter to match gtk_window_is_maximized, hence the GDK state. An
  // unrealized window gives false, an unknown label nullopt.
  return query_window<bool>(impl_.get(), l, [](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); });
}
std::optional<std::pair<int, int>> GtkShell::outer_position(std::string_view l) {
  return query_window<std::pair<int, int>>(impl_.get(), l, [](GtkWindow* w) {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    // GTK reports logical pixels and callers get device pixels: at scale 2, position (100, 50)
    // becomes (200, 100).
    return std::pair{x * scale, y * scale};
  });
}
std::optional<std::pair<int, int>> GtkShell::inner_size(std::string_view l) {
  return query_window<std::pair<int, int>>(impl_.get(), l, [](GtkWindow* w) {
    int width = 0, height = 0;
    // The size leaves out the window manager's frame. It is scaled like the position: 800x600 at
    // scale 2 gives 1600x1200.
    gtk_window_get_size(w, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    return std::pair{width * scale, height * scale};
  });
}

std::optional<bool> GtkShell::devtools_open(std::string_view label) {
  std::string l(label);
  return call_main<std::optional<bool>>([this, &l]() -> std::optional<bool> {
    // Looks in `views`, not `windows`, which is why query_window does not serve here.
    auto it = impl_->views.find(l);
    if (it == impl_->views.end()) return std::nullopt;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(it->second);
    // The inspector object exists even when closed; having a web view of its own is what counts as
    // open.
    return webkit_web_inspector_get_web_view(inspector) != nullptr;
  });
}

void GtkShell::set_devtools(std::string_view label, bool open) {
  std::string l(label);
  call_main<bool>([this, &l, open] {
    auto it = impl_->views.find(l);
    if (it == impl_->views.end()) return false;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(it->second);
    if (open) webkit_web_inspector_show(inspector);
    else webkit_web_inspector_close(inspector);
    return true;
  });
}

std::optional<std::pair<std::string, std::string>> GtkShell::title_and_url(std::string_view label) {
  std::string l(label);
  return call_main<std::optional<std::pair<std::string, std::string>>>(
      [this, &l]() -> std::optional<std::pair<std::string, std::string>> {
        // Both lookups and both reads happen in one main-thread call, so title and address belong
        // to the same moment; if either entry is missing there is no answer.
        auto w = impl_->windows.find(l);
        auto v = impl_->views.find(l);
        if (w == impl_->windows.end() || v == impl_->views.end()) return std::nullopt;
        const char* title = gtk_window_get_title(GTK_WINDOW(w->second));
        const char* uri = webkit_web_view_get_uri(v->second);
        // Either pointer can be null, for example before a page is loaded, and a std::string must
        // not be built from null.
        return std::pair{std::string(title ? title : ""), std::string(uri ? uri : "")};
      });
}

}  // namespace ombrel::desktop::shell
