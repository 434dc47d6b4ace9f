/*
 * Verifies a minisign signature over a byte string with libsodium and hands back the trusted
 * comment once both of its signatures hold. The key and signature texts are first reduced to
 * binary records of fixed size, with one extra layer of Base64 removed where present. Then the key
 * id is matched, the signature over the data checked, and last the one over the trusted comment.
 * Each failure returns an error text, and nothing is kept between calls.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace ombrel::updates {
namespace {

// Base64 shrinks when decoded, so a buffer as long as the text is enough and is cut to the real
// length afterwards. Blanks and line ends are skipped; with no end pointer given, libsodium fails
// on trailing characters it cannot decode.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into `text`, which must outlive them. Empty lines are dropped and do not count
// towards an index: "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

constexpr std::size_t kKeyIdBytes = 8;

struct PublicKey {
  unsigned char id[kKeyIdBytes];
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
};

std::optional<PublicKey> read_public_key(std::string_view text) {
  auto raw = base64_decode(text);
  if (raw && raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) {
    // The Base64 of a key file: its last line is the key.
    auto lines = lines_of(*raw);
    raw = lines.empty() ? std::nullopt : base64_decode(lines.back());
  }
  // Both routes end here: 2 tag bytes, 8 id bytes and 32 key bytes, 42 in all. The copies below
  // rely on this length.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw->compare(0, 2, "Ed") != 0)
    return std::nullopt;
  PublicKey k;
  std::memcpy(k.id, raw->data() + 2, kKeyIdBytes);
  std::memcpy(k.pk, raw->data() + 2 + kKeyIdBytes, sizeof k.pk);
  return k;
}

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 std::string_view public_key) {
  if (sodium_init() < 0) return std::unexpected(std::string("signature library unavailable"));
  auto key = read_public_key(public_key);
  if (!key) return std::unexpected(std::string("the update public key is not a minisign key"));
  std::string sig_text(signature);
  if (sig_text.find("untrusted comment:") == std::string::npos) {
    auto decoded = base64_decode(signature);
    if (!decoded) return std::unexpected(std::string("the signature is not readable"));
    sig_text = *decoded;
  }
  // The lines are views into sig_text, so it must stay unchanged until the return.
  auto lines = lines_of(sig_text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
    return std::unexpected(std::string("the signature is not readable"));
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The signature line holds 2 + 8 + 64 = 74 bytes, the global one a bare 64 without tag or id.
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("the signature is not readable"));
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected(std::string("unsupported signature algorithm"));
  if (std::memcmp(sig->data() + 2, key->id, kKeyIdBytes) != 0)
    return std::unexpected(std::string("The signature verification failed: signed with another key"));
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 2 + kKeyIdBytes);

  int ok;
  if (alg == "ED") {
    // The "ED" form signs this 64-byte hash instead of the data; a shorter hash would be a
    // different value and never match.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    ok = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key->pk);
  } else {
    ok = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key->pk);
  }
  if (ok != 0) return std::unexpected(std::string("The signature verification failed"));

  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so "trusted comment: version:1.2.0" adds only "version:1.2.0".
  const std::string_view trusted = lines[2].substr(std::string_view("trusted comment: ").size());
  std::string signed_comment(reinterpret_cast<const char*>(sig_bytes), crypto_sign_BYTES);
  signed_comment += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key->pk) != 0)
    return std::unexpected(std::string("The signature verification failed: trusted comment"));
  return std::string(trusted);
}

}  // namespace ombrel::updates
