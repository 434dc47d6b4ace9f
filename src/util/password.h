#pragma once
// Password storage of the `users` table. Stored texts beginning "scrypt:" are
// "scrypt:N:r:p$salt$hexkey" (RFC 7914 scrypt, the salt text's bytes as salt);
// any other stored text is an old plain-text password.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::util {

// True when `given` matches `stored`. A malformed scrypt text never matches.
// Comparisons take the same time wherever the bytes differ.
bool verify_password(std::string_view stored, std::string_view given);

// verify_password for an account that may not exist (`stored` empty) or may
// keep an old plain-text password: such checks first derive a key at the cost
// of a newly stored password, so a refusal takes the same time and memory
// whether or not the account exists.
bool verify_account_password(const std::optional<std::string>& stored, std::string_view given);

// The scrypt form of `plain` with a fresh random salt.
std::expected<std::string, std::string> hash_password(std::string_view plain);

// Constant-time equality of two texts (the time does not depend on where they
// differ; texts of different length are unequal). Tokens and keys compare
// through this too.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace ombrel::util
