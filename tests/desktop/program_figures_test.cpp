// The security dashboard's figures: processor use between two readings of
// the real /proc, the stat line's fields after a command name that holds
// blanks and ")", and the hashes of the program's files in a real folder.
#include "desktop/program_figures.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace ombrel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgramFigures, ProcessorUseIsThatBetweenTwoReadings) {
  ProcessUsage usage;
  const auto first = usage.sample();
  EXPECT_GT(first.memory_mb, 0u);
  // Busy for a while: the next reading shows the load of that while.
  const auto until = std::chrono::steady_clock::now() + 400ms;
  volatile std::uint64_t spin = 0;
  while (std::chrono::steady_clock::now() < until) spin = spin + 1;
  const auto busy = usage.sample();
  // Idle for a while: the reading after it falls, which an average since
  // start (what the first reading is) would not do.
  std::this_thread::sleep_for(400ms);
  const auto idle = usage.sample();
  EXPECT_GT(busy.cpu_usage, 5.0f);
  EXPECT_LT(idle.cpu_usage, busy.cpu_usage / 2);
  EXPECT_GT(idle.memory_mb, 0u);
}

TEST(ProgramFigures, StatLineFieldsFollowTheLastParenthesis) {
  // Fields 14 and 15 (user and system ticks) and 22 (start after boot).
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 700 300 13 14 15 16 17 18 555000 20 21";
  struct Case {
    std::string line;
    std::optional<StatTimes> want;
  };
  const Case cases[] = {
      {"42 (ombrel)" + tail, StatTimes{1000, 555000}},
      {"42 (a) b (c) 1 2 3)" + tail, StatTimes{1000, 555000}},
      {"42 (ombrel" + tail, std::nullopt},
      {"42 (ombrel) S 1 2 3", std::nullopt},
      {"42 (ombrel) S 1 2 3 4 5 6 7 8 9 10 x 300 13 14 15 16 17 18 555000", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_stat_line(c.line);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line;
    if (got) {
      EXPECT_EQ(got->cpu_ticks, c.want->cpu_ticks) << c.line;
      EXPECT_EQ(got->start_ticks, c.want->start_ticks) << c.line;
    }
  }
}

TEST(ProgramFigures, HashesTheProgramsAndTheirModulesBesideThem) {
  const fs::path dir = test::make_temp_dir("ombrel-figures");
  const auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  put("ombrel", "abc");
  put("ombrel-service", "");
  put("libombrel_service_window.so", "abc");
  put("libother.so", "abc");
  put("notes.txt", "abc");
  fs::create_directories(dir / "libombrel_folder.so");
  const auto list = program_file_hashes(dir / "ombrel");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& h : list) got.emplace_back(h.file, h.sha256);
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"libombrel_service_window.so", abc}, {"ombrel", abc}, {"ombrel-service", empty}}));
  EXPECT_EQ(list[1].size, 3u);
  // A changed file gives another hash; a missing server is left out.
  put("ombrel", "abd");
  fs::remove(dir / "ombrel-service");
  const auto again = program_file_hashes(dir / "ombrel");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].file, "ombrel");
  EXPECT_NE(again[1].sha256, abc);
  EXPECT_EQ(again[1].sha256.size(), 64u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ombrel::desktop
