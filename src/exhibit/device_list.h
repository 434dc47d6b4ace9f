#pragma once
// The exhibit device list: one JSON document per PC user, kept in the data
// folder as "exhibit_devices.json". The backend checks that it is JSON, keeps
// the projector passwords in it protected and otherwise passes it through.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::exhibit {

inline constexpr std::size_t kDeviceListMaxBytes = 2097152;
inline constexpr std::string_view kDeviceListFile = "exhibit_devices.json";

// The stored text, with protected projector passwords given back in plain
// text; none when there is no file.
std::expected<std::optional<std::string>, std::string> load_exhibit_devices(
    const std::filesystem::path& data_folder, const std::filesystem::path& key_file);

// Checks and stores the text through a temporary file and a rename, the
// projector passwords protected; answers the stored file's full path. A
// failed save leaves the earlier list in place.
std::expected<std::string, std::string> save_exhibit_devices(std::string_view json,
                                                             const std::filesystem::path& data_folder,
                                                             const std::filesystem::path& key_file);

// Command bodies on the product's data folder and the user's key file.
std::expected<std::optional<std::string>, std::string> exhibit_load_config();
std::expected<std::string, std::string> exhibit_save_config(std::string_view json);

}  // namespace ombrel::exhibit
