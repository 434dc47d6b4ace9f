// ombrel-service: started without "--child" it is the guardian that keeps one
// communication server alive; with "--child" it is that server.
#include "service_context.h"

#include "app/guardian.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "app/start.h"

#include <csignal>
#include <cstdio>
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

int run_server() {
  if (!ombrel::platform::acquire_instance_lock(kServiceRole)) {
    say("[Service] Another communication server instance is already running. Exiting.\n");
    return 0;
  }
  ombrel::service::ServiceContext context = ombrel::service::create_context();
  (void)context;
  return ombrel::run(ombrel::StartOptions{.service_mode = true});
}

int run_guardian() {
  if (ombrel::platform::instance_lock_held(kServiceRole)) {
    say("[Service Guardian] Communication server already running. Exiting.\n");
    return 0;
  }
  auto exe = ombrel::platform::current_executable_path();
  if (!exe) {
    std::fprintf(stderr, "Failed to get current executable path: %s\n", exe.error().c_str());
    return 101;
  }
  ombrel::guardian::ProcessHost host(*exe, {"--child"});
  (void)ombrel::guardian::run_restart_loop(host);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard error or a dropped peer must never end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv, argv + argc);
  for (std::string_view a : args) {
    if (a == "--child") return run_server();
  }
  return run_guardian();
}
