#pragma once
// Where a test keeps what it leaves for people to look at (screenshots):
// $OMBREL_TEST_ARTEFACTS/<group>, else test-artefacts/<group> in the build.
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace ombrel::test {

inline std::filesystem::path artefact_dir(std::string_view group) {
  const char* env = std::getenv("OMBREL_TEST_ARTEFACTS");
  std::filesystem::path dir = env ? std::filesystem::path(env) : std::filesystem::path(OMBREL_BINARY_DIR) / "test-artefacts";
  dir /= group;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace ombrel::test
