/*
 * Turns a password into prefixed base64 text and back, with a symmetric key kept in a file.
 * Protecting goes through load_or_create_key, which reuses the stored key or writes a new one;
 * unprotecting goes through read_key alone and never creates a key. Both paths start libsodium
 * before any other call to it, and both accept an existing key file only after the same owner,
 * mode and size checks. The encrypted bytes carry their own random nonce, so the stored text and
 * the key file are enough to recover the password.
 */
#include "exhibit/password_box.h"

#include "exhibit/net_helpers.h"
#include "platform/folders.h"
#include "process/app_identity.h"

#include <fmt/format.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ombrel::exhibit {
namespace {

namespace fs = std::filesystem;
using Key = std::vector<unsigned char>;

// Reads an existing key file, refusing anything another user could have
// planted or read.
std::expected<std::optional<Key>, std::string> read_key(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty optional, not an error, so the callers can tell "no key yet" from
    // a key that must not be used.
    if (errno == ENOENT) return std::optional<Key>{};
    return std::unexpected(fmt::format("암호 키 파일을 열 수 없습니다: {}", os_error_text(errno)));
  }
  struct stat st{};
  Key key(crypto_secretbox_KEYBYTES);
  // The checks run on the open descriptor, so they concern the very file that is read. The mask
  // 077 picks out the group and other bits: 0600 passes, 0640 leaves 040 and is refused.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
            st.st_size == static_cast<off_t>(key.size()) &&
            ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!ok) return std::unexpected(fmt::format("암호 키 파일이 올바르지 않습니다: {}", file.string()));
  return std::optional<Key>(std::move(key));
}

std::expected<Key, std::string> load_or_create_key(const fs::path& file) {
  if (sodium_init() < 0) return std::unexpected(std::string("암호 라이브러리를 시작할 수 없습니다."));
  auto existing = read_key(file);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::move(**existing);

  const fs::path dir = file.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  ::chmod(dir.c_str(), 0700);
  Key key(crypto_secretbox_KEYBYTES);
  randombytes_buf(key.data(), key.size());
  // Written under a private name and linked into place, so a second process
  // creating the key at the same time never reads a half-written file: the
  // loser of the link reads the winner's key.
  std::string tmp = (dir / ".exhibit_password.key.XXXXXX").string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  // Kept before close and unlink, which may overwrite errno.
  const int write_err = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return std::unexpected(os_error_text(write_err));
  }
  // Unlike rename, link fails with EEXIST when the name is taken, so a key already in use is not
  // replaced and passwords protected with it stay readable.
  const int linked = ::link(tmp.c_str(), file.c_str());
  const int link_err = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && link_err != EEXIST) return std::unexpected(os_error_text(link_err));
  if (linked == 0) return key;
  auto winner = read_key(file);
  if (!winner) return std::unexpected(winner.error());
  if (!*winner) return std::unexpected(fmt::format("암호 키 파일이 올바르지 않습니다: {}", file.string()));
  return std::move(**winner);
}

}  // namespace

std::optional<fs::path> default_password_key_file() {
  auto base = platform::local_app_data_dir();
  if (!base) return std::nullopt;
  return *base / std::string(process::kDesktopAppIdentifier) / "exhibit_password.key";
}

bool is_protected_password(std::string_view stored) { return stored.starts_with(kProtectedPrefix); }

std::expected<std::string, std::string> protect_password(std::string_view plain, const fs::path& key_file) {
  auto key = load_or_create_key(key_file);
  if (!key) return std::unexpected(key.error());
  // Layout: 24 bytes of nonce, 16 of authentication tag, then as many bytes as the password has. A
  // password of 8 bytes gives 48 bytes, or 64 characters of base64.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key->data());
  std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which must not end up in the stored text.
  b64.resize(std::strlen(b64.c_str()));
  return std::string(kProtectedPrefix) + b64;
}

std::expected<std::string, std::string> unprotect_password(std::string_view stored, const fs::path& key_file) {
  // Text without the prefix comes back unchanged and needs no key file.
  if (!is_protected_password(stored)) return std::string(stored);
  if (sodium_init() < 0) return std::unexpected(std::string("암호 라이브러리를 시작할 수 없습니다."));
  auto key = read_key(key_file);
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(std::string("암호 키 파일이 없습니다."));
  const std::string_view b64 = stored.substr(kProtectedPrefix.size());
  std::vector<unsigned char> box(b64.size());
  std::size_t len = 0;
  // With no end pointer, decoding fails on characters left over after the base64. The length check
  // keeps the subtraction below from wrapping; exactly 40 bytes is an empty password.
  if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::unexpected(std::string("보호된 비밀번호 형식이 아닙니다."));
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified first, so another key or one altered byte gives an error rather than
  // garbled text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, box.data(), (**key).data()) != 0)
    return std::unexpected(std::string("보호된 비밀번호를 풀 수 없습니다."));
  return plain;
}

}  // namespace ombrel::exhibit
