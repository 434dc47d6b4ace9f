// Where the import puts each entry of a project archive, judged from the
// names alone: every file lands below the project folder.
#include "projects/archive_entries.h"
#include "projects/project_folders.h"

#include <gtest/gtest.h>

using namespace ombrel::projects;

namespace {

std::vector<std::optional<ArchiveEntry>> entries_named(std::vector<std::string> names) {
  std::vector<std::optional<ArchiveEntry>> out;
  for (auto& n : names) out.push_back(ArchiveEntry{out.size(), normalised_entry_name(std::move(n)), 1});
  return out;
}

}  // namespace

TEST(ArchiveEntries, FilesLandBelowTheProjectFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"P/pages/a.json", "pages/a.json"},
      {"P/sub/", std::nullopt},
      {"P", std::nullopt},
      {"P/db/other.db", std::nullopt},
      {"Other/a.txt", "Other/a.txt"},
      // Found by the fuzz target: a doubled separator after the folder left
      // "/_bNpacroj", an absolute path, and the import created its folders
      // wherever it pointed before refusing the file.
      {"proj//_bNpacroj", "_bNpacroj"},
      {"P//tmp/evil/x", "tmp/evil/x"},
      {"P///x", "x"},
      // A folder whose name only begins with the project's is not the
      // project's: "P../sib/x" left "../sib/x", a sibling of the project.
      {"P../sib/x", "P../sib/x"},
      {"Pother/x", "Pother/x"},
  };
  for (const auto& c : cases) {
    const std::string folder = c.name[0] == 'p' ? "proj" : "P";
    const auto path = archive_file_path(c.name, folder);
    EXPECT_EQ(path, c.path) << c.name;
    if (path) EXPECT_TRUE(path->front() != '/' && !has_parent_reference(*path)) << c.name << " -> " << *path;
  }
}

TEST(ArchiveEntries, FolderRefusalsAndLimits) {
  EXPECT_EQ(archive_project_folder(entries_named({"x.txt", "P/_backup_meta.json"})), "P");
  EXPECT_EQ(archive_project_folder(entries_named({"proj//_bNpacroj"})), "proj");
  EXPECT_EQ(archive_project_folder(entries_named({"P\\a.txt"})), "P");
  EXPECT_EQ(archive_project_folder(entries_named({"_backup_meta.json", "P/a"})).error(),
            "Project folder name is empty or invalid");
  EXPECT_EQ(archive_project_folder(entries_named({"x.txt"})).error(), "Could not identify project folder structure in ZIP");

  EXPECT_FALSE(check_archive_entries(entries_named({"P/a", "P/b"}), {}));
  EXPECT_TRUE(check_archive_entries(entries_named({"P/a", "P/../../x"}), {}));
  EXPECT_TRUE(check_archive_entries(entries_named({"P/a", "/tmp/x"}), {}));
  EXPECT_TRUE(check_archive_entries(entries_named({"P/a", "P/b"}), {.max_total_bytes = 1}));
}
