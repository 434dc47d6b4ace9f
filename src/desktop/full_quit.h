#pragma once
// The tray's "quit everything": stop the communication server with its quit
// token (or, when the user agrees, with administrator rights), then end every
// other desktop process of this session, the guardian included, and exit 0.
// When the server cannot be stopped the desktop stays up and says so.
#include "desktop/desktop_shell.h"

#include <functional>

namespace ombrel::desktop {

struct FullQuitSteps {
  std::function<bool()> quit_server;          // graceful quit, then force
  std::function<bool()> elevated_kill;        // after the user agreed
  std::function<void()> end_other_desktops;   // guardian and other UIs
  std::function<void()> exit_process;         // exit code 0
};

FullQuitSteps system_full_quit_steps();

// Returns at once when a full quit is already running.
void full_quit(DesktopShell& shell, const FullQuitSteps& steps);

}  // namespace ombrel::desktop
