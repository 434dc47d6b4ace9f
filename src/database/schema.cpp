/*
 * Holds the current table definitions as SQL text and applies them to a connection. The column
 * lists of tags and alarm_history are each written once and feed both the base schema and the
 * functions that migrations call with temporary table names, so a rebuilt table matches a fresh
 * one. Existing tables are left as they are; changing them is the migrations' work. The base
 * schema must exist before the admin row is seeded, because seeding queries users.
 */
#include "database/schema.h"

#include "database/deployment_settings.h"
#include "util/password.h"

#include <fmt/format.h>

namespace ombrel::database {
namespace {

// The key is the pair, so the same id may appear once in each profile. A column added here must
// also go into kTagColumns, or rebuilds will lose its values, and older files need a step that
// adds it.
constexpr std::string_view kTagColumnDefs = R"(
    id VARCHAR,
    profile VARCHAR DEFAULT 'default',
    name VARCHAR NOT NULL,
    type VARCHAR NOT NULL,
    alias VARCHAR,
    mobile_expose BOOLEAN DEFAULT 0,
    address VARCHAR,
    unit VARCHAR,
    scale FLOAT DEFAULT 1.0,
    deadband FLOAT DEFAULT 0.0,
    description TEXT,
    value VARCHAR,
    comment TEXT,
    range_min VARCHAR,
    range_max VARCHAR,
    off_label VARCHAR,
    on_label VARCHAR,
    priority VARCHAR DEFAULT '16',
    ai_anomaly BOOLEAN DEFAULT 0,
    data_type VARCHAR DEFAULT 'Int16',
    comm_port VARCHAR,
    read_expr VARCHAR,
    write_expr VARCHAR,
    bems_category VARCHAR,
    modbus_server_address INTEGER,
    opcua_expose BOOLEAN DEFAULT 1,
    bacnet_expose BOOLEAN DEFAULT 1,
    mqtt_expose BOOLEAN DEFAULT 1,
    bacnet_object_id INTEGER,
    PRIMARY KEY (id, profile)
)";

// Must not contain the word "references" anywhere: rebuild_alarm_history searches for it and would
// rebuild the table on every run.
constexpr std::string_view kAlarmColumnDefs = R"(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    start_time DATETIME DEFAULT CURRENT_TIMESTAMP,
    end_time DATETIME,
    tag_id VARCHAR,
    message TEXT,
    priority VARCHAR DEFAULT 'Warning',
    status VARCHAR DEFAULT 'Active',
    ack BOOLEAN DEFAULT 0
)";

}  // namespace

// Serves as both the target and the source list of table copies, so values match by position.
const std::string_view kTagColumns =
    "id, profile, name, type, alias, mobile_expose, address, unit, scale, deadband, description, value, "
    "comment, range_min, range_max, off_label, on_label, priority, ai_anomaly, data_type, comm_port, "
    "read_expr, write_expr, bems_category, modbus_server_address, opcua_expose, bacnet_expose, mqtt_expose, "
    "bacnet_object_id";

// Table names cannot be bound as parameters, so the name goes into the text unquoted and must be a
// plain identifier.
std::string tags_table_ddl(std::string_view table, bool if_not_exists) {
  return fmt::format("CREATE TABLE {}{} ({})", if_not_exists ? "IF NOT EXISTS " : "", table, kTagColumnDefs);
}

// Fails if the table exists, so callers drop leftovers first.
std::string alarm_history_table_ddl(std::string_view table) {
  return fmt::format("CREATE TABLE {} ({})", table, kAlarmColumnDefs);
}

// {tags} takes a whole CREATE statement, {alarm} only a column list. A literal brace added here
// would have to be doubled for fmt. The vec0 table needs sqlite-vec registered before the script
// runs.
constexpr std::string_view kBaseSchemaTemplate = R"(
CREATE TABLE IF NOT EXISTS tag_current (
    tag_id VARCHAR PRIMARY KEY,
    value FLOAT,
    quality INTEGER DEFAULT 192,
    timestamp DATETIME DEFAULT CURRENT_TIMESTAMP
);
{tags};
CREATE TABLE IF NOT EXISTS users (
    username VARCHAR PRIMARY KEY,
    password_hash VARCHAR,
    role TEXT
);
CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp DATETIME DEFAULT CURRENT_TIMESTAMP,
    user_id VARCHAR,
    action VARCHAR NOT NULL,
    target VARCHAR,
    details TEXT
);
CREATE TABLE IF NOT EXISTS configs (
    key VARCHAR PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS schedules (
    id VARCHAR PRIMARY KEY,
    data TEXT,
    enabled BOOLEAN DEFAULT 1
);
CREATE TABLE IF NOT EXISTS alarm_history ({alarm});
CREATE TABLE IF NOT EXISTS docs_metadata (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    content TEXT,
    source TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE VIRTUAL TABLE IF NOT EXISTS vec_docs USING vec0(
    id INTEGER PRIMARY KEY,
    embedding float[768]
);
)";

const std::string& base_schema() {
  // Formatted once, on the first call; later calls share the same string.
  static const std::string text = fmt::format(fmt::runtime(kBaseSchemaTemplate), fmt::arg("tags", tags_table_ddl("tags", true)),
                                              fmt::arg("alarm", kAlarmColumnDefs));
  return text;
}

// Can be repeated on a file in use, since each statement has IF NOT EXISTS.
std::expected<void, std::string> create_base_schema(Connection& conn) { return conn.exec(base_schema()); }

std::expected<void, std::string> seed_admin(Connection& conn) {
  // Hashing costs tens of milliseconds, so it is done only when the row is
  // actually missing; INSERT OR IGNORE still guards against a concurrent seed.
  auto present = conn.query_row("SELECT 1 FROM users WHERE username = 'admin'");
  if (!present) return std::unexpected(present.error());
  // The outer result tells whether the query ran, the inner one whether a row came back. An
  // existing admin keeps its password and role.
  if (*present) return {};
  auto hash = util::hash_password(deployment_settings().initial_admin_password);
  if (!hash) return std::unexpected(hash.error());
  auto r = conn.execute("INSERT OR IGNORE INTO users (username, password_hash, role) VALUES ('admin', ?, ?)", *hash,
                        kAdminRole);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace ombrel::database
