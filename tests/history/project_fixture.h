/*
 * Header-only helpers that agree with the server on where its database and logs lie and how
 * today's files and tables are named. Preparation belongs before the server starts, while the
 * reading helpers can be called at any time, also in a polling loop. Their failures come back as
 * -1 or an empty list and do not end the test.
 */
#pragma once
// Writes tags and configs rows into a sandboxed server's project database
// before the server starts, and reads its history afterwards.
#include "process/db_path.h"
#include "database/init_db.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

inline std::filesystem::path project_db(const ServiceHarness& h) { return h.data_dir() / "default_project" / "scada.db"; }
inline std::filesystem::path logs_dir(const ServiceHarness& h) { return h.home() / "Documents" / "Ombrel" / "logs"; }

inline std::string today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Local time, so the name can differ from the UTC date around midnight.
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

inline std::string month_table() {
  std::string d = today();
  // 2025-03-07 gives tag_history_2025_03.
  return "tag_history_" + d.substr(0, 4) + "_" + d.substr(5, 2);
}

// Opens (creating and migrating) the database at `db` and runs `statements`.
inline void prepare_database(const std::filesystem::path& db, const std::vector<std::string>& statements) {
  std::filesystem::create_directories(db.parent_path());
  // The path is process-wide state. It is cleared before the assertion, so a failed opening cannot
  // leave it set for later tests.
  process::set_db_path(db);
  auto pool = database::init_db_blocking(process::current_db_path());
  process::clear_db_path();
  ASSERT_TRUE(pool) << pool.error();
  for (const auto& sql : statements) {
    auto r = pool->execute(sql);
    ASSERT_TRUE(r) << r.error() << " in " << sql;
  }
}

// The same for a sandboxed server's project database.
inline void prepare_project(const ServiceHarness& h, const std::vector<std::string>& statements) {
  prepare_database(project_db(h), statements);
}

inline std::optional<database::Pool> open_project(const ServiceHarness& h) {
  auto p = database::Pool::open(project_db(h));
  if (!p) return std::nullopt;
  return *p;
}

// -1 stands for a failed opening or query, or no integer result, and so differs from a true count
// of 0.
inline std::int64_t count_rows(const ServiceHarness& h, const std::string& sql) {
  auto pool = open_project(h);
  if (!pool) return -1;
  auto v = pool->query_value(sql);
  if (!v || !*v) return -1;
  return database::value_int64(**v).value_or(-1);
}

inline std::vector<std::string> file_lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace ombrel::test
