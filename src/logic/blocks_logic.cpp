// Logic, selection, counting, arithmetic and scaling blocks.
#include "logic/block_kit.h"

#include <array>
#include <cmath>
#include <limits>

namespace ombrel::logic::kit {
namespace {

// Machine epsilon for double, used as an absolute tolerance. Near 0 it absorbs rounding, but from
// magnitude 1 upwards neighbouring doubles lie at least this far apart, so only identical values
// pass as equal.
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kPi = 3.141592653589793;

void constant(Block& b) { b.put("out", b.setting_or("value", 0)); }
// Several of these names end in an underscore because and, or, not, xor and switch are reserved
// words in C++.
void and_(Block& b) { b.put_bool("out", b.in_true("in1", 0) && b.in_true("in2", 0)); }
void or_(Block& b) { b.put_bool("out", b.in_true("in1", 0) || b.in_true("in2", 0)); }
void not_(Block& b) { b.put_bool("out", !b.in_true("in1", 0)); }
void xor_(Block& b) { b.put_bool("out", b.in_true("in1", 0) != b.in_true("in2", 0)); }
void nand(Block& b) { b.put_bool("out", !(b.in_true("in1", 0) && b.in_true("in2", 0))); }
void nor(Block& b) { b.put_bool("out", !(b.in_true("in1", 0) || b.in_true("in2", 0))); }

void compare(Block& b) {
  const double a = b.in("in1", 0), c = b.in("in2", 0);
  b.put_bool("gt", a > c);
  b.put_bool("eq", std::fabs(a - c) < kEpsilon);
  b.put_bool("lt", a < c);
}

// Set wins when both inputs are on, and with neither the stored q holds. The memory field q is
// separate from the output pin Q.
void sr_latch(Block& b) {
  double q = b.num("q").value_or(0);
  if (b.in_true("set", 0)) q = 1;
  else if (b.in_true("reset", 0)) q = 0;
  b.put("Q", q);
  b.put_bool("Qn", q == 0);
  b.set_num("q", q);
}

// Compares the input with the one stored on the previous pass, so the output is on for a single
// pass per edge. lastIn must be read before it is overwritten at the end.
void edge(Block& b, bool rising) {
  const bool last = b.flag("lastIn");
  const bool x = b.in_true("in1", 0);
  b.put_bool("out", rising ? (!last && x) : (last && !x));
  b.set_flag("lastIn", x);
}
void rising_edge(Block& b) { edge(b, true); }
void falling_edge(Block& b) { edge(b, false); }

void switch_(Block& b) { b.put("out", b.in_true("cond", 0) ? b.in("true", 0) : b.in("false", 0)); }
// Only an exact 0 picks in1; 0.4 or -1 picks in2, as there is no rounding here, unlike in mux.
void select(Block& b) { b.put("out", b.in("sel", 0) == 0 ? b.in("in1", 0) : b.in("in2", 0)); }

void mux(Block& b) {
  double s = std::round(b.in("sel", 0));
  // NaN picks channel 0. The value is limited before the cast because converting a double that
  // does not fit the integer type is undefined behaviour.
  long long k = std::isnan(s) ? 0 : static_cast<long long>(clamp(s, -2147483648.0, 2147483647.0));
  static constexpr std::array<std::string_view, 4> kChannels{"ch0", "ch1", "ch2", "ch3"};
  // Indexes outside 0 to 3 fall back to ch0: a sel of 2.6 rounds to 3 and reads ch3, while 7 reads
  // ch0.
  b.put("out", b.in(k >= 0 && k <= 3 ? kChannels[static_cast<size_t>(k)] : kChannels[0], 0));
}

// b0 is the lowest bit, so b1 and b3 together give 2 + 8 = 10. decoder splits such a number back
// into the same pins.
void encoder(Block& b) {
  double v = 0;
  if (b.in_true("b0", 0)) v += 1;
  if (b.in_true("b1", 0)) v += 2;
  if (b.in_true("b2", 0)) v += 4;
  if (b.in_true("b3", 0)) v += 8;
  b.put("out", v);
}

void decoder(Block& b) {
  const double r = std::round(b.in("in1", 0));
  std::int64_t k = 0;
  // Out-of-range values saturate before the cast, which would otherwise be undefined. The upper
  // literal is rounded to 2^63 as a double, the first value that no longer fits, hence the
  // comparison with >=.
  if (std::isnan(r)) k = 0;
  else if (r >= 9223372036854775807.0) k = std::numeric_limits<std::int64_t>::max();
  else if (r <= -9223372036854775808.0) k = std::numeric_limits<std::int64_t>::min();
  else k = static_cast<std::int64_t>(r);
  // Going through unsigned gives the two's complement bits, so -1 turns all four outputs on. Only
  // the low four bits are shown: 10 sets b1 and b3, and 16 sets none.
  const auto bits = static_cast<std::uint64_t>(k);
  b.put("b0", static_cast<double>(bits & 1));
  b.put("b1", static_cast<double>((bits >> 1) & 1));
  b.put("b2", static_cast<double>((bits >> 2) & 1));
  b.put("b3", static_cast<double>((bits >> 3) & 1));
}

// A vote over four inputs: with the default threshold of 2, any two that are on switch the output
// on. A threshold of 0 or less keeps it on.
void clogc(Block& b) {
  int n = 0;
  for (auto pin : {"in1", "in2", "in3", "in4"}) n += b.in_true(pin, 0) ? 1 : 0;
  b.put_bool("out", b.setting_or("threshold", 2) <= n);
}

void link(Block& b) { b.put("out", b.in("in1", 0)); }

void cov(Block& b) {
  const double x = b.in("in1", 0);
  const double t = std::fabs(b.in("threshold", 1));
  const auto stored = b.num("prevVal");
  const double prev = stored.value_or(x);
  // The first value seen becomes the reference; without it a block with a
  // threshold above 0 would never report a change.
  if (!stored) b.set_num("prevVal", x);
  // The reference moves only when a change is reported, so slow drift adds up. With threshold 1
  // and reference 20, 20.6 reports nothing, then 21.1 reports and becomes the reference. A
  // threshold of 0 reports on each pass with an ordinary number.
  if (std::fabs(x - prev) >= t) {
    b.set_num("prevVal", x);
    b.put("changed", 1);
  } else {
    b.put("changed", 0);
  }
  b.put("value", x);
}

void trigger(Block& b) {
  const bool was = b.flag("wasTrig");
  double t = b.num("trigOut").value_or(0);
  const bool cond = b.in_true("cond", 0);
  // The value is captured on the rising edge only, so later changes to it are ignored while cond
  // stays on. When cond goes off the output drops to 0.
  if (cond && !was) t = b.in("value", 1);
  const double r = cond ? t : 0;
  b.set_flag("wasTrig", cond);
  b.set_num("trigOut", r);
  b.put("out", r);
  b.put_bool("triggered", !was && cond);
}

void add(Block& b) { b.put("out", b.in("in1", 0) + b.in("in2", 0)); }
void subtract(Block& b) { b.put("out", b.in("in1", 0) - b.in("in2", 0)); }
void multiply(Block& b) { b.put("out", b.in("in1", 1) * b.in("in2", 1)); }
// A divisor within epsilon of zero gives 0 rather than infinity or NaN, which would spread to the
// blocks wired after this one.
void divide(Block& b) {
  const double d = b.in("in2", 1);
  b.put("out", std::fabs(d) > kEpsilon ? b.in("in1", 0) / d : 0);
}
void abs_(Block& b) { b.put("out", std::fabs(b.in("in1", 0))); }
void min_(Block& b) { b.put("out", smaller(b.in("in1", 0), b.in("in2", 0))); }
void max_(Block& b) { b.put("out", larger(b.in("in1", 0), b.in("in2", 0))); }
void average(Block& b) { b.put("out", (b.in("in1", 0) + b.in("in2", 0) + b.in("in3", 0) + b.in("in4", 0)) * 0.25); }
void square(Block& b) {
  const double x = b.in("in1", 0);
  b.put("out", x * x);
}
double radians(double deg) { return deg * kPi / 180; }
void sin_(Block& b) { b.put("out", std::sin(radians(b.in("in1", 0)))); }
void cos_(Block& b) { b.put("out", std::cos(radians(b.in("in1", 0)))); }
void tan_(Block& b) { b.put("out", std::tan(radians(b.in("in1", 0)))); }
// Zero and negative inputs have no finite logarithm, so they are raised to 0.00001, which gives -5
// here.
void log10_(Block& b) { b.put("out", std::log10(larger(b.in("in1", 1), 0.00001))); }
void ln(Block& b) { b.put("out", std::log(larger(b.in("in1", 1), 0.00001))); }
void calc_poly(Block& b) {
  const double x = b.in("x", 0), a = b.in("a", 0), bb = b.in("b", 1), c = b.in("c", 0);
  b.put("out", ((a * x) * x) + (bb * x) + c);
}

// Position of the input within min to max as a percentage: 15 between 10 and 20 gives 50. A
// reversed range also works and inverts the scale, and an empty range gives 0 instead of dividing
// by zero.
void pout(Block& b) {
  const double x = b.in("in1", 0), lo = b.in("min", 0), hi = b.in("max", 100);
  const double span = hi - lo;
  b.put("out", span == 0 ? 0 : clamp(100 * (x - lo) / span, 0, 100));
}

// Rescales without limiting, unlike pout. With 4 to 20 mapped onto 0 to 100, 12 gives 50 and 24
// gives 125. If inLow equals inHigh the result is outLow.
void span(Block& b) {
  const double x = b.in("in1", 0), il = b.in("inLow", 0), ih = b.in("inHigh", 100);
  const double ol = b.in("outLow", 0), oh = b.in("outHigh", 100);
  const double d = ih - il;
  b.put("out", d == 0 ? ol : ol + (oh - ol) * ((x - il) / d));
}

void linear_seg(Block& b) {
  const double x = b.in("in1", 0), x1 = b.in("x1", 0), y1 = b.in("y1", 0), x2 = b.in("x2", 100),
               y2 = b.in("y2", 100);
  // The output is flat outside the two points. These two checks must come first: the last branch
  // is then reached for ordinary numbers only when x1 < x < x2, so its divisor is above zero.
  if (x <= x1) b.put("out", y1);
  else if (x >= x2) b.put("out", y2);
  else b.put("out", y1 + (x - x1) / (x2 - x1) * (y2 - y1));
}

// Holds one value for the interval, given in seconds and at least 0.1, then draws another from min
// up to just below max.
void random(Block& b) {
  const double now = b.now();
  const double iv = larger(b.in("interval", 1), 0.1) * 1000;
  const double lo = b.in("min", 0), hi = b.in("max", 100);
  const double last = b.num("lastUpdate").value_or(0);
  double cur = b.num("curVal").value_or(lo);
  if (now - last >= iv) {
    std::uint64_t seed = 0;
    // The range checks come before the cast because a negative or too large double cannot be
    // converted to an unsigned integer with a defined result.
    if (now > 0) seed = now >= 18446744073709551615.0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(now);
    // The number depends on the clock alone, so a stepped clock repeats it, and blocks that draw
    // at the same reading get the same fraction. A reading of 1000 gives 0.7345, which is 73.45 in
    // a range of 0 to 100. Unsigned overflow wraps and is well defined.
    const std::uint64_t x = seed * 1103515245ULL + 12345ULL;
    const double r = static_cast<double>(x % 10000) / 10000;
    cur = lo + (hi - lo) * r;
    b.set_num("lastUpdate", now);
    b.set_num("curVal", cur);
  }
  b.put("out", cur);
}

// Adds the input once per evaluation, not per second, so the sum depends on how often the block
// runs. A nonzero reset wins over enable.
void accumulator(Block& b) {
  double acc = b.num("acc").value_or(0);
  if (b.in("reset", 0) == 0) {
    if (b.in_true("enable", 1)) acc += b.in("in1", 0);
  } else {
    acc = 0;
  }
  b.set_num("acc", acc);
  b.put("out", acc);
}

void sincv(Block& b) {
  const double lo = b.in("min", 0), hi = b.in("max", 100);
  double cur = b.num("curVal").value_or(lo);
  const bool up = b.in_true("up", 0), down = b.in_true("down", 0);
  // Steps on the rising edge only, so holding an input counts once. When both inputs rise in the
  // same pass, up is applied before down.
  if (up && !b.flag("lastUp")) {
    cur = cur + 1;
    // Comparisons with NaN are false, so without the explicit test a NaN would pass the limit and
    // stay in curVal for good. Here it becomes max, and in the down step min.
    cur = std::isnan(cur) ? hi : (cur > hi ? hi : cur);
  }
  if (down && !b.flag("lastDn")) {
    cur = cur - 1;
    cur = std::isnan(cur) ? lo : (cur < lo ? lo : cur);
  }
  b.set_flag("lastUp", up);
  b.set_flag("lastDn", down);
  b.set_num("curVal", cur);
  b.put("out", cur);
}

// A new block needs its function, an entry here and a matching array size; surplus size would
// leave empty entries at the end.
constexpr std::array<BlockEntry, 41> kBlocks{{
    {"Constant", constant},     {"AND", and_},
    {"OR", or_},                {"NOT", not_},
    {"XOR", xor_},              {"NAND", nand},
    {"NOR", nor},               {"Compare", compare},
    {"SR_Latch", sr_latch},     {"RisingEdge", rising_edge},
    {"FallingEdge", falling_edge}, {"Switch", switch_},
    {"Select", select},         {"MUX", mux},
    {"Encoder", encoder},       {"Decoder", decoder},
    {"CLOGC", clogc},           {"Link", link},
    {"COV", cov},               {"Trigger", trigger},
    {"Add", add},               {"Subtract", subtract},
    {"Multiply", multiply},     {"Divide", divide},
    {"Abs", abs_},              {"Min", min_},
    {"Max", max_},              {"Average", average},
    {"Square", square},         {"Sin", sin_},
    {"Cos", cos_},              {"Tan", tan_},
    {"Log10", log10_},          {"Ln", ln},
    {"CalcPoly", calc_poly},    {"POUT", pout},
    {"SPAN", span},             {"LinearSeg", linear_seg},
    {"Random", random},         {"Accumulator", accumulator},
    {"SINCV", sincv},
}};

}  // namespace

std::span<const BlockEntry> logic_blocks() { return kBlocks; }

}  // namespace ombrel::logic::kit
