#pragma once
// Password storage of the `users` table. Stored texts beginning "scrypt:" are
// "scrypt:N:r:p$salt$hexkey" (RFC 7914 scrypt, the salt text's bytes as salt);
// any other stored text is an old plain-text password.
#include <expected>
#include <string>
#include <string_view>

namespace ombrel::server {

// True when `given` matches `stored`. A malformed scrypt text never matches.
// Comparisons take the same time wherever the bytes differ.
bool verify_password(std::string_view stored, std::string_view given);

// The scrypt form of `plain` with a fresh random salt.
std::expected<std::string, std::string> hash_password(std::string_view plain);

// Constant-time equality of two texts (the time does not depend on where they
// differ; texts of different length are unequal). Tokens and keys compare
// through this too.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace ombrel::server
