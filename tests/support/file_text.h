#pragma once
// Whole files written and read back as bytes by tests that lay out folders.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ombrel::test {

// Writes `text` to `p`, creating the folders above it.
inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The file's bytes; empty when it cannot be opened.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace ombrel::test
