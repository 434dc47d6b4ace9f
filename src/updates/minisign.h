#pragma once
// Checking minisign signatures: an Ed25519 signature over the file (the
// legacy "Ed" form) or over its BLAKE2b-512 hash ("ED"), plus the global
// signature over the signature and its trusted comment.
#include <expected>
#include <string>
#include <string_view>

namespace ombrel::updates {

// `public_key`: the key's Base64 line, or the Base64 text of a whole key file
// (its last line holds the key). `signature`: the text of a signature file,
// or that text in Base64. Success only when both signatures hold for the key;
// then the trusted comment, which the global signature covers.
std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 std::string_view public_key);

}  // namespace ombrel::updates
