/*
 * Answers web-view requests from a constant table of Brotli streams. A request path is turned into
 * candidate keys; each key is hashed to one slot, and a match is decoded in full into a fresh
 * string, with nothing cached between calls. A missing key and a bad stream both come back as
 * none, so the request simply moves on to its next candidate. Keys, hashes and entries are views
 * into the table, which must outlive them.
 */
#include "desktop/assets/asset_table.h"

#include "desktop/assets/siphash.h"
#include "util/text.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace ombrel::desktop::assets {

const UiAssetEntry* PerfectHashMap::find(std::string_view key) const {
  // An empty span would make the modulo below divide by zero; the empty page map relies on this
  // check.
  if (displacements.empty() || entries.empty()) return nullptr;
  const PhfHashes h = phf_hashes(hash_key, key);
  // With g = 7 and 3 displacements, pair 1 is taken; d1 = 2, d2 = 1, f1 = 5, f2 = 4 and 8 entries
  // then give slot (1 + 5 * 2 + 4) % 8 = 7.
  const Displacement& d = displacements[h.g % displacements.size()];
  const UiAssetEntry& e = entries[phf_slot(h, d.d1, d.d2, static_cast<uint32_t>(entries.size()))];
  // An absent key lands on some slot too, so only this comparison tells a hit from a miss.
  return e.key == key ? &e : nullptr;
}

std::optional<std::string> decode_stream(std::string_view stream) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  out.reserve(stream.size());
  std::array<uint8_t, 4096> in_buf;
  std::array<uint8_t, 4096> out_buf;
  size_t pos = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = in_buf.data();
  bool ok = false;
  for (;;) {
    size_t avail_out = out_buf.size();
    uint8_t* next_out = out_buf.data();
    BrotliDecoderResult r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is collected before the result is examined, because the final call can deliver bytes
    // along with success.
    out.append(reinterpret_cast<const char*>(out_buf.data()), out_buf.size() - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not one clean stream.
      ok = avail_in == 0 && pos == stream.size();
      break;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (pos == stream.size()) break;  // "Unexpected EOF": the stream was cut short
      const size_t n = std::min(in_buf.size(), stream.size() - pos);
      // Overwriting the buffer loses nothing: the decoder asks for more input only after consuming
      // what it had.
      std::copy_n(stream.data() + pos, n, in_buf.data());
      pos += n;
      next_in = in_buf.data();
      avail_in = n;
      continue;
    }
    // Unread input stays in place through next_in and avail_in; only the output buffer starts
    // over.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    break;  // decoder error
  }
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> get_asset(const UiAssetTable& table, std::string_view key) {
  const UiAssetEntry* e = table.assets.find(key);
  if (!e) return std::nullopt;
  return decode_stream(e->data);
}

std::span<const UiAssetEntry> iter_assets(const UiAssetTable& table) { return table.assets.entries; }

std::vector<ContentHash> content_hashes(const UiAssetTable& table, std::string_view page_key) {
  std::vector<ContentHash> out(table.script_hashes.begin(), table.script_hashes.end());
  // The page map carries no inline-script hashes; a lookup there finds nothing.
  (void)table.page_hashes.find(page_key);
  return out;
}

std::string_view content_type_for(std::string_view key) {
  const auto dot = key.rfind('.');
  const auto slash = key.rfind('/');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string ext = util::text::to_lower_ascii(key.substr(dot + 1));
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kinds[] = {
      {"html", "text/html"},          {"htm", "text/html"},
      {"js", "text/javascript"},      {"mjs", "text/javascript"},
      {"css", "text/css"},            {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},       {"json", "application/json"},
      {"ico", "image/vnd.microsoft.icon"}, {"png", "image/png"},
      {"webp", "image/webp"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"glb", "model/gltf-binary"},   {"txt", "text/plain"},
      {"woff2", "font/woff2"},        {"woff", "font/woff"},
  };
  for (const auto& k : kinds) {
    if (k.ext == ext) return k.type;
  }
  return "application/octet-stream";
}

std::optional<AssetResponse> resolve_request(const UiAssetTable& table, std::string_view request_path) {
  std::string path = util::text::percent_decode(request_path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", so an
  // unknown path gets the entry page rather than none.
  const std::string tries[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& key : tries) {
    if (auto body = get_asset(table, key)) {
      // The type follows the key that answered, so "/docs" served from "/docs.html" is text/html.
      return AssetResponse{key, std::string(content_type_for(key)), std::move(*body)};
    }
  }
  return std::nullopt;
}

}  // namespace ombrel::desktop::assets
