#include "dib_pixels.h"

#include <bit>
#include <cstring>

int64_t ReadDibPixelFormat(ByteSource &in, const DibHeader &h, int64_t available, DibPixelFormat &f) {
  f = DibPixelFormat{};
  f.bitCount = h.bitCount;
  const int64_t extra = int64_t{h.headerSize} - 40;
  if (extra < 0 || extra > available) return -1;
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8: {
      if (h.compression != kDibRgb) return -1;
      f.entries = static_cast<int16_t>(1 << h.bitCount);
      const uint32_t used = static_cast<uint32_t>(h.coloursUsed);
      f.stored = used != 0 && used < static_cast<uint32_t>(f.entries) ? static_cast<int16_t>(used) : f.entries;
      if (extra + int64_t{f.stored} * 4 > available) return -1;
      in.Skip(extra);
      for (int i = 0; i < f.stored; ++i) {
        uint8_t quad[4];  // blue, green, red, reserved
        in.ReadBytes(quad, 4);
        f.table[i][0] = quad[2], f.table[i][1] = quad[1], f.table[i][2] = quad[0];
      }
      return extra + int64_t{f.stored} * 4;
    }
    case 16:
    case 24:
    case 32: {
      const bool fields = h.compression == kDibBitFields && h.bitCount != 24;
      if (h.compression != kDibRgb && !fields) return -1;
      f.masks[0] = 0x00FF0000u, f.masks[1] = 0x0000FF00u, f.masks[2] = 0x000000FFu;
      if (h.bitCount == 16) f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
      // The masks stand inside a header long enough to hold them, else
      // right after it.  A colour table, where one is given, is only a hint
      // for a display of few colours.
      const bool masksInHeader = fields && extra >= 12;
      const int64_t maskBytes = fields && !masksInHeader ? 12 : 0;
      const int64_t table = int64_t{static_cast<uint32_t>(h.coloursUsed)} * 4;
      const int64_t total = extra + maskBytes + table;
      if (total > available) return -1;
      if (!masksInHeader) in.Skip(extra);
      if (fields) {
        for (uint32_t &m : f.masks) m = static_cast<uint32_t>(in.ReadLong());
      }
      in.Skip((masksInHeader ? extra - 12 : 0) + table);
      return total;
    }
    default: return -1;
  }
}

bool SameDibColours(const DibPixelFormat &a, const DibPixelFormat &b) {
  return a.bitCount == b.bitCount && a.stored == b.stored &&
         std::memcmp(a.table, b.table, sizeof a.table[0] * static_cast<size_t>(a.stored)) == 0;
}

namespace {

// Direct pixels of whole bytes in the usual order (blue, green, red and,
// for 32 bits, an unused byte): each component is its own byte, and the
// masks would widen nothing.
template <int kBytes>
void SwapBytesToRgb(const uint8_t *row, int32_t width, uint8_t *rgb) {
  int32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four bytes read and four written for every pixel but the last: the
    // pixel's word byte-reversed and shifted holds red, green, blue in
    // memory order, and its fourth byte is written over by the next pixel.
    for (; x + 1 < width; ++x, row += kBytes, rgb += 3) {
      uint32_t v;
      std::memcpy(&v, row, 4);
      v = __builtin_bswap32(v) >> 8;
      std::memcpy(rgb, &v, 4);
    }
  }
  for (; x < width; ++x, row += kBytes, rgb += 3) {
    rgb[0] = row[2];
    rgb[1] = row[1];
    rgb[2] = row[0];
  }
}

}  // namespace

DibRowDecoder::DibRowDecoder(const DibPixelFormat &format)
    : format_(format),
      red_(format.masks[0]),
      green_(format.masks[1]),
      blue_(format.masks[2]),
      wholeBytes_((format.bitCount == 24 || format.bitCount == 32) && format.masks[0] == 0x00FF0000u &&
                  format.masks[1] == 0x0000FF00u && format.masks[2] == 0x000000FFu) {}

void DibRowDecoder::ToRgb(const uint8_t *row, int32_t width, uint8_t *rgb) const {
  const int bits = format_.bitCount;
  const uint8_t(*const table)[3] = format_.table;
  switch (bits) {
    case 8:
      for (int32_t x = 0; x < width; ++x, rgb += 3) std::memcpy(rgb, table[row[x]], 3);
      return;
    case 4:
      for (int32_t x = 0; x < width; ++x, rgb += 3) std::memcpy(rgb, table[(x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4], 3);
      return;
    case 1:
      for (int32_t x = 0; x < width; ++x, rgb += 3) std::memcpy(rgb, table[(row[x / 8] >> (7 - x % 8)) & 1], 3);
      return;
    default: break;
  }
  if (wholeBytes_) {
    if (bits == 24) SwapBytesToRgb<3>(row, width, rgb);
    else SwapBytesToRgb<4>(row, width, rgb);
    return;
  }
  const int bytes = bits / 8;
  for (int32_t x = 0; x < width; ++x, row += bytes, rgb += 3) {
    uint32_t pixel = row[0] | uint32_t{row[1]} << 8;
    if (bytes > 2) pixel |= uint32_t{row[2]} << 16;
    if (bytes > 3) pixel |= uint32_t{row[3]} << 24;
    rgb[0] = red_.Of(pixel);
    rgb[1] = green_.Of(pixel);
    rgb[2] = blue_.Of(pixel);
  }
}
