#include "device_bitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "filter_entry.h"

namespace {

// The bitmap's description, in either of the two forms writers give it.
struct DeviceBitmap {
  int32_t width, height, widthBytes, planes, bitsPixel;
};

// A plane of one bit gives one bit of a 16-colour index; a single plane of
// 1, 4, 8, 16, 24 or 32 bits is a pixel of that depth.
bool Readable(const DeviceBitmap &b, int64_t available) {
  if (b.width <= 0 || b.height <= 0 || b.planes <= 0) return false;
  const bool planar = b.planes > 1;
  if (planar ? (b.bitsPixel != 1 || b.planes > 4) : (b.bitsPixel != 1 && b.bitsPixel != 4 && b.bitsPixel != 8 &&
                                                     b.bitsPixel != 16 && b.bitsPixel != 24 && b.bitsPixel != 32))
    return false;
  if (int64_t{b.widthBytes} * 8 < int64_t{b.width} * b.bitsPixel) return false;
  return int64_t{b.widthBytes} * b.planes * b.height <= available;
}

// Writers differ in the ten bytes before the bits: most give a type word,
// the size, the width in bytes, then the planes and bits per pixel in a
// byte each; others leave out the type and give those two a word each.
// The bits must fit the record either way, which tells the two apart.
bool ReadDeviceBitmap(ByteSource &in, int64_t available, DeviceBitmap &b) {
  if (available < 10) return false;
  int16_t w[5];
  for (int16_t &v : w) v = in.ReadWord();
  available -= 10;
  const auto planes = static_cast<uint8_t>(w[4]), bits = static_cast<uint8_t>(static_cast<uint16_t>(w[4]) >> 8);
  b = DeviceBitmap{w[1], w[2], w[3], planes, bits};
  if (Readable(b, available)) return true;
  b = DeviceBitmap{w[0], w[1], w[2], w[3], w[4]};
  return Readable(b, available);
}

void PutLong(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The table entry (blue, green, red, 0) of a COLORREF.
void PutColour(uint8_t *entry, uint32_t colourRef) {
  entry[0] = static_cast<uint8_t>(colourRef >> 16);
  entry[1] = static_cast<uint8_t>(colourRef >> 8);
  entry[2] = static_cast<uint8_t>(colourRef);
  entry[3] = 0;
}

// The 16 colours of a colour bitmap of 4 bits or 4 planes: the display's
// standard ones, in its order (dark colours, light grey, grey, bright ones).
constexpr uint32_t kSixteen[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                   0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                   0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};  // COLORREF

// An 8-bit colour bitmap indexes the display's palette, which the
// metafile does not carry: the 20 colours the system keeps at both ends of
// it, and between them a 6 x 6 x 6 colour cube and a ramp of greys.
void PutEightBitTable(uint8_t *table) {
  constexpr uint32_t kLow[10] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                                 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6};
  constexpr uint32_t kHigh[10] = {0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00,
                                  0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 10; ++i) PutColour(table + 4 * i, kLow[i]), PutColour(table + 4 * (246 + i), kHigh[i]);
  for (int i = 0; i < 216; ++i) {
    const uint32_t r = uint32_t(i % 6) * 51, g = uint32_t(i / 6 % 6) * 51, b = uint32_t(i / 36) * 51;
    PutColour(table + 4 * (10 + i), r | g << 8 | b << 16);
  }
  for (int i = 0; i < 20; ++i) PutColour(table + 4 * (226 + i), uint32_t(12 + 12 * i) * 0x010101u);
}

}  // namespace

int32_t WriteDeviceBitmapAsDib(ByteSource &in, const MetaBlit &blit, int32_t sizeWords,
                               const DeviceBitmapColours &colours, HGLOBAL file) {
  const int64_t parameters = in.InputPosition() - blit.parameterBytes;
  const int64_t available = (int64_t{sizeWords} - 3) * 2 - blit.parameterBytes;
  DeviceBitmap b{};
  if (!ReadDeviceBitmap(in, available, b)) return 0;
  const int64_t bitsAt = in.InputPosition();

  const bool planar = b.planes > 1;
  const int bitCount = planar ? 4 : b.bitsPixel;
  const int entries = bitCount <= 8 ? 1 << bitCount : 0;
  const int64_t stride = (int64_t{b.width} * bitCount + 31) / 32 * 4;
  const int64_t sourceRow = int64_t{b.widthBytes} * b.planes;
  const int64_t words = 3 + (blit.parameterBytes + 40 + int64_t{entries} * 4 + stride * b.height) / 2;
  if (words >= 0x40000000) return 0;

  // The blit's own parameters: DIBBitBlt and DIBStretchBlt have the same
  // ones in the same order.
  uint8_t head[20 + 40 + 256 * 4] = {};
  in.InputSeek(static_cast<int32_t>(parameters));
  in.ReadBytes(head, static_cast<size_t>(blit.parameterBytes));
  uint8_t *info = head + blit.parameterBytes;
  PutLong(info, 40);
  PutLong(info + 4, static_cast<uint32_t>(b.width));
  PutLong(info + 8, static_cast<uint32_t>(b.height));
  info[12] = 1;
  info[14] = static_cast<uint8_t>(bitCount);
  PutLong(info + 20, static_cast<uint32_t>(stride * b.height));
  uint8_t *table = info + 40;
  if (bitCount == 1) {
    PutColour(table, static_cast<uint32_t>(colours.text) & 0x00FFFFFF);
    PutColour(table + 4, static_cast<uint32_t>(colours.background) & 0x00FFFFFF);
  } else if (bitCount == 4) {
    for (int i = 0; i < 16; ++i) PutColour(table + 4 * i, kSixteen[i]);
  } else if (bitCount == 8) {
    PutEightBitTable(table);
  }
  FileWriteAll(file, head, blit.parameterBytes + 40 + int64_t{entries} * 4);

  // Device rows run top-down, each plane's part of a row after the one
  // before; DIB rows run bottom-up.
  std::unique_ptr<uint8_t[]> source(new (std::nothrow) uint8_t[static_cast<size_t>(sourceRow)]);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(stride)]);
  ThrowIfNull(source.get());
  ThrowIfNull(row.get());
  const int64_t used = (int64_t{b.width} * b.bitsPixel + 7) / 8;
  for (int64_t y = b.height - 1; y >= 0; --y) {
    in.InputSeek(static_cast<int32_t>(bitsAt + y * sourceRow));
    in.ReadBytes(source.get(), static_cast<size_t>(sourceRow));
    std::memset(row.get(), 0, static_cast<size_t>(stride));
    if (!planar) {
      std::memcpy(row.get(), source.get(), static_cast<size_t>(used));
    } else {
      for (int32_t x = 0; x < b.width; ++x) {
        unsigned index = 0;
        for (int p = 0; p < b.planes; ++p)
          index |= ((source[static_cast<size_t>(p * int64_t{b.widthBytes} + x / 8)] >> (7 - x % 8)) & 1u) << p;
        row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
      }
    }
    FileWriteAll(file, row.get(), stride);
  }
  in.InputSeek(static_cast<int32_t>(bitsAt + sourceRow * b.height));
  return static_cast<int32_t>(words);
}
