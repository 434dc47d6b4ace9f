#pragma once
// The facts about processes that stopping the communication server rests on,
// read from /proc: which processes are our server (or desktop) program in our
// own session, which process listens on a loopback port, and a kill that
// refuses any process that is not ours.
//
// "Ours" means: the executable /proc/PID/exe names is the program (also after
// its file was swapped for a newer copy), the process belongs to the current
// user, and it runs with our HOME and runtime folder, so it shares our
// instance locks and product folder. Servers of other users or of other
// sandboxes on the same machine are never touched.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::desktop {

inline constexpr std::string_view kServerProgramName = "ombrel-service";
inline constexpr std::string_view kDesktopProgramName = "ombrel";

struct ProcessInfo {
  uint32_t pid = 0;
  uint32_t ppid = 0;
  uid_t uid = 0;
  std::filesystem::path exe;  // empty when unreadable
};

std::vector<ProcessInfo> list_processes();
std::optional<ProcessInfo> process_info(uint32_t pid);

// Whether `exe` (as /proc shows it) is the program named `program`: its file
// name is the name, its set-aside ".old" copy, or either marked "(deleted)".
bool exe_is_program(const std::filesystem::path& exe, std::string_view program);

// The program check, the owner check and the session check above.
bool is_ours(const ProcessInfo& p, std::string_view program);

// Our server processes (guardian and working child alike).
std::vector<uint32_t> our_server_pids();

// Ids of the processes holding a socket that listens on 127.0.0.1:`port`
// (or on every address of that port).
std::vector<uint32_t> listening_pids(uint16_t port);

// SIGKILL to `pid` and its descendants, each only when it is our server.
// Returns the ids that were signalled.
std::vector<uint32_t> kill_server_tree(uint32_t pid);

}  // namespace ombrel::desktop
