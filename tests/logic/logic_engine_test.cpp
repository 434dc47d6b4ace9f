// The engine around the evaluator: where the sheet file is, how a bad file
// is reported, one pass over a project folder, and what is published.
#include "logic/block_rig.h"
#include "logic/logic_engine.h"
#include "platform/ui_events.h"
#include "util/log.h"
#include "support/temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>

namespace ombrel::logic::test {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::json;

// Collects log messages for as long as it lives. The callback holds a pointer to this object, so
// it must stay at one address; the mutex member already rules out copying and moving.
struct LogCapture {
  std::vector<std::string> lines;
  std::mutex mutex;
  int id;
  LogCapture() {
    id = util::log::add_capture([this](util::log::Level, std::string_view, std::string_view m) {
      // The lock lets a message logged on another thread arrive while the test is reading.
      std::lock_guard lock(mutex);
      lines.emplace_back(m);
    });
  }
  // Unregistering happens in the destructor body, before the members are destroyed, so later log
  // calls cannot reach a dead vector.
  ~LogCapture() { util::log::remove_capture(id); }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Hands over the lines and leaves the list empty, so each call returns only what was logged
    // since the one before.
    return std::exchange(lines, {});
  }
};

// Creates missing parent folders and replaces any earlier content. The temporary stream closes at
// the end of its statement, so the text is on file before the caller goes on to read it.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing pointer file and one holding only blanks both fall back to default_project. Otherwise
// the path in it is used with the surrounding whitespace trimmed. The plant folder is never
// created, so working out the path must not depend on its existence.
TEST(LogicEngineFiles, SheetFileFollowsTheCurrentProject) {
  const fs::path root = ombrel::test::make_temp_dir("logic");
  const fs::path pointer = root / ".last_project";
  EXPECT_EQ(wiresheet_path(root / "projects", pointer), root / "projects" / "default_project" / "wiresheet.sws");
  write_file(pointer, "  \n");
  EXPECT_EQ(wiresheet_path(root / "projects", pointer), root / "projects" / "default_project" / "wiresheet.sws");
  write_file(pointer, " " + (root / "projects" / "plant").string() + "\n");
  EXPECT_EQ(wiresheet_path(root / "projects", pointer), root / "projects" / "plant" / "wiresheet.sws");
  fs::remove_all(root);
}

TEST(LogicEngineFiles, MissingFileIsSilentAndABadWireStopsEverySheet) {
  const fs::path root = ombrel::test::make_temp_dir("logic");
  LogCapture capture;
  EXPECT_TRUE(read_wiresheet_file(root / "wiresheet.sws").empty());
  EXPECT_TRUE(capture.take().empty());

  // The first sheet is valid and the second has a wire without toPin. The result must be empty as
  // a whole: one bad wire drops the good sheet too.
  write_file(root / "wiresheet.sws",
             R"({"good":{"nodes":[{"id":"a","type":"Constant"}]},)"
             R"("bad":{"nodes":[],"connections":[{"id":"w","fromNode":"a","fromPin":"out","toNode":"b"}]}})");
  EXPECT_TRUE(read_wiresheet_file(root / "wiresheet.sws").empty());
  auto lines = capture.take();
  // Stops the test here if nothing was logged, since the next checks index the first line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[Logic Engine] ❌ Failed to parse wiresheet file " + (root / "wiresheet.sws").string() + ": "))
      << lines[0];
  EXPECT_NE(lines[0].find("toPin"), std::string::npos);

  // An empty object is valid and gives the same empty result as a failure, so only the log tells
  // the two apart.
  write_file(root / "wiresheet.sws", "{}");
  EXPECT_TRUE(read_wiresheet_file(root / "wiresheet.sws").empty());
  EXPECT_TRUE(capture.take().empty());
  fs::remove_all(root);
}

// An engine on a temporary folder, a fake clock and a recording write function. That function
// captures this, so the rig must not move while the engine can call it.
struct EngineRig {
  fs::path root = ombrel::test::make_temp_dir("logic");
  boost::asio::io_context io;
  LogicEngine engine;
  EngineRig() {
    engine.cache = std::make_shared<tags::TagCache>();
    engine.board = std::make_shared<LogicBoard>();
    engine.clock = std::make_shared<platform::FakeClock>(std::chrono::system_clock::time_point(kStart));
    engine.projects_dir = root / "projects";
    engine.last_project_file = root / ".last_project";
    // Takes the place of the control write: it keeps each request for the test to inspect and
    // reports it as written, so no device is needed.
    engine.write = [this](control::WriteRequest r) -> boost::asio::awaitable<control::WriteResult> {
      writes.push_back(std::move(r));
      co_return control::WriteResult{control::WriteResult::Status::written, {}, {}, {}};
    };
  }
  std::vector<control::WriteRequest> writes;
  ~EngineRig() { fs::remove_all(root); }
  fs::path sheet_file() const { return root / "projects" / "default_project" / "wiresheet.sws"; }
  // Runs one pass to its end on the calling thread and returns its result; an exception thrown in
  // the pass comes out of get().
  bool pass() {
    auto f = boost::asio::co_spawn(io, run_logic_pass(engine), boost::asio::use_future);
    // An io_context that has run out of work stays stopped. Without the restart, a second pass
    // would never run and get() would wait for ever.
    io.restart();
    io.run();
    return f.get();
  }
};

TEST(LogicEngineRun, PassesPublishOutputsAndReportACycleOnce) {
  EngineRig rig;
  EXPECT_FALSE(rig.pass());  // no file: nothing published
  EXPECT_EQ(rig.engine.board->latest(), nullptr);

  rig.engine.cache->set("IN", 21.5);
  rig.engine.cache->set("BROKEN", std::nan(""));
  // Sheet s1 mixes a healthy chain from in to v, a loop between x and y, and a chain fed by NaN.
  // Sheet s2 stands alone, to show that the loop does not keep other blocks from being evaluated.
  const std::string cyclic = R"({"s1":{"nodes":[{"id":"in","type":"ExtAI","config":{"tagId":"IN"}},
      {"id":"x","type":"Link"},{"id":"y","type":"Link"},
      {"id":"v","type":"AnalogVirtual","config":{"tagId":"V1","in1":0}},
      {"id":"bad","type":"ExtAI","config":{"tagId":"BROKEN"}},
      {"id":"w","type":"AnalogVirtual","config":{"tagId":"V2","in1":0}}],
    "connections":[{"id":"1","fromNode":"in","fromPin":"out","toNode":"v","toPin":"in1"},
      {"id":"4","fromNode":"bad","fromPin":"out","toNode":"w","toPin":"in1"},
      {"id":"2","fromNode":"x","fromPin":"out","toNode":"y","toPin":"in1"},
      {"id":"3","fromNode":"y","fromPin":"out","toNode":"x","toPin":"in1"}]},
    "s2":{"nodes":[{"id":"d","type":"Divide","config":{"in1":1,"in2":0}}]}})";
  write_file(rig.sheet_file(), cyclic);
  LogCapture capture;
  // Each publication also goes to the windows as a page event.
  std::vector<std::pair<std::string, std::string>> events;
  platform::set_ui_event_sink([&](std::string_view name, const std::string& payload) { events.emplace_back(name, payload); });
  // Two passes over an unchanged file: both publish, but the cycle is logged once and the
  // unchanged value is written once.
  EXPECT_TRUE(rig.pass());
  EXPECT_TRUE(rig.pass());
  // The sink is global and refers to the local events vector, so it is cleared before that vector
  // goes away.
  platform::set_ui_event_sink({});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].first, "backend-logic-updated");
  EXPECT_EQ(nlohmann::json::parse(events[1].second), *rig.engine.board->latest());
  auto lines = capture.take();
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("cycle") != std::string::npos; }), 1)
      << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("'s1'"), std::string::npos);
  EXPECT_NE(lines[0].find("x, y"), std::string::npos);

  // The block's write goes to the control write once, under the engine's
  // name; the block fed NaN writes nothing.
  ASSERT_EQ(rig.writes.size(), 1u);
  EXPECT_EQ(rig.writes[0].id, "V1");
  // The wire wins over the configured in1 of 0: the value is the 21.5 read from tag IN.
  EXPECT_EQ(rig.writes[0].value, 21.5);
  EXPECT_EQ(rig.writes[0].tag_group, "GENERIC");
  EXPECT_EQ(rig.writes[0].form, control::ValueForm::configured);
  EXPECT_EQ(rig.writes[0].origin.source, "logic");
  EXPECT_EQ(rig.writes[0].origin.server, http::ServerType::core);

  auto latest = rig.engine.board->latest();
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ((*latest)["logic_outputs"]["v"]["out"], 21.5);
  // Division by zero publishes 0, and the block's presence shows that s2 ran despite the cycle in
  // s1.
  EXPECT_EQ((*latest)["logic_outputs"]["d"]["out"], 0);
  EXPECT_EQ((*latest)["virtual_memory"]["V1"], 21.5);

  // A file that stops parsing leaves the last publication in place.
  write_file(rig.sheet_file(), "{");
  // A failed read returns false and publishes nothing, so the count stays at the 2 from the
  // earlier passes.
  EXPECT_FALSE(rig.pass());
  EXPECT_FALSE(rig.pass());
  EXPECT_EQ(rig.engine.board->publications(), 2u);
  lines = capture.take();
  // Unlike the cycle, a parse failure is logged on every pass that meets it, here twice.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("Failed to parse") != std::string::npos; }), 2);
}

}  // namespace
}  // namespace ombrel::logic::test
