// Inputs across the wiring, the evaluation order, point blocks and their
// writes, and whole passes over a sheet.
#include "logic/block_rig.h"
#include "logic/wiresheet_eval.h"

namespace ombrel::logic::test {
namespace {

using J = nlohmann::json;

// Builds one wire record. The arguments are taken by value so that they can be moved into the
// record.
records::LogicConnection wire(std::string from, std::string from_pin, std::string to, std::string to_pin) {
  records::LogicConnection c;
  // The id has to be put together before from and to are moved away below. It leaves out the pins,
  // so two wires between the same blocks would share an id.
  c.id = from + ">" + to;
  c.fromNode = std::move(from);
  c.fromPin = std::move(from_pin);
  c.toNode = std::move(to);
  c.toPin = std::move(to_pin);
  return c;
}

// A sheet with everything that outlives a pass. Tests edit data between passes and read the
// results from state, which must not be reset in between, as block memory and last outputs live
// there.
struct Sheet {
  WiresheetState state;
  records::WireData data;
  TagValues tags;
  platform::FakeClock clock{std::chrono::system_clock::time_point(kStart)};

  // The clock moves after the evaluation, so the first pass runs exactly at kStart and later ones
  // 3 s apart.
  std::vector<LogicCommand> pass() {
    auto commands = evaluate_wiresheet(state, data, tags, clock);
    clock.advance(std::chrono::seconds(3));
    return commands;
  }
  // at() throws when the block or the pin has no output, which fails the test instead of reading
  // as 0. A disabled block has an empty entry, so it is checked on state.outputs directly.
  double out(const std::string& node, const std::string& pin = "out") const {
    return state.outputs.at(node).at(pin);
  }
  std::vector<std::string> order() const {
    std::vector<std::string> ids;
    for (const auto& n : state.order) ids.push_back(n.id);
    return ids;
  }
};

// An input is looked up in this order: the source's output of this pass, its stored output from
// before, the block's own setting, and then 0.
TEST(BlockInput, WireThenSettingThenDefault) {
  BlockRig rig;
  // Wires are keyed by block id and pin joined with an underscore, and the value names the source
  // block and pin.
  rig.wires["b_in1"] = {"a", "out"};
  rig.wires["b_in2"] = {"gone", "out"};
  rig.stored["a"] = {{"out", 1}};
  const auto b = make_node("b", "Add", J{{"in1", 100}, {"in2", 7}});
  EXPECT_EQ(rig.run(b).at("out"), 1 + 7);  // stored output of a later block; no source: the setting
  rig.current["a"] = {{"out", 5}};
  EXPECT_EQ(rig.run(b).at("out"), 5 + 7);  // this pass's output wins
  rig.current["a"] = {};                   // disabled this pass: the stored value is not consulted
  EXPECT_EQ(rig.run(b).at("out"), 100 + 7);
  // The source ran but lacks the wired pin. Its stored out of 1 is ignored, and with no settings
  // on the block both inputs become 0.
  rig.current["a"] = {{"other", 2}};
  EXPECT_EQ(rig.run(make_node("b", "Add")).at("out"), 0);
}

// The first run writes at once and an unchanged value goes out again when the pass number reaches
// 20, while a new value does not wait for the next multiple of 20.
TEST(PointBlocks, WritableRepeatsEveryTwentyPassesAndSendsChangesAtOnce) {
  BlockRig rig;
  rig.tags["T1"] = 3;
  // The spaces around the tag id are trimmed: the command goes to T1. The in1 setting of 7 takes
  // precedence over the tag's live value of 3.
  const auto point = make_node("p", "AnalogWritable", J{{"tagId", " T1 "}, {"in1", 7}});
  EXPECT_EQ(rig.run(point).at("out"), 7);
  ASSERT_EQ(rig.commands, (std::vector<LogicCommand>{{"T1", "GENERIC", 7}}));
  while (rig.pass < 19) rig.run(point);
  EXPECT_EQ(rig.commands.size(), 1u);
  rig.run(point);  // pass 20
  EXPECT_EQ(rig.commands.size(), 2u);
  rig.run(make_node("p", "AnalogWritable", J{{"tagId", "T1"}, {"in1", 8}}));
  EXPECT_EQ(rig.commands.back(), (LogicCommand{"T1", "GENERIC", 8}));
  // The written value also lands in virtual memory, where other points can read it within the same
  // pass.
  EXPECT_EQ(rig.virtual_memory.at("T1"), 8);
}

// Without in1 a writable point shows the tag's value and sends nothing, and a NumericPoint prefers
// the tag's 3 to its own in1 of 9. The numeric tag id 5 finds no tag and reads 0.
TEST(PointBlocks, ReadersMirrorTagsAndVirtualMemory) {
  BlockRig rig;
  rig.tags["T1"] = 3;
  EXPECT_EQ(rig.run(make_node("p", "AnalogWritable", J{{"tagId", "T1"}})).at("out"), 3);
  EXPECT_EQ(rig.run(make_node("p", "NumericPoint", J{{"tagId", "T1"}, {"in1", 9}})).at("out"), 3);
  EXPECT_EQ(rig.run(make_node("p", "BooleanPoint", J{{"tagId", 5}})).at("out"), 0);
  rig.run(make_node("v", "AnalogVirtual", J{{"tagId", "V"}, {"in1", 4}}));
  EXPECT_EQ(rig.run(make_node("r", "NumericPoint", J{{"tagId", "V"}})).at("out"), 4);
  EXPECT_EQ(rig.run(make_node("x", "ExtAI", J{{"tagId", "V"}})).at("out"), 0);  // live values only
  EXPECT_EQ(rig.run(make_node("x", "ExtBI", J{{"tagId", "T1"}})).at("out"), 1);
  // Boolean outputs treat any nonzero input as on, negative ones included.
  EXPECT_EQ(rig.run(make_node("x", "ExtBO", J{{"in1", -2}})).at("out"), 1);
  // Of all the runs above only the AnalogVirtual block issued a command; readers and a writable
  // point without input must not write.
  EXPECT_TRUE(rig.commands.size() == 1 && rig.commands[0].id == "V");
  // A blank tag id is used as the empty id by points.
  rig.run(make_node("b", "DigitalWritable", J{{"tagId", "  "}, {"in1", 1}}));
  EXPECT_EQ(rig.commands.back(), (LogicCommand{"", "GENERIC", 1}));
}

// A block whose type has no evaluator of its own still writes in1 to its tag, here with an empty
// group instead of GENERIC. It gives no outputs and does not repeat: 31 runs with the same value
// make one command, although they pass the 20-pass mark.
TEST(PointBlocks, OtherTypesWithATagWriteOnChangeOnly) {
  BlockRig rig;
  const auto lower = make_node("f", "and", J{{"tagId", "T2"}, {"in1", 1}});
  EXPECT_TRUE(rig.run(lower).empty());
  for (int i = 0; i < 30; ++i) rig.run(lower);
  EXPECT_EQ(rig.commands, (std::vector<LogicCommand>{{"T2", "", 1}}));
  rig.run(make_node("f", "and", J{{"tagId", "T2"}, {"in1", 2}}));
  EXPECT_EQ(rig.commands.back(), (LogicCommand{"T2", "", 2}));
  rig.run(make_node("g", "Unknown", J{{"tagId", " "}, {"in1", 2}}));  // blank id: skipped
  rig.run(make_node("h", "Unknown", J{{"in1", 2}}));
  EXPECT_EQ(rig.commands.size(), 2u);
}

// The blocks are listed against the flow on purpose. Run in list order, C would need three passes
// to show 5; sorted by the wires it shows it after one.
TEST(WiresheetPass, ChainRunsInWiringOrderWithinOnePass) {
  Sheet s;
  s.data.nodes = {make_node("C", "Link"), make_node("B", "Link"), make_node("A", "Constant", J{{"value", 5}})};
  s.data.connections = {wire("B", "out", "C", "in1"), wire("A", "out", "B", "in1")};
  s.pass();
  EXPECT_EQ(s.order(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(s.out("C"), 5);
  EXPECT_TRUE(s.state.cyclic.empty());
}

// P is Q + 1. In pass 1 P finds no Q and gives 1, R gives 0, and Q then copies 1. In pass 2 P
// gives 1 + 1 = 2, and R shows the 1 that Q had at the end of pass 1.
TEST(WiresheetPass, ACycleRunsAfterTheRestAndReadsThePreviousPass) {
  Sheet s;
  // P and Q feed each other; K is independent; R hangs behind the cycle.
  s.data.nodes = {make_node("P", "Add", J{{"in2", 1}}), make_node("R", "Link"), make_node("Q", "Link"),
                  make_node("K", "Constant", J{{"value", 9}})};
  s.data.connections = {wire("P", "out", "Q", "in1"), wire("Q", "out", "P", "in1"), wire("Q", "out", "R", "in1")};
  s.pass();
  EXPECT_EQ(s.order(), (std::vector<std::string>{"K", "P", "R", "Q"}));
  // R is not part of the loop but waits on it, so it counts as cyclic too. These blocks keep the
  // order of the sheet.
  EXPECT_EQ(s.state.cyclic, (std::vector<std::string>{"P", "R", "Q"}));
  EXPECT_TRUE(s.state.rebuilt);
  EXPECT_EQ(s.out("K"), 9);
  EXPECT_EQ(s.out("P"), 1);  // Q had no output yet: its setting, then 0
  s.pass();
  EXPECT_FALSE(s.state.rebuilt);  // reported once per change
  EXPECT_EQ(s.out("P"), 2);
  EXPECT_EQ(s.out("R"), 1);  // R runs before Q: last pass's Q
}

// The number of blocks and wires stays the same through the first changes, so counts alone cannot
// tell whether the cached order and wiring still hold.
TEST(WiresheetPass, ContentChangesWithSameCountsTakeEffectAtOnce) {
  Sheet s;
  s.data.nodes = {make_node("A", "Constant", J{{"value", 1}}), make_node("B", "Constant", J{{"value", 2}}),
                  make_node("L", "Link")};
  s.data.connections = {wire("A", "out", "L", "in1")};
  s.pass();
  EXPECT_EQ(s.out("L"), 1);
  s.data.connections = {wire("B", "out", "L", "in1")};  // moved wire, same counts
  s.pass();
  EXPECT_EQ(s.out("L"), 2);
  s.data.nodes[1].config["value"] = 3;  // changed setting
  s.pass();
  EXPECT_EQ(s.out("L"), 3);
  // The later of two wires into one pin feeds it.
  s.data.connections = {wire("B", "out", "L", "in1"), wire("A", "out", "L", "in1")};
  s.pass();
  EXPECT_EQ(s.out("L"), 1);
}

// The accumulator reaches 2, is disabled for one pass and continues at 3, neither cleared nor
// advanced meanwhile. While it is off, L falls back to its own setting of -4 and does not hold the
// last 2.
TEST(WiresheetPass, DisabledBlocksKeepStateAndShowNothing) {
  Sheet s;
  s.data.nodes = {make_node("acc", "Accumulator", J{{"in1", 1}}), make_node("L", "Link", J{{"in1", -4}})};
  s.data.connections = {wire("acc", "out", "L", "in1")};
  s.pass();
  s.pass();
  EXPECT_EQ(s.out("L"), 2);
  s.data.nodes[0].config["disabled"] = true;
  s.pass();
  EXPECT_TRUE(s.state.outputs.at("acc").empty());
  EXPECT_EQ(s.out("L"), -4);
  s.data.nodes[0].config.erase("disabled");
  s.pass();
  EXPECT_EQ(s.out("acc"), 3);  // resumed from its state
  // Blocks that left the sheet keep their last outputs.
  s.data.nodes = {make_node("L", "Link")};
  s.data.connections.clear();
  s.pass();
  EXPECT_EQ(s.out("acc"), 3);
}

// The counter wraps to 1000, not 0, once it goes past 2000000. An empty sheet ends its pass before
// the wrap and so shows 2000001.
TEST(WiresheetPass, PassCounterWrapsAndEmptySheetsOnlyCount) {
  Sheet s;
  s.data.nodes = {make_node("p", "AnalogWritable", J{{"tagId", "T"}, {"in1", 1}})};
  s.state.pass = 2000000;
  EXPECT_EQ(s.pass().size(), 1u);  // first write
  EXPECT_EQ(s.state.pass, 1000u);  // 2000001 -> 1000
  EXPECT_TRUE(s.pass().empty());   // 1001
  Sheet empty;
  empty.state.pass = 2000000;
  empty.pass();
  EXPECT_EQ(empty.state.pass, 2000001u);
  EXPECT_TRUE(empty.state.order.empty());
}

// Both blocks run under one key, the later overwriting the earlier, so out is 2 and the order
// lists the id once.
TEST(WiresheetPass, RepeatedIdsShareStateAndOutputs) {
  Sheet s;
  s.data.nodes = {make_node("x", "Constant", J{{"value", 1}}), make_node("x", "Constant", J{{"value", 2}})};
  s.pass();
  EXPECT_EQ(s.order().size(), 1u);
  EXPECT_EQ(s.out("x"), 2);
}

}  // namespace
}  // namespace ombrel::logic::test
