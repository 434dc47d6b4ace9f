#pragma once
// Finding and fetching signed update packages: the manifest endpoints of the
// stable or beta channel, strict version texts, the download with progress,
// and the signature check before any byte is handed on. Blocking: run on the
// blocking pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::updates {

inline constexpr std::string_view kStableManifest = "latest.json";
inline constexpr std::string_view kBetaManifest = "latest-beta.json";
inline constexpr std::string_view kDefaultCurrentVersion = "1.2.1";
// The manifest's platform entry for this build.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// The `updater` section of the desktop program's configuration.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string pubkey;                  // minisign public key (Base64 of the key file)
};

struct Updater {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  std::string ca_file;  // extra trusted certificates beside the system roots
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
  std::uint64_t max_package_bytes = 1ull << 30;
};

// A plain version "MAJOR.MINOR.PATCH": digits only, no sign, no leading
// zeros, nothing before or after.
struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};
std::optional<Version> parse_plain_version(std::string_view text);

// The channel file's content says "beta" (trimmed, any letter case).
bool beta_channel_selected(const std::filesystem::path& channel_file);
// "update_channel.txt" in the data folder.
std::filesystem::path update_channel_file();
// Beta: every endpoint with the beta manifest's name first, then the stable
// ones; texts that are not URLs are left out.
std::vector<std::string> beta_endpoints(const std::vector<std::string>& endpoints);

// The updater for the selected channel, or why none can be built.
std::expected<Updater, std::string> apply_update_channel(const UpdaterSettings& settings,
                                                         std::string_view current_version, bool beta);

struct Offer {
  std::string version;
  std::string url;
  std::string signature;
};
// None when no endpoint offers a newer version.
std::expected<std::optional<Offer>, std::string> check(const Updater& updater);

// Decides which pieces of a download become progress events: a rise of the
// whole percent, or 201 ms since the last event. Nothing without a total.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(Clock::time_point start) : last_time_(start) {}
  std::optional<unsigned> on_piece(std::uint64_t length, std::optional<std::uint64_t> total, Clock::time_point now);

 private:
  std::uint64_t downloaded_ = 0;
  unsigned last_percent_ = 0;
  Clock::time_point last_time_;
};

// The package's bytes once their signature holds for the updater's key and
// its trusted comment names the offered version and the URL's file name
// ("version:1.2.340" and "file:<name>" among its tab- or space-separated
// fields). `progress` gets each event the throttle lets through.
std::expected<std::string, std::string> download(const Updater& updater, const Offer& offer,
                                                 const std::function<void(unsigned)>& progress);

}  // namespace ombrel::updates
