/*
 * Computes a keyed 128-bit SipHash-1-3 and cuts it into the three numbers that pick a table slot.
 * Any change to the constants, rounds or byte order moves keys to other slots, so tables already
 * generated would stop matching.
 */
#include "desktop/assets/siphash.h"

#include <cstring>

namespace ombrel::desktop::assets {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // The word enters v3 before the round and v0 after it; the order is part of the hash.
  void compress(uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

// Assembling byte by byte gives the same value on any host byte order and needs no alignment.
inline uint64_t load_le64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view data) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t n = data.size();
  const size_t whole = n - n % 8;
  for (size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));
  // A 10-byte key leaves bytes 8 and 9 in the low end and 10 in the top byte; a multiple of 8
  // still gets this length block.
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t i = 0; i < n % 8; ++i) last |= static_cast<uint64_t>(p[whole + i]) << (8 * i);
  s.compress(last);

  Hash128 out;
  s.v2 ^= 0xee;
  for (int i = 0; i < 3; ++i) s.round();
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int i = 0; i < 3; ++i) s.round();
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

PhfHashes phf_hashes(uint64_t hash_key, std::string_view key) {
  Hash128 h = siphash13_128(0, hash_key, key);
  return {static_cast<uint32_t>(h.h1 >> 32), static_cast<uint32_t>(h.h1), static_cast<uint32_t>(h.h2)};
}

}  // namespace ombrel::desktop::assets
