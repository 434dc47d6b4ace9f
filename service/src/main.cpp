// ombrel-service: started without "--child" it is the guardian that keeps one
// communication server alive; with "--child" it is that server.
#include "service_context.h"
#include "service_window.h"

#include "process/guardian.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "app/start.h"
#include "process/app_identity.h"
#include "process/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kServiceRole = "service";

// Console lines go to standard error; a process without one just loses them.
void say(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

// The data folder's own lock: two servers with different runtime folders
// (another XDG_RUNTIME_DIR, another session) must still never share one live
// database. Held open for the life of the process.
std::filesystem::path data_folder_lock_path() {
  return ombrel::process::data_dir() / "ombrel-service-instance.lock";
}

int open_data_folder_lock() {
  std::error_code ec;
  std::filesystem::create_directories(ombrel::process::data_dir(), ec);
  return open(data_folder_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

bool acquire_data_folder_lock() {
  int fd = open_data_folder_lock();
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock lasts as long as we do
}

bool data_folder_lock_held() {
  int fd = open_data_folder_lock();
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

int run_server() {
  if (!ombrel::platform::acquire_instance_lock(kServiceRole) || !acquire_data_folder_lock()) {
    say("[Service] Another communication server instance is already running. Exiting.\n");
    return 0;
  }
  ombrel::service::ServiceContext context =
      ombrel::service::create_context(ombrel::desktop::assets::embedded_ui_assets());
  ombrel::service::open_service_window(context);
  return ombrel::app::run(ombrel::app::StartOptions{.service_mode = true});
}

int run_guardian() {
  if (ombrel::platform::instance_lock_held(kServiceRole) || data_folder_lock_held()) {
    say("[Service Guardian] Communication server already running. Exiting.\n");
    return 0;
  }
  auto exe = ombrel::platform::current_executable_path();
  if (!exe) {
    std::fprintf(stderr, "Failed to get current executable path: %s\n", exe.error().c_str());
    return 101;
  }
  ombrel::process::ProcessHost host(*exe, {"--child"});
  // Every end of the server is told, so a crash never passes unseen.
  (void)ombrel::process::run_restart_loop(host, [](const ombrel::process::Event& e) {
    say(("[Service Guardian] " + ombrel::process::console_line(e) + "\n").c_str());
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard error or a dropped peer must never end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv, argv + argc);
  // Asking for help or the version must never start a server.
  for (std::string_view a : args) {
    if (a == "--help" || a == "-h") {
      std::printf(
          "Usage: ombrel-service [--child]\n"
          "Runs the Ombrel communication server: without options a guardian that keeps one\n"
          "server process running and restarts it when it ends; --child is that server.\n"
          "  --help, -h   print this text and exit\n"
          "  --version    print the version and exit\n");
      return 0;
    }
    if (a == "--version") {
      std::printf("ombrel-service %.*s\n", static_cast<int>(ombrel::process::kBuildVersion.size()),
                  ombrel::process::kBuildVersion.data());
      return 0;
    }
  }
  for (std::string_view a : args) {
    if (a == "--child") return run_server();
  }
  return run_guardian();
}
