#pragma once
// The checks a database from a project archive passes before it may take the
// place of a project's database: it must be an intact SQLite file holding the
// project tables, and it must not bring along triggers the project's current
// database lacks (they would run inside the server on every write). Accounts
// it adds or changes are listed so the caller can ask before granting them.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::projects {

struct ImportedDbReview {
  // User names the archive's database adds, or holds with another password
  // or role than the current database.
  std::vector<std::string> changed_accounts;
};

// `candidate` is only read (opened immutable, so no journal files appear
// beside it). `current` is the project's database, none when the project has
// none yet: a new database carries only the `admin` account and no triggers.
std::expected<ImportedDbReview, std::string> review_imported_db(const std::filesystem::path& candidate,
                                                                const std::optional<std::filesystem::path>& current);

}  // namespace ombrel::projects
