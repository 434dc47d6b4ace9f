// The communication server's window module: the desktop shell with one
// hidden window whose pages may call no shell operation, its event loop on
// a thread of its own. Only the entry below is visible outside the module.
#include "desktop/shell/gtk_shell.h"
#include "desktop/shell/service_window_abi.h"

#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

using ombrel::desktop::shell::GtkShell;

void emit(void* handle, const char* name, std::size_t name_size, const char* payload, std::size_t payload_size) {
  static_cast<GtkShell*>(handle)->emit_event(std::string_view(name, name_size), std::string(payload, payload_size));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ombrel_service_window_open(const OmbrelServiceWindowArgs* args,
                                                                                  OmbrelServiceWindow* out) {
  std::promise<GtkShell*> opened;
  auto ready = opened.get_future();
  const OmbrelServiceWindowArgs a = *args;
  ombrel::desktop::commands::WindowBuild spec{.label = a.label,
                                              .url = a.url,
                                              .title = a.title,
                                              .inner_size = std::pair{a.width, a.height},
                                              .visible = false};
  // The shell lives as long as the process: its loop never returns, and the
  // process ends without taking it down.
  std::thread([a, spec = std::move(spec), &opened] {
    auto shell = GtkShell::create({
        .assets = static_cast<const ombrel::desktop::assets::UiAssetTable*>(a.assets),
        .backend_port = a.backend_port,
        .on_main_close_requested = [] {},
        .page_permissions = false,
    });
    if (!shell) {
      opened.set_value(nullptr);
      return;
    }
    GtkShell* s = shell.release();
    // Built from this thread before the loop runs: the build is queued and
    // carried out by the loop's first turn.
    std::thread([s, spec, &opened] {
      (void)s->build(spec);
      s->set_taskbar_presence(spec.label, false);
      opened.set_value(s);
    }).detach();
    s->run();
  }).detach();
  GtkShell* shell = ready.get();
  if (!shell) return 1;
  out->handle = shell;
  out->emit = emit;
  return 0;
}
