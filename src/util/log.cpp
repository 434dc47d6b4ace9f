#include "util/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace ombrel::util::log {
namespace {

struct State {
  std::mutex mutex;
  std::map<int, Capture> captures;
  int next_id = 1;
  std::shared_ptr<spdlog::logger> console;
  // Read without the mutex on every entry.
  std::atomic<int> capture_count{0};
};

State& state() {
  static State* s = [] {
    auto* st = new State;
    // A module loaded at run time carries its own copy of this code but
    // shares the logger registry with the program: the logger is made once.
    st->console = spdlog::get("ombrel");
    if (st->console) return st;
    st->console = spdlog::stderr_color_mt("ombrel");
    st->console->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %v");
    auto level = spdlog::level::info;
    if (const char* env = std::getenv("OMBREL_LOG")) level = spdlog::level::from_str(env);
    st->console->set_level(level);
    st->console->flush_on(spdlog::level::warn);
    return st;
  }();
  return *s;
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  auto& s = state();
  s.console->log(to_spdlog(level), "{}: {}", target, message);
  if (s.capture_count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(s.mutex);
  for (auto& [id, capture] : s.captures) capture(level, target, message);
}

bool wanted(Level level) {
  auto& s = state();
  return s.capture_count.load(std::memory_order_acquire) > 0 || s.console->should_log(to_spdlog(level));
}

void println(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void flush() {
  state().console->flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

int add_capture(Capture capture) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  int id = s.next_id++;
  s.captures.emplace(id, std::move(capture));
  s.capture_count.store(static_cast<int>(s.captures.size()), std::memory_order_release);
  return id;
}

void remove_capture(int id) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.captures.erase(id);
  s.capture_count.store(static_cast<int>(s.captures.size()), std::memory_order_release);
}

}  // namespace ombrel::util::log
