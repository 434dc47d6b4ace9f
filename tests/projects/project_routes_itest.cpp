// The project routes on a running ombrel-service: switching projects (a LAN
// client only to a folder of the projects folder), moving tags between ports,
// project files, database upkeep and the plug-in catalogue.
#include "database/init_db.h"
#include "database/pool.h"
#include "platform/atomic_file.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "support/service_suite.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace ombrel::test {
namespace {

using nlohmann::json;
using Ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so each one starts its own service. Tests speak to it
// over HTTP and read its files directly to confirm what was stored.
class ProjectRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.start({"--child"});
    ASSERT_TRUE(service_.wait_for_runtime_json(Ms(30000))) << service_.stderr_text();
  }

  json post(const std::string& path, const json& body) {
    // Route failures also answer 200 and carry status error in the body, so callers check the
    // JSON. Parsing with exceptions off turns a malformed body into a discarded value that fails
    // the comparison in place of throwing.
    auto r = http_post(service_.core_port(), path, body.dump());
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return json::parse(r.body, nullptr, false);
  }
  json get(const std::string& target) {
    auto r = http_get(service_.core_port(), target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return json::parse(r.body, nullptr, false);
  }

  fs::path projects() const { return service_.home() / "Documents" / "Ombrel" / "projects"; }
  fs::path db_of(const std::string& name) const { return service_.data_dir() / name / "scada.db"; }

  // A project database prepared by the test before the server opens it.
  void seed(const std::string& name, const std::string& sql) {
    auto pool = database::init_db_blocking(db_of(name));
    ASSERT_TRUE(pool) << pool.error();
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    auto r = (*c)->exec(sql);
    ASSERT_TRUE(r) << r.error();
  }

  // Opens its own pool on the file, so it sees what the service has committed and not its cache.
  // Each failure has its own marker, which then shows in the failed comparison. Integers come back
  // as text: a COUNT(*) of 2 is "2".
  std::string text(const std::string& name, const std::string& sql) {
    auto pool = database::Pool::open(db_of(name));
    if (!pool) return "<no db>";
    auto v = pool->query_value(sql);
    if (!v) return "<error " + v.error() + ">";
    if (!*v) return "<none>";
    if (auto t = database::value_text(**v)) return *t;
    if (auto i = database::value_int64(**v)) return std::to_string(*i);
    return "<other>";
  }

  json switch_to(const std::string& name) {
    return post("/api/configure-project", {{"path", (projects() / name).string()}});
  }

  std::string last_project() {
    auto r = platform::read_file(service_.home() / "Documents" / "Ombrel" / ".last_project");
    return r ? *r : "<missing>";
  }

  ServiceHarness service_;
};

TEST_F(ProjectRoutes, SwitchOpensTheNewProjectAndKeepsItWhenTheNextOneFails) {
  // Values are stored as text. Only one that reads as a number enters the cache: '42' becomes 42.0
  // and 'x' is left out.
  seed("P2", "INSERT INTO tags (id, name, type, value) VALUES ('t_num', 'n', 'AI', '42'), ('t_txt', 't', 'AI', 'x')");

  json r = switch_to("P2");
  EXPECT_EQ(r, (json{{"status", "success"}, {"message", "Project configured: " + (projects() / "P2").string()}}));
  EXPECT_EQ(last_project(), (projects() / "P2").string());
  EXPECT_EQ(get("/api/tags/cache")["values"], (json{{"t_num", 42.0}}));
  // The native engine is restarted on the new project (after its pause).
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] {
        return service_.stderr_text().find("[configure_project] Modbus engine restarted for new project DB") !=
               std::string::npos;
      },
      Ms(15000)))
      << service_.stderr_text();

  // A brand-new project gets its database created and migrated.
  r = switch_to("P3");
  EXPECT_EQ(r["status"], "success");
  EXPECT_TRUE(fs::exists(db_of("P3")));
  // P3 has no tags, so the count of 0 shows that a switch replaces the cache and does not add to
  // it; going back to P2 restores its single numeric value.
  EXPECT_EQ(get("/api/tags/cache")["count"], 0);
  r = switch_to("P2");
  EXPECT_EQ(get("/api/tags/cache")["count"], 1);

  // A project whose database cannot be created: an error, and P2 stays.
  std::ofstream(service_.data_dir() / "Broken") << "a file where the folder should be";
  r = switch_to("Broken");
  EXPECT_EQ(r["status"], "error");
  EXPECT_NE(r["message"].get<std::string>().find("Broken"), std::string::npos) << r;
  // The pointer file and the cache must both still belong to P2: a failed switch may change
  // neither of them.
  EXPECT_EQ(last_project(), (projects() / "P2").string());
  EXPECT_EQ(get("/api/tags/cache")["values"], (json{{"t_num", 42.0}}));
  EXPECT_EQ(post("/api/tags/move-port", {{"from", "COM3"}, {"to", "COM5"}})["message"],
            "통신 설정에서 COM5 채널을 찾지 못했습니다. 통신 설정을 한 번 저장한 뒤 다시 해 주세요.");

  EXPECT_EQ(post("/api/configure-project", json::object()),
            (json{{"status", "error"}, {"message", "Project path is empty"}}));
  EXPECT_EQ(post("/api/close-project", json::object()),
            (json{{"status", "success"}, {"message", "Database connections closed"}}));
  EXPECT_EQ(get("/api/tags/cache")["count"], 1);
}

TEST_F(ProjectRoutes, PortMoveDryRunThenApplyRewritesEveryTable) {
  // CH2 is the channel on COM5. tag_COM3_1_40001 has a counterpart there, tag_COM5_1_40001, and
  // must merge into it; tag_COM3_1_40002 has none and is only renamed. The old ids also appear in
  // history, alarms, current values, a schedule, a setting and a write expression, so a missed
  // kind of reference shows up below.
  seed("PM", R"(
    INSERT INTO configs (key, value) VALUES
      ('rtuConfig', '[{"port":"COM5","channelId":"CH2","slaveId":1}]'),
      ('peakConfig', '{"meter":"tag_COM3_1_40002"}');
    INSERT INTO tags (id, name, type, address, comm_port, value, write_expr) VALUES
      ('tag_COM5_1_40001', 'kept', 'AI', '40001', 'CH2', '1', NULL),
      ('tag_COM3_1_40001', 'dup', 'AI', '40001', 'COM3', '2', NULL),
      ('tag_COM3_1_40002', 'moved', 'AI', '40002', 'COM3', '3', 'tag_COM3_1_40002 / 10');
    CREATE TABLE tag_history_2025_03 (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, value FLOAT,
      quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id));
    INSERT INTO tag_history_2025_03 (time, tag_id, value) VALUES
      ('2025-03-01 00:00:00', 'tag_COM3_1_40001', 2), ('2025-03-01 00:00:00', 'tag_COM3_1_40002', 3);
    INSERT INTO alarm_history (tag_id, message) VALUES ('tag_COM3_1_40002', 'high');
    INSERT INTO tag_current (tag_id, value) VALUES ('tag_COM3_1_40002', 3);
    INSERT INTO schedules (id, data) VALUES ('s', '{"tag":"tag_COM3_1_40001"}');
  )");
  ASSERT_EQ(switch_to("PM")["status"], "success");

  // Outer spaces and letter case are forgiven: " com3 " is answered as com3 and still finds COM3,
  // and ch2 resolves to channel CH2 on port COM5.
  const json request = {{"from", " com3 "}, {"to", "ch2"}, {"renameIds", true}};
  json dry = post("/api/tags/move-port", request);
  EXPECT_EQ(dry, json::parse(R"({"status":"success","applied":false,"from":"com3",
      "to":{"channel":"CH2","port":"COM5"},
      "plan":{"merge":[{"id":"tag_COM3_1_40001","into":"tag_COM5_1_40001","name":"dup","profile":"default"}],
              "rename":[{"id":"tag_COM3_1_40002","newId":"tag_COM5_1_40002","name":"moved","profile":"default"}],
              "bind":[],"skip":[]},
      "map":{"tag_COM3_1_40001":"tag_COM5_1_40001","tag_COM3_1_40002":"tag_COM5_1_40002"}})"));
  EXPECT_EQ(text("PM", "SELECT COUNT(*) FROM tags WHERE comm_port = 'COM3'"), "2");  // nothing written

  json applied = request;
  applied["apply"] = true;
  json r = post("/api/tags/move-port", applied);
  EXPECT_EQ(r["applied"], true);
  // The three text references are the id in peakConfig, the one in the schedule data and the one
  // in write_expr, which are read back below.
  EXPECT_EQ(r["result"], (json{{"merged", 1}, {"renamed", 1}, {"bound", 0}, {"textRefs", 3}}));
  // Both remaining tags are bound to the channel id CH2 and not to the port name. The inner ORDER
  // BY fixes the order in which the ids are joined.
  EXPECT_EQ(text("PM", "SELECT group_concat(id || '@' || comm_port, ',') FROM (SELECT * FROM tags ORDER BY id)"),
            "tag_COM5_1_40001@CH2,tag_COM5_1_40002@CH2");
  // The history of the merged tag is kept under the surviving id. Time and tag_id form the primary
  // key, and the two rows stay distinct because their new ids differ.
  EXPECT_EQ(text("PM", "SELECT group_concat(tag_id, ',') FROM (SELECT * FROM tag_history_2025_03 ORDER BY tag_id)"),
            "tag_COM5_1_40001,tag_COM5_1_40002");
  EXPECT_EQ(text("PM", "SELECT tag_id FROM alarm_history"), "tag_COM5_1_40002");
  EXPECT_EQ(text("PM", "SELECT tag_id FROM tag_current"), "tag_COM5_1_40002");
  EXPECT_EQ(text("PM", "SELECT value FROM configs WHERE key = 'peakConfig'"), R"({"meter":"tag_COM5_1_40002"})");
  EXPECT_EQ(text("PM", "SELECT data FROM schedules"), R"({"tag":"tag_COM5_1_40001"})");
  EXPECT_EQ(text("PM", "SELECT write_expr FROM tags WHERE id = 'tag_COM5_1_40002'"), "tag_COM5_1_40002 / 10");
  // The live values follow the ids: the merged tag's value is gone.
  EXPECT_EQ(get("/api/tags/cache")["values"], (json{{"tag_COM5_1_40001", 1.0}, {"tag_COM5_1_40002", 3.0}}));

  EXPECT_EQ(post("/api/tags/move-port", {{"from", "COM 3"}, {"to", "CH2"}})["message"], "포트 이름이 올바르지 않습니다.");
  // COM5 and CH2 differ as text but mean one port, so the comparison has to come after the channel
  // lookup.
  EXPECT_EQ(post("/api/tags/move-port", {{"from", "COM5"}, {"to", "CH2"}})["message"], "같은 포트로는 옮길 수 없습니다.");
}

TEST_F(ProjectRoutes, ProjectFilesUpkeepAndPlugins) {
  seed("PF", R"(
    CREATE TABLE tag_history_2025_01 (time DATETIME, tag_id VARCHAR, value FLOAT);
    INSERT INTO tag_history_2025_01 VALUES ('2025-01-01 00:00:00', 'a', 1);
    INSERT INTO alarm_history (tag_id, message) VALUES ('a', 'm');
    INSERT INTO audit_log (action) VALUES ('login');
  )");
  ASSERT_EQ(switch_to("PF")["status"], "success");

  const fs::path folder = projects() / "PF";
  fs::create_directories(folder);
  for (const char* ext : {".spg", ".sst", ".sws", ".shs", ".srp", ".stg", ".scf", ".proj"}) {
    const std::string name = std::string("file") + ext;
    std::ofstream(folder / name, std::ios::binary) << "내용 " << ext;
    EXPECT_EQ(get("/api/project-file?name=" + name),
              (json{{"status", "success"}, {"content", std::string("내용 ") + ext}}))
        << name;
  }
  // From projects/PF, ../../secret.spg leads exactly here. As the file exists, the refusal below
  // comes from the name check and not from a failed open.
  std::ofstream(service_.home() / "Documents" / "Ombrel" / "secret.spg") << "outside";
  // The query is percent-decoded before the checks: %2F becomes a slash and %5C a backslash. Names
  // with a path part carry an allowed extension so that they get as far as the bare-name check.
  struct Case {
    const char* query;
    const char* message;
  } cases[] = {
      {"", "Missing 'name' parameter"},
      {"?name=", "Missing 'name' parameter"},
      {"?name=file.SPG", "File type not allowed"},
      {"?name=notes.txt", "File type not allowed"},
      {"?name=..%2F..%2Fsecret.spg", "Invalid file name"},
      {"?name=sub%5Cfile.spg", "Invalid file name"},
      {"?name=absent.spg", "File not found: absent.spg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(get(std::string("/api/project-file") + c.query), (json{{"status", "error"}, {"message", c.message}}))
        << c.query;

  // The path in the body has no effect; the project that is open, PF, is cleaned.
  EXPECT_EQ(post("/api/clean-history", {{"path", "ignored"}}),
            (json{{"status", "success"}, {"message", "History cleaned successfully"}}));
  for (const char* table : {"tag_history_2025_01", "alarm_history", "audit_log"})
    EXPECT_EQ(text("PF", std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  EXPECT_EQ(post("/api/vacuum-db", json::object()),
            (json{{"status", "success"}, {"message", "데이터베이스 최적화가 완료되었습니다."}}));

  json plugins = get("/api/plugins");
  ASSERT_EQ(plugins["plugins"].size(), 10u);
  EXPECT_EQ(plugins["plugins"][1], (json{{"coming_soon", true}, {"desc", "전력망, 수처리 등 분산 인프라 표준 통신망"},
                                         {"id", "dnp3"}, {"installed", false}, {"name", "DNP3"}}));
  EXPECT_FALSE(fs::exists(service_.data_dir() / "plugins.json"));
  json toggled = post("/api/plugins/toggle", {{"id", "dnp3"}, {"installed", true}});
  EXPECT_EQ(toggled["status"], "success");
  EXPECT_EQ(toggled["plugins"].size(), 10u);
  EXPECT_TRUE(fs::exists(service_.data_dir() / "plugins.json"));
  plugins = get("/api/plugins");
  for (const auto& p : plugins["plugins"]) EXPECT_EQ(p["installed"], p["id"] == "dnp3") << p;
  // Ids match with their case, so DNP3 is unknown although dnp3 exists.
  EXPECT_EQ(post("/api/plugins/toggle", {{"id", "DNP3"}, {"installed", true}}),
            (json{{"status", "error"}, {"message", "플러그인을 찾을 수 없습니다."}}));

  EXPECT_EQ(post("/api/shutdown", json::object()), (json{{"status", "success"}}));
  // The service still answers after the shutdown request.
  EXPECT_EQ(get("/api/health")["status"], "success");
}

TEST_F(ProjectRoutes, ALanClientSwitchesOnlyToAFolderOfTheProjectsFolder) {
  // Three servers take part: the core port used as the desktop side, and the web and mobile ports
  // whose requests count as coming from the LAN, although the test reaches them on the same
  // machine.
  const uint16_t core = service_.core_port();
  const uint16_t web = free_loopback_port();
  ASSERT_EQ(http_post(core, "/api/web-server/start", json{{"port", web}, {"allowControl", true}}.dump()).status, 200);
  ASSERT_EQ(http_post(core, "/api/mobile-server/start", "{}").status, 200);
  const uint16_t mobile = service_.mobile_port();
  ASSERT_TRUE(ServiceHarness::wait_until(
      [&] { return http_get(web, "/api/health").status == 200 && http_get(mobile, "/api/health").status == 200; },
      Ms(10000)));
  auto login = [](uint16_t port) {
    return json::parse(http_post(port, "/api/login", R"({"userId":"admin","password":"mirt"})").body, nullptr, false)
        .value("token", "");
  };
  const Headers web_admin = bearer(login(web));
  const Headers mobile_admin = bearer(login(mobile));

  // A folder elsewhere on the disk, with a wiresheet the logic engine would run.
  const fs::path outside = service_.home() / "elsewhere" / "Plant";
  fs::create_directories(outside);
  std::ofstream(outside / "wiresheet.sws") << "{}";
  fs::create_directories(projects());
  fs::create_symlink(outside, projects() / "Linked");
  const std::string before = last_project();

  struct Case {
    uint16_t port;
    const Headers* auth;
    std::string path;
  };
  // Linked lies under projects by its text but leads outside through the link. The projects folder
  // itself is refused too, as it is not one of its own folders.
  for (const auto& c : {Case{web, &web_admin, outside.string()}, Case{mobile, &mobile_admin, outside.string()},
                        Case{web, &web_admin, (projects() / "Linked").string()},
                        Case{web, &web_admin, projects().string()}}) {
    auto r = http_post(c.port, "/api/configure-project", json{{"path", c.path}}.dump(), *c.auth);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(json::parse(r.body, nullptr, false),
              (json{{"status", "error"}, {"message", "프로젝트 폴더 밖의 경로는 사용할 수 없습니다."}}))
        << c.port << " " << c.path;
    EXPECT_EQ(last_project(), before) << c.path;
  }

  // A folder of the projects folder, by its path or by its bare name, is
  // opened at its place there.
  for (const std::string path : {(projects() / "Lan1").string(), std::string("Lan2")}) {
    // The test creates neither folder, and both are accepted: where the path would lie is what
    // counts. The bare Lan2 is completed to its full path, which is what the pointer file then
    // holds.
    auto r = json::parse(http_post(web, "/api/configure-project", json{{"path", path}}.dump(), web_admin).body,
                         nullptr, false);
    EXPECT_EQ(r["status"], "success") << path << " " << r.dump();
  }
  EXPECT_EQ(last_project(), (projects() / "Lan2").string());

  // The desktop user's own choice comes over the loopback server and stays possible.
  EXPECT_EQ(post("/api/configure-project", {{"path", outside.string()}})["status"], "success");
  // This is the path that was refused over the web and mobile servers, so the limit depends on the
  // server a request arrives at.
  EXPECT_EQ(last_project(), outside.string());
}

}  // namespace
}  // namespace ombrel::test
