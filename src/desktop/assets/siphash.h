#pragma once
// SipHash-1-3 in its 128-bit form, the hash of the embedded asset table's
// perfect-hash lookup. Shared by the build-time table generator and the
// program, so both place every key in the same slot.
#include <cstdint>
#include <string_view>

namespace ombrel::desktop::assets {

struct Hash128 {
  uint64_t h1 = 0;
  uint64_t h2 = 0;
};

Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view data);

// The three numbers the displacement lookup works with.
struct PhfHashes {
  uint32_t g = 0;
  uint32_t f1 = 0;
  uint32_t f2 = 0;
};

PhfHashes phf_hashes(uint64_t hash_key, std::string_view key);

// The slot of a key for a displacement pair, in wrapping 32-bit arithmetic.
inline uint32_t phf_slot(const PhfHashes& h, uint32_t d1, uint32_t d2, uint32_t entries) {
  return (d2 + h.f1 * d1 + h.f2) % entries;
}

}  // namespace ombrel::desktop::assets
