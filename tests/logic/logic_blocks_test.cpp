// Logic, selection, arithmetic and scaling blocks, pass by pass.
#include "logic/block_rig.h"

namespace ombrel::logic::test {
namespace {

using J = nlohmann::json;

// The clock does not move in these cases, so edges, latches and change detection must count passes
// and not time. The order of the steps matters: a held value or an edge depends on the pass before
// it, and removing or moving a step changes what the later ones mean.
TEST(LogicBlocks, LogicAndSelection) {
  // MUX turns 2.5 into channel 3 and 3.5 into 4, which is past the last channel and so gives ch0,
  // as -1 and 1e300 do. Giving ch1 its own value shows that -1 is not read as 1. Encoder adds 1 +
  // 4 + 8 = 13. COV measures from the last reported value, not the last pass: 11 is 1 away from 10
  // and stays quiet, 12 is 2 away and reports, then 13 is only 1 away from 12. A reference that
  // moved every pass would miss this slow drift.
  run_cases({
      {"constant takes only a number", "Constant", {{0, J{{"value", 3.5}}, J{{"out", 3.5}}}, {0, J{{"value", "5"}}, J{{"out", 0}}}}},
      {"AND", "AND", {{0, J{{"in1", 1}, {"in2", 2}}, J{{"out", 1}}}, {0, J{{"in1", 1}}, J{{"out", 0}}}}},
      {"OR", "OR", {{0, J{{"in2", -1}}, J{{"out", 1}}}, {0, J::object(), J{{"out", 0}}}}},
      {"NOT", "NOT", {{0, J::object(), J{{"out", 1}}}, {0, J{{"in1", 0.5}}, J{{"out", 0}}}}},
      {"XOR", "XOR", {{0, J{{"in1", 1}, {"in2", 1}}, J{{"out", 0}}}, {0, J{{"in1", 1}}, J{{"out", 1}}}}},
      {"NAND", "NAND", {{0, J{{"in1", 1}, {"in2", 1}}, J{{"out", 0}}}, {0, J{{"in1", 1}}, J{{"out", 1}}}}},
      {"NOR", "NOR", {{0, J::object(), J{{"out", 1}}}, {0, J{{"in2", 3}}, J{{"out", 0}}}}},
      {"a pin set as text takes its default", "AND", {{0, J{{"in1", "5"}, {"in2", 1}}, J{{"out", 0}}}}},
      {"compare within one ulp at 1 is equal", "Compare",
       {{0, J{{"in1", 0.1 + 0.2}, {"in2", 0.3}}, J{{"eq", 1}}},
        {0, J{{"in1", 1000.0000000001}, {"in2", 1000}}, J{{"eq", 0}, {"gt", 1}, {"lt", 0}}}}},
      {"latch: set wins, then holds", "SR_Latch",
       {{0, J{{"set", 1}, {"reset", 1}}, J{{"Q", 1}, {"Qn", 0}}},
        {0, J::object(), J{{"Q", 1}}},
        {0, J{{"reset", 1}}, J{{"Q", 0}, {"Qn", 1}}}}},
      {"rising edge, first pass counts", "RisingEdge",
       {{0, J{{"in1", 1}}, J{{"out", 1}}}, {0, J{{"in1", 1}}, J{{"out", 0}}}, {0, J{{"in1", 0}}, J{{"out", 0}}},
        {0, J{{"in1", 2}}, J{{"out", 1}}}}},
      {"falling edge", "FallingEdge",
       {{0, J{{"in1", 0}}, J{{"out", 0}}}, {0, J{{"in1", 1}}, J{{"out", 0}}}, {0, J{{"in1", 0}}, J{{"out", 1}}}}},
      {"switch", "Switch", {{0, J{{"cond", 1}, {"true", 4}, {"false", 9}}, J{{"out", 4}}}, {0, J{{"false", 9}}, J{{"out", 9}}}}},
      {"select", "Select", {{0, J{{"sel", 0}, {"in1", 4}, {"in2", 9}}, J{{"out", 4}}}, {0, J{{"sel", -1}, {"in2", 9}}, J{{"out", 9}}}}},
      {"mux rounds halves away from zero", "MUX",
       {{0, J{{"sel", 2.5}, {"ch0", 10}, {"ch3", 13}}, J{{"out", 13}}},
        {0, J{{"sel", 3.5}, {"ch0", 10}, {"ch3", 13}}, J{{"out", 10}}},
        {0, J{{"sel", -1}, {"ch0", 10}, {"ch1", 11}}, J{{"out", 10}}},
        {0, J{{"sel", 1e300}, {"ch0", 10}}, J{{"out", 10}}}}},
      {"encoder", "Encoder", {{0, J{{"b0", 1}, {"b2", 1}, {"b3", 1}}, J{{"out", 13}}}}},
      {"decoder", "Decoder",
       {{0, J{{"in1", 10}}, J{{"b0", 0}, {"b1", 1}, {"b2", 0}, {"b3", 1}}},
        {0, J{{"in1", 2.5}}, J{{"b0", 1}, {"b1", 1}, {"b2", 0}, {"b3", 0}}},
        {0, J{{"in1", -1}}, J{{"b0", 1}, {"b1", 1}, {"b2", 1}, {"b3", 1}}},
        {0, J{{"in1", 1e300}}, J{{"b0", 1}, {"b1", 1}, {"b2", 1}, {"b3", 1}}}}},
      {"count of true inputs against a threshold", "CLOGC",
       {{0, J{{"in1", 1}, {"in3", 1}}, J{{"out", 1}}},
        {0, J{{"in1", 1}}, J{{"out", 0}}},
        {0, J{{"threshold", 0}}, J{{"out", 1}}},
        {0, J{{"threshold", 5}, {"in1", 1}, {"in2", 1}, {"in3", 1}, {"in4", 1}}, J{{"out", 0}}}}},
      {"change of value, negative threshold as its size", "COV",
       {{0, J{{"in1", 10}, {"threshold", -2}}, J{{"changed", 0}, {"value", 10}}},
        {0, J{{"in1", 11}, {"threshold", -2}}, J{{"changed", 0}, {"value", 11}}},
        {0, J{{"in1", 12}, {"threshold", -2}}, J{{"changed", 1}}},
        {0, J{{"in1", 13}, {"threshold", -2}}, J{{"changed", 0}}}}},
      {"change of value with threshold 0 reports every pass", "COV",
       {{0, J{{"in1", 1}, {"threshold", 0}}, J{{"changed", 1}}}, {0, J{{"in1", 1}, {"threshold", 0}}, J{{"changed", 1}}}}},
      {"trigger latches on the rising pass", "Trigger",
       {{0, J{{"cond", 1}, {"value", 5}}, J{{"out", 5}, {"triggered", 1}}},
        {0, J{{"cond", 1}, {"value", 8}}, J{{"out", 5}, {"triggered", 0}}},
        {0, J{{"cond", 0}, {"value", 8}}, J{{"out", 0}, {"triggered", 0}}},
        {0, J{{"cond", 1}}, J{{"out", 1}, {"triggered", 1}}}}},
  });
}

// Values are compared to about nine digits, so the long decimals in the trigonometric cases do not
// demand an exact last bit. The degenerate inputs, such as a tiny divisor or a range of zero
// width, must give a fixed finite number, because later blocks take it as input.
TEST(LogicBlocks, ArithmeticAndScaling) {
  // Average divides by four even with two inputs set, (4 + 4) / 4 = 2. SPAN extrapolates, 4 + 16 *
  // 200 / 100 = 36, where LinearSeg stops at 20. Accumulator passes are 3 s apart yet add 2 and
  // not 6, so the sum depends on the pass rate. SINCV steps on a rising edge: holding up leaves
  // 11, and up and down rising together also leave 11. The passes with up at 0 are needed, or the
  // next up would be no edge and the limit at 12 would go untested.
  run_cases({
      {"add", "Add", {{0, J{{"in1", 2}, {"in2", 3}}, J{{"out", 5}}}}},
      {"subtract", "Subtract", {{0, J{{"in1", 2}, {"in2", 3}}, J{{"out", -1}}}}},
      {"multiply defaults to 1", "Multiply", {{0, J{{"in1", 4}}, J{{"out", 4}}}}},
      {"divide by a tiny number gives 0", "Divide",
       {{0, J{{"in1", 5}, {"in2", 1e-20}}, J{{"out", 0}}}, {0, J{{"in1", 6}, {"in2", -3}}, J{{"out", -2}}}}},
      {"abs and square", "Abs", {{0, J{{"in1", -2.5}}, J{{"out", 2.5}}}}},
      {"square", "Square", {{0, J{{"in1", -3}}, J{{"out", 9}}}}},
      {"min", "Min", {{0, J{{"in1", -3}, {"in2", 2}}, J{{"out", -3}}}}},
      {"max", "Max", {{0, J{{"in1", -3}}, J{{"out", 0}}}}},
      {"average always over four", "Average", {{0, J{{"in1", 4}, {"in2", 4}}, J{{"out", 2}}}}},
      {"sine in degrees", "Sin", {{0, J{{"in1", 30}}, J{{"out", 0.49999999999999994}}}}},
      {"cosine", "Cos", {{0, J{{"in1", 60}}, J{{"out", 0.5000000000000001}}}}},
      {"tangent", "Tan", {{0, J{{"in1", 45}}, J{{"out", 0.9999999999999999}}}}},
      {"log10 floors its input", "Log10", {{0, J{{"in1", 0}}, J{{"out", -5}}}, {0, J::object(), J{{"out", 0}}}}},
      {"ln", "Ln", {{0, J{{"in1", 2.718281828459045}}, J{{"out", 1}}}}},
      {"polynomial", "CalcPoly", {{0, J{{"x", 2}, {"a", 1}, {"b", 2}, {"c", 3}}, J{{"out", 11}}}, {0, J{{"x", 5}}, J{{"out", 5}}}}},
      {"percent of range, clamped", "POUT",
       {{0, J{{"in1", 25}, {"min", 0}, {"max", 50}}, J{{"out", 50}}},
        {0, J{{"in1", 150}}, J{{"out", 100}}},
        {0, J{{"in1", 5}, {"min", 5}, {"max", 5}}, J{{"out", 0}}}}},
      {"span rescales without clamping", "SPAN",
       {{0, J{{"in1", 50}, {"outLow", 4}, {"outHigh", 20}}, J{{"out", 12}}},
        {0, J{{"in1", 200}, {"outLow", 4}, {"outHigh", 20}}, J{{"out", 36}}},
        {0, J{{"in1", 7}, {"inLow", 3}, {"inHigh", 3}, {"outLow", 4}}, J{{"out", 4}}}}},
      {"one linear segment clamped at its ends", "LinearSeg",
       {{0, J{{"in1", -5}, {"y1", 10}, {"y2", 20}}, J{{"out", 10}}},
        {0, J{{"in1", 25}, {"y1", 10}, {"y2", 20}}, J{{"out", 12.5}}},
        {0, J{{"in1", 500}, {"y1", 10}, {"y2", 20}}, J{{"out", 20}}}}},
      {"accumulator adds per pass and resets", "Accumulator",
       {{3, J{{"in1", 2}}, J{{"out", 2}}},
        {3, J{{"in1", 2}}, J{{"out", 4}}},
        {3, J{{"in1", 2}, {"enable", 0}}, J{{"out", 4}}},
        {3, J{{"in1", 2}, {"reset", 1}}, J{{"out", 0}}}}},
      {"step counter starts at min and stops at its limits", "SINCV",
       {{0, J{{"up", 1}, {"min", 10}, {"max", 12}}, J{{"out", 11}}},
        {0, J{{"up", 1}, {"min", 10}, {"max", 12}}, J{{"out", 11}}},
        {0, J{{"up", 0}, {"min", 10}, {"max", 12}}, J{{"out", 11}}},
        {0, J{{"up", 1}, {"down", 1}, {"min", 10}, {"max", 12}}, J{{"out", 11}}},
        {0, J{{"up", 0}, {"down", 0}, {"min", 10}, {"max", 12}}, J{{"out", 11}}},
        {0, J{{"up", 1}, {"min", 10}, {"max", 12}}, J{{"out", 12}}},
        {0, J{{"up", 0}, {"min", 10}, {"max", 12}}, J{{"out", 12}}},
        {0, J{{"up", 1}, {"min", 10}, {"max", 12}}, J{{"out", 12}}}}},
  });
}

// This drives the rig directly because a step table can only compare with known numbers, and a
// draw is known only by its range and by when it may change.
TEST(LogicBlocks, RandomChangesAtMostOncePerInterval) {
  BlockRig rig;
  const auto node = make_node("r", "Random", J{{"min", 10}, {"max", 20}, {"interval", 10}});
  // The first pass has no earlier draw to hold, so it must already give a value in range.
  const double first = rig.run(node).at("out");
  EXPECT_GE(first, 10);
  // The upper bound is exclusive: min can be drawn, max cannot.
  EXPECT_LT(first, 20);
  rig.clock.advance(std::chrono::seconds(3));
  // Exact equality is right here. Only 3 of the 10 seconds have passed, so the held number itself
  // must come back.
  EXPECT_EQ(rig.run(node).at("out"), first);
  // interval 0 works as 100 ms: a new draw every 3-second pass.
  const auto fast = make_node("r", "Random", J{{"min", 10}, {"max", 20}, {"interval", 0}});
  // A set keeps distinct values only, so its size tells how many different draws were seen.
  std::set<double> seen;
  // The same rig goes on, so the new node starts with the state left by the slow one and only the
  // interval differs.
  for (int i = 0; i < 5; ++i) {
    rig.clock.advance(std::chrono::milliseconds(3001));
    seen.insert(rig.run(fast).at("out"));
  }
  // Asking for two distinct values out of five is enough to show redrawing, without failing when
  // two draws happen to be equal.
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace ombrel::logic::test
