#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace ombrel::database {

// Copies a SQLite database with the online backup API, so pages still in the
// source's write-ahead log are part of the copy. The target must not exist;
// a failed copy removes what it wrote.
std::expected<void, std::string> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& target);

}  // namespace ombrel::database
