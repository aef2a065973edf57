// Byte-order routines: every multi-byte value of a file format goes through
// one of these, never through a struct laid over the bytes.
#pragma once

#include <cstdint>

constexpr void PutBE16(uint16_t value, uint8_t *dest) {
  dest[0] = static_cast<uint8_t>(value >> 8);
  dest[1] = static_cast<uint8_t>(value);
}

constexpr void PutBE32(uint32_t value, uint8_t *dest) {
  dest[0] = static_cast<uint8_t>(value >> 24);
  dest[1] = static_cast<uint8_t>(value >> 16);
  dest[2] = static_cast<uint8_t>(value >> 8);
  dest[3] = static_cast<uint8_t>(value);
}

constexpr void PutLE16(uint16_t value, uint8_t *dest) {
  dest[0] = static_cast<uint8_t>(value);
  dest[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void PutLE32(uint32_t value, uint8_t *dest) {
  dest[0] = static_cast<uint8_t>(value);
  dest[1] = static_cast<uint8_t>(value >> 8);
  dest[2] = static_cast<uint8_t>(value >> 16);
  dest[3] = static_cast<uint8_t>(value >> 24);
}

constexpr int16_t GetBE16(const uint8_t *src) {
  return static_cast<int16_t>(static_cast<uint16_t>((src[0] << 8) | src[1]));
}

constexpr int32_t GetBE32(const uint8_t *src) {
  return static_cast<int32_t>((uint32_t{src[0]} << 24) | (uint32_t{src[1]} << 16) |
                              (uint32_t{src[2]} << 8) | uint32_t{src[3]});
}

constexpr int16_t GetLE16(const uint8_t *src) {
  return static_cast<int16_t>(static_cast<uint16_t>(src[0] | (src[1] << 8)));
}

constexpr int32_t GetLE32(const uint8_t *src) {
  return static_cast<int32_t>(uint32_t{src[0]} | (uint32_t{src[1]} << 8) |
                              (uint32_t{src[2]} << 16) | (uint32_t{src[3]} << 24));
}

// Four-character Macintosh codes: the first character is the most
// significant byte.
constexpr uint32_t MacCode(const char (&code)[5]) {
  return (uint32_t{static_cast<uint8_t>(code[0])} << 24) | (uint32_t{static_cast<uint8_t>(code[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(code[2])} << 8) | uint32_t{static_cast<uint8_t>(code[3])};
}
