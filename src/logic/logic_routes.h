#pragma once
// Route through which the pages read the logic engine's live block outputs.
#include "http/router.h"

namespace ombrel::logic {

// GET /api/logic/outputs: {"status":"success","logic_outputs":{...},
// "virtual_memory":{...}}, both empty before the engine's first pass.
void register_logic_routes(http::Router& router);

}  // namespace ombrel::logic
