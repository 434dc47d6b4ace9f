#include "opcua/driver_manager.h"

#include "platform/process.h"
#include "util/log.h"

#include <fmt/format.h>

#include <csignal>
#include <system_error>

namespace ombrel::opcua {
namespace {
namespace fs = std::filesystem;
constexpr std::string_view kPrefix = "[OPC UA Manager]";
}  // namespace

fs::path driver_path(const fs::path& base) { return base / "drivers" / "opcua-driver" / "opcua-driver.exe"; }

std::optional<std::int64_t> count_opcua_tags(const database::SwappableDbPool& pool) {
  auto guard = pool.read_blocking();
  // Tags carry their communication type as their profile; there is no
  // separate communication-type column.
  auto v = guard->query_value("SELECT COUNT(id) FROM tags WHERE profile = 'opcua'");
  if (!v || !*v) return std::nullopt;
  return database::value_int64(**v);
}

DriverManager::DriverManager(std::shared_ptr<database::SwappableDbPool> pool, fs::path driver)
    : pool_(std::move(pool)), driver_(std::move(driver)) {}

DriverManager::~DriverManager() { stop(); }

void DriverManager::cycle() {
  const auto count = count_opcua_tags(*pool_);
  const bool has_tags = count && *count > 0;
  if (has_tags && pid_ == 0) {
    std::error_code ec;
    if (!fs::exists(driver_, ec)) return;
    util::log::info("ombrel_lib::opcua", "{} Detected OPC UA tags. Waking up the OPC UA driver...", kPrefix);
    // The driver gets no arguments and no shell; it starts in its own folder,
    // where it keeps its files.
    platform::SpawnOptions options;
    options.working_directory = driver_.parent_path();
    auto pid = platform::spawn_process(driver_, {driver_.string()}, options);
    if (pid) pid_ = *pid;
  } else if (!has_tags && pid_ != 0) {
    util::log::info("ombrel_lib::opcua", "{} No OPC UA tags found. Putting the OPC UA driver to sleep...", kPrefix);
    stop_driver();
  }
}

void DriverManager::stop_driver() {
  if (pid_ == 0) return;
  // The child is never reaped before this point, so its id cannot have been
  // handed to another process.
  (void)platform::send_signal(pid_, SIGKILL);
  (void)platform::wait_process(pid_);
  pid_ = 0;
}

void DriverManager::start(std::chrono::milliseconds period) {
  running_ = true;
  thread_ = std::thread([this, period] {
    while (running_.load()) {
      cycle();
      const auto until = std::chrono::steady_clock::now() + period;
      while (running_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

void DriverManager::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  stop_driver();
}

void start_opcua_manager(std::shared_ptr<database::SwappableDbPool> pool) {
  // Lives as long as the process (its driver is left running at exit); kept
  // in a global so it stays reachable.
  static DriverManager* manager = nullptr;
  if (manager) return;
  std::error_code ec;
  fs::path base = fs::current_path(ec);
  if (ec) base.clear();  // relative path, resolved when used
  manager = new DriverManager(std::move(pool), driver_path(base));
  manager->start(std::chrono::seconds(5));
}

}  // namespace ombrel::opcua
