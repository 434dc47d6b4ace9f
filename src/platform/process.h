#pragma once
// Processes as this platform offers them: start, wait, signal, and the few
// facts about processes that supervision needs.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {

uint32_t current_pid();

// Whether a process with this id exists (also when it belongs to another
// user). Id 0 and ids beyond the platform's range never do.
bool process_alive(uint32_t pid);

// The full path of the running executable.
std::expected<std::filesystem::path, std::string> current_executable_path();

struct SpawnOptions {
  // Inherit: the child shares our standard streams. Detached: the child gets
  // /dev/null for all three and a session of its own, so it outlives a
  // closing terminal (the counterpart of a process without a console).
  enum class Stdio { inherit, detached };
  Stdio stdio = Stdio::inherit;
  // When set, standard output and error go to these files (created or
  // appended), whatever `stdio` says about them.
  std::optional<std::filesystem::path> stdout_file;
  std::optional<std::filesystem::path> stderr_file;
  // When set, the child's whole environment ("NAME=value" entries); else ours.
  std::optional<std::vector<std::string>> environment;
  // When set, the folder the child starts in; else ours.
  std::optional<std::filesystem::path> working_directory;
};

// Starts `program` with `args` (argv[0] is the program path). The child gets
// default handling of the stop signals and an empty signal mask.
std::expected<pid_t, std::string> spawn_process(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const SpawnOptions& options = {});

struct ExitStatus {
  // The exit code; a child ended by a signal reports 128 + the signal number.
  int code = 0;
  std::optional<int> signal;  // the ending signal, if any
};

// Waits without time limit for the child to end and reaps it.
std::expected<ExitStatus, std::string> wait_process(pid_t pid);
// Reaps the child if it has ended; none while it still runs.
std::optional<ExitStatus> try_wait_process(pid_t pid);

bool send_signal(pid_t pid, int signal);

// Stop-signal forwarding for guardians: SIGTERM, SIGINT and SIGHUP are caught,
// remembered and passed on to the current forwarding target, so stopping the
// guardian stops its child too.
void install_stop_signal_forwarding();
void set_stop_signal_target(pid_t pid);  // 0: no target
// The stop signal received since installation, if any.
std::optional<int> received_stop_signal();

}  // namespace ombrel::platform
