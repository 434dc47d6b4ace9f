// Control-loop and building-service blocks.
#include "logic/block_rig.h"

namespace ombrel::logic::test {
namespace {

using J = nlohmann::json;

// Each case gets one fresh rig, so block state carries from step to step within a case but never
// between cases. A step's config replaces the previous one whole: a pin left out goes back to its
// default, as enable does in the second Sync step.
TEST(ControlBlocks, LoopsAndFeedback) {
  // Used for both steps of the first case. Step one gives 2 * 10 + 0.5 * 10 * 1 = 25. Three
  // seconds later the integral term has grown from 5 to 5 + 0.5 * 10 * 3 = 20, so CV is 20 + 20 =
  // 40.
  const J pid = J{{"SP", 10}, {"PV", 0}, {"Kp", 2}, {"Ki", 0.5}};
  // The PID integral is kept already multiplied by Ki: once it has filled to 100, a step with Ki 0
  // still outputs 100. The derivative uses the change in error, 4 * (3 - 1) / 2 = 4. OnOff with
  // diff -1 switches at 19 and 21 and holds between them, so 20.5 stays on and 19.5 stays off.
  // FeedbackCtrl counts mismatch time across passes: 30 s is still quiet, 33 s alarms, and one
  // agreeing pass starts the count again.
  run_cases({
      {"PID: first pass dt 1 s, then the measured interval", "PID",
       {{0, pid, J{{"CV", 25}, {"err", 10}}}, {3, pid, J{{"CV", 40}, {"err", 10}}}}},
      {"PID: integral and output stop at 100", "PID",
       {{0, J{{"SP", 1000}, {"Kp", 0}, {"Ki", 1}}, J{{"CV", 100}}},
        {3, J{{"SP", 0}, {"PV", 100}, {"Kp", 0}, {"Ki", 0}}, J{{"CV", 100}, {"err", -100}}}}},
      {"PID: never below 0", "PID", {{0, J{{"SP", 0}, {"PV", 5}}, J{{"CV", 0}, {"err", -5}}}}},
      {"PID: passes under 1 ms apart use 1 ms", "PID",
       {{0, J{{"SP", 1}, {"Kp", 0}, {"Ki", 1}}, J{{"CV", 1}}}, {0, J{{"SP", 1}, {"Kp", 0}, {"Ki", 1}}, J{{"CV", 1.001}}}}},
      {"PID: derivative over the interval", "PID",
       {{0, J{{"SP", 0}, {"PV", -1}, {"Kp", 0}, {"Kd", 4}}, J{{"CV", 4}}},
        {2, J{{"SP", 0}, {"PV", -3}, {"Kp", 0}, {"Kd", 4}}, J{{"CV", 4}}}}},
      {"on/off with a band, negative diff as its size", "OnOff",
       {{0, J{{"SP", 20}, {"PV", 18.9}, {"diff", -1}}, J{{"out", 1}}},
        {0, J{{"SP", 20}, {"PV", 20.5}, {"diff", -1}}, J{{"out", 1}}},
        {0, J{{"SP", 20}, {"PV", 21.1}, {"diff", -1}}, J{{"out", 0}}},
        {0, J{{"SP", 20}, {"PV", 19.5}, {"diff", -1}}, J{{"out", 0}}}}},
      {"proportional, band floored at 0.01", "PRMOD",
       {{0, J{{"SP", 20}, {"PV", 20}}, J{{"out", 50}}},
        {0, J{{"SP", 20}, {"PV", 15}}, J{{"out", 100}}},
        {0, J{{"SP", 10}, {"PV", 9.99}, {"band", 0}}, J{{"out", 100}}}}},
      {"command with feedback dead band", "FBCTL",
       {{0, J{{"cmd", 10}, {"feedback", 9.5}}, J{{"out", 9.5}, {"alarm", 0}}},
        {0, J{{"cmd", 10}, {"feedback", 8}}, J{{"out", 10}, {"alarm", 0}}},
        {0, J{{"cmd", 10}, {"feedback", 6}}, J{{"alarm", 1}}}}},
      {"mismatch alarm after the time-out, reset by one agreeing pass", "FeedbackCtrl",
       {{0, J{{"cmd", 1}}, J{{"out", 1}, {"alarm", 0}}}, {30, J{{"cmd", 1}}, J{{"alarm", 0}}},
        {3, J{{"cmd", 1}}, J{{"alarm", 1}}}, {3, J{{"cmd", 1}, {"fb", 1}}, J{{"alarm", 0}}},
        {3, J{{"cmd", 1}}, J{{"alarm", 0}}}}},
      {"positioning with speed as dead band", "Position",
       {{0, J{{"target", 100}, {"current", 40}, {"speed", 0}}, J{{"open", 1}, {"close", 0}, {"alarm", 1}}},
        {0, J{{"target", 40}, {"current", 40.05}, {"speed", 0}}, J{{"open", 0}, {"close", 0}}},
        {0, J{{"target", 38}, {"current", 40}}, J{{"close", 1}, {"alarm", 0}}}}},
      {"master/slave follow-up", "Sync",
       {{0, J{{"enable", 1}, {"master", 5}, {"slave", 5.05}}, J{{"out", 5}, {"synced", 1}}},
        {0, J{{"master", 5}, {"slave", 3}}, J{{"out", 3}, {"synced", 0}}}}},
      {"demand limiting", "DemandCtrl",
       {{0, J{{"current_kW", 150}}, J{{"shed", 1}, {"level", 100}}},
        {0, J{{"current_kW", 0.5}, {"target_kW", 0}}, J{{"shed", 0}, {"level", 50}}}}},
  });
}

// These steps all have an advance of 0, so the expected values come from the inputs and defaults,
// not from elapsed time.
TEST(ControlBlocks, BuildingServices) {
  // HighAlarm is strict: 100 is quiet at the default limit and 101 alarms. One fire detector sets
  // fire_status, but evacuate needs both. The hood supplies 80 % of what it exhausts, 16 for 20
  // and 80 for 100. Calory gives 2 * |12 - 7| = 10 with the default cp, and the reversed
  // temperatures with cp 4.186 give 2 * 5 * 4.186 = 41.86, still positive.
  run_cases({
      {"air handling at its defaults", "AHU", {{0, J::object(), J{{"damper", 60}, {"valve", 56}, {"fan", 100}}}}},
      {"air handling clamps", "AHU",
       {{0, J{{"SA_temp", 0}, {"RA_temp", 1}, {"setpoint", 22}}, J{{"damper", 100}, {"valve", 100}, {"fan", 50}}}}},
      {"fume hood", "FumeHood",
       {{0, J{{"sash_pos", 10}, {"face_vel", 0.3}}, J{{"exhaust", 20}, {"supply", 16}, {"alarm", 0}}},
        {0, J{{"sash_pos", 100}, {"face_vel", 0.8}}, J{{"exhaust", 100}, {"supply", 80}, {"alarm", 1}}}}},
      {"high limit", "HighAlarm", {{0, J{{"PV", 101}}, J{{"alarm", 1}, {"ack", 0}}}, {0, J{{"PV", 100}}, J{{"alarm", 0}}}}},
      {"fire detectors", "FireAlarm",
       {{0, J{{"detector1", 1}}, J{{"fire_status", 1}, {"evacuate", 0}}},
        {0, J{{"detector1", 1}, {"detector2", 1}}, J{{"evacuate", 1}}}}},
      {"smoke", "SmokeDetector", {{0, J{{"smoke_lvl", 50}}, J{{"alarm", 0}}}, {0, J{{"smoke_lvl", 51}}, J{{"alarm", 1}}}}},
      {"sprinkler", "Sprinkler", {{0, J{{"flow_switch", 1}}, J{{"pump_start", 1}, {"alarm", 1}}}}},
      {"smoke exhaust", "SmokeExhaust", {{0, J{{"fire_signal", 1}}, J{{"window_open", 1}, {"fan_start", 1}}}}},
      {"CO2", "CO2Controller", {{0, J::object(), J{{"vent_cmd", 0}}}, {0, J{{"co2_ppm", 900}}, J{{"vent_cmd", 1}}}}},
      {"fine dust", "FineDust",
       {{0, J{{"pm10", 120}}, J{{"alarm", 1}, {"filter_req", 0}}}, {0, J{{"pm25", 80}}, J{{"alarm", 1}, {"filter_req", 1}}}}},
      {"illuminance", "Illuminance", {{0, J{{"sensor_lx", 420}}, J{{"out_lx", 420}}}}},
      {"heat energy ignores the sign of the difference", "Calory",
       {{0, J{{"flow", 2}, {"tempIn", 12}, {"tempOut", 7}}, J{{"kcal", 10}}},
        {0, J{{"flow", 2}, {"tempIn", 7}, {"tempOut", 12}, {"cp", 4.186}}, J{{"kcal", 41.86}}}}},
  });
}

// Enthalpy in kJ/kg from temperature and relative humidity, as read off a
// psychrometric chart at sea level; the economiser compares heat content.
TEST(ControlBlocks, Psychrometrics) {
  // Temperature in °C, relative humidity in percent, expected enthalpy in kJ/kg; the rows below
  // fill the fields in this order.
  struct Row {
    double t, rh, h;
  };
  // The last row pins the zero point: completely dry air at 0 °C has enthalpy 0.
  for (const auto& r : {Row{25, 50, 50.3}, Row{20, 50, 38.5}, Row{10, 90, 27.0}, Row{30, 80, 85.0}, Row{0, 0, 0}}) {
    BlockRig rig;
    // A new rig for each row keeps the rows independent. If the block has no such output, at()
    // throws and the test fails.
    const double h = rig.run(make_node("e", "EnthCalc", J{{"temp", r.t}, {"humidity", r.rh}})).at("enthalpy");
    // The tolerance is a whole kJ/kg, because the expected values are chart readings and not exact
    // results.
    EXPECT_NEAR(h, r.h, 1.0) << r.t << " °C " << r.rh << " %";
  }
  // The humid case shows why temperature and humidity must be weighed together: outside air at 10
  // °C and 90 % holds about 27 kJ/kg, while 25 °C air already holds about 50 at 50 % humidity and
  // more at the 60 % used here.
  run_cases({
      {"free cooling at the defaults", "Enthalpy", {{0, J::object(), J{{"free_cooling", 1}}}}},
      {"cool humid outside air still carries less heat", "Enthalpy",
       {{0, J{{"in_T", 25}, {"in_RH", 60}, {"out_T", 10}, {"out_RH", 90}}, J{{"free_cooling", 1}}}}},
      {"warm dry outside air carries more", "Enthalpy",
       {{0, J{{"in_T", 24}, {"in_RH", 50}, {"out_T", 32}, {"out_RH", 40}}, J{{"free_cooling", 0}}}}},
  });
}

}  // namespace
}  // namespace ombrel::logic::test
