#pragma once
// Whole-database maintenance (VACUUM) against the writers that must not lose
// rows. A writer holds the gate shared for one batch; maintenance holds it
// alone, so a batch that comes meanwhile waits for the maintenance to end
// instead of running into the busy timeout and being dropped, and the
// maintenance waits for the batches under way. Every user takes the gate
// after the pool's read guard, never before it.
#include <shared_mutex>

namespace ombrel::database {

std::shared_mutex& maintenance_gate();

}  // namespace ombrel::database
