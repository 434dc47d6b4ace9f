#pragma once
// The set-up step: folders, the project database, shared state, and in
// service mode every engine and network server.
#include "app/app_state.h"

#include <expected>
#include <string>

namespace ombrel::app {

std::expected<void, std::string> setup_app(AppState& state);

}  // namespace ombrel::app
