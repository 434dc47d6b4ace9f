#pragma once
// The base tables of every project database and the seeded `admin` account.
#include "database/sqlite.h"

#include <expected>
#include <string>
#include <string_view>

namespace ombrel::database {

// The nine CREATE ... IF NOT EXISTS statements, run as one batch outside a
// transaction. An existing table is left as it is, whatever its columns.
const std::string& base_schema();

// Target layout of `tags` (29 columns, key (id, profile)) under another table
// name, as the rebuild steps create it.
std::string tags_table_ddl(std::string_view table, bool if_not_exists);
// The 29 column names of `tags` in order, comma separated.
extern const std::string_view kTagColumns;

// Target layout of `alarm_history` (no foreign key) under another name.
std::string alarm_history_table_ddl(std::string_view table);

inline constexpr std::string_view kAdminRole = R"({"monitoring":true,"control":true,"admin":true})";

std::expected<void, std::string> create_base_schema(Connection& conn);

// Creates the `admin` row with the initial password (scrypt form) when it is
// missing; an existing row is never touched.
std::expected<void, std::string> seed_admin(Connection& conn);

}  // namespace ombrel::database
