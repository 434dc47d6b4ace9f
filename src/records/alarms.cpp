/*
 * Turns a rule whose condition held into the alarm entry that is reported, and reads numbers from
 * values that may be texts. Both readers share parse_decimal: from_text trims first and clamps the
 * result to whole seconds, while threshold_number passes the text untrimmed, so " 5" counts as 5
 * seconds but as a threshold of 0.
 */
#include "records/alarms.h"

#include <charconv>
#include <cmath>

#include "util/number_text.h"
#include "util/text.h"

namespace ombrel::records {

namespace {

// A decimal floating-point text in full ("10", "-2.5", "1e3", "+4", "inf",
// "NaN"); nullopt when the text is anything else.
std::optional<double> parse_decimal(std::string_view s) {
  // from_chars accepts no leading plus, so one is dropped here.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  // from_chars leaves v untouched in this case, so strtod supplies the value: "1e999" becomes
  // infinity.
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(s);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::uint32_t LenientSecondsCodec::from_double(double v) {
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0)) return 0;
  // Must come before the cast, which is undefined for values beyond the target range.
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

std::uint32_t LenientSecondsCodec::from_text(std::string_view text) {
  auto v = parse_decimal(util::text::trim_unicode(text));
  return v ? from_double(*v) : 0;
}

double threshold_number(const Threshold& t) {
  if (auto* d = std::get_if<double>(&t.value)) return *d;
  auto v = parse_decimal(std::get<std::string>(t.value));
  return v ? *v : 0.0;
}

ActiveAlarm make_active_alarm(const AlarmConfig& rule, std::string time, std::string tag, double current_value) {
  ActiveAlarm a;
  a.id = rule.id;
  a.time = std::move(time);
  a.tag = std::move(tag);
  // A message that is present but empty still wins over the name.
  a.msg = rule.message ? *rule.message : rule.name.value_or("");
  const std::string severity = rule.severity.value_or("");
  a.level = severity == "위험" ? "Critical" : severity == "경고" ? "High" : "Warning";
  a.ack = false;
  a._originalName = rule.name.value_or("");
  a._condition = rule.condition + " " + util::number_text::plain_decimal(threshold_number(rule.threshold));
  a._currentValue = current_value;
  a._severity = rule.severity.value_or("경고");
  a._sound = rule.sound;
  a._soundDuration = rule.soundDuration;
  return a;
}

}  // namespace ombrel::records
