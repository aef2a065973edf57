// The pixels of a metafile's device-independent bitmap as 8-bit red, green
// and blue: indexed rows (1, 4, 8 bits) through their colour table, direct
// rows (16, 24, 32 bits) through their colour masks.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "byte_source.h"
#include "meta_reader.h"

inline constexpr int32_t kDibRgb = 0, kDibRle8 = 1, kDibRle4 = 2, kDibBitFields = 3;

// One colour component of a direct pixel, widened from its mask to 8 bits.
// Masks of up to 8 bits go through a table made once per bitmap.
struct DibComponent {
  uint32_t mask;
  int shift;
  uint32_t top;  // the largest value the mask holds
  uint8_t widened[256];
  explicit DibComponent(uint32_t m) : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)), top(m == 0 ? 0 : m >> shift) {
    for (uint32_t v = 0; v < 256; ++v) widened[v] = Widen(v);
  }
  uint8_t Widen(uint64_t v) const { return top == 0 ? 0 : static_cast<uint8_t>((std::min<uint64_t>(v, top) * 255 + top / 2) / top); }
  uint8_t Of(uint32_t pixel) const {
    const uint32_t v = (pixel & mask) >> shift;
    return top < 256 ? widened[v] : Widen(v);
  }
};

// How an uncompressed DIB's rows name their colours.
struct DibPixelFormat {
  int16_t bitCount;
  uint32_t masks[3];  // red, green, blue of direct pixels
  int16_t entries;    // of an indexed bitmap's table: 2, 16 or 256
  int16_t stored;     // of those, the ones the bitmap carries (the rest are black)
  uint8_t table[256][3];  // red, green, blue
};

// Reads what lies between the 40 header bytes just read and the first
// pixel row: the rest of a longer header, the masks and the colour table,
// at most `available` bytes.  Returns the bytes read, or -1 (nothing read)
// for a bitmap that is compressed or of a depth without a plain reading.
int64_t ReadDibPixelFormat(ByteSource &in, const DibHeader &h, int64_t available, DibPixelFormat &format);

// True when two indexed formats name the same colours with the same
// indices.
bool SameDibColours(const DibPixelFormat &a, const DibPixelFormat &b);

// Turns stored rows of one format into red, green, blue bytes.
class DibRowDecoder {
 public:
  explicit DibRowDecoder(const DibPixelFormat &format);
  // `rgb` receives 3 * width bytes.
  void ToRgb(const uint8_t *row, int32_t width, uint8_t *rgb) const;

 private:
  const DibPixelFormat &format_;
  DibComponent red_, green_, blue_;
  bool wholeBytes_;  // 24 or 32 bits of blue, green, red bytes
};
