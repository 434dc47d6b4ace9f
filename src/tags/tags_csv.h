#pragma once
// The plain-text copy of the tag list ("tags_backup.csv" in the product
// folder's data folder), rewritten in the background after every change of
// the tags through the tag API.
#include "http/types.h"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::database {
class Pool;
}

namespace ombrel::tags {

// A CSV field: quoted when it holds a comma, a quote or a line feed; a text
// that a spreadsheet would read as a formula (leading =, +, - or @) gets a
// leading single quote first.
std::string csv_quote(std::string_view text);

// The whole file text (byte-order mark, header, one line per tag row); none
// when the tags cannot be read.
std::optional<std::string> tags_csv_text(const database::Pool& pool);

// Writes the file by a temporary file and a rename, one writer at a time.
bool write_tags_backup(const std::filesystem::path& file, const std::string& text);

// "tags_backup.csv" under the Documents folder's product data folder; none
// without a Documents folder.
std::optional<std::filesystem::path> tags_backup_path();

// Starts the rewrite 200 ms from now as a task of its own; returns at once.
void trigger_tags_backup(boost::asio::any_io_executor executor, http::DbPoolHandle pool);

}  // namespace ombrel::tags
