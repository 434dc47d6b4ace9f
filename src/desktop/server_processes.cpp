/*
 * Answers who runs, who listens and who may be killed by reading /proc afresh on each call;
 * nothing is cached, so an answer can be outdated as soon as it is given. process_info builds one
 * record, list_processes collects them, and is_ours filters them by owner, executable name and
 * session. The port lookup goes from socket inodes to the processes holding them. The kill takes
 * one snapshot to find the descendants, then checks each process again just before signalling it.
 */
#include "desktop/server_processes.h"

#include "platform/atomic_file.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace ombrel::desktop {
namespace {

// The whole text must be a number that fits: "self", "12a" and "4294967296" all give none. This is
// what picks the process folders out of /proc.
std::optional<uint32_t> parse_u32(std::string_view s) {
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A process may end while its /proc files are read: the read then fails
// (ESRCH), which a stream buffer would throw through its iterator. Such a
// file reads as empty, as a process that was never there.
std::string read_whole(const fs::path& p) { return platform::read_file(p).value_or(std::string()); }

// The value of NAME in a NUL-separated environment block.
std::optional<std::string> env_value(const std::string& block, std::string_view name) {
  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find('\0', pos);
    if (end == std::string::npos) end = block.size();
    std::string_view entry(block.data() + pos, end - pos);
    // The size check keeps the index in range, and the "=" keeps HOME from matching HOMEPAGE=x. An
    // entry "HOME=" gives an empty string, not none.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

bool same_session(uint32_t pid) {
  const std::string block = read_whole(fs::path("/proc") / std::to_string(pid) / "environ");
  // An environment that cannot be read counts as another session, so in doubt a process is not
  // ours.
  if (block.empty()) return false;
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) {
    const char* mine = std::getenv(name);
    auto theirs = env_value(block, name);
    // A variable missing on both sides counts as equal; one missing on a single side does not.
    if ((mine != nullptr) != theirs.has_value()) return false;
    if (mine && *theirs != mine) return false;
  }
  return true;
}

}  // namespace

std::optional<ProcessInfo> process_info(uint32_t pid) {
  const fs::path dir = fs::path("/proc") / std::to_string(pid);
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  // The owner of the /proc/PID folder stands for the user of the process.
  info.uid = st.st_uid;
  // The parent id follows the command name, which may itself hold blanks.
  const std::string stat_text = read_whole(dir / "stat");
  const size_t close = stat_text.rfind(')');
  // Also the way out when the process ended after the stat call above, since its file then reads
  // as empty.
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat_text.substr(close + 1));
  std::string state;
  uint32_t ppid = 0;
  rest >> state >> ppid;
  if (state == "Z") return std::nullopt;  // a zombie runs nothing any more
  info.ppid = ppid;
  std::error_code ec;
  // On failure this yields an empty path, which is_ours refuses.
  info.exe = fs::read_symlink(dir / "exe", ec);
  return info;
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    auto pid = parse_u32(e->d_name);
    if (!pid) continue;
    if (auto info = process_info(*pid)) out.push_back(std::move(*info));
  }
  ::closedir(d);
  return out;
}

bool exe_is_program(const fs::path& exe, std::string_view program) {
  std::string name = exe.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  // The mark is cut before the comparison, so "ombrel-service.old (deleted)" becomes
  // "ombrel-service.old" and still matches.
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name == program || name == std::string(program) + ".old";
}

bool is_ours(const ProcessInfo& p, std::string_view program) {
  // The checks run from cheap to costly: the environment is read only for a process that passed
  // the others.
  return p.uid == ::getuid() && !p.exe.empty() && exe_is_program(p.exe, program) && same_session(p.pid);
}

std::vector<uint32_t> our_server_pids() {
  std::vector<uint32_t> out;
  const uint32_t self = static_cast<uint32_t>(::getpid());
  for (const auto& p : list_processes()) {
    if (p.pid != self && is_ours(p, kServerProgramName)) out.push_back(p.pid);
  }
  return out;
}

std::vector<uint32_t> listening_pids(uint16_t port) {
  // Socket inodes listening on the port: /proc/net/tcp and tcp6, state 0A.
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(read_whole(table));
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
      fields >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (st != "0A") continue;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      unsigned long p = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
      if (p != port) continue;
      const std::string addr = local.substr(0, colon);
      const bool loopback_or_any = addr == "0100007F" || addr == "00000000" ||
                                   addr == "00000000000000000000000000000000" ||
                                   addr == "00000000000000000000000001000000" ||
                                   addr == "0000000000000000FFFF00000100007F";
      // The text is built exactly as a descriptor's link under /proc/PID/fd reads, so the two can
      // be compared as strings.
      if (loopback_or_any && inode != "0") inodes.insert("socket:[" + inode + "]");
    }
  }
  std::vector<uint32_t> out;
  if (inodes.empty()) return out;
  for (const auto& p : list_processes()) {
    std::error_code ec;
    const fs::path fd_dir = fs::path("/proc") / std::to_string(p.pid) / "fd";
    // A process whose fd folder cannot be opened is passed over, so an empty result does not prove
    // that the port is free.
    for (auto it = fs::directory_iterator(fd_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code lec;
      auto target = fs::read_symlink(it->path(), lec);
      if (!lec && inodes.contains(target.string())) {
        out.push_back(p.pid);
        break;
      }
    }
  }
  return out;
}

std::vector<uint32_t> kill_server_tree(uint32_t pid) {
  // Taken before any kill: once a parent dies its children get another parent id, and the tree
  // could no longer be followed.
  const auto all = list_processes();
  std::vector<uint32_t> tree{pid};
  // The list grows while it is walked, parents before children, which is why it is indexed and not
  // iterated. The search for the id keeps a process from being added twice.
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& p : all) {
      if (p.ppid == tree[i] && std::find(tree.begin(), tree.end(), p.pid) == tree.end()) tree.push_back(p.pid);
    }
  }
  std::vector<uint32_t> killed;
  for (uint32_t id : tree) {
    // Looked up again because the process may have ended since the snapshot. A descendant that is
    // not our server is left running, but its own children are still examined.
    auto info = process_info(id);
    if (!info || !is_ours(*info, kServerProgramName)) continue;
    if (::kill(static_cast<pid_t>(id), SIGKILL) == 0) killed.push_back(id);
  }
  return killed;
}

}  // namespace ombrel::desktop
