// The AI studio's file commands on temporary trees: scan rules and limits,
// links, the read limit, type checks, sanitised save names and saves by
// temporary file and rename.
#include "ai/studio_files.h"
#include "exhibit/run_coro.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace ombrel;
using namespace ombrel::ai;
namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file; one byte is written unless content
// is given.
void touch(const fs::path& p, std::string_view content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Paths relative to the root, in a set, so the checks depend neither on the temporary directory's
// name nor on the scan order.
std::set<std::string> names_below(const std::vector<records::StudioFileEntry>& list, const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : list) out.insert(fs::path(e.file).lexically_relative(root).string());
  return out;
}

struct StudioTest : ::testing::Test {
  fs::path root = test::make_temp_dir("ombrel-studio");
  ~StudioTest() override { fs::remove_all(root); }
};

TEST(StudioNames, SanitisedNamesAndTypeChecks) {
  // Blanks and dots at the ends are dropped, and a name with nothing left becomes 현장. Each
  // forbidden or control character turns into one underscore. The cut at 80 counts characters, not
  // bytes: 79 letters and two syllables keep the first syllable. It also takes the ending off a
  // name of 95 letters.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  report.html.. ", "report.html"},
      {"a/b:c.xlsx", "a_b_c.xlsx"},
      {"...", "현장"},
      {"", "현장"},
      {"x\x01y\x7f|\"*?<>\\.xlsx", "x_y________.xlsx"},
      {"\u00a0\u3000현장 A\u0085.html", "현장 A_.html"},
      {std::string(95, 'a') + ".xlsx", std::string(80, 'a')},
      {std::string(79, 'a') + "가나", std::string(79, 'a') + "가"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;

  EXPECT_TRUE(check_file_type("/d/IO.XLSX", kReadTypes));
  EXPECT_TRUE(check_file_type("PLAN.DWG", kDrawingTypes));
  // A leading dot alone makes no extension, and one in a folder name does not count for the file
  // in it. The error repeats the path as given.
  for (const char* refused : {"/d/io.csv", "/d/noext", "/d/.xlsx", "/d/..", "/d.xlsx/file", "현장"})
    EXPECT_EQ(check_file_type(refused, kReadTypes).error(), std::string("허용하지 않는 파일 형식입니다: ") + refused);
  EXPECT_EQ(path_extension("a.tar.XLSX"), "xlsx");
  EXPECT_EQ(path_extension("a."), "");
}

TEST_F(StudioTest, ScanSkipsFoldersLockFilesAndLinks) {
  touch(root / "IO.XLSX");
  touch(root / "plan.dwg");
  touch(root / "notes.pdf");
  touch(root / "~$IO.xlsx");
  touch(root / "a~$b.xlsx");
  touch(root / "target.xlsx");
  touch(root / "Node_Modules" / "x.xlsx");
  touch(root / "TARGET" / "x.xlsx");
  touch(root / ".git" / "x.xlsx");
  touch(root / "$RECYCLE.BIN" / "x.xlsx");
  touch(root / "system volume information" / "x.xlsx");
  touch(root / "node_modules2" / "kept.xlsm");
  // Kept apart from the scanned tree, so linked.xlsx can only turn up in the list if a link was
  // followed.
  fs::path outside = test::make_temp_dir("ombrel-studio-outside");
  touch(outside / "linked.xlsx");
  fs::create_directory_symlink(outside, root / "folder_link");
  fs::create_symlink(outside / "linked.xlsx", root / "file_link.xlsx");

  auto list = studio_scan(root.string());
  ASSERT_TRUE(list) << list.error();
  // Folder names are compared without regard to case but as a whole: TARGET is skipped,
  // node_modules2 is not, and the file target.xlsx stays. The lock file mark counts only at the
  // start of a name, so a~$b.xlsx is listed.
  EXPECT_EQ(names_below(*list, root),
            (std::set<std::string>{"IO.XLSX", "plan.dwg", "a~$b.xlsx", "target.xlsx", "node_modules2/kept.xlsm"}));
  fs::remove_all(outside);

  // Entries carry the size and the modification time in milliseconds.
  touch(root / "sized.xls", "12345");
  // 1700000000 s and 123456789 ns become 1700000000123 ms; the rest of the fraction is cut off.
  const timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "sized.xls").c_str(), times, 0), 0);
  // A path to a single file is scanned as a list of that one file.
  auto single = studio_scan((root / "sized.xls").string());
  ASSERT_TRUE(single && single->size() == 1);
  EXPECT_EQ((*single)[0].file, (root / "sized.xls").string());
  EXPECT_EQ((*single)[0].size, 5u);
  EXPECT_EQ((*single)[0].mtime, 1700000000123.0);

  // An existing file of another type gives an empty list, whereas a path that does not exist is an
  // error.
  EXPECT_TRUE(studio_scan((root / "notes.pdf").string())->empty());
  EXPECT_EQ(studio_scan((root / "missing").string()).error(),
            "폴더를 찾을 수 없습니다: " + (root / "missing").string());
}

TEST_F(StudioTest, ScanDepthAndEntryLimits) {
  fs::path deep = root;
  // One file in each of 13 nested folders: the twelfth is still reached, the thirteenth is not,
  // which leaves 12 entries.
  for (int level = 1; level <= 13; ++level) {
    deep /= "d" + std::to_string(level);
    touch(deep / ("level" + std::to_string(level) + ".xlsx"));
  }
  auto list = studio_scan(root.string());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 12u);
  EXPECT_TRUE(std::any_of(list->begin(), list->end(), [](auto& e) { return e.file.ends_with("level12.xlsx"); }));

  // Removing d1 takes the whole nested tree with it, so the next count comes from the folder
  // "many" alone.
  fs::remove_all(root / "d1");
  fs::create_directories(root / "many");
  for (int i = 0; i < 25000; ++i) {
    const int fd = ::open((root / "many" / (std::to_string(i) + ".xlsx")).c_str(), O_CREAT | O_WRONLY, 0600);
    ::close(fd);
  }
  auto capped = test::run_coro(ai_studio_scan(root.string()));
  // Reaching the limit is not an error: of 25000 files the scan returns the first 20000 it met.
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 20000u);
}

TEST_F(StudioTest, ReadUpToTheSizeLimit) {
  // Sets the length without writing content, so a file of 60 MB costs next to no time or disk
  // space.
  auto sized = [&](const std::string& name, off_t size) {
    const auto p = root / name;
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return p.string();
  };
  // 62914560 is 60 * 1024 * 1024. Exactly that size is still read; one byte more is refused.
  const std::string at_limit = sized("big.xlsx", 62914560);
  auto bytes = test::run_coro(ai_studio_read_file(at_limit));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), 62914560u);
  const std::string over = sized("bigger.xlsm", 62914561);
  EXPECT_EQ(test::run_coro(ai_studio_read_file(over)).error(), "파일이 너무 큽니다 (60MB): " + over);

  // The length is passed explicitly because the content holds a zero byte, at which a plain C
  // string would end.
  touch(root / "small.xls", std::string("P\0K\x03", 4));
  auto small = test::run_coro(ai_studio_read_file((root / "small.xls").string()));
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, (std::vector<std::uint8_t>{'P', 0, 'K', 3}));

  // The file exists and is tiny, so its type is the only reason to refuse it.
  touch(root / "tags.csv");
  EXPECT_EQ(test::run_coro(ai_studio_read_file((root / "tags.csv").string())).error(),
            "허용하지 않는 파일 형식입니다: " + (root / "tags.csv").string());
  auto missing = test::run_coro(ai_studio_read_file((root / "gone.xlsx").string()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "파일을 열 수 없습니다: " + (root / "gone.xlsx").string() +
                                 " (No such file or directory (os error 2))");
}

TEST_F(StudioTest, SavesWithSanitisedNamesByTemporaryFileAndRename) {
  const fs::path docs = root / "Documents";
  const std::vector<std::uint8_t> first{1, 2, 3}, second{9};
  auto saved = studio_save(docs, "", "  report.html.. ", first);
  ASSERT_TRUE(saved) << saved.error();
  // An empty site name is sanitised like a file name and becomes the folder 현장.
  const fs::path folder = docs / "Ombrel" / "ai_studio" / "현장";
  EXPECT_EQ(*saved, (folder / "report.html").string());
  auto replaced = studio_save(docs, "", "report.html", second);
  ASSERT_TRUE(replaced);
  std::ifstream in(*replaced, std::ios::binary);
  // The second save is shorter than the first, so bytes left over from the old content would show
  // here.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "\x09");

  // Slashes and colons become underscores in both names, so neither can add a folder level or lead
  // out of the site's folder.
  auto nested = studio_save(docs, "Site/B:1", "a/b:c.xlsx", first);
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, (docs / "Ombrel" / "ai_studio" / "Site_B_1" / "a_b_c.xlsx").string());
  // The type is checked on the sanitised name: "..." has become 현장 without an ending, and the long
  // name below has lost its .xlsx to the cut at 80 characters.
  EXPECT_EQ(studio_save(docs, "x", "...", first).error(), "허용하지 않는 파일 형식입니다: 현장");
  EXPECT_EQ(studio_save(docs, "x", std::string(95, 'n') + ".xlsx", first).error(),
            "허용하지 않는 파일 형식입니다: " + std::string(80, 'n'));

  // A target that cannot be replaced: the save fails, nothing is left over.
  fs::create_directories(folder / "blocked.xlsx" / "inside");
  // A folder with content stands at the target, and a file cannot be renamed over it. The write
  // itself succeeds, so the failure comes at the last step.
  auto blocked = studio_save(docs, "", "blocked.xlsx", first);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("저장 실패: " + (folder / "blocked.xlsx").string() + " (")) << blocked.error();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  // blocked.xlsx is the folder from above; a third name would be a temporary file left behind.
  EXPECT_EQ(left, (std::set<std::string>{"report.html", "blocked.xlsx"}));

  // The command body writes under the user's Documents folder.
  test::TempHome home;
  auto body = test::run_coro(ai_studio_save("현장 1", "tags.xlsx", second));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, (home.documents() / "Ombrel" / "ai_studio" / "현장 1" / "tags.xlsx").string());
}

}  // namespace
