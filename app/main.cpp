// ombrel: without "--child" the guardian that makes sure a communication
// server runs and keeps the desktop UI alive; with "--child" that UI (in
// service mode too when "--service" is also given).
#include "desktop/assets/asset_table.h"
#include "desktop/desktop_guardian.h"
#include "desktop_context.h"
#include "desktop_ui.h"
#include "platform/instance_lock.h"
#include "app/start.h"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

bool has_switch(const std::vector<std::string_view>& args, std::string_view name) {
  for (std::string_view a : args) {
    if (a == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard error or a dropped peer must never end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv, argv + argc);
  if (!has_switch(args, "--child")) return ombrel::desktop::run_desktop_guardian();

  const bool service_mode = has_switch(args, "--service");
  if (!service_mode && !ombrel::platform::acquire_instance_lock("ui")) {
    ombrel::platform::request_ui_wake();
    std::fputs("[Ombrel] Another UI instance is already running. Requested existing window restore.\n", stderr);
    return 0;
  }
  const auto context = ombrel::app::create_context(ombrel::desktop::assets::embedded_ui_assets());
  if (service_mode) return ombrel::app::run(ombrel::app::StartOptions{.service_mode = true});
  return ombrel::app::run_desktop_ui(context);
}
