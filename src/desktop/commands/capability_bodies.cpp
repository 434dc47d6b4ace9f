// Bodies that other capabilities provide as plain library functions. Each is
// attached with one line that reads the declared arguments off the call and
// returns the function's result, for example:
//
//   b.on("create_project_folder", [](const Call& c) { return projects::create_project_folder(c.text("projectName")); });
//   b.on("ack_alarm", [](const Call& c) { return alarms::ack_alarm(c.get<std::int64_t>("id")); });
//   b.on("modbus_rtu_status", [](const Call& c) { return modbus::rtu_status(c.state<modbus::ModbusState>(StateName::modbus_state)); });
//
// A function may return a value the record engine writes (text, numbers,
// bool, lists, optional values, records, nlohmann::json), nothing (null), a
// Reply (raw bytes), or std::expected of these, whose error text rejects the
// call. The folder that holds the function goes into this folder's DEPS.
// A command without a line here answers "Command <name> is not available yet
// in this build".
#include "desktop/commands/desktop_bodies.h"

namespace ombrel::desktop::commands {

void add_capability_bodies(CommandBodies& b) {
  (void)b;
}

CommandBodies all_bodies() {
  CommandBodies b;
  add_system_bodies(b);
  add_window_bodies(b);
  add_viewer_bodies(b);
  add_dialog_bodies(b);
  add_capability_bodies(b);
  return b;
}

}  // namespace ombrel::desktop::commands
