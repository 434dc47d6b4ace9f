/*
 * Drives the tag functions against a SQLite database and compares JSON replies with what was
 * really stored. Values enter through import, update or ingest and can land in three places: the
 * tags row, the TagCache that holds numbers, and the freshness record that holds text. The tests
 * read these places separately, since a write may reach one and must leave another alone, above
 * all when it fails. Tags are imported first where update, delete or ingest needs existing rows.
 * History tables and the CSV backup are checked on rows inserted with plain SQL.
 */
#include "tags/tag_history.h"
#include "tags/tag_ingest.h"
#include "tags/tag_store.h"
#include "tags/tags_csv.h"
#include "tags/tag_freshness.h"
#include "tags/tag_cache.h"
#include "support/tags_db_fixture.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace ombrel::tags {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture object for each test, so the cache starts afresh every time and
// holds just what that test put in.
class TagsStore : public test::TagsDb {
 protected:
  // Fetches a tag the way a client would see it, through the listing, so defaults added on reading
  // are included. An unknown id gives a JSON null, which tests compare with nullptr.
  json row(const std::string& id, const std::string& profile = "default") {
    auto all = tags::list_tags(db(), true, std::nullopt);
    // The listing is an object of type groups, each keyed by tag id, so the id has to be looked
    // for in every group.
    for (auto& [type, tags] : all.items())
      if (tags.contains(id)) return tags[id];
    return nullptr;
  }
  tags::TagCache cache;
};

TEST_F(TagsStore, ImportDefaultsAndValueForms) {
  // Four entries but a count of 3: "key" is preferred to "id", and the numeric key 7 is unusable,
  // so that entry is dropped without falling back to its id. For the same reason the second entry
  // is stored as A, not B.
  auto r = tags::import_tags(db(), cache, json::parse(R"({"tags":[{"id":"T1"},
      {"key":"A","id":"B","value":12.5,"data_type":3,"dataType":"Float32","scale":" 2.5","priority":5,
       "aiAnomaly":"1","modbusServerAddress":4294967297,"range_min":0,"opcua_expose":"no"},
      {"key":7,"id":"skipped"},
      {"id":"C","value":true,"scale":"2.5","deadband":"0.5","bacnetObjectId":1.5,"aiAnomaly":"TRUE"}]})"));
  EXPECT_EQ(r.reply, json::parse(R"({"status":"success","count":3})"));
  auto t1 = row("T1");
  EXPECT_EQ(t1["name"], "T1");
  EXPECT_EQ(t1["type"], "AV");
  EXPECT_EQ(t1["value"], "0");
  EXPECT_EQ(t1["data_type"], "Int16");
  // Priority is kept as text, so the default is the string "16" and the number 5 below comes back
  // as "5".
  EXPECT_EQ(t1["priority"], "16");
  EXPECT_EQ(t1["scale"], 1.0);
  EXPECT_EQ(t1["opcua_expose"], true);
  EXPECT_EQ(t1["mobile_expose"], false);
  EXPECT_TRUE(t1["modbus_server_address"].is_null());
  EXPECT_EQ(t1["comment"], nullptr);
  // The listing shows an unset flag as false, so a direct query is needed to see that the column
  // was left NULL.
  EXPECT_EQ(count("SELECT count(*) FROM tags WHERE id='T1' AND mobile_expose IS NULL"), 1);

  auto a = row("A");
  EXPECT_EQ(a["value"], "12.5");
  EXPECT_EQ(a["data_type"], "Int16");  // the first key present wins, even unusable
  EXPECT_EQ(a["scale"], 1.0);          // import does not trim
  EXPECT_EQ(a["priority"], "5");
  // Flag strings are matched exactly: "1" counts as true here, while "TRUE" on tag C does not.
  EXPECT_EQ(a["ai_anomaly"], true);
  // 4294967297 is 2^32 + 1, so narrowing to 32 bits leaves 1.
  EXPECT_EQ(a["modbus_server_address"], 1);
  EXPECT_EQ(a["range_min"], "0");
  // The string "no" does not switch the flag off; the default of true stays.
  EXPECT_EQ(a["opcua_expose"], true);
  EXPECT_EQ(row("skipped"), nullptr);

  auto c = row("C");
  // A JSON true becomes the text "1", since the value column is read back as text.
  EXPECT_EQ(c["value"], "1");
  EXPECT_EQ(c["scale"], 2.5);
  EXPECT_EQ(c["deadband"], 0.5);
  EXPECT_EQ(c["ai_anomaly"], false);
  // An object id must be whole: 1.5 is neither rounded nor cut to 1, it becomes null.
  EXPECT_TRUE(c["bacnet_object_id"].is_null());
  // T1 came without a value, so its default "0" is what reaches the cache, as a number.
  EXPECT_EQ(cache.get("T1"), 0.0);
  EXPECT_EQ(cache.get("A"), 12.5);

  EXPECT_EQ(tags::import_tags(db(), cache, json::parse(R"({"tags":{}})")).reply["message"], "Expected list of tags");
  // A bare array is accepted as well as a "tags" member. A list with entries but no usable id is
  // an error, whereas the empty list below succeeds with count 0 and still reports changed tags.
  EXPECT_EQ(tags::import_tags(db(), cache, json::parse(R"([{"name":"x"}])")).reply,
            json::parse(R"({"status":"error","message":"No tag in the list has an id"})"));
  auto none = tags::import_tags(db(), cache, json::array());
  EXPECT_EQ(none.reply["count"], 0);
  EXPECT_TRUE(none.changed_tags);
}

// Update does not share the import's reading rules: several inputs here repeat those of the import
// test and give other results.
TEST_F(TagsStore, UpdateReadsStricterAndKeepsAliasFlagAndComment) {
  tags::import_tags(db(), cache, json::parse(R"([{"id":"T9","alias":"Boiler","mobileExpose":true,"value":"3"}])"));
  exec("UPDATE tags SET comment = 'note' WHERE id = 'T9'");
  // The id argument decides which row is written. The "id" in the body neither renames T9 nor
  // creates X.
  auto u = tags::update_tag(db(), cache, "T9",
                      json::parse(R"({"id":"X","name":"n","scale":" 2.5","deadband":"0.5","priority":5,
                                      "range_min":0,"aiAnomaly":"1","alias":""})"));
  EXPECT_EQ(u.reply, json::parse(R"({"status":"success"})"));
  auto t = row("T9");
  EXPECT_EQ(t["name"], "n");
  // Unlike import, update trims the string, so " 2.5" is read as 2.5 instead of falling back to
  // 1.0.
  EXPECT_EQ(t["scale"], 2.5);
  // Numeric strings are not accepted for every field: scale takes one, but deadband "0.5" ends up
  // as 0.0.
  EXPECT_EQ(t["deadband"], 0.0);
  // The number 5 is not taken for a text field, so priority returns to its default; range_min 0
  // likewise becomes empty text.
  EXPECT_EQ(t["priority"], "16");
  EXPECT_EQ(t["range_min"], "");
  EXPECT_EQ(t["ai_anomaly"], false);
  // Alias, mobile flag and comment survive an update that does not supply them, and an empty alias
  // counts as not supplied. Other fields fall back to defaults.
  EXPECT_EQ(t["alias"], "Boiler");
  EXPECT_EQ(t["mobile_expose"], true);
  EXPECT_EQ(t["comment"], "note");
  EXPECT_EQ(t["value"], "0");  // written again without a value
  EXPECT_EQ(row("X"), nullptr);
}

TEST_F(TagsStore, ProfilesAndListings) {
  EXPECT_EQ(tags::active_comm_type(db(), std::nullopt), "default");
  // Config values are stored as JSON text, so the inner double quotes belong to the encoding and
  // '"rtu"' is read as rtu.
  exec(R"(INSERT INTO configs (key, value) VALUES ('commType', '"rtu"'), ('enabledCommType', '""'))");
  EXPECT_EQ(tags::active_comm_type(db(), std::nullopt), "rtu");
  // A profile passed by the caller takes precedence over the configured one.
  EXPECT_EQ(tags::active_comm_type(db(), std::string("p2")), "p2");
  tags::import_tags(db(), cache, json::parse(R"([{"id":"T1","type":"av","mobileExpose":true},{"id":"T2","type":"AV"},
                                          {"id":"T3","type":"AV","mobileExpose":true,"profile":"other"}])"));
  auto mobile = tags::list_tags(db(), false, std::nullopt);
  // This counts type groups, not tags. The "av" given at import was stored as "AV", so no second
  // group appears.
  EXPECT_EQ(mobile.size(), 1u);
  EXPECT_TRUE(mobile["AV"].contains("T1"));
  EXPECT_FALSE(mobile["AV"].contains("T2"));
  EXPECT_EQ(tags::list_tags(db(), true, std::nullopt)["AV"].size(), 3u);
  // The type asked for is upper-cased too. The result is 2 where list_tags gave 3, because without
  // a profile this listing stays within one profile while list_tags spans them.
  EXPECT_EQ(tags::list_tags_by_type(db(), "av", true, std::nullopt)["AV"].size(), 2u);
  // A type without tags still gets its key with an empty object, so a caller can index the reply
  // by type.
  EXPECT_EQ(tags::list_tags_by_type(db(), "BI", false, std::nullopt), json::parse(R"({"BI":{}})"));
}

TEST_F(TagsStore, DeleteTakesDependentsOnlyWithTheTagAndRestoresForeignKeys) {
  // The same id lives in two profiles, while the dependent tables below refer to tags by id alone.
  tags::import_tags(db(), cache, json::parse(R"([{"id":"T1","value":"5"},{"id":"T1","profile":"other"}])"));
  exec("INSERT INTO alarm_history (tag_id, message) VALUES ('T1','hot'), ('GONE','old')");
  exec("INSERT INTO tag_current (tag_id, value) VALUES ('T1', 5), ('GONE', 1)");

  auto gone = tags::delete_tag(db(), cache, "GONE", std::nullopt, std::nullopt);
  EXPECT_EQ(gone.reply, json::parse(R"({"status":"success","count":0,"alreadyGone":true})"));
  EXPECT_EQ(count("SELECT count(*) FROM alarm_history WHERE tag_id='GONE'"), 1);  // no tag, nothing removed
  // Foreign key enforcement is a setting of the SQLite connection, so if delete left it off, later
  // statements on this connection would go unchecked. It must be on after the nothing-to-delete
  // path as well.
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);

  // %54 is T and %31 is 1, so the query id decodes to "T1 " and is then trimmed to T1. The path id
  // "x" is ignored.
  auto r = tags::delete_tag(db(), cache, "x", std::string("%54%31 "), std::nullopt);  // the query id wins, decoded
  EXPECT_EQ(r.reply, json::parse(R"({"status":"success","count":1})"));
  EXPECT_EQ(count("SELECT count(*) FROM tags WHERE id='T1'"), 1);  // the other profile's row stays
  // Dependents carry no profile here, so they go with the deleted row although T1 still exists in
  // "other".
  EXPECT_EQ(count("SELECT count(*) FROM alarm_history WHERE tag_id='T1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM tag_current WHERE tag_id='T1'"), 0);
  EXPECT_FALSE(cache.get("T1"));
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  // A query id that is blank after trimming is an error; it does not fall back to the path id
  // "item".
  EXPECT_EQ(tags::delete_tag(db(), cache, "item", std::string("  "), std::nullopt).reply["message"], "Tag id is empty");
}

TEST_F(TagsStore, DeleteAllClearsOnlyDeletedIdsAndReportsFailure) {
  tags::import_tags(db(), cache, json::parse(R"([{"id":"A","value":"1"},{"id":"B","value":"2"},
                                          {"id":"B","profile":"other","value":"2"}])"));
  // A cache entry with no tag row behind it. Emptying the whole cache would lose it, so the delete
  // has to remove ids one by one.
  cache.set("engine-only", 3);
  auto r = tags::delete_all_tags(db(), cache, std::nullopt);
  EXPECT_EQ(r.reply, json::parse(R"({"status":"success"})"));
  EXPECT_FALSE(cache.get("A"));
  EXPECT_TRUE(cache.get("B"));  // still defined in profile "other"
  EXPECT_TRUE(cache.get("engine-only"));
  // Without the table the next delete must fail inside SQLite, which shows that an error reports
  // no changed tags and leaves the cache as it was.
  exec("DROP TABLE tags");
  auto failed = tags::delete_all_tags(db(), cache, std::string("other"));
  EXPECT_EQ(failed.reply, json::parse(R"({"status":"error","message":"Failed to delete all tags"})"));
  EXPECT_FALSE(failed.changed_tags);
  EXPECT_TRUE(cache.get("B"));
}

TEST_F(TagsStore, IngestStoresFreshnessAndCachesNumbers) {
  tags::import_tags(db(), cache, json::parse(R"([{"id":"T1"},{"id":"T1","profile":"other"},{"id":"T2"}])"));
  // Covers mixed entries in one batch: a numeric key or a missing value does not fail the rest,
  // and of two entries for one key the later wins, so T2 ends as " 7" and NEW as 8.
  auto r = tags::ingest_values(db(), cache, json::parse(R"({"tags":[
      {"key":"T1","type":"AV","value":"12.5"}, {"key":"T2","value":true}, {"key":"T2","value":" 7"},
      {"key":5,"value":"1"}, {"key":"T3"}, {"key":"NEW","value":4}, {"key":"NEW","value":"8"}]})"));
  ASSERT_TRUE(r) << r.error();
  // Ingest matches by id alone, so T1 is updated in both profiles.
  EXPECT_EQ(count("SELECT count(*) FROM tags WHERE id='T1' AND value='12.5'"), 2);
  EXPECT_EQ(text("SELECT value FROM tags WHERE id='T2'"), " 7");
  EXPECT_EQ(cache.get("T1"), 12.5);
  EXPECT_EQ(cache.get("T2"), 0.0);  // still the import's value: "true" and " 7" are not numbers
  // NEW was not imported, yet its number is cached: the cache does not depend on a tag definition.
  EXPECT_EQ(cache.get("NEW"), 8.0);
  // Freshness keeps the text as received, including the leading space that kept " 7" out of the
  // cache.
  EXPECT_EQ(tags::tag_freshness("T2").at("T2").value, " 7");
  // A body of another shape is refused, not taken as an empty batch.
  for (const char* wrong : {"[]", "null", "[1,2,3]", R"({"tags":5})", "{}"})
    EXPECT_FALSE(tags::ingest_values(db(), cache, json::parse(wrong))) << wrong;
  EXPECT_TRUE(tags::ingest_values(db(), cache, json::parse(R"({"tags":[]})")));

  // An engine's own batch: stored and fresh, and the cache written only by
  // whoever has not written it already.
  records::RtuIngestBody batch{{{"T1", "AV", "3"}, {"T2", "AV", "4"}}};
  cache.set("T1", 99);  // a newer value the collector already cached
  // The batch says 3 but the cache holds 99. With already_written the row and freshness are
  // updated and 99 stays; with write, below, the same batch puts 3 in.
  ASSERT_TRUE(tags::ingest_updates(db(), cache, batch, tags::IngestCache::already_written));
  EXPECT_EQ(text("SELECT value FROM tags WHERE id='T2'"), "4");
  EXPECT_EQ(tags::tag_freshness("T2").at("T2").value, "4");
  EXPECT_EQ(cache.get("T1"), 99.0);
  ASSERT_TRUE(tags::ingest_updates(db(), cache, batch, tags::IngestCache::write));
  EXPECT_EQ(cache.get("T1"), 3.0);
}

TEST_F(TagsStore, IngestWhoseCommitFailsReportsAndLeavesTheCache) {
  tags::import_tags(db(), cache, json::parse(R"([{"id":"T1","value":"1"}])"));
  // The trigger adds a child row whose parent 999 does not exist. Because the foreign key is
  // deferred, SQLite lets the UPDATE succeed and raises the error at COMMIT, so the failure comes
  // as late as it can.
  exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
       "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER poison AFTER UPDATE ON tags BEGIN INSERT INTO child VALUES (999); END;");
  auto r = tags::ingest_values(db(), cache, json::parse(R"({"tags":[{"key":"T1","value":"42"}]})"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("FOREIGN KEY"), std::string::npos) << r.error();
  // The cache must follow the commit: had 42 been cached during the updates, it would now differ
  // from the rolled-back row.
  EXPECT_EQ(cache.get("T1"), 1.0);
  EXPECT_EQ(text("SELECT value FROM tags WHERE id='T1'"), "1");
}

TEST_F(TagsStore, HistoryAcrossMonthlyPartitions) {
  for (const char* t : {"tag_history_2025_01", "tag_history_2025_02"})
    exec(fmt::format("CREATE TABLE {} (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, value FLOAT, "
                     "quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id))", t));
  // Shares the prefix of the monthly tables but not their year and month ending, so neither
  // reading nor deleting may touch it. The value 666 would give a wrong read away.
  exec("CREATE TABLE tag_history_evil (time, tag_id, value)");
  exec("INSERT INTO tag_history_evil VALUES ('2025-01-01 00:00:00', 'T1', 666)");
  exec("INSERT INTO tag_history_2025_01 (time, tag_id, value) VALUES ('2025-01-15 10:00:00','T1',1.5),"
       "('2025-01-15 10:00:00','T2',NULL), ('2025-01-31 23:59:59','T1',2)");
  exec("INSERT INTO tag_history_2025_02 (time, tag_id, value) VALUES ('2025-02-01 00:00:00','T1',3),"
       "('2025-02-01 00:00:00','T3',9)");
  // The id list is trimmed and its blank item dropped, leaving T1 and T2.
  auto all = tags::read_tag_history(db(), {" T1 , ,T2", std::nullopt, std::nullopt, std::nullopt});
  // Rows with the same time merge into one object. A stored NULL appears as null, while an id with
  // no row at that time has no key, and T3 is left out because it was not asked for.
  EXPECT_EQ(all, json::parse(R"({"status":"success","data":[
      {"time":"2025-01-15 10:00:00","T1":1.5,"T2":null},
      {"time":"2025-01-31 23:59:59","T1":2.0},
      {"time":"2025-02-01 00:00:00","T1":3.0}]})"));
  // Bounds arrive with T and Z, stored times use a space. Compared as raw text, "2025-01-31
  // 23:59:59" would sort before "2025-01-31T00:00:00Z" and be lost. Two T1 rows lie in the range,
  // and the limit of 1 keeps the earlier.
  auto bounded = tags::read_tag_history(db(), {"T1", "2025-01-31T00:00:00Z", "2025-02-28T00:00:00Z", 1});
  EXPECT_EQ(bounded["data"], json::parse(R"([{"time":"2025-01-31 23:59:59","T1":2.0}])"));
  // 2^63 rows per id for two ids must not wrap around to LIMIT 0 (or to no limit).
  auto huge = tags::read_tag_history(db(), {"T1,T2", std::nullopt, std::nullopt, std::uint64_t{1} << 63});
  EXPECT_EQ(huge["data"].size(), 3u);
  EXPECT_EQ(tags::read_tag_history(db(), {"", std::nullopt, std::nullopt, std::nullopt})["message"],
            "tag_ids parameter is required");
  // Only separators means no ids to read: a success with empty data, not an error.
  EXPECT_EQ(tags::read_tag_history(db(), {",", std::nullopt, std::nullopt, std::nullopt})["data"], json::array());

  // Removes T1 from every month and leaves T2 in January and T3 in February, one row each.
  tags::delete_tag_history(db(), std::string("T1"));
  EXPECT_EQ(count("SELECT count(*) FROM tag_history_2025_01"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM tag_history_2025_02"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM tag_history_evil"), 1);  // not a history table of ours
  tags::delete_tag_history(db(), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM tag_history_2025_02"), 0);
}

TEST_F(TagsStore, CsvBackupText) {
  // A leading =, - or @ gets an apostrophe so that a spreadsheet shows text instead of running a
  // formula, which also affects "-5". Quoting comes after that, so "@x,y" has the apostrophe
  // inside the quotes. Semicolons and outer spaces need no quoting.
  struct Q {
    const char* in;
    const char* out;
  } quotes[] = {{"plain", "plain"},   {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
                {"l1\nl2", "\"l1\nl2\""}, {"=SUM(A1)", "'=SUM(A1)"}, {"-5", "'-5"},
                {"@x,y", "\"'@x,y\""}, {" semi;colon ", " semi;colon "}};
  for (const auto& q : quotes) EXPECT_EQ(tags::csv_quote(q.in), q.out) << q.in;

  // The first two rows have no port, so one can come only from the id: tag_Com12_5 yields COM12,
  // tag_com3 yields nothing. A stored port such as CH2 is written as it is.
  exec("INSERT INTO tags (id, name, type, comm_port, scale, description, comment) VALUES "
       "('tag_Com12_5','N','AI',NULL,10.0,'desc','not written'), ('tag_com3','M','AI',NULL,NULL,'',NULL),"
       "('x','Y','AI','CH2',0.25,'',NULL)");
  auto text = tags::tags_csv_text(db());
  ASSERT_TRUE(text);
  std::string_view body(*text);
  // The text opens with the UTF-8 byte order mark, which lets spreadsheet programs recognise the
  // encoding of the Korean headings.
  ASSERT_TRUE(body.starts_with("\xEF\xBB\xBF태그ID(Key),"));
  // Scale 10.0 is written as 10, and a NULL scale as 1 in the next row. The line ends after the
  // description, so the comment column is not exported.
  EXPECT_NE(body.find("\ntag_Com12_5,N,AI,COM12,,,,,10,desc\n"), std::string::npos) << body;
  EXPECT_NE(body.find("\ntag_com3,M,AI,,,,,,1,\n"), std::string::npos);
  EXPECT_NE(body.find("\nx,Y,AI,CH2,,,,,0.25,\n"), std::string::npos);

  auto file = home.home() / "Documents" / "Ombrel" / "data" / "tags_backup.csv";
  ASSERT_TRUE(tags::write_tags_backup(file, "old"));
  // The second write must replace "old" completely, and no .tmp file may remain beside the result.
  ASSERT_TRUE(tags::write_tags_backup(file, *text));
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), *text);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  EXPECT_EQ(tags::tags_backup_path(), file);
}

}  // namespace
}  // namespace ombrel::tags
