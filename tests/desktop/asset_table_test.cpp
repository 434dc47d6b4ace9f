// The embedded asset table built from the test asset folder: every file is
// found and decodes to its exact bytes, web-view requests take the fall-back
// chain, and a damaged stream is refused.
#include "desktop/assets/asset_table.h"
#include "desktop/assets/siphash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;
namespace as = ombrel::desktop::assets;

namespace {

const fs::path kFixture = fs::path(OMBREL_TEST_DATA_DIR) / "ui_assets_fixture";

// Binary mode keeps the bytes unchanged. A file that can't be opened reads as an empty string, not
// as an error.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Walks the folder and looks each file up, then compares the counts. The walk shows that no file
// is missing from the table, and the equal counts show that the table holds nothing beyond the
// folder.
TEST(AssetTable, EveryFixtureFileIsFoundAndDecodesByteIdentical) {
  const auto& table = as::embedded_ui_assets();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Keys are the path below the fixture folder with forward slashes and a leading slash, so
    // assets/app.js there becomes "/assets/app.js".
    const std::string key = "/" + e.path().lexically_relative(kFixture).generic_string();
    auto got = as::get_asset(table, key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, read_bytes(e.path())) << key;
  }
  EXPECT_EQ(files, table.assets.entries.size());
  EXPECT_EQ(as::iter_assets(table).size(), files);
  // Slot order: every entry is where the lookup looks for it.
  for (const auto& e : as::iter_assets(table)) EXPECT_EQ(table.assets.find(e.key), &e);
  // One displacement serves up to five entries, rounded up: 10 files need 2 and 11 files need 3.
  EXPECT_EQ(table.assets.displacements.size(), (files + 4) / 5);
}

TEST(AssetTable, EqualFilesShareOneStreamAndStreamsAreBrotli) {
  const auto& table = as::embedded_ui_assets();
  const auto* icon = table.assets.find("/icon.png");
  const auto* fav = table.assets.find("/favicon.png");
  ASSERT_TRUE(icon && fav);
  // Compares addresses, not contents: two separate copies of the same stream would fail here.
  EXPECT_EQ(icon->data.data(), fav->data.data());
  const auto* a = table.assets.find("/graphics/HVAC/airflow_heating.svg");
  const auto* b = table.assets.find("/graphics/Others/airflow_heating.svg");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->data.data(), b->data.data());
  // The empty file is the one-byte empty stream.
  const auto* keep = table.assets.find("/.keep");
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->data.size(), 1u);
  EXPECT_EQ(as::get_asset(table, "/.keep"), std::string());
  // Incompressible data is stored, a few bytes longer than the file.
  const auto* noise = table.assets.find("/assets/noise.webp");
  ASSERT_TRUE(noise);
  EXPECT_GE(noise->data.size(), 65536u);
  EXPECT_LT(noise->data.size(), 65536u + 64);
}

TEST(AssetTable, KeysMatchExactly) {
  const auto& table = as::embedded_ui_assets();
  // These keys hold the Korean characters themselves. The percent-encoded forms are decoded by
  // resolve_request, not by find.
  for (std::string_view key : {"/templates/mechanic-page/공조기.sgx", "/templates/mechanic-page/급기&배기.sgx",
                               "/assets/알람설정.png", "/.ui-build-hash", "/index.html"}) {
    EXPECT_TRUE(table.assets.find(key)) << key;
  }
  // Near misses: wrong case, no leading slash, a trailing slash, a folder and a longer name. A
  // perfect hash sends any string to some slot, so find has to compare the stored key as well.
  for (std::string_view key : {"/Index.html", "index.html", "/index.html/", "/", "", "/assets", "/.keep2"}) {
    EXPECT_FALSE(table.assets.find(key)) << key;
  }
  EXPECT_FALSE(table.page_hashes.find("/index.html"));
}

TEST(AssetTable, RequestsFollowTheFallbackChain) {
  const auto& table = as::embedded_ui_assets();
  const std::string index = read_bytes(kFixture / "index.html");
  struct Case {
    std::string_view path, key, type;
  };
  // The second column is the key that was served in the end, not the one asked for. "/manual" has
  // no entry and ends at "/manual.html", while "/assets/missing.js" ends at the index page and so
  // is answered as text/html. "/Index.html" gets there as a miss too, since find is
  // case-sensitive.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/manual", "/manual.html", "text/html"},
      {"/manual/", "/manual.html", "text/html"},
      {"/Index.html", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/index.css", "/assets/index.css", "text/css"},
      {"/assets/scada_engine.wasm", "/assets/scada_engine.wasm", "application/wasm"},
      {"/graphics/HVAC/airflow_heating.svg", "/graphics/HVAC/airflow_heating.svg", "image/svg+xml"},
      {"/models/manifest.json", "/models/manifest.json", "application/json"},
      {"/icon.png", "/icon.png", "image/png"},
      {"/assets/noise.webp", "/assets/noise.webp", "image/webp"},
      {"/assets/%EC%95%8C%EB%9E%8C%EC%84%A4%EC%A0%95.png", "/assets/알람설정.png", "image/png"},
      {"/templates/mechanic-page/%EA%B8%89%EA%B8%B0%26%EB%B0%B0%EA%B8%B0.sgx",
       "/templates/mechanic-page/급기&배기.sgx", "application/octet-stream"},
      {"/.keep", "/.keep", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    auto r = as::resolve_request(table, c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
  }
  EXPECT_EQ(as::resolve_request(table, "/nothing/here")->body, index);
  EXPECT_EQ(as::resolve_request(table, "/icon.png")->body, as::resolve_request(table, "/favicon.png")->body);
  EXPECT_EQ(as::content_type_for("/icon.ico"), "image/vnd.microsoft.icon");
}

TEST(AssetTable, DamagedStreamsAreRefusedWhole) {
  const auto& table = as::embedded_ui_assets();
  for (std::string_view key : {"/index.html", "/assets/noise.webp", "/assets/app.js"}) {
    const auto* e = table.assets.find(key);
    ASSERT_TRUE(e);
    // The whole stream has to decode first, so that the refusals below come from the damage and
    // not from a bad entry.
    ASSERT_TRUE(as::decode_stream(e->data)) << key;
    // Cut anywhere before its end, the stream gives nothing, not a part.
    for (size_t cut : {size_t{0}, size_t{1}, e->data.size() / 2, e->data.size() - 1}) {
      EXPECT_FALSE(as::decode_stream(e->data.substr(0, cut))) << key << " cut at " << cut;
    }
    // Bytes after the end are no single clean stream either.
    EXPECT_FALSE(as::decode_stream(std::string(e->data) + "x")) << key;
  }
  EXPECT_FALSE(as::decode_stream("not brotli at all, surely"));
}

TEST(AssetTable, ScriptHashesCoverEveryScript) {
  const auto& table = as::embedded_ui_assets();
  ASSERT_EQ(table.script_hashes.size(), 1u);  // assets/app.js
  // The length is fixed: 8 characters for the opening 'sha256- with its quote, 44 for the base64
  // of a 32-byte digest and 1 for the closing quote make 53.
  EXPECT_EQ(table.script_hashes[0].value.size(), 53u);
  EXPECT_TRUE(table.script_hashes[0].value.starts_with("'sha256-"));
  // "/index.html" has no entry in page_hashes, as KeysMatchExactly checks, so the one hash
  // returned here is that of the script.
  EXPECT_EQ(as::content_hashes(table, "/index.html").size(), 1u);
}

TEST(SipHash13, MatchesTheShippedTableVector) {
  // A known answer for a fixed key and input. A slip in the rounds or the byte order shows here
  // directly, rather than as lookups that miss.
  auto h = as::siphash13_128(0, 0xB33780D1DB3DCB27ULL, "/index.html");
  EXPECT_EQ(h.h1, 0x8F78CBE8EC479DF1ULL);
  EXPECT_EQ(h.h2, 0x3815FAC56FF540FCULL);
  // 18 is what the upper 32 bits of h1 above give: 0x8F78CBE8 is 2407058408, which leaves 18 when
  // divided by 110.
  EXPECT_EQ(as::phf_hashes(0xB33780D1DB3DCB27ULL, "/index.html").g % 110, 18u);
}

}  // namespace
