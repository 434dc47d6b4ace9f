#pragma once
// Where both programs look for updates and the key their packages are
// signed with: one value each, shared by the desktop program's and the
// communication server's application context.
#include <string_view>

namespace ombrel::updates {

// The stable update manifest on the download endpoint; the beta channel
// swaps the stable file name for its own before a check.
inline constexpr std::string_view kStableManifestUrl = "https://download.ombrel.com/ombrel/program/latest.json";
// minisign public key of the update packages (base64, one line).
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRBMUYyQjlFNUMzRDdFODAKUldTQWZqMWNuaXNmU2c5c3FKbWJH"
    "cFZ4K0xCdU9MNWFGN3ZPeXpmY1pXaFdNbEN6a3JwQVpvVkUK";

}  // namespace ombrel::updates
