/*
 * Starts, waits for and signals child processes, and relays stop signals to one of them. A caller
 * gets a pid from spawn_process and reaps it with wait_process or try_wait_process, which decode
 * the raw status the same way. Once forwarding is installed, the handler and
 * set_stop_signal_target share two atomics, the last stop signal and the target, so a stop is
 * passed on whether it comes before or after the target is set.
 */
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace ombrel::platform {
namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

ExitStatus decode_status(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), std::nullopt};
  // SIGKILL is signal 9, so a child killed by it reports code 137 and signal 9.
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), WTERMSIG(status)};
  return {1, std::nullopt};
}

// Read from the signal handler: lock-free atomics only.
std::atomic<pid_t> g_forward_target{0};
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void on_stop_signal(int sig) {
  // kill may change errno, which the interrupted code could be about to read.
  int saved = errno;
  g_stop_signal.store(sig);
  pid_t target = g_forward_target.load();
  if (target > 0) ::kill(target, sig);
  errno = saved;
}

}  // namespace

uint32_t current_pid() { return static_cast<uint32_t>(::getpid()); }

bool process_alive(uint32_t pid) {
  // kill takes 0 and negative ids as process groups, and an id above INT_MAX would not fit the
  // cast.
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;  // exists, but belongs to someone else
}

std::expected<std::filesystem::path, std::string> current_executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
  return p;
}

std::expected<pid_t, std::string> spawn_process(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t defaults;
  sigemptyset(&defaults);
  // Exec keeps ignored signals ignored and the mask as it was, so both are reset explicitly for
  // the child.
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);

  if (options.stdio == SpawnOptions::Stdio::detached) {
    flags |= POSIX_SPAWN_SETSID;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // File actions run in the order added, so these opens replace the /dev/null ones on the same
  // numbers.
  if (options.stdout_file)
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file->c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (options.stderr_file)
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file->c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Added last, so relative output paths above resolve against our folder, not the child's.
  if (options.working_directory)
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // `args` is the whole argv, first entry included; the program path stands in only when it is
  // empty. The pointers borrow from the caller's strings, which outlive the call.
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (options.environment) {
    for (const auto& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno.
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error(rc));
  return pid;
}

std::expected<ExitStatus, std::string> wait_process(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return decode_status(status);
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(os_error(errno));
  }
}

std::optional<ExitStatus> try_wait_process(pid_t pid) {
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  // Anything else gives none: 0 while the child runs, but also -1, for instance for a pid already
  // reaped.
  if (r == pid) return decode_status(status);
  return std::nullopt;
}

// The guard keeps 0 and negative ids from signalling whole process groups.
bool send_signal(pid_t pid, int signal) { return pid > 0 && ::kill(pid, signal) == 0; }

void install_stop_signal_forwarding() {
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: sleeps must wake up to see the stop
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

void set_stop_signal_target(pid_t pid) {
  // Stored before the signal is read: a stop landing in between is seen by the handler, the check
  // below or both, so it is not lost, though the child may get it twice.
  g_forward_target.store(pid);
  // A stop that arrived before the child existed still reaches it.
  if (int sig = g_stop_signal.load(); sig != 0 && pid > 0) ::kill(pid, sig);
}

std::optional<int> received_stop_signal() {
  int sig = g_stop_signal.load();
  if (sig == 0) return std::nullopt;
  return sig;
}

}  // namespace ombrel::platform
