#include "process/guardian.h"

#include "platform/process.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace ombrel::process {

LoopEnd run_restart_loop(GuardianHost& host, const std::function<void(const Event&)>& on_event) {
  auto emit = [&](Event e) {
    if (on_event) on_event(e);
  };
  uint32_t failures = 0;
  for (;;) {
    if (host.stop_requested()) return LoopEnd::stop_requested;
    Clock::time_point started = host.now();
    if (auto r = host.start_child(); !r) {
      emit({.kind = EventKind::spawn_error, .error = r.error()});
      host.sleep_for(kRetryPause);
      if (++failures >= kFailureLimit) return LoopEnd::gave_up;
      continue;
    }
    auto waited = host.wait_child();
    if (!waited) {
      emit({.kind = EventKind::wait_error, .error = waited.error()});
      host.sleep_for(kRetryPause);
      host.release_child();
      continue;
    }
    // A child that ended because we passed a stop on to it is not a crash.
    if (host.stop_requested()) return LoopEnd::stop_requested;

    auto elapsed = host.now() - started;
    auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    double uptime_minutes = std::chrono::duration<double>(elapsed).count() / 60.0;
    if (waited->code == 0 && !waited->signal) {
      emit({.kind = EventKind::clean_exit, .uptime_minutes = uptime_minutes});
      return LoopEnd::clean_exit;
    }
    if (whole_seconds > kStableUptime) failures = 0;
    ++failures;
    emit({.kind = EventKind::crash_detected,
          .exit_code = waited->code,
          .signal = waited->signal,
          .uptime_minutes = uptime_minutes,
          .failures = failures});
    if (failures >= kFailureLimit) {
      emit({.kind = EventKind::restart_loop_detected, .failures = failures});
      return LoopEnd::gave_up;
    }
    auto delay = kBackoffStep * failures;
    emit({.kind = EventKind::auto_restart, .delay = delay});
    host.sleep_for(delay);
  }
}

std::string describe_child_end(int exit_code, std::optional<int> signal) {
  if (!signal) return fmt::format("exit code {}", exit_code);
  const char* abbrev = sigabbrev_np(*signal);
  if (!abbrev) return fmt::format("signal {}", *signal);
  return fmt::format("signal SIG{} ({})", abbrev, *signal);
}

std::string console_line(const Event& e) {
  switch (e.kind) {
    case EventKind::spawn_error:
      return fmt::format("could not start the server: {}", e.error);
    case EventKind::wait_error:
      return fmt::format("lost track of the server: {}", e.error);
    case EventKind::clean_exit:
      return fmt::format("the server exited normally after {:.1f} min", e.uptime_minutes);
    case EventKind::crash_detected:
      return fmt::format("the server ended with {} after {:.1f} min (failure {}/{})",
                         describe_child_end(e.exit_code, e.signal), e.uptime_minutes, e.failures, kFailureLimit);
    case EventKind::auto_restart:
      return fmt::format("restarting the server in {} s", e.delay.count());
    case EventKind::restart_loop_detected:
      return fmt::format("the server failed {} times in a row; giving up", e.failures);
  }
  return {};
}

ProcessHost::ProcessHost(std::filesystem::path program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {
  platform::install_stop_signal_forwarding();
}

Clock::time_point ProcessHost::now() { return Clock::now(); }

void ProcessHost::sleep_for(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (stop_requested()) return;
  }
}

bool ProcessHost::stop_requested() { return platform::received_stop_signal().has_value(); }

std::expected<void, std::string> ProcessHost::start_child() {
  std::vector<std::string> argv{program_.string()};
  argv.insert(argv.end(), args_.begin(), args_.end());
  auto pid = platform::spawn_process(program_, argv);
  if (!pid) return std::unexpected(pid.error());
  child_ = *pid;
  platform::set_stop_signal_target(child_);
  return {};
}

std::expected<platform::ExitStatus, std::string> ProcessHost::wait_child() {
  auto status = platform::wait_process(child_);
  if (!status) return std::unexpected(status.error());
  platform::set_stop_signal_target(0);
  child_ = 0;
  return *status;
}

void ProcessHost::release_child() {
  if (child_ > 0) (void)platform::try_wait_process(child_);  // reap it if it has ended
  platform::set_stop_signal_target(0);
  child_ = 0;
}

}  // namespace ombrel::process
