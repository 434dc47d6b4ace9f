// Settings records kept in configs values and project files: defaults,
// alternatives and the refusals that matter to their readers.
#include <gtest/gtest.h>

#include "records/alarms.h"
#include "records/bridge_settings.h"
#include "records/energy_settings.h"
#include "records/history_models.h"
#include "records/mqtt_settings.h"
#include "records/peak_settings.h"
#include "records/port_settings.h"
#include "records/read_blocks.h"
#include "records/redundancy.h"
#include "records/schedules.h"
#include "records/wiresheet.h"

namespace rec = ombrel::records;

namespace {

// Accepted texts give an empty string; refused ones their message.
template <class T>
std::string outcome(std::string_view text) {
  // T cannot be deduced from the text, so callers name it. Each instance has the same signature,
  // which lets one table mix several record types.
  auto r = rec::read_json<T>(text);
  return r ? std::string() : r.error().message;
}

// One row of a table. read is a plain function pointer to an instance of outcome, so a row carries
// its record type without the struct being a template.
struct Case {
  std::string (*read)(std::string_view);
  const char* text;
  const char* error;  // "" accepted; otherwise the start of the refusal
};

// Runs each row and goes on after a mismatch, printing the input text so that the failing row can
// be found.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = c.read(c.text);
    // Acceptance needs its own comparison: starts_with("") is true for every string, so without
    // this branch a refused text would pass as accepted. Refusals are matched by their start only,
    // because a message can go on after the expected part, as with the "at" that follows the
    // element count.
    if (*c.error == '\0') EXPECT_EQ(got, "") << c.text;
    else EXPECT_TRUE(got.starts_with(c.error)) << c.text << " -> " << got;
  }
}

}  // namespace

// The two replies differ in what may be absent. ConfigResponse needs data, and data may not be
// null, while the two lists inside it may be missing or null. RtuBlocksResponse needs only status.
TEST(RecordPortsAndBlocks, AcceptedAndRefusedReplies) {
  auto cfg = &outcome<rec::ConfigResponse>;
  auto blocks = &outcome<rec::RtuBlocksResponse>;
  // Unknown keys such as "other" are skipped, but a repeated known key is refused. Numbers must
  // fit their field: 256 is one past the largest u8, and -1 is below the smallest u16. Text is not
  // turned into a number or a number into text, so slaveId "1" and baudRate 9600 both fail.
  run({
      {cfg, R"({"status":"success","data":{}})", ""},
      {cfg, R"({"status":"success","data":{"rtuConfig":null,"tcpConfig":null,"other":1}})", ""},
      {cfg, R"({"status":"success"})", "missing field `data`"},
      {cfg, R"({"status":"success","data":null})", "invalid type: null, expected struct ConfigData"},
      {cfg, R"({"status":"s","data":{"rtuConfig":"garbled"}})", "invalid type: string \"garbled\", expected a sequence"},
      {cfg, R"({"status":"s","data":{"rtuConfig":[{"port":"COM1","baudRate":9600}]}})",
       "invalid type: integer `9600`, expected a string"},
      {cfg, R"({"status":"s","data":{"rtuConfig":[{"port":"COM1","baudRate":null,"channelId":3}],"tcpConfig":[{}]}})",
       ""},
      {cfg, R"({"status":"s","data":{"rtuConfig":[{"baudRate":"9600"}]}})", "missing field `port`"},
      {cfg, R"({"status":"s","data":{"rtuConfig":[{"port":"a","port":"a"}]}})", "duplicate field `port`"},
      {blocks, R"({"status":"success"})", ""},
      {blocks, R"({"status":"success","blocks":null})", ""},
      {blocks, R"({"blocks":[]})", "missing field `status`"},
      {blocks, R"({"status":"s","blocks":[{"port":"p","slaveId":1,"fc":256,"offset":0,"count":1,"type":"t","mapping":{}}]})",
       "invalid value: integer `256`, expected u8"},
      {blocks, R"({"status":"s","blocks":[{"port":"p","slaveId":1,"fc":3,"offset":-1,"count":1,"type":"t","mapping":{}}]})",
       "invalid value: integer `-1`, expected u16"},
      {blocks, R"({"status":"s","blocks":[{"port":"p","slaveId":"1","fc":3,"offset":0,"count":1,"type":"t","mapping":{}}]})",
       "invalid type: string \"1\", expected u8"},
      {blocks, R"({"status":"s","blocks":[{"port":"p","slaveId":1,"fc":3,"offset":0,"count":1,"type":"t","mapping":[]}]})",
       "invalid type: sequence, expected a map"},
  });
  // An absent list and an empty entry must stay distinguishable: rtuConfig has no value at all,
  // while tcpConfig holds one entry whose ip is unset.
  auto r = rec::read_json<rec::ConfigResponse>(R"({"status":"s","data":{"tcpConfig":[{}]}})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->data.rtuConfig);
  ASSERT_EQ(r->data.tcpConfig->size(), 1u);
  EXPECT_FALSE((*r->data.tcpConfig)[0].ip);
}

// Builds a reply as a generic value and reads its text back, so the writer and the reader are held
// to the same form.
TEST(RecordPortsAndBlocks, BlockWrittenThroughAValueSortsKeysAndKeepsNulls) {
  rec::ModbusBlock b{"COM1", 1, 3, 0, 12, "RTU", {}};
  rec::TagMapping m{"T1", "RTU", "Int16", "ABCD", std::nullopt, std::nullopt};
  // Mapping keys are text and sort as text, which is why the expected output runs "0", "10", "2"
  // and not in numeric order.
  b.mapping["0"] = {m};
  b.mapping["10"] = {m};
  b.mapping["2"] = {m};
  nlohmann::json reply{{"status", "success"}, {"blocks", nlohmann::json::array({rec::to_value(b)})}};
  const std::string text = rec::dump_value(reply);
  EXPECT_EQ(text,
            R"({"blocks":[{"count":12,"fc":3,"mapping":{"0":[{"byteOrder":"ABCD","dataType":"Int16","key":"T1","readExpr":null,"type":"RTU","writeExpr":null}],)"
            R"("10":[{"byteOrder":"ABCD","dataType":"Int16","key":"T1","readExpr":null,"type":"RTU","writeExpr":null}],)"
            R"("2":[{"byteOrder":"ABCD","dataType":"Int16","key":"T1","readExpr":null,"type":"RTU","writeExpr":null}]},)"
            R"("offset":0,"port":"COM1","slaveId":1,"type":"RTU"}],"status":"success"})");
  // The null written for readExpr must read back as unset, not as an empty string or a refusal.
  auto back = rec::read_json<rec::RtuBlocksResponse>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_FALSE((*back->blocks)[0].mapping.at("10")[0].readExpr);
}

// Four kinds of settings share one table because they treat gaps differently: bridge and MQTT
// settings may be empty objects or nearly so, whereas history models and redundancy settings have
// required fields.
TEST(RecordBridgeHistoryMqttRedundancy, DefaultsAlternativesAndRefusals) {
  auto bridge = &outcome<rec::BridgeConfig>;
  auto hist = &outcome<rec::HistoryModels>;
  auto mqtt = &outcome<rec::MqttConfig>;
  auto ctl = &outcome<rec::MqttControlPayload>;
  auto redund = &outcome<rec::RedundancyConfig>;
  // address takes -5 but instance does not, since instance is a u32. broker_url and brokerUrl name
  // one field, so giving both counts as a duplicate. Arrays are read by position: MqttConfig wants
  // all 6 elements, and RedundancyConfig refuses a sixth as trailing characters. 4294967296 is
  // 2^32, one more than a u32 can hold.
  run({
      {bridge, R"({"port":"5020"})", "invalid type: string \"5020\", expected u16"},
      {bridge, R"({"port":70000})", "invalid value: integer `70000`, expected u16"},
      {bridge, R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {bridge, R"({"mappings":[{"address":-5}]})", ""},
      {bridge, R"({"mappings":[{"instance":-1}]})", "invalid value: integer `-1`, expected u32"},
      {bridge, R"({"mappings":[{"deviceId":"1","deviceId":"2"}]})", "duplicate field `deviceId`"},
      {hist, "[]", ""},
      {hist, R"([{"name":"n","tags":[]}])", ""},
      {hist, R"([{"name":"n"}])", "missing field `tags`"},
      {hist, R"([{"name":"n","tags":null}])", "invalid type: null, expected a sequence"},
      {hist, R"([{"name":"n","tags":[],"retentionDays":"30"}])", "invalid type: string"},
      {hist, R"([{"name":"n","tags":[],"retentionDays":1.5}])", "invalid type: floating point `1.5`, expected u32"},
      {hist, R"([{"name":"n","tags":[],"retentionDays":null,"valueScale":2}])", ""},
      {hist, R"([{"name":"n","tags":[],"interval":15}])", "invalid type: integer `15`, expected a string"},
      {mqtt, "{}", ""},
      {mqtt, R"({"brokerUrl":"mqtt://x"})", ""},
      {mqtt, R"({"broker_url":"a","brokerUrl":"b"})", "duplicate field `broker_url`"},
      {mqtt, R"({"port":70000})", "invalid value"},
      {mqtt, R"({"port":-1})", "invalid value"},
      {mqtt, R"({"port":"1883"})", "invalid type"},
      {mqtt, "[null,null,null,null,null]", "invalid length 5, expected struct MqttConfig with 6 elements"},
      {ctl, R"({"id":"t","value":"1"})", "invalid type: string \"1\", expected f64"},
      {ctl, R"({"id":"t","value":1,"extra":[1]})", ""},
      {ctl, R"({"value":1})", "missing field `id`"},
      {ctl, R"(["t"])", "invalid length 1, expected struct ControlPayload with 2 elements"},
      {redund, R"({"enabled":true,"role":"STANDBY","interval_sec":5,"fail_threshold":3})", "missing field `peer_url`"},
      {redund, R"({"enabled":true,"role":"S","peer_url":"u","interval_sec":-5,"fail_threshold":3})", "invalid value"},
      {redund, R"({"enabled":true,"role":"S","peer_url":"u","interval_sec":5,"fail_threshold":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {redund, R"([true,"S","u",5,3])", ""},
      {redund, R"([true,"S","u",5,3,1])", "trailing characters"},
  });
  // An empty mapping is still an entry, and each field it leaves out takes its default. These
  // numbers matter to stored settings that omit the fields: changing one here changes how such
  // settings behave.
  auto b = rec::read_json<rec::BridgeConfig>(R"({"mappings":[{}]})");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->enabled);
  EXPECT_EQ(b->port, 5020);
  EXPECT_EQ(b->pollMs, 5000u);
  const auto& m = b->mappings.at(0);
  EXPECT_EQ(m.fc, 3);
  EXPECT_EQ(m.dataType, "Int16");
  EXPECT_EQ(m.scale, 1.0);
  EXPECT_EQ(m.priority, 16);
  EXPECT_EQ(m.byteOrder, "ABCD");
  // BridgeConfig accepts a short array, unlike MqttConfig. The two elements fill enabled and port,
  // and pollMs keeps its default of 5000. Even [] is accepted.
  auto arr = rec::read_json<rec::BridgeConfig>("[true,502]");
  ASSERT_TRUE(arr);
  EXPECT_TRUE(arr->enabled);
  EXPECT_EQ(arr->port, 502);
  EXPECT_EQ(arr->pollMs, 5000u);
  EXPECT_TRUE(rec::read_json<rec::BridgeConfig>("[]"));

  // The keys arrive in a shuffled order and must leave in the record's own order, since the
  // written text is compared as a whole.
  auto red = rec::read_json<rec::RedundancyConfig>(
      R"({"fail_threshold":3,"peer_url":"http://p/","interval_sec":5,"role":"STANDBY","enabled":true})");
  ASSERT_TRUE(red);
  EXPECT_EQ(rec::write_json(*red),
            R"({"enabled":true,"role":"STANDBY","peer_url":"http://p/","interval_sec":5,"fail_threshold":3})");
  // The value given under the alternative spelling lands in the same member.
  auto mq = rec::read_json<rec::MqttConfig>(R"({"brokerUrl":"x"})");
  EXPECT_EQ(mq->broker_url, "x");
}

// Alarm rules are read leniently in some fields and strictly in others. holdSeconds takes what it
// is given, while threshold must be a number or text.
TEST(RecordAlarms, ThresholdHoldSecondsAndActiveEntries) {
  auto f = &outcome<rec::AlarmFile>;
  // null and true match neither threshold alternative, so the rule is refused. In array form the
  // eleventh and last element may be left out: the row with ten passes, the row with one does not.
  run({
      {f, R"([{"id":"a","threshold":null}])", "data did not match any variant of untagged enum Threshold"},
      {f, R"([{"id":"a","threshold":true}])", "data did not match any variant of untagged enum Threshold"},
      {f, R"([{"id":"a","holdSeconds":{"x":[1]}}])", ""},
      {f, R"([{"enabled":true}])", "missing field `id`"},
      {f, R"([["a"]])", "invalid length 1, expected struct AlarmConfig with 11 elements"},
      {f, R"([["a",true,"t",">",5,null,null,null,null,null]])", ""},
  });
  // Numbers and numeric text both count, with blanks around the text ignored. Fractions are cut,
  // so 10.9 gives 10. Negative values become 0, and 1e12 is held at 4294967295, the largest u32.
  // What is not a number gives 0 and does not refuse the rule.
  const std::pair<const char*, std::uint32_t> holds[] = {
      {R"("10")", 10}, {R"("  10  ")", 10}, {"10.9", 10}, {"10", 10}, {"-5", 0},
      {R"("abc")", 0}, {"null", 0},         {"true", 0},  {"1e12", 4294967295u}, {"[1]", 0},
  };
  for (const auto& [v, want] : holds) {
    auto r = rec::read_json<rec::AlarmConfig>(std::string(R"({"id":"a","holdSeconds":)") + v + "}");
    ASSERT_TRUE(r) << v;
    EXPECT_EQ(r->holdSeconds, want) << v;
  }
  // Only id is required. The default threshold is the number 0.0, so std::get<double> would throw
  // here if the default became text.
  auto only_id = rec::read_json<rec::AlarmConfig>(R"({"id":"a"})");
  ASSERT_TRUE(only_id);
  EXPECT_FALSE(only_id->enabled);
  EXPECT_EQ(std::get<double>(only_id->threshold.value), 0.0);
  EXPECT_EQ(only_id->holdSeconds, 0u);

  // The three thresholds are a number, numeric text and text that is no number. The first two keep
  // their stored kind, and threshold_number converts on use, giving 80.0 for "80".
  auto rules = rec::read_json<rec::AlarmFile>(
      R"([{"id":"n","condition":">","threshold":80},{"id":"s","condition":">","threshold":"80"},{"id":"x","condition":"<","threshold":"abc","name":"N","sound":"beep"}])");
  ASSERT_TRUE(rules);
  EXPECT_TRUE(std::holds_alternative<double>((*rules)[0].threshold.value));
  EXPECT_TRUE(std::holds_alternative<std::string>((*rules)[1].threshold.value));
  EXPECT_EQ(rec::threshold_number((*rules)[1].threshold), 80.0);

  // Shows how a rule and a reading become an active entry. The threshold "abc" counts as 0, so its
  // condition reads "< 0", and the NaN reading is written as null. Without a severity the entry
  // gets 경고 and level Warning, and an unset sound stays as a null key.
  std::vector<rec::ActiveAlarm> out{rec::make_active_alarm((*rules)[0], "00:30:05", "T1", 81.0),
                                    rec::make_active_alarm((*rules)[2], "00:30:06", "T2", std::nan(""))};
  EXPECT_EQ(rec::write_json(out),
            R"([{"id":"n","time":"00:30:05","tag":"T1","msg":"","level":"Warning","ack":false,"_originalName":"",)"
            R"("_condition":"> 80","_currentValue":81.0,"_severity":"경고","_sound":null,"_soundDuration":null},)"
            R"({"id":"x","time":"00:30:06","tag":"T2","msg":"N","level":"Warning","ack":false,"_originalName":"N",)"
            R"("_condition":"< 0","_currentValue":null,"_severity":"경고","_sound":"beep","_soundDuration":null}])");
  EXPECT_EQ(rec::write_json(std::vector<rec::ActiveAlarm>{}), "[]");
  // The level follows the severity text: 위험 gives Critical. The condition prints the threshold in
  // its shortest form, so 80 has no decimals and 0.5 keeps its one.
  rec::AlarmConfig crit;
  crit.severity = "위험";
  crit.threshold.value = 0.5;
  crit.condition = ">=";
  auto a = rec::make_active_alarm(crit, "t", "g", 1);
  EXPECT_EQ(a.level, "Critical");
  EXPECT_EQ(a._condition, ">= 0.5");
}

// The checks below change one schedule step by step, so each one depends on the settings left by
// those before it.
TEST(RecordSchedules, DefaultsGridAndActiveRules) {
  auto f = &outcome<rec::ScheduleData>;
  // As an object only grid is needed. As an array all 8 positions must be present, even when the
  // later ones are null.
  run({
      {f, "{}", "missing field `grid`"},
      {f, R"({"grid":[[0,1]]})", "invalid type: integer `0`, expected a boolean"},
      {f, R"({"grid":[],"activeValue":"1"})", "invalid type"},
      {f, R"([[]])", "invalid length 1, expected struct ScheduleData with 8 elements"},
      {f, R"([[],false,false,false,null,null,null,null])", ""},
  });
  // Builds a day of 48 half-hour cells with only cell 14 on. It starts at 14 * 30 = 420 minutes,
  // which is 07:00, and ends before 07:30. The row is the second in the grid, so it belongs to day
  // 1.
  std::string cells;
  for (int i = 0; i < 48; ++i) cells += std::string(i ? "," : "") + (i == 14 ? "true" : "false");
  auto s = rec::read_json<rec::ScheduleData>(R"({"grid":[[],[)" + cells + "]]}");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_FALSE(s->inverted);
  // 07:29 still falls in cell 14, while 07:30 is the first minute of cell 15, which is off.
  EXPECT_TRUE(rec::schedule_active(*s, 1, 7, 29, "2024-05-06"));
  EXPECT_FALSE(rec::schedule_active(*s, 1, 7, 30, "2024-05-06"));
  // With no activeValue stored, an active schedule gives 1.0 and an inactive one 0.0.
  EXPECT_EQ(rec::schedule_value(*s, true), 1.0);
  EXPECT_EQ(rec::schedule_value(*s, false), 0.0);
  // The end date is inclusive: on that very day the schedule still runs.
  s->effectiveEnd = "2024-05-06";
  EXPECT_TRUE(rec::schedule_active(*s, 1, 7, 0, "2024-05-06"));
  // A start one day after the date asked for turns the schedule off, although the grid cell is on.
  s->effectiveStart = "2024-05-07";
  EXPECT_FALSE(rec::schedule_active(*s, 1, 7, 0, "2024-05-06"));
  // The start is cleared so that only the end date and the inversion decide. On 2024-05-08 the
  // period is over, which means inactive, and inversion turns that into active.
  s->effectiveStart.reset();
  s->inverted = true;
  s->activeValue = 5;
  EXPECT_TRUE(rec::schedule_active(*s, 1, 7, 0, "2024-05-08"));  // after the end, inverted
  // A grid without rows has no cell for day 3 and must read as inactive, not be indexed.
  rec::ScheduleData empty;
  EXPECT_FALSE(rec::schedule_active(empty, 3, 12, 0, "2024-01-01"));
  // Day 0 counts as weekend here. The exclusion gives inactive first and inversion is applied
  // afterwards, so the answer is true.
  empty.excludeWeekend = true;
  empty.inverted = true;
  EXPECT_TRUE(rec::schedule_active(empty, 0, 12, 0, "2024-01-01"));
}

// A wiresheet file maps sheet names to sheets. Nodes and connections are checked strictly, while a
// node's config is kept as a free JSON object.
TEST(RecordWiresheet, SheetsNodesAndFreeConfig) {
  auto f = &outcome<rec::WiresheetFile>;
  // config may be left out but not given as null or a list, because readers look up keys in it.
  // connections may be missing, nodes may not. A byte order mark before the text is refused.
  run({
      {f, R"({"main":{"nodes":[]}})", ""},
      {f, R"({"main":{}})", "missing field `nodes`"},
      {f, R"({"main":{"nodes":[{"id":"a","type":"AND","config":null}]}})", "invalid type: null, expected a map"},
      {f, R"({"main":{"nodes":[{"id":"a","type":"AND","config":[]}]}})", "invalid type: sequence, expected a map"},
      {f, R"({"main":{"nodes":[],"connections":[{"id":"w","fromNode":"a","fromPin":"o","toNode":"b"}]}})",
       "missing field `toPin`"},
      {f, R"({"main":{"nodes":[{"id":1,"type":"AND"}]}})", "invalid type: integer `1`, expected a string"},
      {f, "\xEF\xBB\xBF{}", "expected value"},
  });
  // Repeats the sheet name "s" and the config key "k". Unlike the fields of a record, where a
  // repeat is refused, these are free map keys and the later one wins: three nodes, and k is 2.
  auto file = rec::read_json<rec::WiresheetFile>(
      R"({"s":{"nodes":[]},"s":{"nodes":[{"id":"a","type":"T"},{"id":"b","type":"T","config":{"k":1,"k":2,"disabled":true}},{"id":"c","type":"T","config":{"disabled":"true"}}]}})");
  ASSERT_TRUE(file) << file.error().message;
  const auto& nodes = file->at("s").nodes;
  ASSERT_EQ(nodes.size(), 3u);  // the later sheet of a repeated id
  // A node without config gets an empty object, not null, so key lookups work on it without a
  // check.
  EXPECT_TRUE(nodes[0].config.is_object());
  EXPECT_TRUE(nodes[0].config.empty());
  EXPECT_EQ(nodes[1].config["k"], 2);
  // Only the boolean true disables a node; the text "true" leaves it enabled.
  EXPECT_TRUE(nodes[1].disabled());
  EXPECT_FALSE(nodes[2].disabled());
  EXPECT_TRUE(file->at("s").connections.empty());
}

// Pins defaults, limits and written forms of the peak, tariff, meter and target settings,
// including the hour bands worked out from the tariff.
TEST(RecordPeakAndEnergy, DefaultsWrittenInTableOrder) {
  auto peak = &outcome<rec::PeakConfig>;
  auto tariff = &outcome<rec::TariffConfig>;
  auto meters = &outcome<rec::MeterMetaPayload>;
  auto bems = &outcome<rec::BemsSettingsPayload>;
  // The first row has nine elements for eight fields. Seconds must be whole and fit a u32, though
  // 0 is allowed. An hour range is exactly two u8 values, so [256,1] fails, while [22,24] passes
  // because 24 is not checked against the clock. BemsSettingsPayload needs no key as an object,
  // but all three elements as an array.
  run({
      {peak, "[true,\"\",0,5,90,true,false,[],1]", "trailing characters"},
      {peak, R"({"loads":[{"minOffSec":299.5}]})", "invalid type: floating point `299.5`, expected u32"},
      {peak, R"({"loads":[{"minOffSec":-1}]})", "invalid value"},
      {peak, R"({"loads":[{"minOffSec":4294967296}]})", "invalid value"},
      {peak, R"({"loads":[{"minOffSec":0}]})", ""},
      {peak, R"({"marginPct":"5"})", "invalid type: string \"5\", expected f64"},
      {peak, R"({"useSliding":null})", "invalid type: null, expected a boolean"},
      {tariff, R"({"peakHours":[[15]]})", "invalid length 1, expected an array of length 2"},
      {tariff, R"({"peakHours":[[15,21,3]]})", "trailing characters"},
      {tariff, R"({"peakHours":[[256,1]]})", "invalid value: integer `256`, expected u8"},
      {tariff, R"({"peakHours":[[-1,1]]})", "invalid value"},
      {tariff, R"({"peakHours":[{"a":1}]})", "invalid type: map, expected an array of length 2"},
      {tariff, R"({"peakHours":[[22,24]]})", ""},
      {meters, "{}", "missing field `meters`"},
      {meters, R"({"meters":[]})", ""},
      {meters, "[]", "invalid length 0, expected struct MeterMetaPayload with 1 element at"},
      {meters, R"({"meters":[{"zone":"z"}]})", "missing field `meterKey`"},
      {bems, "{}", ""},
      {bems, R"({"target_power":null,"target_cost":-5})", ""},
      {bems, R"({"target_power":"5"})", "invalid type"},
      {bems, "[1,null,2]", ""},
      {bems, "[1,null]", "invalid length 2, expected struct BemsSettingsPayload with 3 elements"},
  });
  auto p = rec::read_json<rec::PeakConfig>(R"({"loads":[{}]})");
  ASSERT_TRUE(p);
  // The written text fixes both the defaults and the field order, so adding, moving or
  // re-defaulting a field shows up here.
  EXPECT_EQ(rec::write_json(rec::PeakConfig{}),
            R"({"enabled":false,"mainMeter":"","targetKw":0.0,"marginPct":5.0,"warnPct":90.0,"useSliding":true,"controlEnabled":false,"loads":[]})");
  EXPECT_EQ(rec::write_json(p->loads.at(0)),
            R"({"id":"","name":"","tagId":"","shedValue":0.0,"kw":0.0,"minOffSec":300,"minOnSec":300,"maxOffSec":1800,"enabled":false,"mode":"off","activeFrom":"","activeTo":""})");
  // A short array sets the leading fields only: enabled becomes true and marginPct keeps 5.0.
  auto arr = rec::read_json<rec::PeakConfig>("[true]");
  ASSERT_TRUE(arr);
  EXPECT_TRUE(arr->enabled);
  EXPECT_EQ(arr->marginPct, 5.0);
  // The same defaults through a generic value come out with sorted keys, so code that compares
  // texts must know which route wrote them.
  EXPECT_EQ(rec::dump_value(rec::to_value(rec::PeakConfig{})),
            R"({"controlEnabled":false,"enabled":false,"loads":[],"mainMeter":"","marginPct":5.0,"targetKw":0.0,"useSliding":true,"warnPct":90.0})");
  // The body of the POST route arrives as a generic value.
  auto from_value = rec::read_value<rec::PeakConfig>(nlohmann::json{{"targetKw", 500}, {"loads", {{{"mode", "limit"}}}}});
  ASSERT_TRUE(from_value);
  // The whole number 500 is accepted for a floating-point field, and the load that gave only its
  // mode has the usual defaults.
  EXPECT_EQ(from_value->targetKw, 500.0);
  EXPECT_EQ(from_value->loads.at(0).minOnSec, 300u);

  auto t = rec::read_json<rec::TariffConfig>("{}");
  ASSERT_TRUE(t);
  EXPECT_EQ(rec::write_json(*t),
            R"({"contractKw":0.0,"demandWonPerKw":0.0,"offpeakWon":0.0,"midWon":0.0,"peakWon":0.0,"offpeakHours":[[22,8]],"midHours":[[8,15],[21,22]],"peakHours":[[15,21]]})");
  // A range includes its first hour and excludes its last. Off-peak [22,8] wraps past midnight, so
  // 23 and 7 are both in it while 8 is Mid. Peak [15,21] covers 15 to 20, and 21 belongs to the
  // second Mid range.
  const std::pair<int, rec::TariffBand> bands[] = {{23, rec::TariffBand::OffPeak}, {7, rec::TariffBand::OffPeak},
                                                   {8, rec::TariffBand::Mid},      {21, rec::TariffBand::Mid},
                                                   {15, rec::TariffBand::Peak},    {20, rec::TariffBand::Peak}};
  for (auto [h, band] : bands) EXPECT_EQ(rec::tariff_band(*t, h), band) << h;
  // A list given as empty stays empty and is not replaced by the default. Hour 16 is then in none
  // of the ranges, and such an hour counts as Mid.
  auto no_peak = rec::read_json<rec::TariffConfig>(R"({"peakHours":[]})");
  ASSERT_TRUE(no_peak);
  EXPECT_TRUE(no_peak->peakHours.empty());
  EXPECT_EQ(rec::tariff_band(*no_peak, 16), rec::TariffBand::Mid);
}
