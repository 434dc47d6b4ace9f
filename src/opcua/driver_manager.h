#pragma once
// Keeps the external OPC UA driver program running exactly while the current
// project has OPC UA tags: a plain thread counts them every few seconds,
// starts the driver when some appear and stops it when none remain. Only the
// process this manager started is ever stopped.
#include "database/swappable_pool.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace ombrel::opcua {

// <base>/drivers/opcua-driver/opcua-driver.exe
std::filesystem::path driver_path(const std::filesystem::path& base);

// OPC UA tags of the current project: tags whose communication profile is
// "opcua". Nothing on a database error.
std::optional<std::int64_t> count_opcua_tags(const database::SwappableDbPool& pool);

class DriverManager {
 public:
  DriverManager(std::shared_ptr<database::SwappableDbPool> pool, std::filesystem::path driver);
  ~DriverManager();
  DriverManager(const DriverManager&) = delete;
  DriverManager& operator=(const DriverManager&) = delete;

  // One cycle: count, then start or stop the driver.
  void cycle();

  // The running driver's process id, if this manager started one.
  std::optional<pid_t> driver_pid() const { return pid_ ? std::optional<pid_t>(pid_) : std::nullopt; }

  // Runs cycles every `period` on a thread of its own until stop().
  void start(std::chrono::milliseconds period);
  // Ends the thread and stops a driver it started (tests; the service lets
  // the thread run for the process's life).
  void stop();

 private:
  void stop_driver();

  std::shared_ptr<database::SwappableDbPool> pool_;
  std::filesystem::path driver_;
  pid_t pid_ = 0;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// Starts the manager thread once (service mode); the driver is looked for
// under the working directory.
void start_opcua_manager(std::shared_ptr<database::SwappableDbPool> pool);

}  // namespace ombrel::opcua
