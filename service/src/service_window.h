#pragma once
// The server's hidden window: opened where a display exists, through the
// window module loaded at run time; the engines' page events then go to it.
// Without a display, or without the module, the server runs headless.
#include "service_context.h"

namespace ombrel::service {

// True when the window is open and takes the page events.
bool open_service_window(const ServiceContext& context);

}  // namespace ombrel::service
