// Build-time generator of the embedded UI asset table: compresses every file
// of a folder (dot-files and empty files included) to one Brotli stream with
// a 22-bit window, stores equal streams once, places the keys with a perfect
// hash, and writes the stream blob (pulled into the program with .incbin)
// and the C++ table that points into it.
//
//   generate_asset_table <ui folder> <blob out> <table .cpp out>
#include "desktop/assets/siphash.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ombrel::desktop::assets;

namespace {

struct File {
  std::string key;
  std::string bytes;
  size_t stream = 0;  // index into the distinct streams
};

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string compress(const std::string& bytes) {
  size_t out_size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (out_size == 0) out_size = bytes.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

struct Layout {
  uint64_t hash_key = 0;
  std::vector<std::pair<uint32_t, uint32_t>> displacements;
  std::vector<size_t> slot_to_file;
};

// Places every key in a slot of its own: buckets of about five keys, the
// fullest first, each with the first displacement pair that finds free slots.
std::optional<Layout> place(const std::vector<File>& files, uint64_t hash_key) {
  const uint32_t n = static_cast<uint32_t>(files.size());
  const uint32_t nb = (n + 4) / 5;
  std::vector<PhfHashes> hashes;
  for (const auto& f : files) hashes.push_back(phf_hashes(hash_key, f.key));
  std::vector<std::vector<size_t>> buckets(nb);
  for (size_t i = 0; i < files.size(); ++i) buckets[hashes[i].g % nb].push_back(i);
  std::vector<size_t> order(nb);
  for (size_t i = 0; i < nb; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  Layout out;
  out.hash_key = hash_key;
  out.displacements.assign(nb, {0, 0});
  out.slot_to_file.assign(n, SIZE_MAX);
  std::vector<uint32_t> tried;
  for (size_t b : order) {
    const auto& keys = buckets[b];
    if (keys.empty()) continue;
    bool placed = false;
    for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        tried.clear();
        bool ok = true;
        for (size_t k : keys) {
          const uint32_t slot = phf_slot(hashes[k], d1, d2, n);
          if (out.slot_to_file[slot] != SIZE_MAX || std::find(tried.begin(), tried.end(), slot) != tried.end()) {
            ok = false;
            break;
          }
          tried.push_back(slot);
        }
        if (!ok) continue;
        for (size_t i = 0; i < keys.size(); ++i) out.slot_to_file[tried[i]] = keys[i];
        out.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return out;
}

// The blob's path goes into an assembler string inside a C++ string.
std::string asm_quote(const std::string& s) {
  if (s.find_first_of("\"\\\n") != std::string::npos) {
    throw std::runtime_error("unusable characters in the blob path: " + s);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: generate_asset_table <ui folder> <blob out> <table .cpp out>\n";
    return 2;
  }
  const fs::path root = fs::weakly_canonical(argv[1]);
  const fs::path blob_path = fs::absolute(argv[2]);
  const fs::path table_path = argv[3];
  try {
    std::vector<File> files;
    if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      const fs::path rel = it->path().lexically_relative(root);
      std::string key;
      for (const auto& part : rel) key += "/" + part.string();
      auto bytes = read_file(it->path());
      if (!bytes) throw std::runtime_error("cannot read " + it->path().string());
      files.push_back({std::move(key), std::move(*bytes)});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

    // Distinct streams, stored once each, then the keys.
    std::string blob;
    std::vector<std::pair<size_t, size_t>> streams;  // offset, length
    std::map<std::string, size_t> stream_index;
    size_t raw_total = 0;
    for (auto& f : files) {
      raw_total += f.bytes.size();
      std::string s = compress(f.bytes);
      auto [it, fresh] = stream_index.try_emplace(s, streams.size());
      if (fresh) {
        streams.emplace_back(blob.size(), s.size());
        blob += s;
      }
      f.stream = it->second;
    }
    const size_t streams_total = blob.size();
    std::vector<size_t> key_offsets;
    for (const auto& f : files) {
      key_offsets.push_back(blob.size());
      blob += f.key;
    }

    Layout layout;
    if (!files.empty()) {
      // A fixed sequence of hash keys keeps the build reproducible.
      uint64_t seed = 0x9E3779B97F4A7C15ULL;
      std::optional<Layout> found;
      for (int attempt = 0; attempt < 1000 && !found; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        found = place(files, seed);
      }
      if (!found) throw std::runtime_error("no perfect hash found");
      layout = *found;
    }

    {
      std::ofstream out(blob_path, std::ios::binary | std::ios::trunc);
      out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
      if (!out) throw std::runtime_error("cannot write " + blob_path.string());
    }

    std::ostringstream cpp;
    cpp << "// Generated by generate_asset_table from " << root.string() << "; do not edit.\n"
        << "// " << files.size() << " files, " << streams.size() << " distinct streams, " << raw_total
        << " bytes in " << streams_total << " compressed bytes.\n"
        << "#include \"desktop/assets/asset_table.h\"\n\n"
        << "asm(\".section .rodata.ombrel_ui_assets,\\\"a\\\",@progbits\\n\"\n"
        << "    \".balign 16\\n\"\n"
        << "    \".globl ombrel_ui_asset_blob\\n\"\n"
        << "    \".type ombrel_ui_asset_blob,@object\\n\"\n"
        << "    \"ombrel_ui_asset_blob:\\n\"\n"
        << "    \".incbin \\\"" << asm_quote(blob_path.string()) << "\\\"\\n\"\n"
        << "    \".byte 0\\n\"\n"
        << "    \".size ombrel_ui_asset_blob, .-ombrel_ui_asset_blob\\n\"\n"
        << "    \".previous\\n\");\n\n"
        << "extern \"C\" const char ombrel_ui_asset_blob[];\n\n"
        << "namespace ombrel::desktop::assets {\nnamespace {\n\n"
        << "constexpr uint64_t kHashKey = " << layout.hash_key << "ULL;\n";
    if (!files.empty()) {
      cpp << "constexpr Displacement kDisplacements[] = {\n";
      for (const auto& [d1, d2] : layout.displacements) cpp << "    {" << d1 << "u, " << d2 << "u},\n";
      cpp << "};\n"
          << "const UiAssetEntry kEntries[] = {\n";
      for (size_t slot = 0; slot < layout.slot_to_file.size(); ++slot) {
        const size_t fi = layout.slot_to_file[slot];
        const auto& f = files[fi];
        const auto& [off, len] = streams[f.stream];
        cpp << "    {std::string_view(ombrel_ui_asset_blob + " << key_offsets[fi] << ", " << f.key.size()
            << "), std::string_view(ombrel_ui_asset_blob + " << off << ", " << len << ")},\n";
      }
      cpp << "};\n";
    }
    std::vector<std::string> hashes;
    for (const auto& f : files) {
      if (f.key.size() >= 3 && f.key.ends_with(".js")) hashes.push_back(script_hash(f.bytes));
    }
    if (!hashes.empty()) {
      cpp << "const ContentHash kScriptHashes[] = {\n";
      for (const auto& h : hashes) cpp << "    {ContentHashKind::script, \"" << h << "\"},\n";
      cpp << "};\n";
    }
    cpp << "\nconst UiAssetTable kTable{\n"
        << "    PerfectHashMap{kHashKey, " << (files.empty() ? "{}, {}" : "kDisplacements, kEntries") << "},\n"
        << "    " << (hashes.empty() ? "std::span<const ContentHash>{}" : "kScriptHashes") << ",\n"
        << "    PerfectHashMap{kHashKey, {}, {}},\n"
        << "};\n\n"
        << "}  // namespace\n\n"
        << "const UiAssetTable& embedded_ui_assets() { return kTable; }\n\n"
        << "}  // namespace ombrel::desktop::assets\n";
    std::ofstream out(table_path, std::ios::binary | std::ios::trunc);
    out << cpp.str();
    if (!out) throw std::runtime_error("cannot write " + table_path.string());
  } catch (const std::exception& e) {
    std::cerr << "generate_asset_table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
