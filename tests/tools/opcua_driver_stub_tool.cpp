// Stand-in for the external OPC UA driver: records that it started (its pid
// and working folder, in the file named by OMBREL_OPCUA_STUB_MARK) and then
// waits until it is ended.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

int main() {
  if (const char* mark = std::getenv("OMBREL_OPCUA_STUB_MARK")) {
    std::ofstream out(mark, std::ios::app);
    out << ::getpid() << ' ' << std::filesystem::current_path().string() << '\n';
  }
  for (;;) ::pause();
}
