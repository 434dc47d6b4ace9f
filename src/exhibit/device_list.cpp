/*
 * Loads and saves the exhibit device list as JSON text, opening projector passwords on the way out
 * and sealing them on the way in. Both directions parse into an ordered document, let one shared
 * walker edit the passwords in place, and print the document again only if one changed. Otherwise
 * the text passes through byte for byte. A save finishes its checks and sealing before it touches
 * the disk, then writes a temporary file and renames it over the list.
 */
#include "exhibit/device_list.h"

#include "exhibit/net_helpers.h"
#include "exhibit/password_box.h"
#include "process/paths.h"
#include "records/json_writer.h"
#include "records/record.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace ombrel::exhibit {
namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

// Written with two-space indentation, keys in their stored order.
void write_ordered(records::TextWriter& w, const ordered& v) {
  using T = ordered::value_t;
  switch (v.type()) {
    case T::boolean: w.boolean(v.get<bool>()); return;
    case T::number_integer: w.integer(v.get<std::int64_t>()); return;
    // Read as unsigned so that a value above INT64_MAX does not turn negative.
    case T::number_unsigned: w.integer(v.get<std::uint64_t>()); return;
    case T::number_float: w.number(v.get<double>()); return;
    case T::string: w.string(v.get_ref<const std::string&>()); return;
    case T::array:
      w.begin_array();
      for (const auto& e : v) write_ordered(w, e);
      w.end_array();
      return;
    case T::object:
      w.begin_object();
      for (auto it = v.cbegin(); it != v.cend(); ++it) {
        w.key(it.key());
        write_ordered(w, it.value());
      }
      w.end_object();
      return;
    default: w.null(); return;
  }
}

std::string pretty(const ordered& v) {
  records::TextWriter w(true);
  write_ordered(w, v);
  return w.take();
}

// Calls f on the password text of every projector entry; true when f changed
// one.
bool for_each_projector_password(ordered& doc, const std::function<bool(std::string&)>& f) {
  if (!doc.is_object()) return false;
  auto devices = doc.find("devices");
  if (devices == doc.end() || !devices->is_array()) return false;
  bool changed = false;
  for (auto& entry : *devices) {
    if (!entry.is_object()) continue;
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string() || type->get_ref<const std::string&>() != "projector") continue;
    auto password = entry.find("password");
    if (password == entry.end() || !password->is_string()) continue;
    // The |= calls f for every entry. A short-circuiting || would stop after the first change and
    // leave later passwords unprocessed.
    changed |= f(password->get_ref<std::string&>());
  }
  return changed;
}

std::expected<void, std::string> write_temporary(const fs::path& tmp, std::string_view content) {
  // Never through a link someone left at the temporary name.
  ::unlink(tmp.c_str());
  // O_EXCL makes the open fail if the name has reappeared since the unlink, and mode 0600 leaves
  // the file readable by its owner only.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was accepted.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data has to reach the disk before the caller renames the file; otherwise a power loss
  // could leave the list's name on incomplete content.
  if (::fdatasync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(os_error_text(err));
  }
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> load_exhibit_devices(const fs::path& data_folder,
                                                                            const fs::path& key_file) {
  const fs::path file = data_folder / kDeviceListFile;
  struct stat st{};
  // A failed stat, as when no list has been saved yet, answers an empty optional and not an error.
  if (::stat(file.c_str(), &st) != 0) return std::optional<std::string>{};
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return std::unexpected(fmt::format("장비 목록을 읽지 못했습니다: {}", os_error_text(errno)));
  std::string textual;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) textual.append(buf, n);
  // fread returns 0 both at the end of the file and on failure; ferror tells them apart, and errno
  // is kept before fclose can change it.
  const bool failed = std::ferror(in);
  const int err = errno;
  std::fclose(in);
  if (failed) return std::unexpected(fmt::format("장비 목록을 읽지 못했습니다: {}", os_error_text(err)));
  if (!util::text::is_valid_utf8(textual))
    return std::unexpected(std::string("장비 목록을 읽지 못했습니다: stream did not contain valid UTF-8"));

  ordered doc = ordered::parse(textual, nullptr, false);
  // Text that is not JSON is handed back as stored, not reported as an error.
  if (doc.is_discarded()) return std::optional<std::string>(std::move(textual));
  const bool changed = for_each_projector_password(doc, [&](std::string& password) {
    if (!is_protected_password(password)) return false;
    // A password that cannot be opened (the key file is gone) stays in its
    // protected form: it is kept as stored at the next save.
    auto plain = unprotect_password(password, key_file);
    if (!plain) return false;
    password = std::move(*plain);
    return true;
  });
  // With nothing opened, the stored text goes back with its own spacing instead of being printed
  // anew.
  if (!changed) return std::optional<std::string>(std::move(textual));
  return std::optional<std::string>(pretty(doc));
}

std::expected<std::string, std::string> save_exhibit_devices(std::string_view json, const fs::path& data_folder,
                                                             const fs::path& key_file) {
  if (json.size() > kDeviceListMaxBytes) return std::unexpected(std::string("장비 목록이 너무 큽니다."));
  // The text is parsed twice: this parser supplies the message for the user, the ordered one below
  // a document that can be edited with its key order kept.
  if (auto checked = records::parse_value(json); !checked)
    return std::unexpected(fmt::format("장비 목록 형식 오류: {}", checked.error().message));

  std::string content(json);
  ordered doc = ordered::parse(json, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("장비 목록 형식 오류: JSON을 읽을 수 없습니다."));
  std::optional<std::string> protect_error;
  const bool changed = for_each_projector_password(doc, [&](std::string& password) {
    // Empty passwords stay empty, and one already protected is not sealed again, so a password
    // that could not be opened at load survives the next save. After a first failure the rest are
    // skipped, since the save is refused anyway.
    if (password.empty() || is_protected_password(password) || protect_error) return false;
    auto sealed = protect_password(password, key_file);
    if (!sealed) {
      protect_error = sealed.error();
      return false;
    }
    password = std::move(*sealed);
    return true;
  });
  // Never store a password in the clear because its protection failed.
  if (protect_error) return std::unexpected(fmt::format("저장 실패: {}", *protect_error));
  if (changed) content = pretty(doc);

  std::error_code ec;
  fs::create_directories(data_folder, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  const fs::path file = data_folder / kDeviceListFile;
  // The temporary file sits in the same folder because rename replaces a file atomically only
  // within one file system.
  const fs::path tmp = data_folder / (std::string(kDeviceListFile) + ".tmp");
  if (auto w = write_temporary(tmp, content); !w) return std::unexpected(fmt::format("저장 실패: {}", w.error()));
  if (::rename(tmp.c_str(), file.c_str()) != 0)
    return std::unexpected(fmt::format("저장 실패: {}", os_error_text(errno)));
  return file.string();
}

std::expected<std::optional<std::string>, std::string> exhibit_load_config() {
  auto key = default_password_key_file();
  // Without a key file location the list is still loaded, with an empty path; saving refuses in
  // that case, since it could not protect a new password.
  return load_exhibit_devices(process::data_dir(), key.value_or(fs::path()));
}

std::expected<std::string, std::string> exhibit_save_config(std::string_view json) {
  auto key = default_password_key_file();
  if (!key) return std::unexpected(std::string("저장 실패: 사용자 데이터 폴더를 찾을 수 없습니다."));
  return save_exhibit_devices(json, process::data_dir(), *key);
}

}  // namespace ombrel::exhibit
