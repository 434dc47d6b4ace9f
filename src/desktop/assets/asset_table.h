#pragma once
// The user interface carried inside both programs: a constant table of
// Brotli-compressed files, found by a perfect-hash lookup, decoded on every
// read, and answered to web-view requests with the entry page as fall-back.
// The table's data is generated at build time from the UI's build output.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::desktop::assets {

struct UiAssetEntry {
  std::string_view key;   // "/" + path under the UI folder, exact bytes
  std::string_view data;  // one complete Brotli stream (22-bit window)
};

struct Displacement {
  uint32_t d1 = 0;
  uint32_t d2 = 0;
};

struct PerfectHashMap {
  uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const UiAssetEntry> entries;  // in slot order

  // The entry of `key`, or none; one hash, one slot, one comparison.
  const UiAssetEntry* find(std::string_view key) const;
};

enum class ContentHashKind { script };

struct ContentHash {
  ContentHashKind kind = ContentHashKind::script;
  std::string_view value;  // "'sha256-<base64>'"
};

struct UiAssetTable {
  PerfectHashMap assets;
  std::span<const ContentHash> script_hashes;
  PerfectHashMap page_hashes;  // always empty
};

// The table compiled into this program.
const UiAssetTable& embedded_ui_assets();

// Decodes a whole Brotli stream through 4096-byte buffers; none for a stream
// that is corrupt or ends early (never a partial file).
std::optional<std::string> decode_stream(std::string_view stream);

// The file's bytes, or none when the key is absent or its stream is bad.
std::optional<std::string> get_asset(const UiAssetTable& table, std::string_view key);

// Every entry, as key and stored stream, in slot order.
std::span<const UiAssetEntry> iter_assets(const UiAssetTable& table);

// The script hashes, then the page map's hashes of `page_key` (none).
std::vector<ContentHash> content_hashes(const UiAssetTable& table, std::string_view page_key);

// Content type by the file's extension ("text/javascript" for scripts, which
// module loading insists on).
std::string_view content_type_for(std::string_view key);

struct AssetResponse {
  std::string key;           // the key that answered
  std::string content_type;
  std::string body;          // decoded bytes
};

// Answers a web view's request path: percent-decoded, trailing "/" dropped,
// empty meaning the entry page; then the path, path + ".html",
// path + "/index.html" and finally "/index.html". None when not even the
// entry page can be read.
std::optional<AssetResponse> resolve_request(const UiAssetTable& table, std::string_view request_path);

}  // namespace ombrel::desktop::assets
