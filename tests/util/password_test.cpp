#include "util/password.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrel::util {
namespace {


TEST(Password, HashRoundTripsAndSaltsDiffer) {
  auto a = util::hash_password("mirt");
  auto b = util::hash_password("mirt");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->starts_with("scrypt:16384:8:1$"));
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(util::verify_password(*a, "mirt"));
  EXPECT_FALSE(util::verify_password(*a, "mirT"));
  EXPECT_FALSE(util::verify_password(*a, ""));
}

TEST(Password, VerifyTable) {
  // RFC 7914 test vector 2: P="password", S="NaCl", N=1024, r=8, p=16, 64 bytes.
  const std::string rfc_key =
      "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640";
  const std::string rfc = "scrypt:1024:8:16$NaCl$" + rfc_key;
  struct Case {
    std::string stored;
    std::string given;
    bool expected;
  } cases[] = {
      {rfc, "password", true},
      {rfc, "Password", false},
      {"scrypt:1024:8:16$NaCl$" + std::string("FDBABE") + rfc_key.substr(6), "password", true},  // upper-case hex
      {"scrypt:1024:8:16$NaCl$" + rfc_key.substr(0, 32), "password", true},  // shorter key: a prefix of the output
      {"scrypt:1000:8:16$NaCl$" + rfc_key, "password", false},               // N not a power of two
      {"scrypt:1:8:16$NaCl$" + rfc_key, "password", false},                  // N below 2
      {"scrypt:2097152:8:1$NaCl$" + rfc_key, "password", false},             // N above 1048576
      {"scrypt:1024:8$NaCl$" + rfc_key, "password", false},                  // two cost numbers
      {"scrypt:1024:8:16:1$NaCl$" + rfc_key, "password", false},             // four cost numbers
      {"scrypt:1024:8:16$NaCl", "password", false},                          // no key part
      {"scrypt:1024:8:16", "password", false},                               // no salt, no key
      {"scrypt:1024:8:16$$" + rfc_key, "password", false},                   // empty salt
      {"scrypt:1024:8:16$NaCl$", "password", false},                         // empty key
      {"scrypt:1024:8:16$NaCl$" + rfc_key.substr(1), "password", false},     // odd hex length
      {"scrypt:1024:8:16$NaCl$zz" + rfc_key.substr(2), "password", false},   // not hex
      {"scrypt:1024:8:16$NaCl$" + rfc_key + "$", "password", false},         // '$' in the key
      {"scrypt:1024:8:16$NaCl$" + std::string(258, 'a'), "password", false},  // key of 129 bytes
      {"scrypt:1024:x:16$NaCl$" + rfc_key, "password", false},               // r not a number
      {"scrypt:1024:8:4294967296$NaCl$" + rfc_key, "password", false},       // p beyond 32 bits
      {"scrypt:-1024:8:16$NaCl$" + rfc_key, "password", false},              // signed N
      {"tovel", "tovel", true},                                              // plain text equal
      {"tovel", "tovel ", false},
      {"tovel", "Tovel", false},
      {"", "", true},
      {"scrypt", "scrypt", true},  // no colon: plain text
  };
  for (auto& c : cases) EXPECT_EQ(util::verify_password(c.stored, c.given), c.expected) << c.stored;
}

TEST(Password, AnAccountThatMayNotExistGivesTheSameAnswers) {
  auto stored = util::hash_password("mirt");
  ASSERT_TRUE(stored);
  struct Case {
    std::optional<std::string> stored;
    std::string given;
    bool expected;
  } cases[] = {
      {*stored, "mirt", true}, {*stored, "mirT", false}, {"tovel", "tovel", true}, {"tovel", "x", false},
      {"", "", true},          {std::nullopt, "", false}, {std::nullopt, "mirt", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(util::verify_account_password(c.stored, c.given), c.expected) << c.stored.value_or("(no account)");
}

}  // namespace
}  // namespace ombrel::util
