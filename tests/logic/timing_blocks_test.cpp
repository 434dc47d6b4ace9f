// Timer, pulse, alternation and sequencing blocks on a stepped clock.
#include "logic/block_rig.h"

namespace ombrel::logic::test {
namespace {

using J = nlohmann::json;

// A step holds the seconds to move the clock, the inputs of the pass and the outputs expected from
// it; state carries over between the steps of one case. The on-delay passes fall at 0, 3, 6, 9 and
// 12 s, so the one at 12 s is the first past the 10 s delay. A Pulse period of 10 ms counts as
// 100, so with the duty held to its upper limit out is still on at 50 ms. PWM at 25 % of 2000 ms
// is on for 500 ms and thus off at 1 s. DutyCycle without settings turns off at 30 s and starts
// cycle 1 at 60 s; disabling it clears the count.
TEST(TimingBlocks, DelaysPulsesAndCycles) {
  // The delay is in seconds, whereas the Moment duration and the Pulse and PWM periods below are
  // in milliseconds.
  const J on10 = J{{"enable", 1}, {"delay", 10}};
  run_cases({
      {"on-delay after 10 s at 3-second passes; a pass with enable 0 restarts it", "Timer",
       {{0, on10, J{{"out", 0}}}, {3, on10, J{{"out", 0}}}, {3, on10, J{{"out", 0}}}, {3, on10, J{{"out", 0}}},
        {3, on10, J{{"out", 1}}}, {3, J{{"delay", 10}}, J{{"out", 0}}}, {3, on10, J{{"out", 0}}}}},
      {"negative delay is 0", "Timer", {{0, J{{"enable", 1}, {"delay", -5}}, J{{"out", 1}}}}},
      {"one-shot of 0 ms lasts the rising pass only", "Moment",
       {{0, J{{"trigger", 1}, {"duration", 0}}, J{{"out", 1}}},
        {3, J{{"trigger", 1}, {"duration", 0}}, J{{"out", 0}}},
        {3, J{{"trigger", 0}, {"duration", 0}}, J{{"out", 0}}},
        {3, J{{"trigger", 1}, {"duration", 0}}, J{{"out", 1}}}}},
      {"one-shot of 5 s spans passes", "Moment",
       {{0, J{{"trigger", 1}, {"duration", 5000}}, J{{"out", 1}}},
        {3, J{{"trigger", 0}, {"duration", 5000}}, J{{"out", 1}}},
        {3, J{{"trigger", 0}, {"duration", 5000}}, J{{"out", 0}}}}},
      {"pulse phase from its first pass", "Pulse",
       {{0, J{{"enable", 1}}, J{{"out", 1}}},
        {0.6, J{{"enable", 1}}, J{{"out", 0}}},
        {0.5, J{{"enable", 1}}, J{{"out", 1}}},
        {0, J::object(), J{{"out", 0}}}}},
      {"pulse period floored at 100 ms, duty clamped", "Pulse",
       {{0, J{{"enable", 1}, {"period", 10}, {"duty", 150}}, J{{"out", 1}}},
        {0.05, J{{"enable", 1}, {"period", 10}, {"duty", 150}}, J{{"out", 1}}},
        {0.05, J{{"enable", 1}, {"period", 10}, {"duty", -1}}, J{{"out", 0}}}}},
      {"PWM runs without enable", "PWM",
       {{0, J{{"duty", 25}, {"period", 2000}}, J{{"out", 1}}}, {1, J{{"duty", 25}, {"period", 2000}}, J{{"out", 0}}}}},
      {"duty cycle counts finished cycles", "DutyCycle",
       {{0, J{{"enable", 1}}, J{{"out", 1}, {"cycle", 0}}},
        {29, J{{"enable", 1}}, J{{"out", 1}, {"cycle", 0}}},
        {1, J{{"enable", 1}}, J{{"out", 0}, {"cycle", 0}}},
        {30, J{{"enable", 1}}, J{{"out", 1}, {"cycle", 1}}},
        {0, J{{"enable", 0}}, J{{"out", 0}, {"cycle", 0}}}}},
  });
}

// The Schedule case starts at 8:29:59 and steps to 8:30:00, 8:30:59 and 8:31:00, so out holds for
// the whole matching minute and no longer. The step of -30 s returns to 8:30:30, where enable 0
// must win over the match and hour 32 must not wrap round to 8. For Alter an interval of 1 is one
// hour, counted from the first pass even while disabled. The two days that follow give a single
// switch to cmd2, not one per missed hour, and the next switch comes 3600 s after that one.
TEST(TimingBlocks, TimeOfDayAndAlternation) {
  // There is no enable key here: the schedule runs without one, and an explicit enable of 0 turns
  // it off.
  const J at830 = J{{"hour", 8}, {"minute", 30}};
  run_cases({
      {"minute of the day in local time", "Schedule",
       {{0, at830, J{{"out", 0}}}, {1, at830, J{{"out", 1}}}, {59, at830, J{{"out", 1}}}, {1, at830, J{{"out", 0}}},
        {-30, J{{"hour", 8}, {"minute", 30}, {"enable", 0}}, J{{"out", 0}}},
        {0, J{{"hour", 32}, {"minute", 30}}, J{{"out", 0}}}},
       local_time(8, 29, 59)},
      {"alternation: first switch after the interval from the first pass", "Alter",
       {{0, J{{"enable", 0}, {"interval", 1}}, J{{"cmd1", 0}, {"cmd2", 0}, {"active", 0}}},
        {2 * 86400, J{{"enable", 1}, {"interval", 1}}, J{{"cmd1", 0}, {"cmd2", 1}, {"active", 2}}},
        {1800, J{{"enable", 1}, {"interval", 1}}, J{{"cmd2", 1}, {"active", 2}}},
        {1800, J{{"enable", 1}, {"interval", 1}}, J{{"cmd1", 1}, {"cmd2", 0}, {"active", 1}}},
        {0, J{{"enable", 0}, {"interval", 1}}, J{{"cmd1", 0}, {"active", 0}}}}},
  });
}

// The block remembers whose turn it is. A rising trigger commands that pump and moves the turn on,
// while a trigger held without status feedback commands the pump now in turn and leaves the turn
// alone. Pump status outranks both: with p5 reported running, a start request commands p5 and not
// p1. In the last case three starts with five pumps leave the turn at 4, which two pumps cannot
// serve, so the next start falls back to pump 1. A null expectation stands for a pass without
// outputs.
TEST(TimingBlocks, PumpRotation) {
  // Steps with an empty object drop the trigger, so that the next start is a new rising edge.
  const J start = J{{"trigger", 1}};
  run_cases({
      {"start requests rotate the lead pump", "PumpAlternate",
       {{0, start, J{{"p1_cmd", 1}, {"p2_cmd", 0}, {"p3_cmd", 0}, {"active", 1}}},
        {0, J::object(), J{{"p1_cmd", 0}, {"active", 0}}},
        {0, start, J{{"p2_cmd", 1}, {"p1_cmd", 0}, {"active", 2}}}}},
      {"a held start with no feedback keeps the turn", "PumpAlternate",
       {{0, start, J{{"p1_cmd", 1}}}, {0, start, J{{"p2_cmd", 1}, {"p1_cmd", 0}}}, {0, start, J{{"p2_cmd", 1}}}}},
      {"running pumps keep only the lowest command", "PumpAlternate",
       {{0, J{{"p2_status", 1}, {"p3_status", 1}}, J{{"p2_cmd", 1}, {"p3_cmd", 0}, {"active", 2}}}}},
      {"alter edge hands over past the turn", "PumpAlternate",
       {{0, J{{"trigger", 1}, {"pumpCount", 3}}, J{{"p1_cmd", 1}}},   // turn 2
        {0, J{{"trigger", 1}, {"pumpCount", 3}}, J{{"p2_cmd", 1}}},   // still 2
        {0, J{{"pumpCount", 3}}, J{{"active", 0}}},
        {0, J{{"trigger", 1}, {"pumpCount", 3}}, J{{"p2_cmd", 1}}},   // turn 3
        {0, J{{"alter", 1}, {"pumpCount", 3}}, J{{"p1_cmd", 1}, {"active", 1}}},  // 3 -> 1, turn 2
        {0, J{{"trigger", 1}, {"pumpCount", 3}}, J{{"p2_cmd", 1}}}}},
      {"more pumps than the default", "PumpAlternate",
       {{0, J{{"trigger", 1}, {"pumpCount", 5}, {"p5_status", 1}}, J{{"p5_cmd", 1}, {"p1_cmd", 0}, {"active", 5}}}}},
      {"no pump or an absurd count: no outputs", "PumpAlternate",
       {{0, J{{"trigger", 1}, {"pumpCount", 0}}, nullptr}, {0, J{{"trigger", 1}, {"pumpCount", 1e12}}, nullptr}}},
      {"a turn beyond a lowered count starts at pump 1", "PumpAlternate",
       {{0, J{{"trigger", 1}, {"pumpCount", 5}}, J{{"p1_cmd", 1}}},
        {0, J{{"pumpCount", 5}}, J{{"active", 0}}},
        {0, J{{"trigger", 1}, {"pumpCount", 5}}, J{{"p2_cmd", 1}}},
        {0, J{{"pumpCount", 5}}, J{{"active", 0}}},
        {0, J{{"trigger", 1}, {"pumpCount", 5}}, J{{"p3_cmd", 1}}},
        {0, J{{"pumpCount", 2}}, J{{"active", 0}}},
        {0, J{{"trigger", 1}, {"pumpCount", 2}}, J{{"p1_cmd", 1}, {"active", 1}}}}},
  });
}

// SeqControl needs start only to begin: the third pass has no start and still moves to step 3.
// With 3 s between passes and a 1 s floor three steps would fit into one pass, but it takes one;
// step 4 is the last and holds, and stop wins over start. SeqInverter adds inverters with the load
// and then raises the frequency, 20 Hz at 100 and 30 Hz at 150, while a load of 5 turns everything
// off.
TEST(TimingBlocks, Sequencers) {
  // A load of 55 settles at two of the four stages, reached over two passes. At load 0 the second
  // stage drops and s1 stays on.
  const J load55 = J{{"load", 55}, {"stages", 4}, {"diff", 10}};
  // A step time of 0 is below the floor and so acts as 1 s.
  const J run = J{{"start", 1}, {"step_time", 0}};
  run_cases({
      {"load staging climbs one stage per pass", "SeqOnOff",
       {{3, load55, J{{"s1", 1}, {"s2", 0}}}, {3, load55, J{{"s1", 1}, {"s2", 1}, {"s3", 0}}},
        {3, load55, J{{"s2", 1}, {"s3", 0}}},
        {3, J{{"load", 0}, {"stages", 4}, {"diff", 10}}, J{{"s1", 1}, {"s2", 0}}},
        {3, J{{"load", 0}, {"stages", 4}, {"diff", 10}}, J{{"s1", 1}}}}},
      {"absurd stage count is bounded", "SeqOnOff", {{0, J{{"load", 50}, {"stages", 1e15}}, J{{"s1", 1}}}}},
      {"start-up sequence, one step per pass at the 1 s floor", "SeqControl",
       {{0, run, J{{"step", 1}, {"s1", 1}, {"s2", 0}}}, {3, run, J{{"step", 2}}}, {3, J{{"step_time", 0}}, J{{"step", 3}}},
        {3, run, J{{"step", 4}, {"s4", 1}}}, {3, run, J{{"step", 4}}},
        {3, J{{"start", 1}, {"stop", 1}}, J{{"step", 0}, {"s1", 0}}}}},
      {"inverters by load", "SeqInverter",
       {{0, J{{"load", 50}}, J{{"inv1", 1}, {"inv2", 1}, {"inv3", 0}, {"Hz", 20}}},
        {0, J{{"load", 100}}, J{{"inv3", 1}, {"Hz", 20}}},
        {0, J{{"load", 150}}, J{{"Hz", 30}}},
        {0, J{{"load", 5}}, J{{"inv1", 0}, {"Hz", 0}}}}},
  });
}

}  // namespace
}  // namespace ombrel::logic::test
