#pragma once
// Alarm rules (project file "alarms.alrm", a list of AlarmConfig) and the
// raised alarms the alarm engine reports (ActiveAlarm).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

// The limit of a rule: a number or a text, kept in the kind it came in.
struct Threshold {
  std::variant<double, std::string> value = 0.0;
};

template <>
struct Codec<Threshold> {
  static std::string expected() { return "Threshold"; }
  template <class S>
  static void read(S& s, Threshold& out) {
    switch (s.peek()) {
      case detail::Kind::Number: out.value = s.read_number().as_double(); return;
      case detail::Kind::String: out.value = std::string(s.read_string()); return;
      default: s.fail_untagged("data did not match any variant of untagged enum Threshold");
    }
  }
  static void write(TextWriter& w, const Threshold& t) {
    if (auto* d = std::get_if<double>(&t.value)) w.number(*d);
    else w.string(std::get<std::string>(t.value));
  }
  static nlohmann::json to_value(const Threshold& t) {
    if (auto* d = std::get_if<double>(&t.value)) return Codec<double>::to_value(*d);
    return std::get<std::string>(t.value);
  }
};

// Whole seconds taken leniently from any JSON value: a number, or a text
// holding a decimal number; anything else, negatives and NaN give 0, values
// above the u32 range saturate, fractions are cut off.
struct LenientSecondsCodec {
  static std::string expected() { return "u32"; }
  static std::uint32_t from_double(double v);
  static std::uint32_t from_text(std::string_view text);
  template <class S>
  static void read(S& s, std::uint32_t& out) {
    switch (s.peek()) {
      case detail::Kind::Number: out = from_double(s.read_number().as_double()); return;
      case detail::Kind::String: out = from_text(s.read_string()); return;
      default: s.skip_value(); out = 0; return;
    }
  }
  static void write(TextWriter& w, std::uint32_t v) { w.integer(std::uint64_t{v}); }
  static nlohmann::json to_value(std::uint32_t v) { return v; }
};

struct AlarmConfig {
  static constexpr std::string_view kName = "AlarmConfig";
  std::string id;
  bool enabled = false;
  std::string tagName;
  std::string condition;
  Threshold threshold;
  std::optional<std::string> message;
  std::optional<std::string> name;
  std::optional<std::string> severity;
  std::optional<std::string> sound;
  std::optional<std::uint32_t> soundDuration;
  std::uint32_t holdSeconds = 0;
  static constexpr auto describe() {
    using namespace field;
    using T = AlarmConfig;
    return std::tuple{required("id", &T::id),
                      defaulted("enabled", &T::enabled),
                      defaulted("tagName", &T::tagName),
                      defaulted("condition", &T::condition),
                      defaulted("threshold", &T::threshold),
                      optional("message", &T::message),
                      optional("name", &T::name),
                      optional("severity", &T::severity),
                      optional("sound", &T::sound),
                      optional("soundDuration", &T::soundDuration),
                      defaulted<LenientSecondsCodec>("holdSeconds", &T::holdSeconds)};
  }
};

using AlarmFile = std::vector<AlarmConfig>;

struct ActiveAlarm {
  static constexpr std::string_view kName = "ActiveAlarm";
  std::string id;
  std::string time;  // "%H:%M:%S", UTC
  std::string tag;
  std::string msg;
  std::string level;
  bool ack = false;
  std::string _originalName;
  std::string _condition;
  double _currentValue = 0;  // written as null when not finite
  std::string _severity;
  std::optional<std::string> _sound;
  std::optional<std::uint32_t> _soundDuration;
  static constexpr auto describe() {
    using namespace field;
    using T = ActiveAlarm;
    return std::tuple{required("id", &T::id),
                      required("time", &T::time),
                      required("tag", &T::tag),
                      required("msg", &T::msg),
                      required("level", &T::level),
                      required("ack", &T::ack),
                      required("_originalName", &T::_originalName),
                      required("_condition", &T::_condition),
                      required("_currentValue", &T::_currentValue),
                      required("_severity", &T::_severity),
                      optional("_sound", &T::_sound),
                      optional("_soundDuration", &T::_soundDuration)};
  }
};

// The threshold as the number compared: a text is read as a decimal number
// without trimming, 0 when it does not read as one.
double threshold_number(const Threshold& t);

// The entry for a rule whose condition held; the engine supplies the time
// text and the tag id under which it found the rule's tag.
ActiveAlarm make_active_alarm(const AlarmConfig& rule, std::string time, std::string tag, double current_value);

}  // namespace ombrel::records
