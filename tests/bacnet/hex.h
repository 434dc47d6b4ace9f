#pragma once
// Octet strings written as spaced hexadecimal ("81 0A 00 11") for the BACnet
// tests, and a whole reply datagram built around an APDU.
#include "bacnet/codec.h"

#include <string_view>

namespace ombrel::bacnet::test {

inline Bytes hex(std::string_view s) {
  Bytes out;
  int hi = -1;
  for (char c : s) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (hi < 0) hi = v;
    else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// BVLC (length patched) + NPDU octets + APDU octets.
inline Bytes datagram(std::string_view npdu, std::string_view apdu, std::uint8_t function = 0x0A) {
  Bytes out{0x81, function, 0, 0};
  for (auto b : hex(npdu)) out.push_back(b);
  for (auto b : hex(apdu)) out.push_back(b);
  out[2] = static_cast<std::uint8_t>(out.size() >> 8);
  out[3] = static_cast<std::uint8_t>(out.size() & 0xFF);
  return out;
}

}  // namespace ombrel::bacnet::test
