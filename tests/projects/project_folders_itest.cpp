// Project folder commands on a temporary HOME: names and paths from pages stay
// inside the projects folder, a rename takes the database along, and save-as
// copies a project without touching the source.
#include "projects/project_archive.h"
#include "projects/project_folders.h"
#include "projects/svg_symbols.h"

#include "database/init_db.h"
#include "process/db_path.h"
#include "process/paths.h"
#include "support/file_text.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <map>

using namespace ombrel;
using namespace ombrel::projects;
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using json = nlohmann::json;

namespace {

// Every file below a folder with a digest of its bytes: what "nothing
// changed" compares.
std::map<std::string, std::size_t> snapshot(const fs::path& root) {
  // Keys are paths relative to root, so two snapshots of one folder compare entry by entry; an
  // added, removed or changed file makes the maps differ.
  std::map<std::string, std::size_t> out;
  std::hash<std::string> digest;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // Links are tested first because is_regular_file follows them. The digest covers the target
    // path, so a link pointed elsewhere counts as a change even if the content behind it is the
    // same.
    if (it->is_symlink()) {
      out[rel] = digest("->" + fs::read_symlink(it->path()).string());
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      out[rel] = digest(read_file(it->path()));
    } else {
      // The trailing slash and zero digest record a folder by its presence, so a stray empty
      // folder also shows up.
      out[rel + "/"] = 0;
    }
  }
  return out;
}

std::int64_t count(const fs::path& db, const std::string& sql) {
  auto pool = database::Pool::open(db);
  EXPECT_TRUE(pool) << (pool ? "" : pool.error());
  // -1 stands for a database that does not open, a failed query or a missing value, none of which
  // can equal an expected row count.
  if (!pool) return -1;
  auto v = pool->query_value(sql);
  return v && *v ? database::value_int64(**v).value_or(-1) : -1;
}

// A project folder with its project file and a database holding a tag, a
// month of history and an alarm.
void make_project(const std::string& name) {
  // Project files go under the projects folder and the database under the data folder, both keyed
  // by the same name; rename and save-as have to handle both trees. The asserts here return only
  // from this helper, so a failed setup does not stop the calling test.
  write_file(process::projects_dir() / name / (name + ".proj"), json{{"name", name}, {"pages", 2}}.dump());
  write_file(process::projects_dir() / name / "pages" / "main.json", "{\"page\":1}");
  auto pool = database::init_db_blocking(process::data_dir() / name / "scada.db");
  ASSERT_TRUE(pool) << pool.error();
  ASSERT_TRUE(pool->execute("INSERT INTO tags (id, name, type) VALUES ('t1', 'Pump', 'AI')"));
  ASSERT_TRUE(pool->execute("CREATE TABLE tag_history_2026_01 (tag_id TEXT, value REAL, timestamp TEXT)"));
  ASSERT_TRUE(pool->execute("INSERT INTO tag_history_2026_01 VALUES ('t1', 1.5, '2026-01-01 00:00:00')"));
  ASSERT_TRUE(pool->execute(
      "INSERT INTO alarm_history (start_time, tag_id, message, priority, status) VALUES ('x', 't1', 'hi', 'W', 'Active')"));
}

FileDialog choose(std::optional<fs::path> p) {
  // Answers the file dialog with a fixed path; nullopt plays a user who cancels.
  return [p](const FileDialogRequest&) -> std::expected<std::optional<fs::path>, std::string> { return p; };
}

struct ProjectFolders : ::testing::Test {
  void SetUp() override {
    fs::create_directories(process::projects_dir());
    fs::create_directories(process::data_dir());
    outside = home.home() / "outside";
    write_file(outside / "secret.txt", "keep");
    // The open project is named Open, so Plant and Other count as closed until a test changes this
    // path. The setting lives outside the fixture object, which is why TearDown clears it.
    process::set_db_path(process::data_dir() / "Open" / "scada.db");
  }
  void TearDown() override { process::clear_db_path(); }
  test::TempHome home;
  fs::path outside;
};

}  // namespace

TEST_F(ProjectFolders, EveryEscapeFromTheProjectsFolderIsRefused) {
  const fs::path projects = process::projects_dir();
  make_project("Plant");
  // Two links leave the projects folder: one inside a valid project, one standing where a project
  // folder would. Both look contained if only the path text is checked.
  fs::create_directory_symlink(outside, projects / "Plant" / "link_out");
  fs::create_directory_symlink(outside, projects / "Linked");
  fs::create_directories(user_graphics_dir());  // made by the symbol command itself
  const auto before = snapshot(home.home());

  for (const char* name :
       {"../escape", "a/b", "a\\b", ".", "..", "/abs", "C:evil", "C:\\", "~", "~root", "\\\\srv\\share"}) {
    auto r = create_project_folder(name);
    EXPECT_EQ(r["success"], false) << name;
    EXPECT_TRUE(r.contains("error") && !r["error"].get<std::string>().empty()) << name;
    auto m = rename_project_folder("Plant", name, std::nullopt);
    EXPECT_EQ(m["success"], false) << name;
    EXPECT_FALSE(m["message"].get<std::string>().empty()) << name;
  }
  // The projects folder itself is refused along with paths above it: Plant/../.. resolves to its
  // parent, and Linked is in the right place but its target lies outside.
  for (fs::path p : {outside, projects, projects / "..", projects / "Linked", projects / "Plant" / ".." / "..",
                     fs::path("relative/../../x")}) {
    EXPECT_EQ(delete_project_folder(p.string())["success"], false) << p;
    EXPECT_EQ(rename_project_folder("x", "Fresh", p.string())["success"], false) << p;
    EXPECT_FALSE(read_project_file(p.string(), "secret.txt")) << p;
    EXPECT_FALSE(write_project_file(p.string(), "secret.txt", "gone")) << p;
    EXPECT_FALSE(save_project_copy(p.string(), "{}", "X", choose(home.home() / "Copy" / "Copy.proj"))) << p;
    EXPECT_EQ(backup_project(p.string(), "X", false, choose(home.home() / "b.zip"))["success"], false) << p;
  }
  const std::string plant = (projects / "Plant").string();
  // link_out/secret.txt exists and has no dot-dot, so only resolving the link reveals the escape.
  // The empty name would mean the project folder itself.
  for (const char* file : {"../../outside/secret.txt", "/etc/hostname", "link_out/secret.txt", "..\\x", "", "a/../../b"}) {
    EXPECT_FALSE(read_project_file(plant, file)) << file;
    auto w = write_project_file(plant, file, "gone");
    ASSERT_FALSE(w) << file;
    EXPECT_FALSE(w.error().empty());
  }
  for (const char* file : {"../x.svg", "/tmp/x.svg", "a/../../x.svg"})
    EXPECT_EQ(save_svg_symbol(file, "<svg/>")["success"], false) << file;
  // One comparison covers the whole temporary home, so a call that returned failure after writing,
  // moving or deleting something is caught here.
  EXPECT_EQ(snapshot(home.home()), before);

  // The allowed forms still work.
  EXPECT_EQ(write_project_file(plant, "pages/new.json", "{}"), true);
  EXPECT_EQ(read_project_file(plant, "pages/new.json"), "{}");
}

TEST_F(ProjectFolders, ListingTakesNamesFromProjectFiles) {
  const fs::path projects = process::projects_dir();
  // With two project files in A, the name comes from A.proj, the one bearing the folder's name.
  // Broken JSON and a name that is not text fall back to the folder name, while an empty name is
  // kept. Upper.PROJ is not read for its name, so that entry is called Upper.
  write_file(projects / "A" / "B.proj", R"({"name":"from B"})");
  write_file(projects / "A" / "A.proj", R"({"name":"from A"})");
  write_file(projects / "Bad" / "Bad.proj", "not json");
  write_file(projects / "Num" / "Num.proj", R"({"name":5})");
  write_file(projects / "Empty" / "Empty.proj", R"({"name":""})");
  write_file(projects / "Upper" / "Upper.PROJ", R"({"name":"no"})");
  write_file(projects / "plain.txt", "x");
  std::map<std::string, std::string> names;
  for (const auto& e : get_projects_list()) {
    names[e["id"].get<std::string>()] = e["name"].get<std::string>();
    EXPECT_GT(e["createdAt"].get<double>(), 0);
    // A plain nlohmann json object sorts its keys, which would put createdAt first; id in front
    // means the entry keeps insertion order.
    EXPECT_EQ(e.begin().key(), "id");
  }
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"local_A", "from A"},
                                                       {"local_Bad", "Bad"},
                                                       {"local_Num", "Num"},
                                                       {"local_Empty", ""},
                                                       {"local_Upper", "Upper"}}));
  EXPECT_EQ(create_project_folder("")["error"], "No project name");
  // The folder A already exists here, and creating it again still returns its path.
  EXPECT_EQ(create_project_folder("A")["path"], (projects / "A").string());
  // A new project file replaces the old ones; other files delete nothing.
  EXPECT_EQ(write_project_file((projects / "A").string(), "new.proj", "{}"), true);
  EXPECT_FALSE(fs::exists(projects / "A" / "A.proj"));
  EXPECT_FALSE(fs::exists(projects / "A" / "B.proj"));
  EXPECT_EQ(write_project_file((projects / "A").string(), "page1.json", "{}"), true);
  EXPECT_TRUE(fs::exists(projects / "A" / "new.proj"));
  EXPECT_FALSE(read_project_file((projects / "A").string(), "missing.json"));
}

TEST_F(ProjectFolders, RenameTakesTheDatabaseAlong) {
  make_project("Plant");
  make_project("Other");
  EXPECT_EQ(rename_project_folder("Plant", "Plant", std::nullopt), json({{"success", true}}));
  EXPECT_EQ(rename_project_folder("Plant", "Other", std::nullopt)["message"],
            "동일한 이름의 프로젝트 폴더가 이미 존재합니다.");
  EXPECT_EQ(rename_project_folder("Nope", "New", std::nullopt)["message"], "원본 프로젝트 폴더를 찾을 수 없습니다.");

  auto r = rename_project_folder("Plant", "Works", std::nullopt);
  ASSERT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(r["newId"], "local_Works");
  const fs::path works = process::projects_dir() / "Works";
  EXPECT_FALSE(fs::exists(process::projects_dir() / "Plant"));
  EXPECT_FALSE(fs::exists(works / "Plant.proj"));
  // Only the name field is rewritten; pages keeps its 2. The file itself follows the folder, from
  // Plant.proj to Works.proj.
  auto proj = json::parse(read_file(works / "Works.proj"));
  EXPECT_EQ(proj, json({{"name", "Works"}, {"pages", 2}}));
  EXPECT_EQ(count(process::data_dir() / "Works" / "scada.db", "SELECT count(*) FROM tags"), 1);
  EXPECT_FALSE(fs::exists(process::data_dir() / "Plant"));

  // The open project's database stays where the running programs have it.
  process::set_db_path(process::data_dir() / "Other" / "scada.db");
  EXPECT_FALSE(rename_project_folder("Other", "Moved", std::nullopt)["success"].get<bool>());
  // The refusal must come before either move, or folder and database would end up under different
  // names.
  EXPECT_TRUE(fs::exists(process::projects_dir() / "Other"));
  EXPECT_TRUE(fs::exists(process::data_dir() / "Other" / "scada.db"));
}

TEST_F(ProjectFolders, SaveAsCopiesTheProjectAndItsDatabase) {
  make_project("Plant");
  const fs::path src = process::projects_dir() / "Plant";
  const auto source_before = snapshot(src);

  // A cancelled dialog is a normal result and not an error, so the reply is compared as a value.
  EXPECT_EQ(save_project_copy(src.string(), "{}", std::nullopt, choose(std::nullopt)), json({{"canceled", true}}));
  std::string proposed;
  auto r = save_project_copy(src.string(), R"({"name":"Copy"})", "Plant",
                             [&](const FileDialogRequest& d) -> std::expected<std::optional<fs::path>, std::string> {
                               proposed = d.default_file_name;
                               // The chosen file names the new folder: projects/Copy.proj leads to
                               // projects/Copy/Copy.proj, with its database under the data folder
                               // as Copy.
                               return process::projects_dir() / "Copy.proj";
                             });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(proposed, "Plant.proj");
  EXPECT_EQ((*r)["newProjName"], "Copy");
  const fs::path copy = process::projects_dir() / "Copy";
  // The project file holds the text passed in and is not a copy of Plant.proj, which would carry
  // the name Plant.
  EXPECT_EQ(read_file(copy / "Copy.proj"), R"({"name":"Copy"})");
  EXPECT_FALSE(fs::exists(copy / "Plant.proj"));
  EXPECT_EQ(read_file(copy / "pages" / "main.json"), "{\"page\":1}");
  for (const auto& db : {process::data_dir() / "Copy" / "scada.db", process::data_dir() / "Plant" / "scada.db"}) {
    EXPECT_EQ(count(db, "SELECT count(*) FROM tag_history_2026_01"), 1) << db;
    EXPECT_EQ(count(db, "SELECT count(*) FROM alarm_history"), 1) << db;
  }
  EXPECT_EQ(snapshot(src), source_before);

  // A location inside the source would copy into itself without end.
  auto inside = save_project_copy(src.string(), "{}", std::nullopt, choose(src / "pages" / "Deep.proj"));
  EXPECT_FALSE(inside);
  EXPECT_FALSE(fs::exists(src / "pages" / "Deep"));
  EXPECT_EQ(snapshot(src), source_before);
  // Saving onto the open project's database is refused before anything moves.
  make_project("Open");
  EXPECT_FALSE(save_project_copy(src.string(), "{}", std::nullopt, choose(process::projects_dir() / "Open.proj")));
  EXPECT_EQ(count(process::data_dir() / "Open" / "scada.db", "SELECT count(*) FROM alarm_history"), 1);
}
