#pragma once
// Supervision of the communication server by the desktop program: the health
// and event-stream probes, the compatibility rule, finding and refreshing the
// server executable next to our own, the ensure procedure that keeps exactly
// one compatible server on the backend port, the health monitor, and the
// stop, quit and elevated-kill sequences. Everything here blocks.
//
// The procedures reach the system through SupervisorHost, so their decisions
// can be stepped in tests without servers or sleeping.
#include "process/runtime_contract.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::desktop {

using process::HealthProbe;

// Set while a full quit runs: the monitor and the ensure procedure stand still.
std::atomic<bool>& quit_in_progress();

// --- probes -----------------------------------------------------------------
std::optional<HealthProbe> probe_health(uint16_t port);
// GET /api/tags/cache answers 200 and /api/sse/alarms answers a 2xx head.
bool probe_event_stream(uint16_t port);

struct ServerProbes {
  std::function<std::optional<HealthProbe>(uint16_t)> health = probe_health;
  std::function<bool(uint16_t)> event_stream = probe_event_stream;
};
// Compatible: reports this build's version and its event stream answers.
bool comm_server_compatible(uint16_t port, const ServerProbes& probes, std::string_view build_version);
bool comm_server_compatible(uint16_t port);

// --- the server executable --------------------------------------------------
// Candidates below our own folder and the given extra folders (the shell's
// resource folder): the server's usual places in an install or build tree.
std::vector<std::filesystem::path> find_service_binary(const std::vector<std::filesystem::path>& extra_folders,
                                                       const std::optional<std::filesystem::path>& exe_dir);
// The newest by last-write time; among equal times the later in the list.
std::optional<std::filesystem::path> pick_service_binary(const std::vector<std::filesystem::path>& candidates);
// SHA-256 of the whole file, as hex.
std::optional<std::string> file_fingerprint(const std::filesystem::path& path);
// Our folder + "ombrel-service".
std::optional<std::filesystem::path> sibling_service_path();

struct SyncResult {
  std::filesystem::path path;
  bool updated = false;
};
// Puts a copy of the newest candidate at the sibling path when it differs
// (rename-swap, six attempts); the sibling itself serves when no candidate
// exists. `stop_server` runs before each attempt.
std::optional<SyncResult> sync_service_binary(const std::vector<std::filesystem::path>& extra_folders,
                                              const std::function<void()>& stop_server);

// --- the operating system, as the procedures see it -------------------------
class SupervisorHost {
 public:
  virtual ~SupervisorHost() = default;
  virtual uint16_t backend_port() = 0;
  virtual std::optional<SyncResult> sync_service_binary(const std::vector<std::filesystem::path>& extra) = 0;
  virtual bool compatible(uint16_t port) = 0;
  virtual std::optional<HealthProbe> probe_health(uint16_t port) = 0;
  virtual bool service_lock_held() = 0;
  virtual bool runtime_contract_present() = 0;
  virtual void kill_pid_tree(uint32_t pid) = 0;
  virtual void stop_comm_server() = 0;
  virtual void kill_port_owner(uint16_t port) = 0;
  virtual std::expected<uint32_t, std::string> spawn_server(const std::filesystem::path& program) = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
  virtual void say(std::string_view line, bool error) = 0;
};

// The real system: HTTP on 127.0.0.1, /proc, instance locks, processes.
SupervisorHost& system_supervisor_host();

// Makes sure one compatible server answers on the backend port; runs are
// serialised process-wide. A server that holds the "service" lock but has
// not written its runtime contract yet is starting: it is waited for, never
// replaced as incompatible.
void ensure_comm_server(SupervisorHost& host, const std::vector<std::filesystem::path>& extra_folders);
void ensure_comm_server(const std::vector<std::filesystem::path>& extra_folders);

// While a server holds the "service" lock without a runtime contract it is
// starting; waits up to 30 s for it to become compatible. The final answer.
bool compatible_after_start(SupervisorHost& host, uint16_t port, bool compatible_now);

// The desktop's health monitor: 20 s, then a probe every 8 s; two misses in
// a row run the ensure procedure. After each cycle `announce_port` hears the
// backend port (the pages learn a changed port). Ends when `stop` is asked.
void monitor_comm_server(SupervisorHost& host, const std::function<void(uint16_t)>& announce_port,
                         std::stop_token stop);

// --- stop and quit -----------------------------------------------------------
bool comm_server_running();
// Our server processes at `pid` and below; other processes are left alone.
void kill_pid_tree(uint32_t pid);
// Ends the listener of 127.0.0.1:`port` when it is our server; a listener
// that is not ours is reported and left alone.
void kill_port_owner(uint16_t port);
void stop_comm_server();
// Graceful quit with the token, then force; true when no server runs.
bool quit_comm_server();
// The same kill with administrator rights through pkexec, after the user
// confirms; true when no server runs afterwards.
bool elevated_kill_comm_server();

}  // namespace ombrel::desktop
