// Opens the database named by OMBREL_DB_PATH with the full open sequence,
// starting at the wall-clock millisecond given as the first argument, so two
// copies started together really race. Exit code 0 on success.
#include "database/init_db.h"
#include "process/db_path.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc > 1) {
    const long long start = std::strtoll(argv[1], nullptr, 10);
    for (;;) {
      auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
      if (now >= start) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  auto pool = ombrel::database::init_db_blocking(ombrel::process::current_db_path());
  if (!pool) {
    std::fprintf(stderr, "init_db failed: %s\n", pool.error().c_str());
    return 1;
  }
  return 0;
}
