#pragma once
// The schedules table for the UI: list, save (create or replace), read and
// delete one. The definition is stored as opaque JSON for the schedule engine.
#include "http/router.h"

namespace ombrel::schedules {

void register_schedules_routes(http::Router& router);

}  // namespace ombrel::schedules
