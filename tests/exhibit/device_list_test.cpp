// The exhibit device list on disk: texts pass through unchanged, projector
// passwords are stored protected and come back plain, the size limit, the
// temporary file and rename, and the key file's protection.
#include "exhibit/device_list.h"
#include "exhibit/password_box.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace ombrel::exhibit;
namespace fs = std::filesystem;

// Binary mode and no parsing, so comparisons with the result are byte for byte. A file that cannot
// be opened reads as an empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The data and key directories do not exist when a test starts, so saving has to create them. dir
// must stay the first member because the other paths are built from it. The destructor also cleans
// up after a failed assertion.
struct DeviceListTest : ::testing::Test {
  fs::path dir = ombrel::test::make_temp_dir("ombrel-exhibit");
  fs::path data = dir / "Documents" / "Ombrel" / "data";
  fs::path key = dir / "local" / "com.ombrel.desktop" / "exhibit_password.key";
  ~DeviceListTest() override { fs::remove_all(dir); }
};

TEST_F(DeviceListTest, TextWithoutPasswordsIsStoredByteForByte) {
  // No file yet is a success that holds no text, not an error.
  auto none = load_exhibit_devices(data, key);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // Reformatting would show here: the uneven spacing, 1.50 and the key order must all survive.
  // "[]" and "42" show that any valid JSON is accepted, not only an object with devices. A
  // projector with an empty password has nothing to protect.
  for (const std::string& text : {std::string("{\n    \"devices\": [ {\"type\":\"projector\", \"password\": \"\"} ],\n"
                                             "  \"zeta\": 1.50, \"alpha\": true }"),
                                 std::string("[]"), std::string("42")}) {
    auto path = save_exhibit_devices(text, data, key);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (data / "exhibit_devices.json").string());
    EXPECT_EQ(slurp(*path), text);
    EXPECT_EQ(load_exhibit_devices(data, key).value(), text);
  }
  EXPECT_FALSE(fs::exists(key)) << "no key is made while nothing needs protecting";
}

TEST_F(DeviceListTest, ProjectorPasswordsAreStoredProtectedAndReadBackPlain) {
  // Only a1 needs protection: b2 is not a projector and c3 has an empty password. The extra fields
  // are there to show that unknown content is kept.
  const std::string text = R"({
  "version": 1,
  "devices": [
    {"id": "a1", "type": "projector", "name": "프로젝터 1", "host": "10.0.0.5", "port": "", "password": "s3cret!", "extra": [1, 2.5]},
    {"id": "b2", "type": "pc", "password": "not-a-projector"},
    {"id": "c3", "type": "projector", "password": ""}
  ],
  "pollSec": 30,
  "custom": {"z": null, "a": "keep"}
})";
  auto saved = save_exhibit_devices(text, data, key);
  ASSERT_TRUE(saved) << saved.error();
  const std::string stored = slurp(*saved);
  EXPECT_EQ(stored.find("s3cret!"), std::string::npos) << stored;
  EXPECT_NE(stored.find(std::string(kProtectedPrefix)), std::string::npos);
  EXPECT_NE(stored.find("\"password\": \"not-a-projector\""), std::string::npos);

  // A list with a protected password comes back indented by two spaces instead of in its first
  // layout. Key order, nulls and unknown fields stay the same.
  const std::string expected_plain = R"({
  "version": 1,
  "devices": [
    {
      "id": "a1",
      "type": "projector",
      "name": "프로젝터 1",
      "host": "10.0.0.5",
      "port": "",
      "password": "s3cret!",
      "extra": [
        1,
        2.5
      ]
    },
    {
      "id": "b2",
      "type": "pc",
      "password": "not-a-projector"
    },
    {
      "id": "c3",
      "type": "projector",
      "password": ""
    }
  ],
  "pollSec": 30,
  "custom": {
    "z": null,
    "a": "keep"
  }
})";
  auto loaded = load_exhibit_devices(data, key);
  // Two levels are checked: that loading worked, and that there was a file to load.
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, expected_plain);

  // Saving what the page got back protects again with a fresh nonce; the
  // plain text stays out of the file.
  auto again = save_exhibit_devices(**loaded, data, key);
  ASSERT_TRUE(again);
  EXPECT_EQ(slurp(*again).find("s3cret!"), std::string::npos);
  EXPECT_NE(slurp(*again), stored);
  EXPECT_EQ(load_exhibit_devices(data, key).value().value(), expected_plain);

  // Only the owner may read the key file or enter its directory. The mask 0777 removes the file
  // type bits that stat puts in the same field.
  struct stat st{};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Without the key (another user, another PC) the password stays sealed.
  const fs::path other_key = dir / "other" / "exhibit_password.key";
  // Loading with the wrong key path is not an error. The text comes back exactly as it is in the
  // file, protected value included, so the rest of the list stays usable.
  EXPECT_EQ(load_exhibit_devices(data, other_key).value().value(), slurp(*again));
}

TEST_F(DeviceListTest, OldPlainPasswordsAreReadAsTheyAre) {
  // A plain password without the protected prefix needs no key, and the text is returned without
  // new formatting.
  const std::string old = R"({"devices":[{"type":"projector","password":"plain"}]})";
  fs::create_directories(data);
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // loaded.
  std::ofstream(data / "exhibit_devices.json") << old;
  EXPECT_EQ(load_exhibit_devices(data, key).value().value(), old);
}

TEST_F(DeviceListTest, SizeLimitAndFormatErrors) {
  // The two brackets and the spaces between them add up to exactly the limit, which is still
  // accepted. Spaces keep the text valid JSON, so size is the only thing tested.
  const std::string at_limit = "[" + std::string(kDeviceListMaxBytes - 2, ' ') + "]";
  ASSERT_EQ(at_limit.size(), 2097152u);
  EXPECT_TRUE(save_exhibit_devices(at_limit, data, key));
  const std::string over = at_limit + " ";
  EXPECT_EQ(save_exhibit_devices(over, data, key).error(), "장비 목록이 너무 큽니다.");
  // This text is both too long and malformed. The size message must come back, so the size is
  // checked before parsing.
  const std::string over_bad = "{" + std::string(kDeviceListMaxBytes, 'x');
  EXPECT_EQ(save_exhibit_devices(over_bad, data, key).error(), "장비 목록이 너무 큽니다.");

  for (const char* bad : {"", "{", "{\"a\":1,}"}) {
    auto r = save_exhibit_devices(bad, data, key);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("장비 목록 형식 오류: ")) << r.error();
  }
  EXPECT_EQ(slurp(data / "exhibit_devices.json"), at_limit) << "a refused save keeps the earlier list";
}

TEST_F(DeviceListTest, FailedRenameKeepsTheTemporaryFileAndTheNextSaveRecovers) {
  ASSERT_TRUE(save_exhibit_devices("[1]", data, key));
  fs::remove(data / "exhibit_devices.json");
  // A directory in place of the list file makes the final rename fail, while the temporary file
  // beside it can still be written.
  fs::create_directories(data / "exhibit_devices.json" / "blocker");
  auto r = save_exhibit_devices("[2]", data, key);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("저장 실패: ")) << r.error();
  // The new text stays in the temporary file, so a failed save does not lose it.
  EXPECT_EQ(slurp(data / "exhibit_devices.json.tmp"), "[2]");
  fs::remove_all(data / "exhibit_devices.json");
  ASSERT_TRUE(save_exhibit_devices("[3]", data, key));
  EXPECT_EQ(slurp(data / "exhibit_devices.json"), "[3]");
  // The next save wrote over the leftover temporary file and renamed it into place, so none
  // remains.
  EXPECT_FALSE(fs::exists(data / "exhibit_devices.json.tmp"));
}

TEST_F(DeviceListTest, UnreadableTextsAndUnsafeKeyFiles) {
  fs::create_directories(data);
  std::ofstream(data / "exhibit_devices.json") << "";
  // An empty file gives an empty text, unlike a missing file, which gives no text. Loading takes
  // it although saving an empty text is refused.
  EXPECT_EQ(load_exhibit_devices(data, key).value().value(), "");
  // The byte 0xff cannot occur in UTF-8, so this file is refused on reading.
  std::ofstream(data / "exhibit_devices.json", std::ios::binary) << "{\"a\":\"\xff\"}";
  auto bad = load_exhibit_devices(data, key);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("장비 목록을 읽지 못했습니다: ")) << bad.error();

  // A key file others may read is refused, and nothing is stored in the clear.
  fs::create_directories(key.parent_path());
  std::ofstream(key, std::ios::binary) << std::string(32, 'k');
  // This sets the mode to exactly 0604, where read access for others is the only bit beyond the
  // owner's.
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  std::ofstream(data / "exhibit_devices.json") << "[]";
  // The list needs a non-empty projector password, because the key file is not needed without one.
  auto refused = save_exhibit_devices(R"({"devices":[{"type":"projector","password":"pw"}]})", data, key);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("저장 실패: ")) << refused.error();
  // The earlier list must survive the refused save.
  EXPECT_EQ(slurp(data / "exhibit_devices.json"), "[]");
}

}  // namespace
