// The tag API of the in-process server stack over real sockets: the value
// ingest stays on the local server, and tag changes leave the CSV copy with
// spreadsheet formulas defused.
#include "support/lan_stack.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include "tags/tag_freshness.h"
#include "database/pool.h"
#include "database/swappable_pool.h"
#include "process/paths.h"
#include "tags/live_streams.h"
#include "tags/tag_cache.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

json body_of(const HttpResponse& r) {
  auto j = json::parse(r.body, nullptr, false);
  return j.is_discarded() ? json() : j;
}

class TagsLan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stack_ = std::make_unique<LanStack>();
    ASSERT_EQ(http_post(core(), "/api/mobile-server/start", "{}").status, 200);
    web_ = free_loopback_port();
    app::start_web_server(stack_->executor(), web_, stack_->handles(),
                             std::filesystem::path(OMBREL_TEST_DATA_DIR) / "dist_ui");
    ASSERT_TRUE(ServiceHarness::wait_until(
        [] { return http_get(mobile(), "/api/health").status == 200 && http_get(web_, "/api/health").status == 200; },
        Ms(10000)));
  }
  static void TearDownTestSuite() { stack_.reset(); }

  static uint16_t core() { return stack_->core(); }
  static uint16_t mobile() { return stack_->mobile(); }

  static std::string login(uint16_t port) {
    auto j = body_of(http_post(port, "/api/login", R"({"userId":"admin","password":"mirt"})"));
    return j.value("status", "") == "success" ? j.value("token", "") : std::string();
  }
  static std::string stored_value(const std::string& id) {
    auto guard = stack_->db().read_blocking();
    auto rows = guard->query_all("SELECT value FROM tags WHERE id = ?", id);
    if (!rows || rows->empty()) return "<none>";
    return database::value_text((*rows)[0][0]).value_or("<null>");
  }
  static std::string backup_text() {
    std::ifstream in(process::data_dir() / "tags_backup.csv", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static std::unique_ptr<LanStack> stack_;
  static uint16_t web_;
};
std::unique_ptr<LanStack> TagsLan::stack_;
uint16_t TagsLan::web_ = 0;

TEST_F(TagsLan, IngestFromTheLanIsRefusedAndChangesNothing) {
  ASSERT_EQ(body_of(http_post(core(), "/api/tags", R"([{"id":"LAN1","value":"1"}])"))["status"], "success");
  // The freshness map lives as long as the process: a key of this run only.
  const std::string unknown = "LAN2_" + std::to_string(core());
  const std::string batch = R"({"tags":[{"key":"LAN1","type":"AV","value":"99"},{"key":")" + unknown +
                            R"(","type":"AV","value":"5"}]})";

  struct Lan {
    const char* name;
    uint16_t port;
  };
  for (auto [name, port] : {Lan{"mobile", mobile()}, Lan{"web", web_}}) {
    SCOPED_TRACE(name);
    std::string token = login(port);
    ASSERT_FALSE(token.empty());
    // No token, or an administrator's session however it is presented: the
    // door stays shut.
    for (const auto& headers : {Headers{}, Headers{{"Authorization", "Bearer " + token}},
                                Headers{{"x-ombrel-token", token}}}) {
      auto r = http_post(port, "/api/rtu-ingest", batch, headers);
      EXPECT_EQ(r.status, 403) << r.body;
    }
    EXPECT_EQ(http_post(port, "/api/rtu-ingest?access_token=" + token, batch).status, 403);
  }
  EXPECT_EQ(stack_->tags().get("LAN1"), 1.0);
  EXPECT_FALSE(stack_->tags().get(unknown));
  EXPECT_EQ(stored_value("LAN1"), "1");
  EXPECT_TRUE(tags::tag_freshness(unknown).empty());

  // The same batch on the local server goes through.
  EXPECT_EQ(body_of(http_post(core(), "/api/rtu-ingest", batch)), json::parse(R"({"status":"success"})"));
  EXPECT_EQ(stack_->tags().get("LAN1"), 99.0);
  EXPECT_EQ(stored_value("LAN1"), "99");
  EXPECT_FALSE(tags::tag_freshness(unknown).empty());
}

TEST_F(TagsLan, BackupFollowsTagChangesWithFormulasDefused) {
  ASSERT_EQ(body_of(http_post(core(), "/api/tags",
                              R"j([{"id":"CSV1","name":"=HYPERLINK(\"http://x\",\"y\")","type":"AI",
                                   "description":"@cmd","commPort":"-2+3"}])j"))["status"],
            "success");
  const std::string first = "\nCSV1,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",AI,'-2+3,,0,,,1,'@cmd\n";
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return backup_text().find(first) != std::string::npos; }, Ms(5000)))
      << backup_text();
  EXPECT_TRUE(backup_text().starts_with("\xEF\xBB\xBF태그ID(Key),태그이름(Name),"));

  // An edit rewrites the copy; a delete takes the line out.
  ASSERT_EQ(body_of(http_request(core(), "PUT", "/api/tags/CSV1",
                                 std::string(R"({"name":"+1 boiler","type":"AI","description":"ok"})")))["status"],
            "success");
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] { return backup_text().find("\nCSV1,'+1 boiler,AI,") != std::string::npos; }, Ms(5000)))
      << backup_text();
  ASSERT_EQ(body_of(http_request(core(), "DELETE", "/api/tags/CSV1", std::string()))["status"], "success");
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return backup_text().find("\nCSV1,") == std::string::npos; }, Ms(5000)))
      << backup_text();
}

// Snapshots are built from the previous one where members are unchanged;
// every message must still be the text a fresh serialisation of one state of
// the cache gives.
TEST_F(TagsLan, WebSocketSnapshotsMatchAFreshSerialisationAfterEveryChange) {
  tags::TagCache& cache = stack_->tags();
  for (int i = 0; i < 300; ++i) cache.set("WS" + std::to_string(i), i * 0.5);
  std::vector<std::string> states{tags::tag_snapshot_json(cache)};
  auto reader = std::async(std::launch::async, [] { return read_websocket(core(), "/ws/tags", Ms(4300), 100); });
  // Each change is made under one lock: a tick between two of its writes
  // would send a state the list below never held.
  std::vector<std::function<void()>> changes{
      [&] { cache.set_many({{"WS7", 7.25}, {"WS8", std::nan("")}}); },
      [&] {
        cache.with_write([](tags::TagCache::Map& m) {
          m["WS\"q"] = 1;
          m["WS\\"] = 2;
          m["WS\nline"] = 3;
          m.erase("WS1");
          m.erase("WS2");
        });
      },
      [&] {
        std::vector<std::pair<std::string, double>> values{{"WS\"q", 4}};
        for (int i = 300; i < 600; ++i) values.emplace_back("WS" + std::to_string(i), 1e20);
        cache.set_many(values);
      },
      [&] {
        cache.with_write([](tags::TagCache::Map& m) {
          m.erase("WS\\");
          m.erase("WS0");
          m["WS8"] = -0.0;
        });
      },
  };
  for (auto& change : changes) {
    std::this_thread::sleep_for(Ms(700));
    change();
    states.push_back(tags::tag_snapshot_json(cache));
  }
  auto ws = reader.get();
  ASSERT_TRUE(ws.connected) << ws.error;
  ASSERT_GE(ws.messages.size(), 6u);
  for (size_t i = 0; i < ws.messages.size(); ++i)
    EXPECT_NE(std::find(states.begin(), states.end(), ws.messages[i]), states.end()) << "message " << i;
  EXPECT_EQ(ws.messages.back(), states.back());
}

}  // namespace
}  // namespace ombrel::test
