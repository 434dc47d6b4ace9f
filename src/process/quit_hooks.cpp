#include "process/quit_hooks.h"

#include <mutex>

namespace ombrel::process {

namespace {
std::mutex g_mutex;
NativeEngineStopper g_stopper;
}  // namespace

void set_native_engine_stopper(NativeEngineStopper stopper) {
  std::lock_guard lock(g_mutex);
  g_stopper = std::move(stopper);
}

NativeEngineStopper native_engine_stopper() {
  std::lock_guard lock(g_mutex);
  return g_stopper;
}

}  // namespace ombrel::process
