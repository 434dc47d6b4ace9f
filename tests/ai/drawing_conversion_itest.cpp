// Drawing conversion with a fake console program (a shell script that does
// what the real one does with the script it is given): conversion, the
// cache, the time limit and the failure paths, and what is left on disk.
#include "ai/drawing_conversion.h"
#include "exhibit/run_coro.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace ombrel;
using namespace ombrel::ai;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Bare names in a set, so the order in which the directory lists them does not matter.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The fake console: logs its arguments and the script, leaves the lock and
// backup files the real one leaves beside the drawing, and writes the DXF
// named on line 6 of the script. MODE picks a misbehaviour.
constexpr const char* kConsole = R"SH(#!/bin/bash
log="$(dirname "$0")/runs.log"
dwg="$2"; scr="$4"
echo "ARGS $*" >> "$log"
cat "$scr" >> "$log"
touch "${dwg%.dwg}.bak" "${dwg%.dwg}.dwl" "${dwg%.dwg}.dwl2"
out="$(sed -n 6p "$scr")"; out="${out%\"}"; out="${out#\"}"
case "$MODE" in
  sleep) echo $$ > "$(dirname "$0")/sleeper.pid"; sleep 30 & wait ;;
  nowrite) exit 3 ;;
  *) printf '0\nSECTION\n%s\n' "$(cat "$dwg")" > "$out"; exit 1 ;;
esac
)SH";

// Processes of a session that still run.
int live_in_session(int sid) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    // Entries without a readable stat line are passed over: directories that are no process, and
    // processes that ended after the listing.
    if (!std::getline(in, line)) continue;
    // The second field is the command name in parentheses and may itself hold blanks or
    // parentheses, so the fields are counted from the last one. Two characters further on, the
    // state, parent, group and session follow in that order.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    if (session == sid && state != "Z" && state != "X") ++n;
  }
  return n;
}

// Lays out a fake console, a drawing and an empty cache in one temporary directory. The console is
// chosen through an environment variable, which is process-wide, so the destructor clears it again
// for the tests that follow.
struct ConversionTest : ::testing::Test {
  fs::path dir = test::make_temp_dir("ombrel-dwg");
  fs::path cache = dir / "cache";
  fs::path console = dir / "bin" / "drawing-console";
  // The upper-case ending is deliberate input: it must be accepted as a drawing, while the copy
  // handed to the converter ends in .dwg, which the fake console relies on when it strips the
  // ending.
  fs::path drawing = dir / "site" / "PLAN.DWG";
  ConversionOptions options;
  void SetUp() override {
    fs::create_directories(console.parent_path());
    std::ofstream(console) << kConsole;
    // Without the execute permission the script could not be started, which is the case
    // FailurePaths sets up with a plain text file.
    fs::permissions(console, fs::perms::owner_all);
    fs::create_directories(drawing.parent_path());
    std::ofstream(drawing) << "DRAWING-1";
    setenv("OMBREL_ACCORECONSOLE", console.c_str(), 1);
    unsetenv("MODE");
    ::mkdir(cache.c_str(), 0700);
    options.cache_dir = cache;
    // Short enough for the timeout test to finish quickly. The error text does not follow this
    // value and still speaks of three minutes.
    options.time_limit = std::chrono::milliseconds(1500);
    options.poll = std::chrono::milliseconds(20);
  }
  ~ConversionTest() override {
    unsetenv("OMBREL_ACCORECONSOLE");
    unsetenv("MODE");
    fs::remove_all(dir);
  }
  // The script logs one ARGS line at each start and then the script it was given, whose lines
  // begin differently. Each comparison adds 0 or 1, and a missing log counts as no run.
  int runs() {
    std::ifstream in(console.parent_path() / "runs.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.starts_with("ARGS ");
    return n;
  }
};

TEST(DrawingCacheKey, SipHashOfPathSizeAndTime) {
  EXPECT_EQ(drawing_cache_key("/plans/a.dwg", 1234, 1700000000123), "f8aa5f385e2924cb");
  // A modification time one millisecond later is enough to change the key, so an edit that keeps
  // the size still misses the cache.
  EXPECT_NE(drawing_cache_key("/plans/a.dwg", 1234, 1700000000124), "f8aa5f385e2924cb");
}

TEST_F(ConversionTest, ConvertsOnceAndAnswersTheCacheAfterwards) {
  auto dxf = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_TRUE(dxf) << dxf.error();
  // The fake console exits with 1 after writing, yet the conversion succeeds: for the console the
  // DXF decides, not the exit status.
  EXPECT_EQ(slurp(*dxf), "0\nSECTION\nDRAWING-1\n");
  // The backup and lock files that the console made beside its copy must be gone as well, leaving
  // just the result.
  EXPECT_EQ(files_in(cache), (std::set<std::string>{dxf->filename().string()}));
  // Sixteen hex digits of the key and ".dxf".
  EXPECT_EQ(dxf->filename().string().size(), 16u + 4u);

  const std::string log = slurp(console.parent_path() / "runs.log");
  // The logged arguments read "/i COPY /s SCRIPT ...". The copy's path starts three characters
  // after the first "/i " and ends before " /s", and the same three are taken off the length.
  const auto run_copy = log.substr(log.find("/i ") + 3, log.find(" /s") - log.find("/i ") - 3);
  EXPECT_NE(log.find(" /l ko-KR"), std::string::npos);
  // The DXF is expected beside the copy, under the same name: the four characters of ".dwg" are
  // exchanged for ".dxf".
  const std::string output = run_copy.substr(0, run_copy.size() - 4) + ".dxf";
  // The quoted output path is the sixth line here, which is the line the fake console takes with
  // sed. A line added before it would make the fake write to the wrong place.
  EXPECT_NE(log.find("FILEDIA\n0\n_.SAVEAS\nDXF\n16\n\"" + output + "\"\n_.QUIT\nY\n"), std::string::npos) << log;

  // A second call starts nothing, even where the console is gone.
  unsetenv("OMBREL_ACCORECONSOLE");
  auto again = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *dxf);
  EXPECT_EQ(runs(), 1);

  // A changed drawing is converted again; the older result stays.
  setenv("OMBREL_ACCORECONSOLE", console.c_str(), 1);
  // The new text is longer, so the size alone changes the key even if both writes fall into the
  // same millisecond.
  std::ofstream(drawing) << "DRAWING-2 (longer)";
  auto changed = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *dxf);
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(files_in(cache).size(), 2u);

  // An empty cached result is not reused.
  std::ofstream(*changed, std::ios::trunc).close();
  auto redone = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_TRUE(redone);
  // The drawing is the same as in the second run, so only the emptied result can have caused this
  // third one.
  EXPECT_EQ(runs(), 3);
  EXPECT_EQ(slurp(*redone), "0\nSECTION\nDRAWING-2 (longer)\n");
}

TEST_F(ConversionTest, TimeLimitEndsTheConsoleAndCachesNothing) {
  setenv("MODE", "sleep", 1);
  const auto t0 = Clock::now();
  auto r = convert_dwg_to_dxf(drawing.string(), options);
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "도면 변환 시간 초과(3분)");
  // The lower bound sits just under the limit of 1.5 s; the upper one is far below the 30 s the
  // console would sleep, so the call came back because of the limit.
  EXPECT_GE(took, 1.4);
  EXPECT_LT(took, 3.0);
  EXPECT_TRUE(files_in(cache).empty());
  // The console and what it started are gone (zombies aside: they are
  // reaped by whoever adopts them).
  const int pid = std::stoi(slurp(console.parent_path() / "sleeper.pid"));
  // Gives the killed processes a moment to disappear from /proc.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The pid is the shell's own, written by the script. It serves as session id here, which holds
  // as long as the converter starts the console as the leader of a new session; the background
  // sleep inherits that session and is counted too.
  EXPECT_EQ(live_in_session(pid), 0);
}

TEST_F(ConversionTest, FailurePaths) {
  setenv("MODE", "nowrite", 1);
  auto nothing = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_FALSE(nothing);
  // The message names the drawing the caller passed, not the private copy the console worked on.
  EXPECT_EQ(nothing.error(), "도면 변환 실패: " + drawing.string());
  EXPECT_TRUE(files_in(cache).empty());

  auto missing = convert_dwg_to_dxf((dir / "gone.dwg").string(), options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "도면을 열 수 없습니다: No such file or directory (os error 2)");
  // Still the one run from above: a drawing that cannot be opened is refused before a console is
  // started.
  EXPECT_EQ(runs(), 1);

  // A variable that points to nothing yields no console at all, and the error is then the one for
  // a PC without a converter.
  setenv("OMBREL_ACCORECONSOLE", (dir / "bin" / "nothing-here").c_str(), 1);
  EXPECT_FALSE(find_accoreconsole());
  // Without the bundled converter in the options, nothing converts.
  EXPECT_EQ(convert_dwg_to_dxf(drawing.string(), options).error(),
            "이 PC에 AutoCAD가 없어 도면(DWG)을 읽을 수 없습니다.");

  // A console that cannot be started.
  const fs::path not_executable = dir / "bin" / "plain.txt";
  // The file exists, so it is taken as the console, but it lacks the execute permission. The
  // failure therefore appears at the start and has its own message.
  std::ofstream(not_executable) << "text";
  setenv("OMBREL_ACCORECONSOLE", not_executable.c_str(), 1);
  auto denied = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().starts_with("AutoCAD 실행 실패: ")) << denied.error();
  EXPECT_TRUE(files_in(cache).empty());
}

TEST_F(ConversionTest, ConcurrentConversionsOfOneDrawingKeepTheirOwnFiles) {
  // Sized before the threads start: each thread writes through a reference to its own element, and
  // a growing vector would leave those references dangling.
  std::vector<std::expected<fs::path, std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = convert_dwg_to_dxf(drawing.string(), options); });
  for (auto& t : threads) t.join();
  for (auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(slurp(*r), "0\nSECTION\nDRAWING-1\n");
  }
  // The same path, size and time give the same key, so four conversions end in one entry. How
  // often the console ran is left open, as a late thread may find the result cached.
  EXPECT_EQ(files_in(cache).size(), 1u);
}

TEST_F(ConversionTest, CommandBodyUsesAPrivateCacheAndChecksTheType) {
  test::TempHome home;
  // An inherited value would move the cache away from .cache in the temporary home, where it is
  // looked for below.
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(ai_studio_autocad_path(), console.string());
  // plan.dxf was never created, so getting the type error shows that the type is checked before
  // the file is opened.
  EXPECT_EQ(test::run_coro(ai_studio_dwg_to_dxf((dir / "plan.dxf").string())).error(),
            "허용하지 않는 파일 형식입니다: " + (dir / "plan.dxf").string());
  auto bytes = test::run_coro(ai_studio_dwg_to_dxf(drawing.string()));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0\nSECTION\nDRAWING-1\n");
  const fs::path cache_dir = home.home() / ".cache" / "com.ombrel.desktop" / "ai_studio_cache";
  struct stat st{};
  ASSERT_EQ(::stat(cache_dir.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must give access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(files_in(cache_dir).size(), 1u);
}

// The bundled converter: run by the real Node on a real drawing, and with
// stand-in scripts where a misbehaviour is needed (no DWG writer exists here
// to make a drawing whose conversion overruns the limits).
struct BuiltinConverterTest : ConversionTest {
  void SetUp() override {
    // The base sets the console variable, so it has to run before the variable is cleared; the
    // other way round the fake console would win over the bundled converter.
    ConversionTest::SetUp();
    unsetenv("OMBREL_ACCORECONSOLE");
  }
  // Node's argument list starts with the program and the script, so slice(2) leaves the input
  // copy, the output path and the size limit in bytes. A body can use these three names and
  // writeFileSync.
  fs::path stand_in(const std::string& body) {
    const fs::path p = dir / "bin" / "stand-in.mjs";
    std::ofstream(p) << "import { writeFileSync } from 'node:fs';\n"
                        "const [input, output, limit] = process.argv.slice(2);\n"
                     << body;
    return p;
  }
};

TEST_F(BuiltinConverterTest, IsFoundAndAnsweredAsTheConverter) {
  auto script = find_builtin_converter();
  ASSERT_TRUE(script) << "tools/dwg2dxf is not set up (scripts/setup.sh)";
  EXPECT_EQ(ai_studio_autocad_path(), script->string());
  // The console, when there is one, still wins.
  setenv("OMBREL_ACCORECONSOLE", console.c_str(), 1);
  EXPECT_EQ(ai_studio_autocad_path(), console.string());
}

TEST_F(BuiltinConverterTest, AFileThatIsNoDrawingLeavesNothing) {
  options.builtin_converter = find_builtin_converter();
  ASSERT_TRUE(options.builtin_converter);
  // The real converter gets a full minute; under the fixture's 1.5 s a slow start could end in the
  // timeout message instead of the failure tested here.
  options.time_limit = std::chrono::milliseconds(60000);
  auto r = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "도면 변환 실패: " + drawing.string());
  EXPECT_TRUE(files_in(cache).empty());
}

TEST_F(BuiltinConverterTest, LimitsAndFailuresLeaveNoPartialDxf) {
  struct Case {
    const char* what;
    std::string body;
    std::string error;  // empty: converted
  };
  const std::string failed = "도면 변환 실패: " + drawing.string();
  // With a limit of 1000 bytes the second body writes 1001. The third leaves a file but exits with
  // 2, and unlike with the console that status makes the conversion fail.
  const std::vector<Case> cases{
      {"writes the copy it was given", "writeFileSync(output, 'DXF of ' + input.slice(-4));\n", ""},
      {"writes more than the limit", "writeFileSync(output, 'x'.repeat(Number(limit) + 1));\n", failed},
      {"writes half and fails", "writeFileSync(output, '0\\nSECTION\\n'); process.exit(2);\n", failed},
      {"never ends", "writeFileSync(output, 'partial'); setInterval(() => {}, 1000);\n", "도면 변환 시간 초과(3분)"},
  };
  options.max_dxf_bytes = 1000;
  options.time_limit = std::chrono::milliseconds(3000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The drawing stays the same from case to case and so does its key. Without an emptied cache
    // the result of the first case would answer the later ones and their scripts would never run.
    fs::remove_all(cache);
    ::mkdir(cache.c_str(), 0700);
    options.builtin_converter = stand_in(c.body);
    auto r = convert_dwg_to_dxf(drawing.string(), options);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      // The last four characters of the input path are lower case although the drawing is
      // PLAN.DWG.
      EXPECT_EQ(slurp(*r), "DXF of .dwg");
      EXPECT_EQ(files_in(cache), (std::set<std::string>{r->filename().string()}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_TRUE(files_in(cache).empty());
    }
  }
}

// A drawing saved by a CAD program (AutoCAD 2004 format), shipped by Debian's
// z88-data, which scripts/setup.sh installs: a finite-element mesh with its
// node and element labels as texts.
TEST_F(BuiltinConverterTest, ARealDrawingBecomesADxfWhoseTextsReadBack) {
  const fs::path real = "/usr/share/z88/b16_n.dwg";
  ASSERT_TRUE(fs::exists(real)) << "z88-data is not installed (scripts/setup.sh)";
  // Replaces the fixture's text file, which is no real drawing, under the same path.
  fs::copy_file(real, drawing, fs::copy_options::overwrite_existing);
  options.builtin_converter = find_builtin_converter();
  ASSERT_TRUE(options.builtin_converter);
  options.time_limit = std::chrono::milliseconds(240000);
  auto r = convert_dwg_to_dxf(drawing.string(), options);
  ASSERT_TRUE(r) << r.error();

  // The DXF as group-code / value pairs; what a DXF reader sees.
  std::istringstream in(slurp(*r));
  std::vector<std::pair<int, std::string>> pairs;
  // Two lines make one pair. A lost or extra line would shift codes and values, and std::stoi
  // throws on a code that is no number.
  for (std::string code, value; std::getline(in, code) && std::getline(in, value);) {
    auto trim = [](std::string& s) {
      while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
      s.erase(0, s.find_first_not_of(' '));
    };
    trim(code);
    trim(value);
    pairs.emplace_back(std::stoi(code), value);
  }
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(pairs.back(), (std::pair<int, std::string>{0, "EOF"}));
  std::map<std::string, int> entities;
  std::vector<std::string> texts;
  bool in_entities = false;
  std::string current;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [code, value] = pairs[i];
    // A section opens with the pair 0/SECTION, and the pair after it carries the name under code
    // 2. The flag then holds until the next section, so texts in block definitions are not
    // counted.
    if (code == 2 && i > 0 && pairs[i - 1] == std::pair<int, std::string>{0, "SECTION"}) in_entities = value == "ENTITIES";
    if (!in_entities) continue;
    // Code 0 starts a new entity. Its type is remembered because code 1 means the text only within
    // a TEXT entity.
    if (code == 0) {
      current = value;
      ++entities[value];
    } else if (code == 1 && current == "TEXT") {
      texts.push_back(value);
    }
  }
  EXPECT_EQ(entities["TEXT"], 74);
  EXPECT_EQ(entities["LINE"], 114);
  EXPECT_EQ(entities["POINT"], 80);
  ASSERT_EQ(texts.size(), 74u);
  // Node labels "P 1" to "P 64" account for 64 of the 74 texts; two of the other ten are checked
  // below.
  for (int n = 1; n <= 64; ++n) EXPECT_NE(std::find(texts.begin(), texts.end(), "P " + std::to_string(n)), texts.end()) << n;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Z88NI.TXT 2 64 8 128 1 0 0 0 0 0"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "SE 1 11 7 6 E 3 l"), texts.end());
  EXPECT_EQ(files_in(cache), (std::set<std::string>{r->filename().string()}));
}

}  // namespace
