/*
 * Checks how tags are moved from one port to another, first as plain rules and then against a real
 * SQLite file. The rule tests pass hand-built ids, rows and channel settings through name checks,
 * lookup, planning and text rewriting, with no database. The PortMoveDb fixture then seeds a
 * temporary database, and its tests build a plan from the stored tags and hand it to move_tag_ids.
 * A plan reflects the rows at the moment it is built, so inserts come first. The fixture's pool
 * holds one connection, so a helper must give it back before the next one asks.
 */
#include "projects/tag_port_move.h"

#include "database/init_db.h"
#include "database/pool.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

using nlohmann::json;
using namespace ombrel;
using namespace ombrel::projects;

TEST(TagPortMoveRules, PortNamesAndIds) {
  // Outer blanks and lower case are accepted, as are dots and slashes, which device paths need.
  for (const char* ok : {"COM3", "CH1", "/dev/ttyUSB0", " com12 ", "a.b"}) EXPECT_TRUE(is_valid_port_name(ok)) << ok;
  const std::string too_long(33, 'A');
  // An underscore separates the parts of a tag id, so a port name containing one could not be
  // matched as a single part. Inner blanks, non-ASCII letters and a length of 33 are refused too.
  for (const char* bad : {"", "  ", "COM 3", "COM_3", "COM-3", "포트", "x;DROP", too_long.c_str()})
    EXPECT_FALSE(is_valid_port_name(bad)) << bad;
  EXPECT_TRUE(same_port(" com3", "COM3 "));
  // The whole name is compared, so COM3 does not also claim the tags of COM31.
  EXPECT_FALSE(same_port("COM3", "COM31"));

  struct Case {
    const char* id;
    const char* from;
    // The rewritten id, or nullopt when no part of the id may be replaced.
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"tag_COM3_1_40001", "com3", "tag_COM5_1_40001"},
      {"tag_COM3_COM3_1", "COM3", "tag_COM5_COM3_1"},  // only the first qualifying part
      {"COM3_tag_1", "COM3", std::nullopt},            // the first part is never replaced
      {"tag_CH1_5", "COM3", std::nullopt},
  };
  // The target is passed with blanks around it, yet the expected ids hold a bare COM5, so the new
  // port is trimmed before it goes into an id.
  for (const auto& c : cases) EXPECT_EQ(new_tag_id(c.id, c.from, " COM5 "), c.out) << c.id;

  // A blank stored port counts as missing. The port is then taken from the id, in the id's own
  // letter case.
  PortMoveRow blank_port{"tag_com3_1", "default", "", "AI", "1", " "};
  EXPECT_EQ(tag_port(blank_port), "com3");
  // A stored port wins over the one in the id: COM3 is returned although the id says COM9.
  PortMoveRow stored{"tag_COM9_1", "default", "", "AI", "1", "COM3"};
  EXPECT_EQ(tag_port(stored), "COM3");
}

TEST(TagPortMoveRules, TargetChannel) {
  const json config = json::array({{{"port", "COM4"}, {"channelId", " "}},
                                   {{"port", " COM5 "}, {"channelId", "ch2"}},
                                   {{"port", "COM6"}, {"channelId", "CH3"}}});
  const RtuChannelTarget ch2{"CH2", "COM5"};
  // Either a port or a channel id finds the entry, whatever the case or outer blanks. The result
  // is normalised: " COM5 " with "ch2" comes back as CH2 on COM5.
  EXPECT_EQ(find_target_channel(config, "com5"), ch2);
  EXPECT_EQ(find_target_channel(config, "Ch2"), ch2);
  EXPECT_EQ(find_target_channel(config, "COM4"), std::nullopt);  // blank channel id cannot be a target
  EXPECT_EQ(find_target_channel(std::nullopt, "COM5"), std::nullopt);
  // A single object is accepted in place of an array of channels.
  EXPECT_EQ(find_target_channel(json{{"port", "COM7"}, {"channelId", "CH9"}}, "CH9"),
            (RtuChannelTarget{"CH9", "COM7"}));
}

TEST(TagPortMoveRules, RewriteWholeTokensOnly) {
  // A key matches only as a complete token. In tag_COM3_10 the key tag_COM3_1 is followed by
  // another digit, so that text must stay; a plain substring replace would turn it into
  // tag_COM5_10.
  const TagIdMap map{{"tag_COM3_1", "tag_COM5_1"}};
  struct Case {
    const char* in;
    const char* out;
    // Number of replacements made, not of distinct ids: the JSON case names the same tag twice and
    // gives 2.
    std::int64_t count;
  };
  const Case cases[] = {
      {R"({"tag":"tag_COM3_1","x":["tag_COM3_1"]})", R"({"tag":"tag_COM5_1","x":["tag_COM5_1"]})", 2},
      {"tag_COM3_10 + tag_COM3_1*2", "tag_COM3_10 + tag_COM5_1*2", 1},
      {"xtag_COM3_1", "xtag_COM3_1", 0},
      {"값tag_COM3_1값", "값tag_COM5_1값", 1},  // non-ASCII ends a token
      {"TAG_COM3_1", "TAG_COM3_1", 0},
  };
  for (const auto& c : cases) {
    auto [text, n] = rewrite_tag_refs(c.in, map);
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(n, c.count) << c.in;
  }
}

TEST(TagPortMoveRules, PlanKinds) {
  // Target CH2 = COM5; moving COM3.
  const std::vector<PortMoveRow> rows = {
      {"tag_COM5_1_40001", "default", "on target", "AI", "40001", "CH2"},
      {"tag_COM3_1_40001", "default", "dup", "ai", " 40001 ", std::nullopt},      // merge into the target's tag
      {"tag_COM3_1_40002", "default", "rename", "AI", "40002", "COM3"},           // rename
      {"tag_COM3_1_40003", "default", "taken", "AI", "40003", "COM3"},            // new id exists -> skip
      {"tag_COM5_1_40003", "default", "other kind", "DI", "40003", "CH2"},
      {"pump_1", "default", "no prefix", "AI", "40001", "COM3"},                  // never merged or renamed
      {"tag_COM3_1_x", "default", "no address", "AI", "", "COM3"},                // rename, never merge
      {"tag_COM7_1", "default", "other port", "AI", "1", std::nullopt},
      {"tag_COM3_1_40002", "site2", "other profile", "AI", "40002", std::nullopt},
  };
  const RtuChannelTarget target{"CH2", "COM5"};

  // Without renaming, a tag whose type and address already exist on the target is still merged,
  // and the other moved tags only change port. Six of the nine rows belong to COM3: the two CH2
  // rows are already on the target and the COM7 row is on another port. The "taken" row is a Bind
  // here because its id is not going to change.
  auto bind_only = build_move_plan(rows, "com3", target, false);
  ASSERT_EQ(bind_only.size(), 6u);
  EXPECT_EQ(bind_only[0].kind, PortMoveKind::Merge);
  // For a merge, the payload is the id of the tag that survives.
  EXPECT_EQ(bind_only[0].payload, "tag_COM5_1_40001");
  for (size_t i = 1; i < bind_only.size(); ++i) EXPECT_EQ(bind_only[i].kind, PortMoveKind::Bind) << i;

  // With renaming on, the same six rows split into one merge, three renames, one skip and one
  // bind. Comparison stays within a profile, so the site2 row is renamed even though the default
  // profile holds a row with the same id.
  auto plan = build_move_plan(rows, "COM3", target, true);
  json j = plan_to_json(plan);
  EXPECT_EQ(j["merge"], json::parse(R"([{"id":"tag_COM3_1_40001","into":"tag_COM5_1_40001","name":"dup","profile":"default"}])"));
  EXPECT_EQ(j["rename"].size(), 3u);
  EXPECT_EQ(j["rename"][0], json::parse(R"({"id":"tag_COM3_1_40002","newId":"tag_COM5_1_40002","name":"rename","profile":"default"})"));
  EXPECT_EQ(j["rename"][1]["newId"], "tag_COM5_1_x");
  EXPECT_EQ(j["rename"][2]["profile"], "site2");
  EXPECT_EQ(j["skip"], json::parse(R"([{"id":"tag_COM3_1_40003","name":"taken","reason":"tag_COM5_1_40003 가 이미 다른 종류·주소로 있어 옮기지 않았습니다"}])"));
  EXPECT_EQ(j["bind"], json::parse(R"([{"id":"pump_1","name":"no prefix","profile":"default"}])"));

  // Only merges and renames change an id, so the skipped and bound tags add nothing to the map.
  auto map = build_id_map(plan);
  EXPECT_EQ(map.size(), 3u);  // the same old id in two profiles gives one entry
  EXPECT_EQ(map.at("tag_COM3_1_40001"), "tag_COM5_1_40001");
  EXPECT_EQ(map.at("tag_COM3_1_40002"), "tag_COM5_1_40002");

  // Accepted names keep their input order. A month suffix needs two digits, so tag_history_2024_1
  // is left out.
  EXPECT_EQ(history_tables({"tag_history_2024_01", "tag_history", "tag_history_legacy", "tag_history_x\"; --",
                            "tag_history_2024_1", "alarm_history"}),
            (std::vector<std::string>{"tag_history_2024_01", "tag_history", "tag_history_legacy"}));
}

namespace {

class PortMoveDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("ombrel-portmove");
    auto p = database::init_db_blocking(dir_ / "scada.db");
    ASSERT_TRUE(p) << p.error();
    // One connection, so the test sees exactly the connection the move used.
    database::PoolOptions one;
    // Foreign key enforcement and an open transaction are state of one SQLite connection. With a
    // second connection in the pool, the later checks could look at one the move never touched.
    one.max_connections = 1;
    auto single = database::Pool::open(dir_ / "scada.db", one);
    ASSERT_TRUE(single) << single.error();
    pool_ = std::move(*single);
    // The seed gives each kind of change something to act on: a merge pair with one clashing
    // history time, a rename, and a bind. The id ending in 400021 begins with a renamed id and
    // must survive untouched.
    exec(R"(
      INSERT INTO tags (id, profile, name, type, address, comm_port, read_expr) VALUES
        ('tag_COM5_1_40001', 'default', 'kept', 'AI', '40001', 'CH2', NULL),
        ('tag_COM3_1_40001', 'default', 'dup', 'AI', '40001', 'COM3', NULL),
        ('tag_COM3_1_40002', 'default', 'renamed', 'AI', '40002', 'COM3', 'tag_COM3_1_40002 * 2 + tag_COM3_1_400021'),
        ('pump_1', 'default', 'bound', 'AI', '9', 'COM3', NULL);
      CREATE TABLE tag_history_2024_01 (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, value FLOAT,
        quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id));
      INSERT INTO tag_history_2024_01 (time, tag_id, value) VALUES
        ('2024-01-01 00:00:00', 'tag_COM5_1_40001', 1), ('2024-01-01 00:00:00', 'tag_COM3_1_40001', 2),
        ('2024-01-01 00:00:01', 'tag_COM3_1_40001', 3), ('2024-01-01 00:00:00', 'tag_COM3_1_40002', 4);
      CREATE TABLE tag_history_extra (time DATETIME, tag_id VARCHAR, value FLOAT);
      INSERT INTO tag_history_extra VALUES ('2024-01-01 00:00:00', 'tag_COM3_1_40002', 5);
      INSERT INTO alarm_history (tag_id, message) VALUES ('tag_COM3_1_40002', 'hi');
      INSERT INTO tag_current (tag_id, value) VALUES ('tag_COM5_1_40001', 10), ('tag_COM3_1_40001', 20),
        ('tag_COM3_1_40002', 30);
      INSERT INTO configs (key, value) VALUES ('peakConfig', '{"meter":"tag_COM3_1_40002","other":"tag_COM3_1_400021"}');
      INSERT INTO schedules (id, data) VALUES ('s1', '{"targets":["tag_COM3_1_40001"]}');
    )");
  }
  void TearDown() override {
    // The pool is closed before the directory is removed, since Windows refuses to delete a
    // database file that is still open.
    pool_ = std::nullopt;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A failed ASSERT leaves only this helper, not the calling test, but the failure is still
  // recorded.
  void exec(const std::string& sql) {
    auto c = pool_->acquire();
    ASSERT_TRUE(c);
    auto r = (*c)->exec(sql);
    ASSERT_TRUE(r) << r.error();
  }
  std::string text(const std::string& sql) {
    auto v = pool_->query_value(sql);
    if (!v || !*v) return "<none>";
    if (auto t = database::value_text(**v)) return *t;
    if (auto i = database::value_int64(**v)) return std::to_string(*i);
    if (auto d = database::value_double(**v)) return std::to_string(static_cast<long long>(*d));
    return "<other>";
  }
  // Joins the contents of the tables a move may change into one string for comparing before and
  // after. The sorted subqueries keep row order from causing a difference. IFNULL is needed
  // because joining text with NULL gives NULL, which group_concat leaves out, and the tag would
  // vanish from the snapshot.
  std::string snapshot() {
    std::string out;
    for (const char* sql :
         {"SELECT group_concat(id || '@' || IFNULL(comm_port,''), ',') FROM (SELECT * FROM tags ORDER BY id)",
          "SELECT group_concat(time || tag_id || value, ',') FROM (SELECT * FROM tag_history_2024_01 ORDER BY 1, 2)",
          "SELECT group_concat(tag_id, ',') FROM alarm_history",
          "SELECT group_concat(tag_id || '=' || value, ',') FROM (SELECT * FROM tag_current ORDER BY 1)",
          "SELECT value FROM configs WHERE key = 'peakConfig'", "SELECT data FROM schedules"})
      out += text(sql) + "\n";
    return out;
  }
  PortMovePlan plan(bool rename) {
    auto rows = read_port_move_rows(*pool_);
    EXPECT_TRUE(rows);
    return build_move_plan(*rows, "COM3", target_, rename);
  }

  std::filesystem::path dir_;
  std::optional<database::Pool> pool_;
  const RtuChannelTarget target_{"CH2", "COM5"};
};

}  // namespace

TEST_F(PortMoveDb, AppliesEveryTableInOneGo) {
  auto result = move_tag_ids(*pool_, plan(true), target_);
  ASSERT_TRUE(result) << result.error();
  // The three text references are one in configs, one in schedules and one in the renamed tag's
  // read_expr.
  EXPECT_EQ(result->to_json(), json::parse(R"({"merged":1,"renamed":1,"bound":1,"textRefs":3})"));

  // Moved tags store the channel id CH2, not the port name COM5.
  EXPECT_EQ(text("SELECT group_concat(id || '@' || comm_port, ',') FROM (SELECT * FROM tags ORDER BY id)"),
            "pump_1@CH2,tag_COM5_1_40001@CH2,tag_COM5_1_40002@CH2");
  // The merged tag's row at an existing time is dropped, the other re-keyed.
  EXPECT_EQ(text("SELECT group_concat(time || '|' || tag_id || '|' || CAST(value AS INT), ',') FROM "
                 "(SELECT * FROM tag_history_2024_01 ORDER BY 1, 2)"),
            "2024-01-01 00:00:00|tag_COM5_1_40001|1,2024-01-01 00:00:00|tag_COM5_1_40002|4,"
            "2024-01-01 00:00:01|tag_COM5_1_40001|3");
  EXPECT_EQ(text("SELECT tag_id FROM tag_history_extra"), "tag_COM3_1_40002");  // not a history table shape
  EXPECT_EQ(text("SELECT tag_id FROM alarm_history"), "tag_COM5_1_40002");
  // The merged tag's current value of 20 is dropped, because the surviving tag already has its own
  // value of 10.
  EXPECT_EQ(text("SELECT group_concat(tag_id || '=' || CAST(value AS INT), ',') FROM (SELECT * FROM tag_current "
                 "ORDER BY 1)"),
            "tag_COM5_1_40001=10,tag_COM5_1_40002=30");
  EXPECT_EQ(text("SELECT value FROM configs WHERE key = 'peakConfig'"),
            R"({"meter":"tag_COM5_1_40002","other":"tag_COM3_1_400021"})");
  EXPECT_EQ(text("SELECT data FROM schedules"), R"({"targets":["tag_COM5_1_40001"]})");
  EXPECT_EQ(text("SELECT read_expr FROM tags WHERE id = 'tag_COM5_1_40002'"),
            "tag_COM5_1_40002 * 2 + tag_COM3_1_400021");
  EXPECT_EQ(text("PRAGMA foreign_keys"), "1");
}

// The planner finds no existing tag_COM5_1_40002, so it plans both renames, and the clash appears
// only when the database applies the second one.
TEST_F(PortMoveDb, DuplicateNewIdRollsEverythingBack) {
  // tag_com3_1_40002 and tag_COM3_1_40002 both become tag_COM5_1_40002.
  exec("INSERT INTO tags (id, profile, name, type, address, comm_port) VALUES "
       "('tag_com3_1_40002', 'default', 'twin', 'DI', '7', 'COM3')");
  const std::string before = snapshot();
  auto result = move_tag_ids(*pool_, plan(true), target_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("UNIQUE"), std::string::npos) << result.error();
  // The merge and the port changes belong to the same plan, so an equal snapshot shows that none
  // of them outlived the failure.
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(text("PRAGMA foreign_keys"), "1");
  auto c = pool_->acquire();
  ASSERT_TRUE(c);
  EXPECT_FALSE((*c)->in_transaction());
}
