#pragma once
// Opening a project database: resolve the path, register sqlite-vec, open the
// pool, create the base schema and seed, migrate. Both programs run this at
// start; the project switch and a few engines run it again for pools of
// their own.
#include "database/pool.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <string>

namespace ombrel::database {

// The whole open sequence, blocking, for the given file: the process's
// current database (process/db_path.h) at start, the new file during a
// project switch (opened before it becomes the process's database path).
// Fails only when the file cannot be opened or the base schema cannot be
// created; the error carries SQLite's text.
std::expected<Pool, std::string> init_db_blocking(const std::filesystem::path& path);

// The same on the blocking pool, for callers on the I/O threads.
boost::asio::awaitable<std::expected<Pool, std::string>> init_db(std::filesystem::path path);

}  // namespace ombrel::database
