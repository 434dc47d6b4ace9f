// The table the programs embed, built from the real web UI bundle: the model
// library's manifest keeps its exact bytes (CRLF, no final line end), every
// model, preview, graphic, pictogram and template it should hold is there
// and decodes to the bundle's bytes, and the icon files share one stream.
#include "desktop/assets/asset_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
namespace as = ombrel::desktop::assets;

namespace {

const fs::path kDist = fs::path(OMBREL_BINARY_DIR) / "dist_ui";

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedUi, EveryBundleFileIsInTheTableWithItsBytes) {
  const auto& table = as::embedded_ui_assets();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kDist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + e.path().lexically_relative(kDist).generic_string();
    auto got = as::get_asset(table, key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, read_bytes(e.path())) << key;
  }
  EXPECT_EQ(files, table.assets.entries.size());
}

TEST(EmbeddedUi, ServesTheModelLibraryAndTheDrawingMaterial) {
  const auto& table = as::embedded_ui_assets();
  auto text = as::get_asset(table, "/models/manifest.json");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("{\r\n  \"units\": \"meters\",\r\n"));
  EXPECT_TRUE(text->ends_with("\r\n}"));
  const auto manifest = nlohmann::ordered_json::parse(*text);
  ASSERT_EQ(manifest["assets"].size(), 147u);
  for (const auto& a : manifest["assets"]) {
    auto glb = as::get_asset(table, "/models/" + a["file"].get<std::string>());
    ASSERT_TRUE(glb) << a["file"];
    EXPECT_EQ(glb->size(), a["bytes"].get<size_t>());
    EXPECT_EQ(glb->substr(0, 4), "glTF");
  }
  for (const auto& s : manifest["sheets"]) EXPECT_TRUE(table.assets.find("/models/preview/" + s["file"].get<std::string>())) << s["file"];
  EXPECT_TRUE(table.assets.find("/models/preview/hero-Boiler.webp"));
  size_t graphics = 0, icons = 0, templates = 0;
  for (const auto& e : as::iter_assets(table)) {
    graphics += e.key.starts_with("/graphics/");
    icons += e.key.starts_with("/icons/");
    templates += e.key.starts_with("/templates/");
  }
  EXPECT_EQ(graphics, 78u);
  EXPECT_EQ(icons, 105u);
  EXPECT_EQ(templates, 50u);
  EXPECT_TRUE(table.assets.find("/templates/mechanic-page/급기&배기.sgx"));
  // Equal files share one stored stream.
  EXPECT_EQ(table.assets.find("/icon.png")->data.data(), table.assets.find("/favicon.png")->data.data());
  EXPECT_EQ(table.assets.find("/icons/HoneywellPLC.svg")->data.data(), table.assets.find("/icons/MitsubishiPLC.svg")->data.data());
  // The window and tray icon: the first image of the icon file, a 32 x 32 PNG.
  auto ico = as::get_asset(table, "/icon.ico");
  ASSERT_TRUE(ico && ico->size() > 22);
  const auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>((*ico)[at])) | static_cast<unsigned>(static_cast<unsigned char>((*ico)[at + 1])) << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(u16(4), 6u);
  EXPECT_EQ(static_cast<unsigned char>((*ico)[6]), 32);
  EXPECT_EQ(ico->substr(u32(18) + 1, 3), "PNG");
  auto hash = as::get_asset(table, "/.ui-build-hash");
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->size(), 40u);
  EXPECT_EQ(hash->find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
