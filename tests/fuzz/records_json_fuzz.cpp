// JSON text the record engine reads: settings rows, project files, bodies.
// Every record that reads must write back to text that reads again, and the
// generic parser must take any text without a fault. Records are read both
// straight from the text and from the parsed generic value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/alarms.h"
#include "records/bridge_settings.h"
#include "records/energy_settings.h"
#include "records/mqtt_settings.h"
#include "records/peak_settings.h"
#include "records/port_settings.h"
#include "records/record.h"
#include "records/redundancy.h"
#include "records/schedules.h"
#include "records/wiresheet.h"

using namespace ombrel::records;

namespace {

template <class T>
void read_and_write_back(std::string_view text, const nlohmann::json* parsed) {
  if (parsed) (void)read_value<T>(*parsed);
  auto first = read_json<T>(text);
  if (!first) return;
  const std::string written = write_json(*first);
  auto again = read_json<T>(written);
  if (!again) std::abort();
  if (write_json(*again) != written) std::abort();
  (void)write_json_pretty(*first);
  (void)to_value(*first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse_value(text);
  if (value) (void)value->dump();
  const nlohmann::json* parsed = value ? &*value : nullptr;
  read_and_write_back<AlarmConfig>(text, parsed);
  read_and_write_back<std::vector<ActiveAlarm>>(text, parsed);
  read_and_write_back<BridgeConfig>(text, parsed);
  read_and_write_back<TariffConfig>(text, parsed);
  read_and_write_back<BemsSettingsPayload>(text, parsed);
  read_and_write_back<MqttConfig>(text, parsed);
  read_and_write_back<PeakConfig>(text, parsed);
  read_and_write_back<ConfigData>(text, parsed);
  read_and_write_back<RedundancyConfig>(text, parsed);
  read_and_write_back<ScheduleData>(text, parsed);
  read_and_write_back<WireData>(text, parsed);
  read_and_write_back<std::map<std::string, double>>(text, parsed);
  return 0;
}
