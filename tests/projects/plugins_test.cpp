/*
 * Checks how the plugin catalogue joins its ten built-in entries with a stored file that
 * contributes nothing but the installed flags. Each test creates a TempHome before it touches
 * plugins_file(), so the file belongs to that test. Stored states are made with
 * save_plugin_catalogue or written by hand, and judged by loading the catalogue again.
 */
#include "projects/plugins.h"

#include "platform/atomic_file.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ombrel;
using namespace ombrel::projects;
namespace fs = std::filesystem;

namespace {

// Keeps the catalogue's order, so comparing the result also checks that order.
std::vector<std::string> installed_ids(const records::PluginCatalogue& c) {
  std::vector<std::string> out;
  for (const auto& e : c)
    if (e.installed) out.push_back(e.id);
  return out;
}

// Replaces the whole file without going through save_plugin_catalogue, so a test can store text
// that a save would not produce.
void write_file(const std::string& text) {
  fs::create_directories(plugins_file().parent_path());
  std::ofstream(plugins_file(), std::ios::binary) << text;
}

}  // namespace

TEST(PluginCatalogue, BuiltInWithoutFileAndNothingCreated) {
  test::TempHome home;
  auto c = load_plugin_catalogue();
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c.front().id, "lonworks");
  EXPECT_EQ(c.back().id, "cclink");
  EXPECT_EQ(c[1].desc, "전력망, 수처리 등 분산 인프라 표준 통신망");
  for (const auto& e : c) {
    EXPECT_FALSE(e.installed) << e.id;
    EXPECT_TRUE(e.coming_soon) << e.id;
  }
  EXPECT_FALSE(fs::exists(plugins_file()));
}

TEST(PluginCatalogue, SavedFlagsComeBackAndOnlyFlagsAreTaken) {
  test::TempHome home;
  auto c = load_plugin_catalogue();
  c[1].installed = true;
  ASSERT_TRUE(save_plugin_catalogue(c));
  auto text = platform::read_file(plugins_file());
  ASSERT_TRUE(text);
  // Pins the two-space indent and the order of the first members.
  EXPECT_TRUE(text->starts_with("[\n  {\n    \"id\": \"lonworks\",\n    \"name\": \"Lonworks\",\n    \"installed\": false,"))
      << *text;
  EXPECT_EQ(text->back(), ']');
  EXPECT_EQ(installed_ids(load_plugin_catalogue()), std::vector<std::string>{"dnp3"});

  // A stored entry changes only its installed flag; unknown and differently
  // cased ids are ignored; a later duplicate wins.
  write_file(R"([{"id":"s7","name":"X","installed":true,"desc":"Y","coming_soon":false},
                 {"id":"DNP3","name":"DNP3","installed":true,"desc":""},
                 {"id":"mbus","name":"M","installed":true,"desc":""},
                 {"id":"mbus","name":"M","installed":false,"desc":""},
                 {"id":"modbus","name":"M","installed":true,"desc":""}])");
  auto loaded = load_plugin_catalogue();
  // Of the five stored entries one takes effect: "DNP3" differs in case from "dnp3", the second
  // "mbus" switches the first off again, and "modbus" is not in the catalogue.
  EXPECT_EQ(installed_ids(loaded), std::vector<std::string>{"s7"});
  EXPECT_EQ(loaded[5].name, "S7");
  EXPECT_TRUE(loaded[5].coming_soon);
}

TEST(PluginCatalogue, DamagedFileReadsAsNoneInstalled) {
  test::TempHome home;
  // The first text is valid JSON but its entry has no desc; that is enough for its installed flag
  // not to count.
  for (const char* text : {R"([{"id":"dnp3","name":"DNP3","installed":true}])", "not json", "{}"}) {
    write_file(text);
    EXPECT_TRUE(installed_ids(load_plugin_catalogue()).empty()) << text;
  }
}
