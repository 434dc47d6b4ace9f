#include "util/password.h"

#include "util/text.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace ombrel::util {
namespace {

constexpr std::string_view kPrefix = "scrypt:";
constexpr std::uint64_t kMaxN = 1048576;
constexpr std::size_t kMaxKeyBytes = 128;
// Enough for the largest N with r = 8 (1 GiB) plus the parallel blocks; a
// stored text that needs more does not match rather than exhausting memory.
constexpr std::uint64_t kMaxMem = (1ull << 30) + (64ull << 20);

// Cost of newly stored passwords: about 16 MiB and a few tens of ms.
constexpr std::uint64_t kHashN = 16384;
constexpr std::uint32_t kHashR = 8;
constexpr std::uint32_t kHashP = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;

std::optional<std::vector<unsigned char>> decode_hex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> out(s.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = util::text::hex_digit_value(s[2 * i]), lo = util::text::hex_digit_value(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

std::string encode_hex(const unsigned char* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

bool derive(std::string_view password, std::string_view salt, std::uint64_t n, std::uint64_t r, std::uint64_t p,
            unsigned char* out, std::size_t out_len) {
  int ok = EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                          salt.size(), n, r, p, kMaxMem, out, out_len);
  if (ok != 1) ERR_clear_error();
  return ok == 1;
}

bool verify_scrypt(std::string_view spec, std::string_view given) {
  // spec: N:r:p$salt$key
  auto d1 = spec.find('$');
  if (d1 == std::string_view::npos) return false;
  auto d2 = spec.find('$', d1 + 1);
  if (d2 == std::string_view::npos) return false;
  std::string_view params = spec.substr(0, d1);
  std::string_view salt = spec.substr(d1 + 1, d2 - d1 - 1);
  std::string_view key_hex = spec.substr(d2 + 1);

  auto c1 = params.find(':');
  if (c1 == std::string_view::npos) return false;
  auto c2 = params.find(':', c1 + 1);
  if (c2 == std::string_view::npos || params.find(':', c2 + 1) != std::string_view::npos) return false;
  auto n = util::text::parse_unsigned<std::uint64_t>(params.substr(0, c1));
  auto r = util::text::parse_unsigned<std::uint32_t>(params.substr(c1 + 1, c2 - c1 - 1));
  auto p = util::text::parse_unsigned<std::uint32_t>(params.substr(c2 + 1));
  if (!n || !r || !p) return false;
  if (*n < 2 || *n > kMaxN || (*n & (*n - 1)) != 0) return false;
  if (salt.empty()) return false;
  auto key = decode_hex(key_hex);
  if (!key || key->empty() || key->size() > kMaxKeyBytes) return false;

  std::vector<unsigned char> derived(key->size());
  if (!derive(given, salt, *n, *r, *p, derived.data(), derived.size())) return false;
  return CRYPTO_memcmp(derived.data(), key->data(), derived.size()) == 0;
}

}  // namespace

bool verify_password(std::string_view stored, std::string_view given) {
  if (stored.starts_with(kPrefix)) return verify_scrypt(stored.substr(kPrefix.size()), given);
  if (stored.size() != given.size()) return false;
  return CRYPTO_memcmp(stored.data(), given.data(), stored.size()) == 0;
}

bool verify_account_password(const std::optional<std::string>& stored, std::string_view given) {
  if (stored && stored->starts_with(kPrefix)) return verify_password(*stored, given);
  // A fixed salt: the derived key is thrown away, only its cost matters.
  static constexpr std::string_view kDecoySalt = "00000000000000000000000000000000";
  unsigned char key[kKeyBytes];
  (void)derive(given, kDecoySalt, kHashN, kHashR, kHashP, key, sizeof key);
  return stored && verify_password(*stored, given);
}

std::expected<std::string, std::string> hash_password(std::string_view plain) {
  unsigned char salt_bytes[kSaltBytes];
  if (RAND_bytes(salt_bytes, sizeof salt_bytes) != 1) {
    ERR_clear_error();
    return std::unexpected(std::string("secure random source failed"));
  }
  // The salt is stored as text and used as the bytes of that text.
  std::string salt = encode_hex(salt_bytes, sizeof salt_bytes);
  unsigned char key[kKeyBytes];
  if (!derive(plain, salt, kHashN, kHashR, kHashP, key, sizeof key))
    return std::unexpected(std::string("scrypt key derivation failed"));
  return fmt::format("scrypt:{}:{}:{}${}${}", kHashN, kHashR, kHashP, salt, encode_hex(key, sizeof key));
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ombrel::util
