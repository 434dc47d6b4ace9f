#include "process/panic_hook.h"

#include "util/log.h"
#include "platform/folders.h"
#include "process/system_log.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace ombrel::process {

void report_panic(std::string_view message, std::string_view location_text) {
  std::string description = fmt::format("Ombrel panicked: '{}' occurred in {}", message, location_text);
  std::fprintf(stderr, "[FATAL CRASH] %s\n", description.c_str());
  std::fflush(stderr);
  if (!platform::documents_dir()) return;
  try {
    process::SystemLogEntry entry;
    entry.time = process::local_time_text();
    entry.error = "FATAL PANIC (program crashed)";
    entry.stack = description;
    entry.componentStack = std::string(location_text);
    entry.resolved = false;
    process::append_entry(entry);
  } catch (...) {
    // Writing the record must never make things worse.
  }
}

std::string panic_message(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
  }
  return "Unknown panic payload";
}

void install_panic_hook() {
  std::set_terminate([] {
    report_panic(panic_message(std::current_exception()), "file 'unknown' at line 0");
    util::log::flush();
    std::abort();
  });
}

void spawn_guarded(const boost::asio::any_io_executor& executor, std::string name,
                   boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(executor, std::move(task), [name = std::move(name)](std::exception_ptr e) {
    if (e) report_panic(panic_message(e), fmt::format("task '{}'", name));
  });
}

}  // namespace ombrel::process
