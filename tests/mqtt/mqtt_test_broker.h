#pragma once
// What the MQTT engine tests share beside the broker: the slave tool as a
// child process, statements on the server's database, and the reads the
// engine tests check results with (an independent Modbus client, the live
// cache).
#include "platform/process.h"
#include "support/mqtt_broker.h"
#include "support/field_checks.h"
#include "support/http_client.h"
#include "support/ports.h"
#include "support/service_harness.h"

#include <modbus/modbus.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

// tests/tools/modbus_slave_tool as a child: one TCP slave whose holding
// register r holds r; it ends when its stdin closes.
class SlaveToolProcess {
 public:
  explicit SlaveToolProcess(int registers = 100) {
    const auto tool = std::filesystem::path(OMBREL_TEST_TOOLS_DIR) / "modbus_slave_tool";
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string n = std::to_string(registers);
    char* argv[] = {const_cast<char*>("modbus_slave_tool"), const_cast<char*>("1"), n.data(), nullptr};
    int rc = posix_spawn(&pid_, tool.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) throw std::runtime_error("modbus_slave_tool could not be started: " + tool.string());
    FILE* f = fdopen(out[0], "r");
    unsigned p = 0;
    if (!f || std::fscanf(f, "%u", &p) != 1) throw std::runtime_error("modbus_slave_tool printed no port");
    std::fclose(f);
    port = static_cast<uint16_t>(p);
  }
  ~SlaveToolProcess() {
    close(stdin_fd_);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  uint16_t port = 0;

 private:
  pid_t pid_ = 0;
  int stdin_fd_ = -1;
};

}  // namespace ombrel::test
