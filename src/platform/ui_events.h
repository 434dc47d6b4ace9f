#pragma once
// Events for the pages of this process's own windows ("backend-alarms-
// updated" and the like). Engines emit them whether or not a window exists;
// the program that opens windows installs the sink that delivers them.
// Without a sink an event is dropped, and engines can ask first whether
// anyone listens, so a headless server never builds a payload.
#include <functional>
#include <string>
#include <string_view>

namespace ombrel::platform {

using UiEventSink = std::function<void(std::string_view name, const std::string& payload_json)>;

// Replaces the sink; an empty one drops events again.
void set_ui_event_sink(UiEventSink sink);

bool ui_events_wanted();

// Hands the event to the sink; false when there is none.
bool emit_ui_event(std::string_view name, const std::string& payload_json);

}  // namespace ombrel::platform
