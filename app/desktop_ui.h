#pragma once
// The desktop program's UI role in desktop mode: the window shell on the main
// thread, supervision of the communication server, the wake watcher, the
// crash watchdog and the proxy engine beside the shared set-up step.
#include "desktop_context.h"

namespace ombrel::app {

// Runs until the process ends; the exit code.
int run_desktop_ui(const DesktopContext& context);

}  // namespace ombrel::app
