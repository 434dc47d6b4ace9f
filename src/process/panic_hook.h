#pragma once
// What happens when something fails that nothing can handle: a line on
// standard error and a fatal entry in the system event log. Installed for
// uncaught exceptions, and used by every engine task so a failure ends only
// that task.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace ombrel::process {

// Records a panic: "[FATAL CRASH] ..." on standard error and an entry in the
// system event log (when the Documents folder can be resolved).
void report_panic(std::string_view message, std::string_view location_text);

// The message of an exception as a panic payload ("Unknown panic payload"
// when it carries no text).
std::string panic_message(std::exception_ptr error);

// Makes uncaught exceptions report themselves before the process ends.
void install_panic_hook();

// Starts a task that reports a failure as a panic instead of ending the
// process; `name` becomes the location of the report.
void spawn_guarded(const boost::asio::any_io_executor& executor, std::string name,
                   boost::asio::awaitable<void> task);

}  // namespace ombrel::process
