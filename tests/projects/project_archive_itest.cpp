// Backup and import of project archives on a temporary HOME: a round trip
// brings back files and database rows, unsafe archives are refused before
// anything is written, and failures are reported.
#include "projects/project_archive.h"
#include "projects/project_folders.h"

#include "database/file_copy.h"
#include "database/init_db.h"
#include "database/sqlite.h"
#include "process/db_path.h"
#include "process/paths.h"
#include "support/file_text.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <map>

using namespace ombrel;
using namespace ombrel::projects;
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using json = nlohmann::json;

namespace {

// Maps each regular file's path below root to its content. Folders do not appear, so two equal
// maps say nothing about empty folders.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).string()] = read_file(e.path());
  return out;
}

// A dialog that answers every request with p; std::nullopt plays the user who cancels.
FileDialog choose(std::optional<fs::path> p) {
  return [p](const FileDialogRequest&) -> std::expected<std::optional<fs::path>, std::string> { return p; };
}

// An archive with the given entries, written with libzip.
void make_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  // libzip does not copy a source buffer and reads it only in zip_close, so the bodies have to
  // stay in place until then. Without the reserve, a growing vector would move its strings and
  // leave earlier sources pointing at old memory.
  std::vector<std::string> keep;
  keep.reserve(entries.size());
  for (const auto& [name, body] : entries) {
    keep.push_back(body);
    zip_source_t* s = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  // The entries are compressed and written here, so a failure to write shows up at this point and
  // not when they are added.
  ASSERT_EQ(zip_close(za), 0);
}

// Returns the names in the archive's own order, which lets a test check what was written last. An
// archive that does not open gives an empty list.
std::vector<std::string> zip_names(const fs::path& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  std::vector<std::string> out;
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.push_back(zip_get_name(za, i, 0));
  zip_discard(za);
  return out;
}

// Returns the unpacked content of one entry. An archive that does not open, an absent entry and an
// empty entry all give an empty string.
std::string zip_entry(const fs::path& path, const std::string& name) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return {};
  std::string out;
  if (zip_file_t* f = zip_fopen(za, name.c_str(), 0)) {
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  // Closes without writing, as the archive was only read.
  zip_discard(za);
  return out;
}

// Sets up a project "Plant" with its files below the projects folder and its database below the
// data folder. The database path is set to another project, "Open", so Plant's database may be
// replaced by an import until a test makes Plant the open one.
struct ProjectArchive : ::testing::Test {
  void SetUp() override {
    process::set_db_path(process::data_dir() / "Open" / "scada.db");
    project = process::projects_dir() / "Plant";
    write_file(project / "Plant.proj", R"({"name":"Plant"})");
    // The explicit length carries the content past the embedded NUL, where a C string would end.
    // The text has 7 + 1 + 1 + 7 = 16 bytes, and 17 takes in the literal's closing NUL as well.
    write_file(project / "pages" / "main.json", std::string("{\"p\":1}\0\xff binary", 17));
    write_file(project / "pages" / "deep" / "펌프.json", "[]");
    // Holds no file, to show below that a backup makes no entry for it.
    fs::create_directories(project / "empty");
    auto pool = database::init_db_blocking(process::data_dir() / "Plant" / "scada.db");
    ASSERT_TRUE(pool) << pool.error();
    ASSERT_TRUE(pool->execute("INSERT INTO tags (id, name, type) VALUES ('t1', 'Pump', 'AI')"));
    ASSERT_TRUE(pool->execute(
        "INSERT INTO alarm_history (start_time, tag_id, message, priority, status) VALUES ('x', 't1', 'm', 'W', 'Active')"));
    db = std::move(*pool);  // kept open: the backup reads a live database in WAL mode
  }
  // The path set in SetUp is not part of the fixture and would otherwise still be set when the
  // next test starts.
  void TearDown() override { process::clear_db_path(); }
  test::TempHome home;
  fs::path project;
  // Optional so that a test can close the database with reset() before it removes or replaces the
  // file.
  std::optional<database::Pool> db;
};

}  // namespace

TEST_F(ProjectArchive, BackupAndImportRoundTrip) {
  // Taken before the backup, as the reference for what the import has to bring back.
  const auto files = files_below(project);
  const fs::path archive = home.home() / "Plant_FullBackup.zip";
  std::string proposed;
  auto r = backup_project(project.string(), "Plant", true,
                          [&](const FileDialogRequest& d) -> std::expected<std::optional<fs::path>, std::string> {
                            proposed = d.default_file_name;
                            return archive;
                          });
  ASSERT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(proposed, "Plant_FullBackup.zip");
  auto names = zip_names(archive);
  ASSERT_GE(names.size(), 5u);
  // The database and then the metadata are the last two entries, after the project's files.
  EXPECT_EQ(names[names.size() - 2], "Plant/db/scada.db");
  EXPECT_EQ(names.back(), "Plant/_backup_meta.json");
  for (const auto& n : names) EXPECT_EQ(n.find("empty"), std::string::npos);
  // Makes sure that the home folder is not empty, since the loop below would pass without checking
  // anything if it were.
  EXPECT_EQ(fs::directory_iterator(home.home()) != fs::directory_iterator(), true);
  for (auto& e : fs::directory_iterator(home.home()))  // no temporary file left beside the archive
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();

  // The database is closed before its file goes, and both folders are removed, so whatever the
  // import brings back can only come from the archive.
  db.reset();
  fs::remove_all(project);
  fs::remove_all(process::data_dir() / "Plant");
  // After the path come two flags: overwrite an existing project, and agree to replace accounts.
  // The dialog would only cancel, so a success shows that the given path was used.
  auto imported = import_project_zip(archive, false, false, choose(std::nullopt));
  ASSERT_EQ(imported["success"], true) << imported.dump();
  EXPECT_EQ(imported["projectName"], "Plant");
  EXPECT_EQ(files_below(project), files);
  std::optional<database::Pool> pool;
  {
    auto opened = database::Pool::open(process::data_dir() / "Plant" / "scada.db");
    ASSERT_TRUE(opened) << opened.error();
    // Moved into the outer optional so that the reset() below closes the database before the
    // import overwrites it.
    pool.emplace(std::move(*opened));
  }
  EXPECT_EQ(database::value_text(**pool->query_value("SELECT name FROM tags WHERE id = 't1'")), "Pump");
  EXPECT_EQ(database::value_text(**pool->query_value("SELECT message FROM alarm_history")), "m");

  // Again: the existing project is reported; with overwrite, files not in the
  // archive stay.
  auto again = import_project_zip(archive, false, false, choose(std::nullopt));
  // An existing project is reported with its name and the archive's path, and with no error text;
  // this is what tells it from a refusal.
  EXPECT_EQ(again, json({{"success", false}, {"exists", true}, {"projectName", "Plant"}, {"filePath", archive.string()}}));
  pool.reset();
  write_file(project / "extra.txt", "mine");
  EXPECT_EQ(import_project_zip(archive, true, false, choose(std::nullopt))["success"], true);
  EXPECT_EQ(read_file(project / "extra.txt"), "mine");

  // The open project's database is never replaced.
  process::set_db_path(process::data_dir() / "Plant" / "scada.db");
  const auto before = read_file(process::data_dir() / "Plant" / "scada.db");
  // The same archive and flags succeeded a few lines above; only the database path set as open has
  // changed.
  auto refused = import_project_zip(archive, true, false, choose(std::nullopt));
  EXPECT_EQ(refused["success"], false);
  EXPECT_FALSE(refused["error"].get<std::string>().empty());
  EXPECT_EQ(read_file(process::data_dir() / "Plant" / "scada.db"), before);

  // Without a path the dialog is asked, and its empty answer counts as canceled, not as an error.
  EXPECT_EQ(import_project_zip(std::nullopt, false, false, choose(std::nullopt)), json({{"success", false}, {"canceled", true}}));
  EXPECT_EQ(backup_project(project.string(), "Plant", false, choose(std::nullopt)),
            json({{"success", false}, {"canceled", true}}));
}

TEST_F(ProjectArchive, UnsafeOrUnreadableArchivesAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string error;  // empty: any error text
  };
  const std::vector<Case> cases = {
      {"parent entry", {{"P/_backup_meta.json", "{}"}, {"P/../../evil.txt", "x"}}, ""},
      {"backslash parent", {{"P/_backup_meta.json", "{}"}, {"P\\..\\..\\evil.txt", "x"}}, ""},
      {"absolute entry", {{"P/_backup_meta.json", "{}"}, {"/tmp/evil.txt", "x"}}, ""},
      {"parent folder name", {{"../_backup_meta.json", "{}"}, {"../evil.txt", "x"}}, ""},
      {"top-level meta", {{"_backup_meta.json", "{}"}, {"P/a.txt", "x"}}, "Project folder name is empty or invalid"},
      {"no folder", {{"x.txt", "x"}}, "Could not identify project folder structure in ZIP"},
      {"empty", {}, "Could not identify project folder structure in ZIP"},
  };
  for (const auto& c : cases) {
    const fs::path zip = home.home() / "case.zip";
    make_zip(zip, c.entries);
    // libzip writes no file for an archive without entries, so the empty one is made by hand: the
    // 4-byte signature of the end record and 18 zero bytes, 22 in all.
    if (c.entries.empty()) write_file(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    auto r = import_project_zip(zip, true, false, choose(std::nullopt));
    EXPECT_EQ(r["success"], false) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(r["error"], c.error) << c.what;
    }
    // An entry that climbed out would land in a folder above the projects, so both candidates are
    // looked at. The absent folder P shows that the acceptable entries were not written either.
    EXPECT_FALSE(fs::exists(home.home() / "evil.txt")) << c.what;
    EXPECT_FALSE(fs::exists(process::product_dir() / "evil.txt")) << c.what;
    EXPECT_FALSE(fs::exists(process::projects_dir() / "P")) << c.what;
  }
  write_file(home.home() / "junk.zip", "not a zip");
  // Finding the text at position 0 makes this a prefix check; what follows the prefix is left
  // open.
  EXPECT_EQ(import_project_zip(home.home() / "junk.zip", false, false, choose(std::nullopt))["error"].get<std::string>().rfind(
                "Invalid zip archive: ", 0),
            0u);
  EXPECT_EQ(import_project_zip(home.home() / "none.zip", false, false, choose(std::nullopt))["error"], "Zip file does not exist");

  // Caps on entry count and size.
  make_zip(home.home() / "big.zip", {{"P/_backup_meta.json", "{}"}, {"P/a", std::string(1000, 'a')}, {"P/b", "b"}});
  // Three entries against a cap of two here, and 2 + 1000 + 1 = 1003 bytes against a cap of 500
  // below.
  EXPECT_EQ(import_project_zip(home.home() / "big.zip", false, false, choose(std::nullopt), {.max_entries = 2})["success"], false);
  EXPECT_EQ(import_project_zip(home.home() / "big.zip", false, false, choose(std::nullopt), {.max_total_bytes = 500})["success"],
            false);
  EXPECT_FALSE(fs::exists(process::projects_dir() / "P"));
}

// Entry names that only look like they leave the folder: a doubled
// separator after it, or a folder whose name begins with the project's.
// Everything lands inside the project and no folder is made outside it.
TEST_F(ProjectArchive, EntriesNamedAlmostLikeTheFolderStayInside) {
  // An absolute path, so "P/" in front of it makes the doubled separator, and the rest names a
  // real place outside the project.
  const std::string outside = (home.home() / "outside").string();
  const fs::path zip = home.home() / "near.zip";
  make_zip(zip, {{"P/_backup_meta.json", "{}"}, {"P/" + outside + "/x.txt", "a"}, {"P../sib/y.txt", "b"}});
  auto r = import_project_zip(zip, true, false, choose(std::nullopt));
  EXPECT_EQ(r["success"], true) << r.dump();
  EXPECT_FALSE(fs::exists(home.home() / "outside"));
  EXPECT_FALSE(fs::exists(process::projects_dir() / "sib"));
  const fs::path target = process::projects_dir() / "P";
  // Without its leading slash the absolute path becomes a relative one, rebuilt folder by folder
  // inside P.
  EXPECT_EQ(read_file(target / outside.substr(1) / "x.txt"), "a");
  // "P.." is an ordinary folder name here, so the entry keeps its whole path below P.
  EXPECT_EQ(read_file(target / "P.." / "sib" / "y.txt"), "b");
}

TEST_F(ProjectArchive, BackupWithoutDatabaseFileSaysWhatWasAsked) {
  // The pool is closed first, then the folder goes, so the backup is asked for a database that
  // does not exist.
  db.reset();
  fs::remove_all(process::data_dir() / "Plant");
  const fs::path archive = home.home() / "b.zip";
  ASSERT_EQ(backup_project(project.string(), "Display Name", true, choose(archive))["success"], true);
  for (const auto& n : zip_names(archive)) EXPECT_EQ(n.find("/db/"), std::string::npos) << n;
  auto meta = json::parse(zip_entry(archive, "Plant/_backup_meta.json"));
  // Records what the caller asked for: true, although the archive holds no database.
  EXPECT_EQ(meta["includesDb"], true);
  // The metadata carries the name that was passed in, while the entries are named after the
  // project's folder, "Plant".
  EXPECT_EQ(meta["projectName"], "Display Name");
  EXPECT_EQ(meta["appVersion"], "1.2.339");
  EXPECT_EQ(meta["backupDate"].get<std::string>().size(), 19u);
}

TEST_F(ProjectArchive, WriteFailuresAreErrors) {
  write_file(home.home() / "a_file", "x");
  // The archive's folder is a file: nothing can be written there.
  auto r = backup_project(project.string(), "Plant", true, choose(home.home() / "a_file" / "b.zip"));
  EXPECT_EQ(r["success"], false);
  EXPECT_FALSE(r["error"].get<std::string>().empty());
  // A folder that the project file needs is a file.
  auto w = write_project_file(project.string(), "Plant.proj/x.json", "{}");
  EXPECT_FALSE(w);
  // A link to a folder cannot be stored as a file.
  fs::create_directory_symlink(home.home(), project / "home_link");
  auto l = backup_project(project.string(), "Plant", false, choose(home.home() / "l.zip"));
  EXPECT_EQ(l["success"], false);
  // One entry that cannot be stored fails the whole backup, and no partial archive is left behind.
  EXPECT_FALSE(fs::exists(home.home() / "l.zip"));
}

namespace {

std::string bytes_of(const fs::path& file) { return read_file(file); }

// A copy of the fixture's project database changed by `sql`, as bytes.
std::string changed_copy(const fs::path& source, const fs::path& scratch, const std::string& sql) {
  fs::remove(scratch);
  // The source may be open in WAL mode with rows that are still in its log, which a plain copy of
  // the main file would not contain. EXPECT is used because ASSERT cannot return from a function
  // with a result.
  EXPECT_TRUE(database::copy_database(source, scratch));
  {
    auto conn = database::Connection::open(scratch);
    EXPECT_TRUE(conn) << conn.error();
    if (!sql.empty()) EXPECT_TRUE(conn->exec(sql)) << sql;
    // Leaving WAL mode brings the log into the main file, so the bytes of that one file are the
    // complete database.
    EXPECT_TRUE(conn->exec("PRAGMA journal_mode = DELETE"));
  }
  // Read after the block has closed the connection.
  return bytes_of(scratch);
}

}  // namespace

TEST_F(ProjectArchive, ImportedDatabaseIsCheckedBeforeAnythingIsWritten) {
  const fs::path plant_db = process::data_dir() / "Plant" / "scada.db";
  const fs::path scratch = home.home() / "scratch.db";
  const std::string fresh_copy = changed_copy(plant_db, scratch, "");
  std::string corrupt = fresh_copy;
  {
    // The header of the last page (a table's root in a new database) made
    // unreadable; the file header stays valid.
    const std::size_t page = (static_cast<unsigned char>(corrupt[16]) << 8) | static_cast<unsigned char>(corrupt[17]);
    // SQLite stores the page size at offset 16 with the high byte first: 0x10 0x00 is 4096. The
    // smallest size is 512; the stored value 1, which means 65536, would stop the test here.
    ASSERT_GE(page, 512u);
    // Index from zero: 40 pages of 4096 bytes give 39, and the damage starts at byte 159744.
    const std::size_t last = corrupt.size() / page - 1;
    // Keeps the damage well away from the first page, which holds the file header and the schema.
    ASSERT_GT(last, 2u);
    std::fill_n(corrupt.begin() + static_cast<std::ptrdiff_t>(last * page), 12, '\x7f');
  }
  // A valid SQLite database that has none of the project's tables.
  std::string foreign;
  {
    fs::remove(scratch);
    auto conn = database::Connection::open(scratch);
    ASSERT_TRUE(conn && conn->exec("CREATE TABLE notes (x TEXT); INSERT INTO notes VALUES ('a')"));
  }
  foreign = bytes_of(scratch);
  const std::string with_trigger = changed_copy(
      plant_db, scratch,
      "CREATE TRIGGER grant_all AFTER INSERT ON tags BEGIN UPDATE users SET role = '{\"admin\":true}'; END");
  const std::string extra_admin = changed_copy(
      plant_db, scratch, "INSERT INTO users (username, password_hash, role) VALUES ('intruder', 'x', '{\"admin\":true}')");
  const std::string changed_password =
      changed_copy(plant_db, scratch, "UPDATE users SET password_hash = 'known' WHERE username = 'admin'");

  struct Case {
    const char* what;
    std::string db;
    // True where the refusal is a question that the user can agree to; false where the reply has
    // no such offer.
    bool asks_for_accounts;
  };
  const std::vector<Case> cases = {
      {"plain text", "INSERT INTO users VALUES ('intruder', 'x', 'admin');", false},
      {"corrupt pages", corrupt, false},
      {"not a project database", foreign, false},
      {"foreign trigger", with_trigger, false},
      {"extra admin account", extra_admin, true},
      {"admin password changed", changed_password, true},
  };
  // Compared as raw bytes, so any write to the main file shows, not only changed rows.
  const auto before = bytes_of(plant_db);
  for (const auto& c : cases) {
    const fs::path zip = home.home() / "db.zip";
    // Each archive also carries an acceptable page. Its absence after the refusal shows that the
    // database was judged before any file was written.
    make_zip(zip, {{"Plant/_backup_meta.json", "{}"}, {"Plant/pages/new.json", "{}"}, {"Plant/db/scada.db", c.db}});
    auto r = import_project_zip(zip, true, false, choose(std::nullopt));
    EXPECT_EQ(r["success"], false) << c.what;
    EXPECT_FALSE(r.value("error", "").empty()) << c.what;
    // A plain refusal need not have this member, so it defaults to false.
    EXPECT_EQ(r.value("replacesAccounts", false), c.asks_for_accounts) << c.what << r.dump();
    EXPECT_EQ(bytes_of(plant_db), before) << c.what;
    EXPECT_FALSE(fs::exists(project / "pages" / "new.json")) << c.what;
    for (auto& e : fs::directory_iterator(plant_db.parent_path()))  // no extracted copy left behind
      EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << c.what << e.path();
  }
  // The archive from the last case is still there; its changed password names the account "admin".
  EXPECT_EQ(import_project_zip(home.home() / "db.zip", true, false, choose(std::nullopt))["accounts"],
            json::array({"admin"}));

  // Once the user agreed, the accounts come along.
  make_zip(home.home() / "db.zip",
           {{"Plant/_backup_meta.json", "{}"}, {"Plant/pages/new.json", "{}"}, {"Plant/db/scada.db", extra_admin}});
  auto asked = import_project_zip(home.home() / "db.zip", true, false, choose(std::nullopt));
  // Only the added account is listed; the unchanged admin is not.
  EXPECT_EQ(asked["accounts"], json::array({"intruder"}));
  EXPECT_EQ(asked["projectName"], "Plant");
  // The fixture's pool has to be closed before the import replaces the file under it.
  db.reset();
  // The second true is the agreement; the same call with false was answered with the question
  // above.
  auto agreed = import_project_zip(home.home() / "db.zip", true, true, choose(std::nullopt));
  ASSERT_EQ(agreed["success"], true) << agreed.dump();
  EXPECT_TRUE(fs::exists(project / "pages" / "new.json"));
  auto pool = database::Pool::open(plant_db);
  ASSERT_TRUE(pool) << pool.error();
  EXPECT_EQ(database::value_text(**pool->query_value("SELECT role FROM users WHERE username = 'intruder'")),
            "{\"admin\":true}");

  // A new project has no accounts of its own yet: one beside `admin` is asked
  // about, a trigger refused.
  for (const auto& [db_bytes, asks] : {std::pair{extra_admin, true}, std::pair{with_trigger, false}}) {
    make_zip(home.home() / "new.zip", {{"Fresh/_backup_meta.json", "{}"}, {"Fresh/db/scada.db", db_bytes}});
    auto r = import_project_zip(home.home() / "new.zip", false, false, choose(std::nullopt));
    EXPECT_EQ(r["success"], false);
    // Decides between the two kinds of refusal: the extra account is a question, the trigger is
    // not.
    EXPECT_EQ(r.value("replacesAccounts", false), asks) << r.dump();
    EXPECT_FALSE(fs::exists(process::data_dir() / "Fresh" / "scada.db"));
    EXPECT_FALSE(fs::exists(process::projects_dir() / "Fresh"));
  }
}

TEST_F(ProjectArchive, OverwriteCreatesNothingThroughALinkInTheProject) {
  const fs::path outside = home.home() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, project / "pages_link");
  const fs::path zip = home.home() / "link.zip";
  // pages/ok.json stands before the entry behind the link, so a check made entry by entry while
  // writing would already have stored it.
  make_zip(zip, {{"Plant/_backup_meta.json", "{}"}, {"Plant/pages/ok.json", "{}"}, {"Plant/pages_link/sub/x.json", "{}"}});
  auto r = import_project_zip(zip, true, false, choose(std::nullopt));
  EXPECT_EQ(r["success"], false);
  EXPECT_FALSE(fs::exists(outside / "sub"));
  // The target folder stays empty: not even the folder "sub" was made through the link.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(project / "pages" / "ok.json"));  // refused as a whole, before any file
}

TEST_F(ProjectArchive, ExpansionAndSizeAreBoundedByRatioAndFreeSpace) {
  const fs::path zip = home.home() / "bomb.zip";
  // 16 MiB of one byte packs to a few KiB.
  make_zip(zip, {{"P/_backup_meta.json", "{}"}, {"P/pages/fill.json", std::string(16u << 20, ' ')}});
  // Guards the test itself: 16777216 bytes in less than 102400 is a ratio above 163 to 1, so the
  // archive really is as extreme as the check needs.
  ASSERT_LT(fs::file_size(zip), 100u * 1024);
  auto r = import_project_zip(zip, false, false, choose(std::nullopt));
  EXPECT_EQ(r["success"], false);
  EXPECT_FALSE(fs::exists(process::projects_dir() / "P"));

  // Incompressible content passes the ratio; what decides then is the room on
  // the disk beyond the reserve.
  std::string noise(2u << 20, '\0');
  // A xorshift generator with a fixed start value: the bytes are the same in every run, yet have
  // no pattern for the compression to use.
  std::uint64_t x = 88172645463325252ull;
  for (auto& ch : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    ch = static_cast<char>(x);
  }
  make_zip(zip, {{"P/_backup_meta.json", "{}"}, {"P/pages/noise.bin", noise}});
  const auto available = fs::space(process::projects_dir()).available;
  // The reserve leaves 1 MiB of the free space for use, while the content needs 2 MiB. The margin
  // is 1 MiB each way, so a large change in free space between the measurement and the import
  // could alter the result.
  auto full = import_project_zip(zip, false, false, choose(std::nullopt), {.keep_free_bytes = available - (1u << 20)});
  EXPECT_EQ(full["success"], false);
  EXPECT_FALSE(fs::exists(process::projects_dir() / "P"));
  // The same archive under the default limits: its success shows that the reserve alone caused the
  // refusal before.
  auto fits = import_project_zip(zip, false, false, choose(std::nullopt));
  ASSERT_EQ(fits["success"], true) << fits.dump();
  EXPECT_EQ(read_file(process::projects_dir() / "P" / "pages" / "noise.bin"), noise);
}
