/*
 * Evaluates the wiresheets on a timer and turns their results into tag writes. Each pass loads the
 * sheet file, copies the tag cache, evaluates every sheet, sends the commands one after another
 * and then publishes all outputs as JSON. Block state and the parsed file live in the engine and
 * carry over between passes, so passes on one engine must not overlap. LogicBoard hands the latest
 * result to other threads behind a mutex. The start function fills in the engine's fields before
 * it spawns the loop, since the passes rely on them.
 */
#include "logic/logic_engine.h"
#include "platform/ui_events.h"

#include "util/log.h"
#include "process/panic_hook.h"
#include "process/paths.h"
#include "util/runtime.h"
#include "util/text.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ombrel::logic {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::string_view kTarget = "ombrel_lib::logic";

// JSON has no form for NaN or infinity, so such values are given as null.
json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The file's text; none when it does not exist; an error when it cannot be read.
std::expected<std::optional<std::string>, std::string> read_text(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // A failed status check counts as a file that does not exist; only a file that is there but
  // cannot be opened or read gives an error.
  if (ec || !fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string("read error"));
  return ss.str();
}

void report_parse_error(const fs::path& path, const std::string& message) {
  util::log::error(kTarget, "[Logic Engine] ❌ Failed to parse wiresheet file {}: {}", path.string(), message);
}

// The sheets of the file as of now.
const records::WiresheetFile* load_sheets(SheetFileCache& source, const fs::path& path) {
  // The returned pointer refers into the cache passed in and holds only until that cache is next
  // changed or destroyed. It is null when the file is absent, unreadable or does not parse.
  auto text = read_text(path);
  if (!text) {
    util::log::error(kTarget, "[Logic Engine] ❌ Failed to read wiresheet file {}: {}", path.string(), text.error());
    source = {};
    return nullptr;
  }
  if (!*text) {
    source = {};
    return nullptr;
  }
  // Parsing happens only when the path or the text has changed. A failed parse is remembered along
  // with its message, so a broken file is not parsed again until it is edited.
  if (source.path != path || source.text != **text) {
    source.path = path;
    source.text = std::move(**text);
    auto parsed = records::read_json<records::WiresheetFile>(source.text);
    source.valid = parsed.has_value();
    source.sheets = parsed ? std::move(*parsed) : records::WiresheetFile{};
    source.error = parsed ? std::string() : parsed.error().message;
  }
  // A file that stays broken is reported on every pass, as long as it runs nothing.
  if (!source.valid) report_parse_error(path, source.error);
  return source.valid ? &source.sheets : nullptr;
}

}  // namespace

void LogicBoard::publish(json payload) {
  // The payload is built before the lock is taken, which keeps the locked part short. Readers
  // share it as const, and one that still holds the previous payload keeps it intact after the
  // swap.
  auto p = std::make_shared<const json>(std::move(payload));
  std::lock_guard lock(mutex_);
  latest_ = std::move(p);
  ++publications_;
}

std::shared_ptr<const json> LogicBoard::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

std::uint64_t LogicBoard::publications() const {
  std::lock_guard lock(mutex_);
  return publications_;
}

std::shared_ptr<LogicBoard> shared_logic_board() {
  // A local static is initialised once even when threads race for it, so every caller gets the
  // same board.
  static const auto board = std::make_shared<LogicBoard>();
  return board;
}

fs::path wiresheet_path(const fs::path& projects_dir, const fs::path& last_project_file) {
  fs::path project = projects_dir / "default_project";
  // The file holds the path of the last project. If it is missing, unreadable or blank,
  // default_project is used; trimming keeps a trailing newline out of the path.
  if (auto pointer = read_text(last_project_file); pointer && *pointer) {
    auto trimmed = util::text::trim_unicode(**pointer);
    if (!trimmed.empty()) project = fs::path(std::string(trimmed));
  }
  return project / "wiresheet.sws";
}

records::WiresheetFile read_wiresheet_file(const fs::path& path) {
  SheetFileCache source;
  const auto* sheets = load_sheets(source, path);
  // Returns a copy because the pointer leads into the local cache, which ends with this function.
  return sheets ? *sheets : records::WiresheetFile{};
}

std::vector<LogicCommand> LogicEngine::evaluate(const records::WiresheetFile& file, const TagValues& tags) {
  std::vector<LogicCommand> commands;
  for (const auto& [key, sheet] : file) {
    // Looks up the sheet's state by key and creates it on first sight; this is what lets latches
    // and timers keep their memory between passes. All sheets read the same tags, so a command
    // from one does not alter what the next sees there.
    auto& state = sheets[key];
    auto more = evaluate_wiresheet(state, sheet, tags, *clock);
    if (state.rebuilt && !state.cyclic.empty()) {
      util::log::warn(kTarget, "[Logic Engine] ⚠️ Sheet '{}': wiring cycle; blocks {} run after the others and read "
                "the previous pass's values", key, fmt::join(state.cyclic, ", "));
    }
    commands.insert(commands.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return commands;
}

json LogicEngine::payload() const {
  json outputs = json::object();
  json memory = json::object();
  // Block ids and tag names from all sheets go into one flat object each, without the sheet key,
  // so an id used on two sheets ends up with the value visited last.
  for (const auto& [key, state] : sheets) {
    for (const auto& [id, pins] : state.outputs) {
      json o = json::object();
      for (const auto& [pin, v] : pins) o[pin] = number_or_null(v);
      outputs[id] = std::move(o);
    }
    for (const auto& [tag, v] : state.virtual_memory) memory[tag] = number_or_null(v);
  }
  return json{{"logic_outputs", std::move(outputs)}, {"virtual_memory", std::move(memory)}};
}

asio::awaitable<bool> run_logic_pass(LogicEngine& engine) {
  // File access runs through run_blocking to keep the coroutine's executor free. Capturing by
  // reference works because this frame stays suspended until the call is done. The pointer leads
  // into engine.file, which must stay untouched for the rest of the pass.
  const records::WiresheetFile* file = co_await util::rt::run_blocking(
      [&] { return load_sheets(engine.file, wiresheet_path(engine.projects_dir, engine.last_project_file)); });
  // Without sheets nothing is written or published, so the board keeps its last payload.
  if (!file || file->empty()) co_return false;

  // A copy gives the whole pass one consistent view and leaves no reference into the cache while
  // writes are awaited.
  const TagValues tags = engine.cache->with_read([](const tags::TagCache::Map& m) { return TagValues(m); });
  const std::vector<LogicCommand> commands = engine.evaluate(*file, tags);

  // One at a time, in order; a lost write is sent again only by the writing
  // block's own repetition. A value that is no number (a block fed NaN) is
  // not a write: nothing goes out and nothing is logged.
  for (const auto& c : commands) {
    if (!std::isfinite(c.value)) continue;
    control::WriteRequest request{c.id, c.value, c.type, control::ValueForm::configured, control::engine_origin("logic")};
    auto task = engine.write(std::move(request));
    (void)co_await std::move(task);
  }
  json update = engine.payload();
  // The text must be made before the payload is moved to the board in the next step, and it is
  // built only when UI events are wanted.
  if (platform::ui_events_wanted()) (void)platform::emit_ui_event("backend-logic-updated", update.dump());
  engine.board->publish(std::move(update));
  co_return true;
}

asio::awaitable<void> logic_engine_loop(std::shared_ptr<LogicEngine> engine) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // The timer is set again only after a pass has ended, so slow writes stretch the cycle rather
    // than making passes overlap. The first pass also waits one period. Holding the shared pointer
    // as a parameter keeps the engine alive as long as the loop.
    timer.expires_after(kLogicPeriod);
    co_await timer.async_wait(asio::use_awaitable);
    co_await run_logic_pass(*engine);
  }
}

void start_logic_engine(const asio::any_io_executor& executor, tags::TagCacheHandle cache,
                        control::ControlWriter write) {
  util::log::println(fmt::format("{} Starting Native Logic Engine (Wiresheet)...", kEngineLogPrefix));
  auto engine = std::make_shared<LogicEngine>();
  engine->cache = std::move(cache);
  engine->board = shared_logic_board();
  engine->clock = platform::real_clock();
  engine->projects_dir = process::projects_dir();
  engine->last_project_file = process::last_project_file();
  engine->write = std::move(write);
  // Ownership moves into the loop here, so all fields must be set before this point; the local
  // pointer is empty afterwards.
  process::spawn_guarded(executor, "logic_engine", logic_engine_loop(std::move(engine)));
}

}  // namespace ombrel::logic
