// Updates against a local HTTPS endpoint with a test signing key: a good
// package is offered, downloaded with progress and its installer started; a
// tampered package, another key, a package signed as another version or file,
// or a signed file that is no installer is refused before the server is
// stopped, and nothing is stored or run.
#include "updates/minisign.h"
#include "updates/update_commands.h"
#include "updates/updater.h"

#include "support/https_relay.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace ombrel;
using namespace ombrel::updates;
namespace fs = std::filesystem;

namespace {

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length from sodium includes the closing NUL: 3 bytes give 5, of which 4 are text.
  // Left in, the NUL would end up inside the key and signature texts.
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair, signing the way the release tooling does.
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Eight random bytes that go into both the public key and each signature, so two TestKeys differ
  // in their id as well as in their key pair.
  std::string id;
  TestKey() {
    // Has to come before any key is made. A repeated call returns 1, not 0, so a second TestKey in
    // the same process passes too.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    id.resize(8);
    randombytes_buf(id.data(), id.size());
  }
  // The updater setting: the Base64 text of the whole public key file.
  std::string pubkey_setting() const {
    // The inner Base64 holds 2 + 8 + 32 = 42 bytes: algorithm, id and key. The whole two-line text
    // is then encoded once more.
    std::string key = "Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: minisign public key\n" + b64(key) + "\n");
  }
  // The trusted comment of a release: minisign's own fields plus the version.
  static constexpr std::string_view kRelease = "timestamp:1\tfile:pkg.zip\thashed\tversion:1.2.340";
  // "ED": over the BLAKE2b-512 hash of the file; "Ed": over the file itself.
  std::string sign(std::string_view data, std::string_view trusted = kRelease, bool prehash = true) const {
    // The longest BLAKE2b output, 64 bytes. It is computed in both modes but signed only when
    // prehash is set.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    if (prehash)
      crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    else
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    // The second signature covers the raw bytes of the first one followed by the trusted comment.
    // That ties the version and file name to this very package: a comment edited or taken from
    // another release no longer verifies.
    std::string global_msg = std::string(reinterpret_cast<char*>(sig), sizeof sig) + std::string(trusted);
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(), sk);
    std::string text = "untrusted comment: signature\n" + b64((prehash ? "ED" : "Ed") + id + std::string(reinterpret_cast<char*>(sig), sizeof sig)) +
                       "\ntrusted comment: " + std::string(trusted) + "\n" + b64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
    return b64(text);
  }
};

// A package: a ZIP with an installer script that records its arguments, and
// some padding so the download arrives in many pieces.
std::string make_package(const fs::path& dir) {
  const fs::path path = dir / "package.zip";
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // libzip does not copy these buffers and reads them only in zip_close, so script and padding
  // must both live until then. The script writes to a relative path, so its output shows the
  // folder it was run in.
  static const std::string script = "#!/bin/sh\necho \"$@\" > installed.txt\n";
  std::string padding(400000, '\0');
  randombytes_buf(padding.data(), padding.size());
  zip_file_add(za, "install.sh", zip_source_buffer(za, script.data(), script.size(), 0), 0);
  zip_int64_t i = zip_file_add(za, "payload.bin", zip_source_buffer(za, padding.data(), padding.size(), 0), 0);
  // Stored without compression, the payload keeps its 400000 bytes in the archive.
  zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  EXPECT_EQ(zip_close(za), 0);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  // The doubled braces matter: a list holding one key-value pair becomes a JSON object, while the
  // bare pair would become an array of two elements.
  return nlohmann::json{{"version", version},
                        {"platforms", {{std::string(kPlatformKey), {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

struct UpdateServer : ::testing::Test {
  // Must stay the first member: package is built in this folder while the fixture is being
  // constructed, and members are initialised in the order they are declared.
  test::TempHome home;
  test::HttpsRelay manifests;
  test::HttpsRelay packages;
  TestKey key;
  std::string package = make_package(home.home());

  // Each endpoint has a test CA of its own; the updater trusts both.
  fs::path ca_bundle() {
    const fs::path bundle = home.home() / "ca-bundle.crt";
    if (!fs::exists(bundle)) {
      std::ofstream out(bundle);
      for (const auto& ca : {manifests.ca_file(), packages.ca_file()}) out << std::ifstream(ca).rdbuf();
    }
    return bundle;
  }

  Updater updater(const std::string& pubkey) {
    UpdaterSettings s{{manifests.url("/ombrel/program/latest.json")}, pubkey};
    auto u = apply_update_channel(s, "1.2.339", false);
    EXPECT_TRUE(u);
    u->ca_file = ca_bundle().string();
    return *u;
  }
  // Sets both answers, so it has to run before the check or download under test. The version goes
  // only into the manifest; the one that was signed sits in the signature's trusted comment, and
  // the two can be made to disagree.
  void offer(const std::string& version, const std::string& body, const std::string& signature) {
    manifests.answer(200, manifest(version, packages.url("/pkg.zip"), signature));
    packages.answer(200, body);
  }
};

}  // namespace

TEST_F(UpdateServer, GoodPackageIsDownloadedVerifiedAndItsInstallerStarted) {
  offer("1.2.340", package, key.sign(package));
  auto check = check_for_update(updater(key.pubkey_setting()), "1.2.339");
  EXPECT_TRUE(check.hasUpdate);
  EXPECT_EQ(check.latestVersion, "1.2.340");
  EXPECT_FALSE(check.error);

  std::vector<unsigned> events;
  bool stopped = false, installed = false;
  DownloadHooks hooks{[&](unsigned p) { events.push_back(p); }, [&] { stopped = true; }, [&] { installed = true; },
                      home.home() / "updates"};
  auto r = download_update(updater(key.pubkey_setting()), hooks);
  ASSERT_TRUE(r.success) << r.error.value_or("");
  EXPECT_TRUE(stopped && installed);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), 100u);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end()));
  EXPECT_LE(events.size(), 101u);  // one event per whole percent at most on a fast line

  // The script's shell makes the file before its echo writes the line: wait
  // for the whole line, not for the file.
  const fs::path marker = home.home() / "updates" / "Ombrel_1.2.340_x64-setup" / "installed.txt";
  // Opens the file afresh on each call; while it does not exist yet the result is an empty string,
  // which simply means to wait longer.
  auto written = [&] {
    std::ifstream in(marker);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Waits at most 100 times 50 ms, about 5 seconds, since the installer runs on its own and may
  // finish after download_update has returned.
  for (int i = 0; i < 100 && !written().ends_with('\n'); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(written(), "/P /UPDATE /R\n");
}

TEST_F(UpdateServer, RefusedPackagesStopNothingAndInstallNothing) {
  std::string tampered = package;
  // Flips one bit in the middle, which lies in the random payload: the length and the ZIP
  // directory stay as they were, but the signature made for package no longer fits.
  tampered[tampered.size() / 2] ^= 0x01;
  TestKey other;
  struct Case {
    const char* what;
    std::string body;
    std::string signature;
    std::string pubkey;
    std::string version = "1.2.340";
    // Rows that leave this empty still pass the search below, since an empty text is found in any
    // string; for them only a non-empty error is required.
    std::string says = "";  // a part of the error
  };
  // Signed with the right key, version and file name, so its row gets past those checks and is
  // refused for its content alone.
  const std::string plain = "MZ not a zip";
  const Case cases[] = {
      {"tampered package", tampered, key.sign(package), key.pubkey_setting()},
      {"another key", package, other.sign(package), key.pubkey_setting()},
      {"signature for another file", package, key.sign(tampered), key.pubkey_setting()},
      {"not a key", package, key.sign(package), "bm90IGEga2V5"},
      // A genuine older release offered as a newer one.
      {"older release as 9.9.9", package, key.sign(package, "timestamp:1\tfile:pkg.zip\tversion:1.2.338"),
       key.pubkey_setting(), "9.9.9", "not signed as version 9.9.9"},
      {"no version signed", package, key.sign(package, "timestamp:1\tfile:pkg.zip\thashed"), key.pubkey_setting(),
       "1.2.340", "not signed as version"},
      {"offered version a prefix of the signed one", package, key.sign(package, "file:pkg.zip version:1.2.3401"),
       key.pubkey_setting(), "1.2.340", "not signed as version"},
      {"version signed twice", package, key.sign(package, "file:pkg.zip version:1.2.340 version:1.2.338"),
       key.pubkey_setting(), "1.2.340", "not signed as version"},
      {"signed as another file", package, key.sign(package, "file:beta.zip version:1.2.340"), key.pubkey_setting(),
       "1.2.340", "not signed as pkg.zip"},
      {"signed file that is no installer", plain, key.sign(plain), key.pubkey_setting(), "1.2.340",
       "downloaded file is not an installer package"},
  };
  for (const auto& c : cases) {
    offer(c.version, c.body, c.signature);
    bool stopped = false;
    DownloadHooks hooks{nullptr, [&] { stopped = true; }, nullptr, home.home() / "updates"};
    auto r = download_update(updater(c.pubkey), hooks);
    EXPECT_FALSE(r.success) << c.what;
    EXPECT_FALSE(r.error.value_or("").empty()) << c.what;
    EXPECT_NE(r.error.value_or("").find(c.says), std::string::npos) << c.what << ": " << r.error.value_or("");
    EXPECT_FALSE(stopped) << c.what;
    // The rows share this folder and nothing clears it in between, so one refused package that
    // left something behind would fail the later rows as well.
    EXPECT_FALSE(fs::exists(home.home() / "updates")) << c.what;
  }
}

TEST_F(UpdateServer, OnlyStrictlyNewerPlainVersionsAreOffered) {
  struct Case {
    const char* version;
    bool offered;
    bool error;
  };
  // Parts compare as numbers from the left, so 1.1.999 is older than 1.2.339. Older or equal is a
  // quiet "no"; a malformed text, such as the leading zero in 1.03.0, is an error.
  const Case cases[] = {{"1.2.340", true, false}, {"1.2.339", false, false}, {"1.1.999", false, false},
                        {"2.0.0", true, false},   {"v1.3.0", false, true},   {"1.3.0;rm", false, true},
                        {"1.03.0", false, true},  {"../../1.3", false, true}, {"1.3", false, true}};
  for (const auto& c : cases) {
    // The signature names 1.2.340 in each row, yet 2.0.0 is still offered: the check compares only
    // the manifest's version, and the signed one counts at download.
    offer(c.version, package, key.sign(package));
    auto r = check_for_update(updater(key.pubkey_setting()), "1.2.339");
    EXPECT_EQ(r.hasUpdate, c.offered) << c.version;
    EXPECT_EQ(r.error.has_value(), c.error) << c.version;
  }
  // The manifest still offers the last row's 1.3, so the download refuses the malformed version
  // too.
  auto none = download_update(updater(key.pubkey_setting()), {});
  EXPECT_FALSE(none.success);
  offer("1.2.339", package, key.sign(package));
  EXPECT_EQ(download_update(updater(key.pubkey_setting()), {}).error, "No update available");
  // An updater that could not be set up still gives a result, and an empty current version is
  // reported as 1.2.1.
  EXPECT_EQ(check_for_update(std::unexpected(std::string("no")), "").currentVersion, "1.2.1");
}

TEST(UpdateChannel, BetaFileAndEndpoints) {
  test::TempHome home;
  const fs::path f = home.home() / "update_channel.txt";
  const std::pair<const char*, bool> files[] = {{"  BETA\n", true}, {"beta", true}, {"beta2", false}, {"", false},
                                                {"stable", false}};
  for (const auto& [content, beta] : files) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the next line reads it.
    std::ofstream(f) << content;
    EXPECT_EQ(beta_channel_selected(f), beta) << content;
  }
  EXPECT_FALSE(beta_channel_selected(home.home() / "missing.txt"));
  // Beta addresses come first and the given ones follow as a fallback. Only latest.json is
  // renamed, so the other address appears twice, and the text that is no URL is dropped.
  EXPECT_EQ(beta_endpoints({"https://dl.example/ombrel/program/latest.json", "https://other.example/x", "not a url"}),
            (std::vector<std::string>{"https://dl.example/ombrel/program/latest-beta.json", "https://other.example/x",
                                      "https://dl.example/ombrel/program/latest.json", "https://other.example/x"}));
  EXPECT_FALSE(apply_update_channel({{}, "k"}, "1.2.339", false));
}

TEST(UpdateProgress, RisingPercentOrAPauseMakesAnEvent) {
  using namespace std::chrono_literals;
  // Times are passed in, so the test needs no sleeping and gives the same result on a slow
  // machine.
  const auto t0 = ProgressThrottle::Clock::time_point{};
  ProgressThrottle t(t0);
  std::vector<unsigned> sent;
  // Each piece adds 10 %, so each one reports although they are only 1 ms apart.
  for (int i = 1; i <= 10; ++i)
    if (auto p = t.on_piece(100, 1000, t0 + i * 1ms)) sent.push_back(*p);
  EXPECT_EQ(sent, (std::vector<unsigned>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

  ProgressThrottle slow(t0);
  EXPECT_EQ(slow.on_piece(5, 1000, t0 + 1ms), std::nullopt);    // 0 %, too soon
  EXPECT_EQ(slow.on_piece(1, 1000, t0 + 200ms), std::nullopt);  // still 0 %
  // The total is now 7 of 1000, still 0 %, but more than 200 ms have passed; exactly 200 ms was
  // not enough above. The next piece makes 17 of 1000, rounded down to 1 %, and reports after 1
  // ms.
  EXPECT_EQ(slow.on_piece(1, 1000, t0 + 201ms), 0u);            // a pause reports again
  EXPECT_EQ(slow.on_piece(10, 1000, t0 + 202ms), 1u);
  ProgressThrottle unknown(t0);
  // Without a total size there is no percentage to report, however long the pause.
  EXPECT_EQ(unknown.on_piece(100, std::nullopt, t0 + 1s), std::nullopt);
}

TEST(Minisign, LegacyAndPrehashedSignatures) {
  TestKey key;
  const std::string data = "payload";
  EXPECT_TRUE(verify_minisign(data, key.sign(data), key.pubkey_setting()));
  // Success returns the trusted comment itself, from which a caller can read the signed version
  // and file name.
  EXPECT_EQ(verify_minisign(data, key.sign(data, "a comment", false), key.pubkey_setting()), "a comment");
  EXPECT_FALSE(verify_minisign("payloaD", key.sign(data, TestKey::kRelease, false), key.pubkey_setting()));
  EXPECT_FALSE(verify_minisign("payloaD", key.sign(data), key.pubkey_setting()));
  EXPECT_FALSE(verify_minisign(data, "garbage", key.pubkey_setting()));
}
