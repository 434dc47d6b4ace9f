#pragma once
// The wiresheet logic engine: every 3 seconds it reads the current project's
// "wiresheet.sws", runs every sheet against a copy of the live values, hands
// the tag writes its blocks ask for to the control write, and
// publishes every block output on the logic board, from which the pages read
// live logic (the server is the one place logic runs).
#include "control/control_write.h"
#include "logic/wiresheet_eval.h"
#include "platform/clock.h"
#include "records/wiresheet.h"
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::logic {

inline constexpr std::string_view kEngineLogPrefix = "[Native Engine]";
inline constexpr std::chrono::seconds kLogicPeriod{3};

// The latest published outputs: {"logic_outputs": {node: {pin: number}},
// "virtual_memory": {tag: number}}, non-finite numbers as null.
class LogicBoard {
 public:
  void publish(nlohmann::json payload);
  // Null until the engine has published once.
  std::shared_ptr<const nlohmann::json> latest() const;
  std::uint64_t publications() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const nlohmann::json> latest_;
  std::uint64_t publications_ = 0;
};

// The board of this process, which the outputs route reads.
std::shared_ptr<LogicBoard> shared_logic_board();

// The sheet file: "wiresheet.sws" in the folder named by `.last_project`
// (trimmed, when not blank), else in `default_project` of the projects folder.
std::filesystem::path wiresheet_path(const std::filesystem::path& projects_dir,
                                     const std::filesystem::path& last_project_file);

// Reads and parses the sheet file. No file: an empty map, silently. A file
// that cannot be read or parsed: the error line is logged and the map is
// empty. Blocking.
records::WiresheetFile read_wiresheet_file(const std::filesystem::path& path);

// The last sheet file read, so an unchanged file is not parsed again.
struct SheetFileCache {
  std::filesystem::path path;
  std::string text;
  records::WiresheetFile sheets;
  bool valid = false;
  std::string error;  // the parser's message when not valid
};

// The engine's state: one WiresheetState per sheet key met since start.
struct LogicEngine {
  tags::TagCacheHandle cache;
  std::shared_ptr<LogicBoard> board;
  std::shared_ptr<platform::Clock> clock;
  std::filesystem::path projects_dir;
  std::filesystem::path last_project_file;
  control::ControlWriter write;

  std::map<std::string, WiresheetState> sheets;
  SheetFileCache file;

  // One pass over every sheet of `file` with `tags`; reports a wiring cycle
  // once per change of its sheet. Returns the writes in order.
  std::vector<LogicCommand> evaluate(const records::WiresheetFile& file, const TagValues& tags);
  // Every sheet state's outputs and virtual memory, as the board shows them.
  nlohmann::json payload() const;
};

// One full pass: read the file, evaluate, write, publish. False when there was
// nothing to run (no file, a bad file, no sheets).
boost::asio::awaitable<bool> run_logic_pass(LogicEngine& engine);

// Task body: a pass every 3 s (also before the first pass), for ever.
boost::asio::awaitable<void> logic_engine_loop(std::shared_ptr<LogicEngine> engine);

// Prints the start line and spawns the task with the real clock, the
// projects folder and the shared board; returns at once.
void start_logic_engine(const boost::asio::any_io_executor& executor, tags::TagCacheHandle cache,
                        control::ControlWriter write);

}  // namespace ombrel::logic
