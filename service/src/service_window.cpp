/*
 * Opens the service's window through a module loaded at run time and routes UI events to it. Each
 * step depends on the one before: a display, the module, its entry point, then the window itself.
 * A failed step returns false and leaves the event sink untouched, so the caller can carry on
 * without a window.
 */
#include "service_window.h"

#include "desktop/shell/service_window_abi.h"
#include "platform/process.h"
#include "platform/ui_events.h"
#include "process/runtime_contract.h"
#include "util/log.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

namespace ombrel::service {
namespace {

constexpr std::string_view kTarget = "ombrel_lib::service";

// A variable that is set but empty counts as no display.
bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

// Handed to the module as a function pointer, so the port is looked up on each call and not fixed
// when the window opens.
unsigned backend_port() { return static_cast<unsigned>(process::backend_port()); }

}  // namespace

bool open_service_window(const ServiceContext& context) {
  if (!display_present() || !context.assets) return false;
  auto exe = platform::current_executable_path();
  if (!exe) return false;
  const auto module = exe->parent_path() / desktop::shell::kServiceWindowModule;
  // Loaded for the life of the process, never closed: its loop keeps running.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    util::log::warn(kTarget, "[Service] Running without a window: {}", dlerror());
    return false;
  }
  // dlsym yields an untyped pointer; the signature comes from the ABI header alone, so the module
  // must be built to the same declaration.
  auto open = reinterpret_cast<OmbrelServiceWindowOpen>(dlsym(handle, desktop::shell::kServiceWindowEntry));
  if (!open) {
    util::log::warn(kTarget, "[Service] Running without a window: {} has no entry {}", module.string(),
              desktop::shell::kServiceWindowEntry);
    return false;
  }
  const auto& w = context.main_window;
  // The strings are borrowed from context, which must stay alive and unchanged while open runs.
  const OmbrelServiceWindowArgs args{.assets = context.assets,
                                     .backend_port = backend_port,
                                     .label = w.label.c_str(),
                                     .url = w.url.c_str(),
                                     .title = w.title.c_str(),
                                     .width = static_cast<int>(w.width),
                                     .height = static_cast<int>(w.height)};
  OmbrelServiceWindow window{};
  if (open(&args, &window) != 0) {
    util::log::warn(kTarget, "[Service] Running without a window: the display could not be opened");
    return false;
  }
  // Installed only once open has succeeded and filled window. The lambda copies window because the
  // local is gone after the return, and passes lengths because a string_view need not end in a
  // null byte.
  platform::set_ui_event_sink([window](std::string_view name, const std::string& payload) {
    window.emit(window.handle, name.data(), name.size(), payload.data(), payload.size());
  });
  util::log::info(kTarget, "[Service] Hidden window \"{}\" opened", w.label);
  return true;
}

}  // namespace ombrel::service
