#pragma once
// The restart loop shared by both programs' guardians: start the working
// child, wait for it, and start it again after a failure, with a bounded
// number of consecutive failures. The operating system and the clock are
// reached through GuardianHost, so the rules can be stepped in tests without
// sleeping.
#include "platform/process.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::process {

using Clock = std::chrono::steady_clock;

inline constexpr uint32_t kFailureLimit = 5;
inline constexpr std::chrono::seconds kRetryPause{10};    // after a failed start or wait
inline constexpr std::chrono::seconds kBackoffStep{5};    // times the failure count
inline constexpr std::chrono::seconds kStableUptime{60};  // more than this resets the count

class GuardianHost {
 public:
  virtual ~GuardianHost() = default;
  virtual Clock::time_point now() = 0;
  // Pauses; may end early when a stop was requested.
  virtual void sleep_for(Clock::duration d) = 0;
  // True once the guardian itself was asked to stop.
  virtual bool stop_requested() = 0;
  virtual std::expected<void, std::string> start_child() = 0;
  // Waits for the started child to end and reaps it; how it ended.
  virtual std::expected<platform::ExitStatus, std::string> wait_child() = 0;
  // Lets go of a child after a failed wait.
  virtual void release_child() = 0;
};

enum class EventKind {
  spawn_error,            // error
  wait_error,             // error
  clean_exit,             // uptime_minutes
  crash_detected,         // exit_code, signal, uptime_minutes, failures
  auto_restart,           // delay
  restart_loop_detected,  // failures
};

struct Event {
  EventKind kind{};
  std::string error{};
  int exit_code = 0;
  std::optional<int> signal{};  // the signal that ended the child
  double uptime_minutes = 0;
  uint32_t failures = 0;
  std::chrono::seconds delay{0};
};

enum class LoopEnd {
  clean_exit,     // the child exited with code 0
  gave_up,        // kFailureLimit failures in a row
  stop_requested  // the guardian was told to stop
};

// Runs the restart loop until it ends; `on_event` hears every step the
// desktop guardian records (the service guardian passes nothing).
LoopEnd run_restart_loop(GuardianHost& host, const std::function<void(const Event&)>& on_event = {});

// "exit code 3", or "signal SIGSEGV (11)" for a child a signal ended.
std::string describe_child_end(int exit_code, std::optional<int> signal);

// One line for each event, as a guardian without a log of its own writes it
// to its console.
std::string console_line(const Event& event);

// The real host: starts `program` with `args`, inheriting our standard
// streams, and passes SIGTERM, SIGINT and SIGHUP on to the running child so
// that stopping the guardian stops the child too.
class ProcessHost : public GuardianHost {
 public:
  ProcessHost(std::filesystem::path program, std::vector<std::string> args);
  Clock::time_point now() override;
  void sleep_for(Clock::duration d) override;
  bool stop_requested() override;
  std::expected<void, std::string> start_child() override;
  std::expected<platform::ExitStatus, std::string> wait_child() override;
  void release_child() override;

 private:
  std::filesystem::path program_;
  std::vector<std::string> args_;
  pid_t child_ = 0;
};

}  // namespace ombrel::process
