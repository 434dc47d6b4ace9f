#pragma once
// Logging facade: levels and log targets ("ombrel_lib::database", ...), over
// spdlog. Console output is configured from OMBREL_LOG (trace..off, default
// info). Tests can attach a capture to read what was logged.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace ombrel::util::log {

enum class Level { trace, debug, info, warn, error };

void write(Level level, std::string_view target, std::string_view message);
// Whether an entry of `level` reaches anything: the console's level lets it
// through or a capture is installed. Checked before a message is formatted,
// since most debug lines go nowhere and sit on paths such as every control
// write.
bool wanted(Level level);

template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (!wanted(Level::info)) return;
  write(Level::info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (!wanted(Level::warn)) return;
  write(Level::warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (!wanted(Level::error)) return;
  write(Level::error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (!wanted(Level::debug)) return;
  write(Level::debug, target, fmt::format(f, std::forward<A>(a)...));
}

// Plain console line on standard output (the bracketed "[Core] ..." lines
// that are printed rather than logged).
void println(std::string_view line);

// Flushes every sink; called before the process ends on purpose.
void flush();

// Receives every entry (after level filtering is skipped: all levels).
using Capture = std::function<void(Level, std::string_view target, std::string_view message)>;
// Installs a capture and returns its id; remove it with remove_capture.
int add_capture(Capture capture);
void remove_capture(int id);

}  // namespace ombrel::util::log
