#pragma once
// Texts that identify this build and its two programs. The application
// identifiers name the per-user folders of each program; the same texts must
// be used by the paths module, the generated configurations and the caches.
#include <string_view>

namespace ombrel::process {

inline constexpr std::string_view kBuildVersion = OMBREL_VERSION;
inline constexpr std::string_view kDesktopAppIdentifier = "com.ombrel.desktop";
inline constexpr std::string_view kServiceAppIdentifier = "com.ombrel.service";
inline constexpr std::string_view kProductFolderName = "Ombrel";

}  // namespace ombrel::process
