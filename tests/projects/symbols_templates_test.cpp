// Page templates and the symbol library on a temporary HOME.
#include "projects/svg_symbols.h"
#include "projects/templates.h"

#include "support/file_text.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>


using namespace ombrel;
using namespace ombrel::projects;
namespace fs = std::filesystem;
using test::write_file;

TEST(PageTemplates, FoldersBecomeCategories) {
  test::TempHome home;
  const fs::path res = home.home() / "res";
  EXPECT_EQ(get_templates(res), nlohmann::json::array());
  write_file(res / "_up_" / "resources" / "templates" / "Top.sgx", R"({"title":"top","folderCategory":"own"})");
  write_file(res / "_up_" / "resources" / "templates" / "HVAC" / "AHU" / "Ahu.sgx", R"({"title":"ahu"})");
  write_file(res / "_up_" / "resources" / "templates" / "Bad.sgx", "{not json");
  write_file(res / "_up_" / "resources" / "templates" / "Plan.SGX", R"({"title":"no"})");
  write_file(res / "_up_" / "resources" / "templates" / "Null.sgx", "null");
  std::map<std::string, nlohmann::json> by_name;
  for (const auto& t : get_templates(res)) by_name[t["filename"].get<std::string>()] = t;
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name["Ahu.sgx"]["folderCategory"], "HVAC/AHU");
  EXPECT_EQ(by_name["Top.sgx"]["folderCategory"], "own");
  EXPECT_EQ(by_name["Null.sgx"], nlohmann::json({{"filename", "Null.sgx"}}));
}

TEST(SymbolLibrary, SeededListedAndCleaned) {
  test::TempHome home;
  const fs::path res = home.home() / "res";
  write_file(res / "graphics" / "Valve.svg", R"(<svg><rect/><text x="1">V</text><circle/></svg>)");
  write_file(res / "graphics" / "Pumps" / "Pump.PNG", std::string("\x89PNG", 4));
  auto first = get_svg_symbols(res);
  ASSERT_EQ(first.size(), 2u);
  // The user's version of a seeded symbol is kept.
  write_file(user_graphics_dir() / "Valve.svg", "<svg><path/></svg>");
  auto symbols = get_svg_symbols(res);
  std::map<std::string, nlohmann::ordered_json> by_id;
  for (const auto& s : symbols) by_id[s["id"].get<std::string>()] = s;
  EXPECT_EQ(by_id["Valve"]["content"], "<svg><path/></svg>");
  EXPECT_EQ(by_id["Valve"]["category"], "Uncategorized");
  EXPECT_FALSE(by_id["Valve"].contains("src"));
  EXPECT_EQ(by_id["Pump"]["src"], "data:image/png;base64,iVBORw==");
  EXPECT_EQ(by_id["Pump"]["category"], "Pumps");
  EXPECT_FALSE(by_id["Pump"].contains("content"));

  EXPECT_EQ(remove_text_spans(R"(<svg><rect/><text x="1">V</text><circle/></svg>)"), "<svg><rect/><circle/></svg>");
  EXPECT_EQ(remove_text_spans("<svg><text>open"), "<svg><text>open");

  auto saved = save_svg_symbol("Mine/Gate.svg", "<svg onload=\"alert(1)\"><script>alert(2)</script><rect/></svg>");
  ASSERT_EQ(saved["success"], true) << saved.dump();
  for (const auto& s : get_svg_symbols(res))
    if (s["id"] == "Gate") {
      EXPECT_EQ(s["content"], "<svg><rect/></svg>");
    }
}

TEST(SymbolLibrary, SvgCleaningTakesOutActiveAndOutsideContent) {
  const std::pair<const char*, const char*> cases[] = {
      {R"~(<svg><script type="text/javascript">alert(1)</script><rect/></svg>)~", "<svg><rect/></svg>"},
      {R"~(<svg><SCRIPT>x</SCRIPT><svg:script>y</svg:script></svg>)~", "<svg></svg>"},
      {R"~(<svg><foreignObject><div onclick="x"><script>z</script></div></foreignObject><g/></svg>)~", "<svg><g/></svg>"},
      {R"~(<svg><rect onclick="x" OnMouseOver='y' fill="red"/></svg>)~", R"~(<svg><rect fill="red"/></svg>)~"},
      {R"~(<svg><a href="javascript:alert(1)"><rect/></a></svg>)~", "<svg><a><rect/></a></svg>"},
      {R"~(<svg><use xlink:href="http://evil/x.svg#a"/><use href="#local"/></svg>)~", R"~(<svg><use/><use href="#local"/></svg>)~"},
      {R"~(<svg><image href="https://evil/x.png"/><image href="data:image/png;base64,AA"/></svg>)~",
       R"~(<svg><image/><image href="data:image/png;base64,AA"/></svg>)~"},
      {R"~(<svg><rect style="fill:url(http://evil/#p)"/><rect fill="url(#grad)"/></svg>)~",
       R"~(<svg><rect/><rect fill="url(#grad)"/></svg>)~"},
      {R"~(<svg><style>@import url(http://evil/x.css);</style><style>.a{fill:red}</style></svg>)~",
       "<svg><style>.a{fill:red}</style></svg>"},
      {R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg>&x;</svg>)~",
       R"~(<?xml version="1.0"?><svg>&x;</svg>)~"},
      {R"~(<svg><iframe src="x"></iframe><embed src="y"/><object data="z"></object><g/></svg>)~", "<svg><g/></svg>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_svg(in), out) << in;
}
