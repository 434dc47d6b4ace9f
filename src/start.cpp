/*
 * Logs whether the program starts in service or desktop mode, then returns 0.
 */
#include "start.h"

#include "log.h"

namespace ombrel {

int run(const StartOptions& options) {
  log::println(options.service_mode ? "[Startup] service mode" : "[Startup] desktop mode");
  return 0;
}

}  // namespace ombrel
