#pragma once
// The peak routes: live status, events, closed windows and the settings.
#include "http/router.h"

namespace ombrel::peak {

void register_peak_routes(http::Router& router);

}  // namespace ombrel::peak
