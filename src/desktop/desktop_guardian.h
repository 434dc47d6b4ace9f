#pragma once
// The desktop program's guardian role: make sure a compatible communication
// server runs, then keep the UI child ("ombrel --child") alive under the
// shared restart rules, recording every step in the system event log and
// keeping ".guardian_pid" in the logs folder while the loop runs.
#include "desktop/supervision.h"
#include "process/guardian.h"

#include <string>

namespace ombrel::desktop {

struct GuardianLogLine {
  std::string type;  // "CRASH_DETECTED", ...
  std::string message;
};

// The system event log's type and message of one restart-loop step.
GuardianLogLine describe_guardian_event(const process::Event& event);

// Steps before the loop: port, executable sync, compatibility, stop of an
// old server and start of a new one.
void prepare_comm_server(SupervisorHost& host);

// The restart loop with the PID file and the event log.
void run_guardian(process::GuardianHost& host);

// The whole guardian role of `ombrel` (no "--child"); the exit code.
int run_desktop_guardian();

}  // namespace ombrel::desktop
