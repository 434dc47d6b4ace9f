#pragma once
// Looks at the world from outside the server under test: rows put straight
// into a project database, a holding register read by a Modbus client of the
// test's own, and a live value as GET /api/tags/cache reports it.
#include "support/http_client.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

// One statement with text parameters (nullopt binds NULL); fails the test
// when it does not run to completion.
inline void exec(sqlite3* db, const std::string& sql, const std::vector<std::optional<std::string>>& args = {}) {
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i]) sqlite3_bind_text(st, static_cast<int>(i + 1), args[i]->c_str(), -1, SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, static_cast<int>(i + 1));
  }
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(st);
}

// The same on a database file, opened for these statements alone and
// waiting for a server that writes it at the same time.
inline void exec_file(const std::filesystem::path& db_path, const std::string& sql,
                      const std::vector<std::optional<std::string>>& args = {}) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK) << db_path;
  sqlite3_busy_timeout(db, 5000);
  exec(db, sql, args);
  sqlite3_close(db);
}

// The "tcpConfig" value of one Modbus TCP device on loopback under `label`,
// with short time-outs so a test's polls and writes come quickly.
inline std::string one_tcp_device_config(uint16_t port, const std::string& label) {
  return nlohmann::json::array({{{"ip", "127.0.0.1"}, {"port", std::to_string(port)}, {"port_label", label},
                                 {"timeout", "300"}, {"retryCount", "1"}, {"frameDelay", "0"}}})
      .dump();
}

inline std::optional<uint16_t> read_holding_register(uint16_t port, int offset) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  uint16_t v = 0;
  std::optional<uint16_t> out;
  if (modbus_connect(ctx) == 0 && modbus_read_registers(ctx, offset, 1, &v) == 1) out = v;
  modbus_close(ctx);
  modbus_free(ctx);
  return out;
}

inline std::optional<double> cached_value(uint16_t api_port, const std::string& id) {
  auto body = nlohmann::json::parse(http_get(api_port, "/api/tags/cache").body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  const auto& values = body["values"];
  if (!values.is_object() || !values.contains(id) || !values[id].is_number()) return std::nullopt;
  return values[id].get<double>();
}

}  // namespace ombrel::test
