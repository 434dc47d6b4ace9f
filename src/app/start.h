#pragma once
// The shared library's start function: both programs run it in their working
// role. It returns the process exit code.
namespace ombrel::app {

struct StartOptions {
  bool service_mode = false;
};

int run(const StartOptions& options);

}  // namespace ombrel::app
