// Control loops (PID, on/off, proportional, feedback, positioning, demand)
// and building-service rules (air handling, fume hoods, life safety, indoor
// air, psychrometrics and heat).
#include "logic/block_kit.h"

#include <array>
#include <cmath>

namespace ombrel::logic::kit {
namespace {

// Discrete PID that carries lastTime, integral and prevError from one pass to the next. With SP
// 50, PV 40, Kp 2, Ki 0.1 and Kd 0, the first pass has an error of 10, an integral of 1 and so a
// CV of 21.
void pid(Block& b) {
  const double now = b.now();
  const auto last = b.num("lastTime");
  // Seconds since the last pass, or 1 on the first. The floor of 0.001 keeps the derivative's
  // division away from zero when two passes read the same time or the clock steps back.
  const double dt = last ? larger((now - *last) / 1000, 0.001) : 1;
  b.set_num("lastTime", now);
  const double e = b.in("SP", 0) - b.in("PV", 0);
  const double kp = b.in("Kp", 1), ki = b.in("Ki", 0), kd = b.in("Kd", 0);
  // The stored sum already includes Ki, so a changed Ki affects only what is added from then on.
  // The limit of ±100 stops a lasting error from winding the integral up beyond what the output
  // can use.
  const double integral = clamp(b.num("integral").value_or(0) + ki * (e * dt), -100, 100);
  const double derivative = (e - b.num("prevError").value_or(0)) / dt;
  b.put("CV", clamp(kp * e + integral + kd * derivative, 0, 100));
  b.put("err", e);
  b.set_num("integral", integral);
  b.set_num("prevError", e);
}

// Switches on when PV is low and off when it is high. With SP 20 and diff 1 it turns on below 19
// and off above 21; in between, the stored state holds, which prevents rapid switching around the
// setpoint.
void on_off(Block& b) {
  double s = b.num("onOffState").value_or(0);
  const double d = std::fabs(b.in("diff", 1));
  const double pv = b.in("PV", 0), sp = b.in("SP", 0);
  if (pv > sp + d) s = 0;
  else if (pv < sp - d) s = 1;
  b.set_num("onOffState", s);
  b.put("out", s);
}

// The output is 50 at the setpoint and the band covers the whole 0 to 100 range. With SP 20, PV 18
// and band 10 it is 2 / 10 * 100 + 50 = 70.
void prmod(Block& b) {
  const double band = larger(b.in("band", 10), 0.01);
  b.put("out", clamp((b.in("SP", 0) - b.in("PV", 0)) / band * 100 + 50, 0, 100));
}

void fbctl(Block& b) {
  const double cmd = b.in("cmd", 0), fb = b.in("feedback", 0), band = std::fabs(b.in("deadband", 1));
  const double d = std::fabs(cmd - fb);
  // Inside the deadband the feedback is passed on, so small differences cause no new command. With
  // band 1, a gap of 2 yields cmd without an alarm; a gap above 3 also raises the alarm.
  b.put("out", band < d ? cmd : fb);
  b.put_bool("alarm", d > 3 * band);
}

void feedback_ctrl(Block& b) {
  const bool cmd = b.in_true("cmd", 0);
  const bool fb = b.in_true("fb", 0);
  b.put_bool("out", cmd);
  if (cmd == fb) {
    // Agreement forgets the start time, so the next mismatch gets the full timeout again.
    b.erase("fbMismatchStart");
    b.put("alarm", 0);
    return;
  }
  const double now = b.now();
  // The first mismatching pass takes the present time as its start, so the elapsed time begins at
  // 0.
  const double start = b.num("fbMismatchStart").value_or(now);
  b.set_num("fbMismatchStart", start);
  b.put_bool("alarm", now - start > larger(b.in("timeout", 30), 1) * 1000);
}

// The speed input serves as the dead zone around the target. With speed 2, a gap of 3 opens, a gap
// of -3 closes and a gap of 1 does neither, so open and close are never on together.
void position(Block& b) {
  const double speed = b.in("speed", 1);
  const double s = speed > 0.1 ? speed : 0.1;
  const double d = b.in("target", 0) - b.in("current", 0);
  b.put_bool("open", d > s);
  b.put_bool("close", d < -s);
  b.put_bool("alarm", std::fabs(d) > 50);
}

void sync(Block& b) {
  const double master = b.in("master", 0), slave = b.in("slave", 0);
  if (b.in_true("enable", 0)) {
    b.put("out", master);
    b.put_bool("synced", std::fabs(master - slave) < 0.1);
  } else {
    b.put("out", slave);
    b.put("synced", 0);
  }
}

// The target is held at 1 or more to avoid dividing by zero. At 120 against 100, shed is on and
// level stops at 100; at exactly 100, shed stays off.
void demand_ctrl(Block& b) {
  const double r = b.in("current_kW", 0) / larger(b.in("target_kW", 100), 1);
  b.put_bool("shed", r > 1);
  b.put("level", clamp(100 * r, 0, 100));
}

// Damper and valve both open further as supply air falls below the setpoint. With SA_temp 20 and
// setpoint 22 the damper goes to 60 and the valve to 56.
void ahu(Block& b) {
  const double sa = b.in("SA_temp", 20), ra = b.in("RA_temp", 25), sp = b.in("setpoint", 22);
  const double d = sp - sa;
  b.put("damper", clamp(50 + 5 * d, 0, 100));
  b.put("valve", clamp(50 + 3 * d, 0, 100));
  b.put("fan", std::fabs(sa - ra) > 2 ? 100 : 50);
}

void fume_hood(Block& b) {
  const double exhaust = clamp(b.in("sash_pos", 50), 20, 100);
  const double v = b.in("face_vel", 0.5);
  b.put("exhaust", exhaust);
  // Supply follows at 80 % of exhaust, so a sash position of 50 gives 40 and the hood draws in
  // more than is supplied.
  b.put("supply", larger(exhaust * 0.8, 10));
  b.put_bool("alarm", v > 0.7 || v < 0.3);
}

void high_alarm(Block& b) {
  b.put_bool("alarm", b.in("PV", 0) > b.in("limit", 100));
  b.put("ack", 0);
}

// One detector is enough for fire_status; evacuate needs both in the same pass. Nothing is
// latched, so both outputs follow the inputs.
void fire_alarm(Block& b) {
  const bool d1 = b.in_true("detector1", 0), d2 = b.in_true("detector2", 0);
  b.put_bool("fire_status", d1 || d2);
  b.put_bool("evacuate", d1 && d2);
}
void smoke_detector(Block& b) { b.put_bool("alarm", b.in("smoke_lvl", 0) > 50); }
void sprinkler(Block& b) {
  const bool flow = b.in_true("flow_switch", 0);
  b.put_bool("pump_start", flow);
  b.put_bool("alarm", flow);
}
void smoke_exhaust(Block& b) {
  const bool fire = b.in_true("fire_signal", 0);
  b.put_bool("window_open", fire);
  b.put_bool("fan_start", fire);
}
void co2_controller(Block& b) { b.put_bool("vent_cmd", b.in("co2_ppm", 400) > b.in("setpoint", 800)); }
void fine_dust(Block& b) {
  const double pm10 = b.in("pm10", 0), pm25 = b.in("pm25", 0);
  b.put_bool("alarm", pm10 > 100 || pm25 > 50);
  b.put_bool("filter_req", pm10 > 150 || pm25 > 75);
}
void illuminance(Block& b) { b.put("out_lx", b.in("sensor_lx", 0)); }

// Moist-air enthalpy in kJ/kg of dry air at sea-level pressure, from the
// dry-bulb temperature (°C) and relative humidity (%): the moisture content
// comes from the saturation pressure (Tetens), not from the humidity itself,
// so an economiser compares real heat content.
double enthalpy(double t, double rh) {
  // At 25 °C this gives about 3.17 kPa. With 50 % humidity the moisture is about 0.0099 kg per kg
  // of dry air and the enthalpy about 50.3 kJ/kg.
  const double saturation_kpa = 0.61078 * std::exp(17.27 * t / (t + 237.3));
  const double vapour_kpa = clamp(rh, 0, 100) / 100 * saturation_kpa;
  const double moisture = 0.62198 * vapour_kpa / (101.325 - vapour_kpa);
  return 1.006 * t + moisture * (2501 + 1.86 * t);
}

void enth_calc(Block& b) { b.put("enthalpy", enthalpy(b.in("temp", 25), b.in("humidity", 50))); }
void enthalpy_block(Block& b) {
  const double inside = enthalpy(b.in("in_T", 25), b.in("in_RH", 60));
  const double outside = enthalpy(b.in("out_T", 20), b.in("out_RH", 50));
  b.put_bool("free_cooling", outside < inside);
}

// The absolute temperature difference makes the result the same for heating and cooling: flow 10
// with 5 degrees either way gives 50 when cp is 1.
void calory(Block& b) {
  const double cp = b.setting_or("cp", 1);
  b.put("kcal", cp * (b.in("flow", 0) * std::fabs(b.in("tempOut", 0) - b.in("tempIn", 0))));
}

// Maps block type names to their functions. The array size must match the list: too small does not
// compile, too large leaves empty entries at the end.
constexpr std::array<BlockEntry, 21> kBlocks{{
    {"PID", pid},
    {"OnOff", on_off},
    {"PRMOD", prmod},
    {"FBCTL", fbctl},
    {"FeedbackCtrl", feedback_ctrl},
    {"Position", position},
    {"Sync", sync},
    {"AHU", ahu},
    {"FumeHood", fume_hood},
    {"DemandCtrl", demand_ctrl},
    {"HighAlarm", high_alarm},
    {"FireAlarm", fire_alarm},
    {"SmokeDetector", smoke_detector},
    {"Sprinkler", sprinkler},
    {"SmokeExhaust", smoke_exhaust},
    {"CO2Controller", co2_controller},
    {"FineDust", fine_dust},
    {"Illuminance", illuminance},
    {"Enthalpy", enthalpy_block},
    {"EnthCalc", enth_calc},
    {"Calory", calory},
}};

}  // namespace

std::span<const BlockEntry> control_blocks() { return kBlocks; }

}  // namespace ombrel::logic::kit
