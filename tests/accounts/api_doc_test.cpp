// docs/api.md lists exactly the routes of the access table, each with its
// method and permission class, and every route the API router registers:
// a route added or reclassified without its documentation fails here.
#include "accounts/route_access.h"
#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "tags/tag_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace ombrel::accounts {
namespace {

using Row = std::tuple<std::string, std::string, std::string>;

// Reads the route rows out of docs/api.md, found two directories above the test data directory.
// The result is a multiset so that a row documented twice keeps a count of 2 and fails the test's
// check for exactly one.
std::multiset<Row> documented_routes() {
  const auto doc = std::filesystem::path(OMBREL_TEST_DATA_DIR).parent_path().parent_path() / "docs" / "api.md";
  std::ifstream in(doc);
  // An ASSERT cannot be used in a function that returns a value. When the file does not open, the
  // loop reads nothing and the empty result makes the table's rows fail as well.
  EXPECT_TRUE(in) << doc;
  std::multiset<Row> rows;
  // regex_match needs the whole line to fit, so prose and table headings are skipped. The method,
  // the path without its backquotes and the one-word class become the row.
  const std::regex line(R"(^\| (GET|POST|PUT|DELETE|PATCH) \| `([^`]+)` \| (\w+) \|.*)");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line)) rows.emplace(m[1], m[2], m[3]);
  }
  return rows;
}

TEST(ApiDocument, ListsEveryRouteWithItsMethodAndPermissionClass) {
  const auto documented = documented_routes();
  std::multiset<Row> table;
  for (const auto& row : accounts::route_access_table())
    table.emplace(std::string(row.method), std::string(row.path), std::string(accounts::access_name(row.access)));
  for (const auto& row : table)
    EXPECT_EQ(documented.count(row), 1u) << std::get<0>(row) << " " << std::get<1>(row) << " (" << std::get<2>(row)
                                         << ") is not documented once with this class";
  for (const auto& row : documented)
    EXPECT_TRUE(table.contains(row)) << std::get<0>(row) << " " << std::get<1>(row) << " (" << std::get<2>(row)
                                     << ") is documented but not in the route table";

  std::set<std::string> documented_paths;
  for (const auto& row : documented) documented_paths.insert(std::get<1>(row));
  // The router is only built and asked for its paths, with no request sent. Methods play no part
  // in this check.
  auto router = app::build_api_router(std::make_shared<tags::TagCache>(), nullptr, std::make_shared<alarms::AlarmBroadcast>());
  for (const auto& path : router->paths()) EXPECT_TRUE(documented_paths.contains(path)) << path << " is not documented";
}

}  // namespace
}  // namespace ombrel::accounts
