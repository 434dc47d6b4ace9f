/*
 * Collects log lines in memory while a test runs and reduces a one-value query to a plain string
 * or integer, so that database tests can check both with a single comparison.
 */
#pragma once
// Helpers shared by the database tests: log capture and small queries.
#include "database/sqlite.h"
#include "util/log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace ombrel::test {

class LogCapture {
 public:
  LogCapture() {
    // The callback holds this object's address, so the destructor has to remove it before the
    // members go. Lines may arrive from other threads, hence the lock.
    id_ = util::log::add_capture([this](util::log::Level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(target) + "|" + std::string(message));
    });
  }
  ~LogCapture() { util::log::remove_capture(id_); }

  // Lines logged under the database target.
  std::vector<std::string> database_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // The prefix "ombrel_lib::database|" is 21 characters long, so substr(21) leaves just the
    // message.
    for (auto& l : lines_)
      if (l.starts_with("ombrel_lib::database|")) out.push_back(l.substr(21));
    return out;
  }
  bool has(std::string_view message) const {
    auto lines = database_lines();
    return std::find(lines.begin(), lines.end(), message) != lines.end();
  }
  std::size_t count_containing(std::string_view part) const {
    auto lines = database_lines();
    return std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.find(part) != std::string::npos; });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  int id_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline std::string text_of(database::Connection& c, const std::string& sql) {
  auto v = c.query_value(sql);
  if (!v || !*v) return "<none>";
  if (auto t = database::value_text(**v)) return *t;
  if (auto i = database::value_int64(**v)) return std::to_string(*i);
  return "<other>";
}

// -1 stands for a failed query, no row or a non-integer value, so a count check cannot pass by
// accident.
inline std::int64_t int_of(database::Connection& c, const std::string& sql) {
  auto v = c.query_value(sql);
  if (!v || !*v) return -1;
  return database::value_int64(**v).value_or(-1);
}

}  // namespace ombrel::test
