// Modbus TCP slaves in a process of their own, so that a benchmark's client
// CPU is not mixed with the slaves' work.
//
//   modbus_slave_tool <slaves> <registers> [<port>...]
//
// Starts <slaves> TCP slaves on 127.0.0.1 (the ports given, else free ones:
// a device that comes back keeps its address), holding register r
// = r for r < <registers>, prints their ports on one line of stdout and
// serves until stdin is closed (its parent going away closes it too).
#include "modbus_test_slave.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  const int slaves = argc > 1 ? std::atoi(argv[1]) : 1;
  const int registers = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (slaves < 1 || registers < 0 || registers > ombrel::test::ModbusTestSlave::kSize) {
    std::fprintf(stderr, "usage: modbus_slave_tool <slaves> <registers up to %d>\n",
                 ombrel::test::ModbusTestSlave::kSize);
    return 2;
  }
  std::vector<std::unique_ptr<ombrel::test::ModbusTestSlave>> all;
  for (int i = 0; i < slaves; ++i) {
    auto slave = std::make_unique<ombrel::test::ModbusTestSlave>();
    for (int r = 0; r < registers; ++r) slave->set_register(r, static_cast<uint16_t>(r));
    slave->start_tcp("127.0.0.1", argc > 3 + i ? static_cast<uint16_t>(std::atoi(argv[3 + i])) : 0);
    std::printf("%s%u", i ? " " : "", slave->port());
    all.push_back(std::move(slave));
  }
  std::printf("\n");
  std::fflush(stdout);
  char buf[256];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  return 0;
}
