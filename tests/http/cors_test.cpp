/*
 * Checks which Origin and Host values count as local or as this machine's own, when the file-based
 * compatibility switch is on, and that secret comparison gives the right answer. The origin and
 * host checks are tables of inputs with expected results, mostly near misses of accepted names.
 * The switch runs on a fake clock, so its caching is tested without sleeping.
 */
#include "http/cors.h"
#include "http/lan_auth_compat.h"
#include "app/routes_core.h"
#include "util/password.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temp_home.h"

namespace ombrel::http {
namespace {

// Ordinary hosts are compared without regard to case, outer blanks are trimmed and a path is
// ignored. The webview scheme origin is stricter: a path or port after it is refused. A port must
// be plain digits in range, so 99999, +80 and an empty port all fail.
TEST(IsAllowedOrigin, CasesWithSwitchOff) {
  struct Case {
    std::string origin;
    bool allowed;
  } cases[] = {
      {"HTTP://LOCALHOST:3000", true},
      {"http://localhost", true},
      {"https://localhost:5173", true},
      {"http://localhost.example.com", false},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:5001/path", true},
      {"http://[::1]:8080", true},
      {"http://[::2]:8080", false},
      // Look-alikes: text after the host makes the authority no authority.
      {"http://[::1].evil.example", false},
      {"http://[::1]evil.example:80", false},
      {"http://[::1]:80.evil.example", false},
      {"http://localhost:80x", false},
      {"http://localhost:99999", false},
      {"http://localhost:+80", false},
      {"http://localhost:", false},
      {"http://localhost@evil.example", false},
      {"http://evil.example@localhost", false},
      {"http://[::1", false},
      {"http://[::1%25eth0]", false},
      {"http://local host", false},
      {"file://localhost", false},
      {"localhost:3000", false},
      {"  http://localhost:3000  ", true},
      {"http://192.168.0.10", false},
      {std::string(kWebviewSchemeOrigin), true},
      {std::string(kWebviewSchemeOrigin) + "/index.html", false},
      {std::string(kWebviewSchemeOrigin) + ":8080", false},
      {"http://" + std::string(kWebviewHttpHost), true},
      {"https://" + std::string(kWebviewHttpHost) + ":1430", true},
      {"http://localh\xc3\xb6st", false},
      {"http://local\x01host", false},
      {"", false},
      {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_origin(c.origin, false), c.allowed) << c.origin;
}

// With the flag on, text that is no origin at all passes too, so parsing must not come before the
// flag.
TEST(IsAllowedOrigin, SwitchOnAllowsAnything) {
  for (std::string o : {"http://evil.example", "garbage", "", "http://\xff"})
    EXPECT_TRUE(is_allowed_origin(o, true)) << o;
}

TEST(LoopbackHost, HostHeaderCases) {
  EXPECT_TRUE(is_loopback_host_header("127.0.0.1:5001"));
  EXPECT_TRUE(is_loopback_host_header("LocalHost"));
  EXPECT_TRUE(is_loopback_host_header("[::1]:80"));
  EXPECT_FALSE(is_loopback_host_header("localhost.attacker.example:5001"));
  EXPECT_FALSE(is_loopback_host_header("attacker.example"));
  EXPECT_FALSE(is_loopback_host_header("127.0.0.2"));
  EXPECT_FALSE(is_loopback_host_header("[::1].evil.example"));
  EXPECT_FALSE(is_loopback_host_header("localhost:5001:1"));
  EXPECT_FALSE(is_loopback_host_header(""));
}

TEST(OwnHost, HostHeaderNamesAreNormalisedBeforeTheMachineIsAsked) {
  // The machine knows these names: a host name and two interface addresses.
  const std::set<std::string> own{"plant-pc", "192.168.0.10", "fe80::1"};
  // The lookup is exact, so it succeeds only if the name arrives in lower case and without port,
  // brackets or final dot: [FE80::1]:80 has to become fe80::1. localhost is not in the set and is
  // still served, so loopback names do not depend on this answer.
  auto is_own = [&](std::string_view name) { return own.contains(std::string(name)); };
  const struct {
    const char* host;
    bool served;
  } cases[] = {
      {"plant-pc", true}, {"PLANT-PC:8080", true}, {"plant-pc.", true}, {"192.168.0.10:80", true},
      {"[FE80::1]:80", true}, {"localhost:1", true}, {"[::1]", true},
      {"plant-pc.evil.example", false}, {"evil.example", false}, {"192.168.0.11", false},
      {"[fe80::1].evil", false}, {"plant-pc:99999", false}, {"plant pc", false}, {"", false}, {".", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_host_header(c.host, is_own), c.served) << c.host;
}

TEST(LanAuthCompatSwitch, ReadsTrimmedTrueAndCachesFiveSeconds) {
  test::TempHome home;
  auto file = home.home() / "lan_auth_compat.txt";
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // Both lambdas capture by reference, so moving now is enough to age the cached answer.
  LanAuthCompatSwitch sw([&] { return file; }, [&] { return now; });
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next enabled().
  auto write = [&](std::string_view text) { std::ofstream(file, std::ios::binary) << text; };

  EXPECT_FALSE(sw.enabled());  // no file
  write("  TRUE \r\n");
  EXPECT_FALSE(sw.enabled());  // still the cached answer
  now += std::chrono::seconds(5);
  EXPECT_TRUE(sw.enabled());
  write("yes");
  // The last read was at 5 s. At 9.999 s the cached TRUE still holds; one millisecond later the
  // file is read again, and "yes" does not count as true.
  now += std::chrono::milliseconds(4999);
  EXPECT_TRUE(sw.enabled());
  now += std::chrono::milliseconds(1);
  EXPECT_FALSE(sw.enabled());
  write("True");
  now += std::chrono::seconds(6);
  EXPECT_TRUE(sw.enabled());
  // Removing the file turns the switch off, but again only once the cached answer has expired.
  std::filesystem::remove(file);
  now += std::chrono::seconds(5);
  EXPECT_FALSE(sw.enabled());
}

// Covers a difference in case, a shorter prefix and an empty text. Only the results are checked
// here, not the time taken.
TEST(ConstantTimeEqual, WholeTextByteForByte) {
  EXPECT_TRUE(util::constant_time_equal("abcDEF", "abcDEF"));
  EXPECT_FALSE(util::constant_time_equal("abcDEF", "abcdef"));
  EXPECT_FALSE(util::constant_time_equal("abcDEF", "abcDE"));
  EXPECT_FALSE(util::constant_time_equal("", "x"));
}

}  // namespace
}  // namespace ombrel::http
