#pragma once
// Points HOME and the XDG folders at a fresh temporary folder for the life of
// the object, so no test touches a real user's files. Restores the previous
// environment afterwards.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ombrel::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path documents() const { return home_ / "Documents"; }
  std::filesystem::path product() const { return home_ / "Documents" / "Ombrel"; }

 private:
  std::filesystem::path home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh empty folder under the temporary folder, removed by the caller.
std::filesystem::path make_temp_dir(const std::string& prefix = "ombrel-test");

}  // namespace ombrel::test
