/*
 * Opens a database file before a test and offers helpers that run SQL through its pool. The pool
 * is empty until SetUp has succeeded, so the helpers must not run before then.
 */
#pragma once
// A fresh project database in a temporary HOME for the tag module tests.
#include "database/init_db.h"
#include "database/pool.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <optional>

namespace ombrel::test {

class TagsDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = database::init_db_blocking(home.home() / "scada.db");
    ASSERT_TRUE(p) << p.error();
    pool.emplace(std::move(*p));
  }
  const database::Pool& db() { return *pool; }
  void exec(const std::string& sql) {
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    auto r = (*c)->exec(sql);
    ASSERT_TRUE(r) << r.error() << " in " << sql;
  }
  std::optional<std::string> text(const std::string& sql) {
    auto v = pool->query_value(sql);
    if (!v || !*v) return std::nullopt;
    return database::value_text(**v);
  }
  // Gives -1 for a failed query, a missing value or one that does not convert, so an error differs
  // from a real count of 0.
  std::int64_t count(const std::string& sql) {
    auto v = pool->query_value(sql);
    return v && *v ? database::value_int64(**v).value_or(-1) : -1;
  }

  // Declared before pool, so it is destroyed after it and the folder outlives the pool.
  TempHome home;
  std::optional<database::Pool> pool;
};

}  // namespace ombrel::test
