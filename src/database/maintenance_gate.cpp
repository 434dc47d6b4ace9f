/*
 * A single lock for the process, built on first use.
 */
#include "database/maintenance_gate.h"

namespace ombrel::database {

std::shared_mutex& maintenance_gate() {
  static std::shared_mutex gate;
  return gate;
}

}  // namespace ombrel::database
