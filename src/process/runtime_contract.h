#pragma once
// How the communication server and the desktop program find each other:
// "runtime.json" (the port and pid of the running server), the optional
// "server_ports.txt" (default ports), and "service_quit.token" (the secret a
// quit request must carry). All three live in the product's data folder.
//
// Readers never fail: a missing, unreadable or malformed file reads as none
// or as the defaults.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::process {

inline constexpr uint16_t kDefaultCorePort = 5001;
inline constexpr uint16_t kDefaultMobilePort = 5002;

// "runtime.json": written by the server right after it bound its core port.
struct RuntimeInfo {
  uint16_t port = 0;
  uint32_t pid = 0;
  std::string version;
  std::string started_at;  // RFC 3339 local time with offset
  std::string role;        // always "service"
};

// The fields of the /api/health reply that supervision reads.
struct HealthProbe {
  std::optional<std::string> version;
  std::optional<uint32_t> pid;
  std::optional<uint64_t> api_schema;
};

struct ServerPorts {
  uint16_t core = kDefaultCorePort;
  uint16_t mobile = kDefaultMobilePort;
};

std::filesystem::path runtime_contract_path();  // data folder + "runtime.json"
std::filesystem::path server_ports_path();      // data folder + "server_ports.txt"
std::filesystem::path quit_token_path();        // data folder + "service_quit.token"

// Text forms. Parsers return none on any refusal.
std::string serialize_runtime_info(const RuntimeInfo& info);
std::optional<RuntimeInfo> parse_runtime_info(std::string_view text);
std::optional<HealthProbe> parse_health_probe(std::string_view text);
ServerPorts parse_server_ports(std::string_view text);
// "2024-05-01T13:04:05.12+09:00": local time, shortest exact fraction of
// 3, 6 or 9 digits (none when zero), offset never written as "Z".
std::string format_started_at(int64_t unix_seconds, uint32_t nanos);

// Writes "runtime.json" for this process (owner-only, replaced atomically)
// and remembers `port` as the port this process serves on.
void write_runtime_contract(uint16_t port);
// The contract of a live server. A contract naming a dead process (or pid 0)
// is deleted and reads as none.
std::optional<RuntimeInfo> read_runtime_contract();
// Deletes "runtime.json" only while it still names this process.
void remove_runtime_contract();

ServerPorts read_server_ports();

// The core API port as every process should see it: the port recorded in a
// live runtime contract, else the first port of "server_ports.txt", else 5001.
uint16_t resolve_backend_port();
// The port to reach the core API on from inside this process: the port this
// process bound (once write_runtime_contract ran here), else
// resolve_backend_port().
uint16_t backend_port();

// Makes the quit token from the secure random source, keeps the first one in
// the process-wide cell and writes the cell's token to "service_quit.token"
// (owner-only, replaced atomically).
void write_quit_token();
// The token of this process, once write_quit_token ran.
std::optional<std::string> current_quit_token();
// The token file as the desktop program reads it (trimmed; empty is none).
std::optional<std::string> read_quit_token();

}  // namespace ombrel::process
