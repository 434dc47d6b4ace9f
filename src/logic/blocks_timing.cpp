// Blocks that depend on time or step through stages: delays, pulses, duty
// cycling, the time-of-day switch, unit alternation and sequencers. Time is
// read from the engine's clock, so tests step it instead of sleeping.
#include "logic/block_kit.h"

#include <array>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace ombrel::logic::kit {
namespace {

// Pumps and stages beyond these counts come only from mistyped settings.
constexpr std::uint32_t kMaxPumps = 64;
// The two limits act differently: too many stages are cut to this number, while too many pumps
// make pump_alternate return without writing anything.
constexpr std::uint32_t kMaxStages = 100;

// On-delay in seconds. With delay 5 the output comes on at the first pass at least 5000 ms after
// enable was first seen; dropping enable erases the start, so the wait begins anew. A delay of 0
// switches on in the same pass.
void timer(Block& b) {
  if (b.in_true("enable", 0)) {
    const double now = b.now();
    const double start = b.num("startTime").value_or(now);
    b.set_num("startTime", start);
    b.put_bool("out", now - start >= larger(b.in("delay", 1), 0) * 1000);
  } else {
    b.erase("startTime");
    b.put("out", 0);
  }
}

// One pulse per rising edge, its length in milliseconds and at least 50. Holding the trigger does
// not lengthen it, but another rising edge while it runs restarts the time.
void moment(Block& b) {
  const bool last = b.flag("lastTrig");
  std::optional<double> start = b.num("momentStart");
  const bool trig = b.in_true("trigger", 0);
  if (trig && !last) {
    start = b.now();
    b.set_num("momentStart", *start);
  }
  b.set_flag("lastTrig", trig);
  if (!start) {
    b.put("out", 0);
    return;
  }
  const double length = larger(b.in("duration", 500), 50);
  if (length > b.now() - *start) {
    b.put("out", 1);
  } else {
    b.erase("momentStart");
    b.put("out", 0);
  }
}

// The phase counts from the start time stored under the caller's field name. Period 1000 and duty
// 30 give 300 ms on, then 700 ms off. Duty 0 never switches on, and duty 100 never switches off.
void pulse_train(Block& b, std::string_view start_field) {
  const double now = b.now();
  const double start = b.num(start_field).value_or(now);
  b.set_num(start_field, start);
  const double p = larger(b.in("period", 1000), 100);
  const double d = clamp(b.in("duty", 50), 0, 100);
  const double on = p * d / 100;
  b.put_bool("out", std::fmod(now - start, p) < on);
}

void pulse(Block& b) {
  if (!b.in_true("enable", 0)) {
    // Forgetting the start makes the next enable begin with a full on phase rather than somewhere
    // inside the period.
    b.erase("pulseStart");
    b.put("out", 0);
    return;
  }
  pulse_train(b, "pulseStart");
}

void pwm(Block& b) { pulse_train(b, "pwmStart"); }

void duty_cycle(Block& b) {
  if (!b.in_true("enable", 0)) {
    b.erase("dcStart");
    b.put("out", 0);
    b.put("cycle", 0);
    return;
  }
  const double now = b.now();
  const double start = b.num("dcStart").value_or(now);
  b.set_num("dcStart", start);
  const double on = larger(b.in("onTime", 30), 1) * 1000;
  // Both times are in seconds and at least 1, so the cycle length is never zero. With 30 on and 30
  // off, 70 s after the start is 10 s into the second cycle: out is on and cycle is 1.
  const double c = on + larger(b.in("offTime", 30), 1) * 1000;
  const double e = now - start;
  b.put_bool("out", std::fmod(e, c) < on);
  b.put("cycle", std::floor(e / c));
}

// Seconds since local midnight of the clock's wall time.
std::uint32_t local_seconds_of_day(const platform::Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.system_now());
  std::tm tm{};
  // localtime_r fills the caller's own struct, whereas localtime shares one buffer between
  // threads. The result follows the time zone set for the process.
  localtime_r(&t, &tm);
  return static_cast<std::uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

void schedule(Block& b) {
  if (!b.in_true("enable", 1)) {
    b.put("out", 0);
    return;
  }
  const std::uint32_t s = local_seconds_of_day(b.env.clock);
  const std::uint32_t h = to_u32(b.in("hour", 8));
  const std::uint32_t m = to_u32(b.in("minute", 0));
  // Stays on for the whole matching minute, not for one pass. At 08:30:15 s is 30615, which gives
  // hour 8 and minute 510 % 60 = 30.
  b.put_bool("out", s / 3600 == h && (s / 60) % 60 == m);
}

void alter(Block& b) {
  const double now = b.now();
  double start = b.num("alterStart").value_or(now);
  double a = b.num("alterActive").value_or(1);
  double active = 0;
  const bool enable = b.in_true("enable", 0);
  if (enable) {
    // The interval is in hours and at least 1. The start is kept while the block is disabled, so
    // that time counts too, and a later enable may swap at once. However long the gap, only one
    // swap is made, because the start is then set to now.
    if (now - start >= larger(b.in("interval", 24), 1) * 3600 * 1000) {
      a = a == 1 ? 2 : 1;
      start = now;
    }
    active = a;
  }
  b.set_num("alterStart", start);
  b.set_num("alterActive", a);
  b.put_bool("cmd1", enable && a == 1);
  b.put_bool("cmd2", enable && a == 2);
  b.put("active", active);
}

void pump_alternate(Block& b) {
  const auto count = b.setting("pumpCount");
  const std::uint32_t n = count ? to_u32(*count) : 3;
  // No pump to command, or a count no plant has: the block shows nothing.
  if (n == 0 || n > kMaxPumps) return;

  std::uint32_t lowest_running = 0;
  // Counting down means the last match, and so the value kept, is the lowest-numbered running
  // pump.
  for (std::uint32_t i = n; i >= 1; --i)
    if (b.in_true("p" + std::to_string(i) + "_status", 0)) lowest_running = i;
  const bool trig = b.in_true("trigger", 0);
  const bool alt = b.in_true("alter", 0);

  std::uint64_t next = b.counter("nextPump").value_or(1);
  // A turn left over from a larger pump count starts again at pump 1.
  if (next == 0 || next > n) next = 1;
  const bool last_alter = b.flag("lastAlter");
  const bool last_trigger = b.flag("lastTrigger");
  const bool alter_edge = alt && !last_alter;

  std::uint32_t commanded = 0;  // at most one pump gets a command
  // The order sets the priority: a trigger with no pump running takes the stored turn, then a new
  // alter edge moves the turn on, and otherwise the lowest running pump is commanded.
  if (trig && lowest_running == 0) {
    commanded = static_cast<std::uint32_t>(next);
  } else if (alter_edge) {
    commanded = static_cast<std::uint32_t>(next % n + 1);
    next = commanded;
  } else if (lowest_running != 0) {
    commanded = lowest_running;
  }
  // Moves the turn only on a new edge, so a held input does not rotate it on every pass. The
  // remainder wraps it: after pump 3 of 3 comes 3 % 3 + 1 = 1.
  if (((trig && !last_trigger) || alter_edge) && commanded != 0) next = commanded % n + 1;

  b.set_flag("lastAlter", alt);
  b.set_flag("lastTrigger", trig);
  b.set_counter("nextPump", next);
  // Every command pin is written, so pumps that are not chosen get 0 instead of an earlier
  // command.
  for (std::uint32_t i = 1; i <= n; ++i) b.put_bool("p" + std::to_string(i) + "_cmd", i == commanded);
  b.put("active", commanded);
}

// Outputs fill from the bottom: level 3 turns on s1 to s3. Levels above 4 look the same as 4,
// since there are only four pins.
void stage_outputs(Block& b, double level) {
  static constexpr std::array<std::string_view, 4> kPins{"s1", "s2", "s3", "s4"};
  for (size_t i = 0; i < kPins.size(); ++i) b.put_bool(kPins[i], level >= static_cast<double>(i + 1));
}

void seq_on_off(Block& b) {
  const std::uint32_t n = std::min(to_u32(std::round(larger(b.in("stages", 4), 1))), kMaxStages);
  const double d = larger(b.in("diff", 10), 1);
  std::uint64_t s = b.counter("seqStage").value_or(0);
  const double w = 100.0 / n;
  const double load = b.in("load", 0);
  // Adds at most one stage per pass. With 4 stages and diff 10 each stage covers 25, so stage 2
  // joins above 35 and leaves again below 15. A jump from no load to 90 takes four passes to reach
  // stage 4.
  if (load > d + w * static_cast<double>(s) && s < n) ++s;
  // The test for 0 must come first, since s is unsigned and s - 1 would wrap to a huge number.
  if (s != 0 && load < w * static_cast<double>(s - 1) - d) --s;
  b.set_counter("seqStage", s);
  stage_outputs(b, static_cast<double>(s));
}

void seq_control(Block& b) {
  double step = b.num("seqStep").value_or(0);
  bool running = b.flag("seqRunning");
  // Stop wins over start, and start is ignored while the sequence runs. Step 1 is active in the
  // pass that sees the start.
  if (b.in_true("stop", 0)) {
    b.erase("seqLastStep");
    step = 0;
    running = false;
  } else if (!running && b.in_true("start", 0)) {
    b.set_num("seqLastStep", b.now());
    step = 1;
    running = true;
  }
  if (running) {
    if (auto last = b.num("seqLastStep")) {
      const double now = b.now();
      // Advances one step at most per pass and times the next from now. With step_time 5, step 2
      // comes after about 5 s and step 4 after about 15 s; step 4 then holds until stop.
      if (step < 4 && now - *last >= larger(b.in("step_time", 5), 1) * 1000) {
        b.set_num("seqLastStep", now);
        step += 1;
      }
    }
  }
  b.set_num("seqStep", step);
  b.set_flag("seqRunning", running);
  b.put("step", step);
  stage_outputs(b, step);
}

void seq_inverter(Block& b) {
  const double load = b.in("load", 0);
  // Tested from the highest threshold down, so the first match gives the number of inverters: a
  // load of 50 runs two. No state is kept, so a load hovering at a threshold switches back and
  // forth.
  const int stages = load > 66 ? 3 : load > 33 ? 2 : load > 5 ? 1 : 0;
  b.put_bool("inv1", stages >= 1);
  b.put_bool("inv2", stages >= 2);
  b.put_bool("inv3", stages >= 3);
  b.put("Hz", stages == 0 ? 0 : clamp(load / stages * 0.6, 20, 60));
}

// The names here select the functions above; the array size has to grow with each entry added.
constexpr std::array<BlockEntry, 11> kBlocks{{
    {"Timer", timer},
    {"Moment", moment},
    {"Pulse", pulse},
    {"PWM", pwm},
    {"DutyCycle", duty_cycle},
    {"Schedule", schedule},
    {"Alter", alter},
    {"PumpAlternate", pump_alternate},
    {"SeqOnOff", seq_on_off},
    {"SeqControl", seq_control},
    {"SeqInverter", seq_inverter},
}};

}  // namespace

std::span<const BlockEntry> timing_blocks() { return kBlocks; }

}  // namespace ombrel::logic::kit
