#pragma once
// What an accepted quit does before it answers: stop the native Modbus engine.
// The engine installs its stop routine here when it exists; until then the
// step does nothing. Failures of the routine never stop the quit. Kept below
// the route that runs it so the engine never reaches up to the server.
#include <boost/asio/awaitable.hpp>

#include <functional>

namespace ombrel::process {

using NativeEngineStopper = std::function<boost::asio::awaitable<void>()>;
void set_native_engine_stopper(NativeEngineStopper stopper);
NativeEngineStopper native_engine_stopper();

}  // namespace ombrel::process
