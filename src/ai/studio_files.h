#pragma once
// The AI studio's file commands: list the spreadsheets and drawings under a
// site's folder, read one spreadsheet, save an output file for a site.
#include "records/command_results.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::ai {

inline constexpr std::string_view kScanTypes[] = {"xlsx", "xls", "xlsm", "dwg"};
inline constexpr std::string_view kReadTypes[] = {"xlsx", "xls", "xlsm"};
inline constexpr std::string_view kSaveTypes[] = {"xlsx", "html"};
inline constexpr std::string_view kDrawingTypes[] = {"dwg"};

inline constexpr int kScanMaxDepth = 12;
inline constexpr std::size_t kScanMaxEntries = 20000;
inline constexpr std::uint64_t kReadMaxBytes = 62914560;  // 60 MiB
inline constexpr std::size_t kSanitizedMaxChars = 80;

// The lower-cased extension of the path's last component; empty when it has
// none (no dot, only a leading dot, or "..").
std::string path_extension(std::string_view path);

// Succeeds when the extension is one of `types`; otherwise the type message
// quoting `name` as passed.
std::expected<void, std::string> check_file_type(std::string_view name,
                                                 std::span<const std::string_view> types);

// A text fit to be one file or folder name: reserved and control characters
// replaced by "_", white space and dots trimmed, at most 80 characters,
// "현장" when nothing is left.
std::string sanitize_file_name(std::string_view text);

// The file's size and modification time (milliseconds since 1970, 0 when
// unknown) with its path as text; nothing when its metadata cannot be read.
void studio_file_entry(const std::filesystem::path& path, std::vector<records::StudioFileEntry>& list);
// Depth first, links never followed, skipped folder names passed over.
void scan_studio_files(const std::filesystem::path& folder, int depth, std::vector<records::StudioFileEntry>& list);

// Blocking bodies.
std::expected<std::vector<records::StudioFileEntry>, std::string> studio_scan(const std::string& root);
std::expected<std::vector<std::uint8_t>, std::string> studio_read_file(const std::string& path);
// Written through a temporary file and a rename, so a failed save keeps the
// earlier file; answers the full path.
std::expected<std::string, std::string> studio_save(const std::filesystem::path& documents, const std::string& site,
                                                    const std::string& name, const std::vector<std::uint8_t>& data);

// The user's Documents folder ("." when there is none).
std::filesystem::path studio_documents_dir();

// Command bodies: the file work runs on the blocking pool.
boost::asio::awaitable<std::expected<std::vector<records::StudioFileEntry>, std::string>> ai_studio_scan(
    std::string root);
boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> ai_studio_read_file(std::string path);
boost::asio::awaitable<std::expected<std::string, std::string>> ai_studio_save(std::string site, std::string name,
                                                                              std::vector<std::uint8_t> data);

// The system's message for an error code followed by " (os error N)".
std::string os_error_text(int code);

}  // namespace ombrel::ai
