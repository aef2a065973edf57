// QuickTime's standard colour tables: those a Macintosh of the time used
// for each depth when an image brought no table of its own.
#include <cstring>

#include "codec_internal.h"

namespace imagecodec::detail {

namespace {

constexpr uint8_t kSixteen[16][3] = {
    {0xFF, 0xFF, 0xFF}, {0xFC, 0xF3, 0x05}, {0xFF, 0x64, 0x02}, {0xDD, 0x08, 0x06},
    {0xF2, 0x08, 0x84}, {0x46, 0x00, 0xA5}, {0x00, 0x00, 0xD4}, {0x02, 0xAB, 0xEA},
    {0x1F, 0xB7, 0x14}, {0x00, 0x64, 0x11}, {0x56, 0x2C, 0x05}, {0x90, 0x71, 0x3A},
    {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80}, {0x40, 0x40, 0x40}, {0x00, 0x00, 0x00},
};
constexpr uint8_t kFour[4] = {0xFF, 0xAC, 0x55, 0x00};

void Put(uint8_t *entry, uint8_t r, uint8_t g, uint8_t b) {
  entry[0] = r;
  entry[1] = g;
  entry[2] = b;
  entry[3] = 255;
}

// The 8-bit table: the 6 x 6 x 6 cube from white down, then ramps of red,
// green, blue and grey through the levels the cube lacks, then black.
void Standard256(uint8_t *table) {
  for (int i = 0; i < 215; ++i)
    Put(table + 4 * i, static_cast<uint8_t>((5 - i / 36) * 0x33), static_cast<uint8_t>((5 - i / 6 % 6) * 0x33),
        static_cast<uint8_t>((5 - i % 6) * 0x33));
  static constexpr uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  for (int k = 0; k < 10; ++k) {
    uint8_t v = kRamp[k];
    Put(table + 4 * (215 + k), v, 0, 0);
    Put(table + 4 * (225 + k), 0, v, 0);
    Put(table + 4 * (235 + k), 0, 0, v);
    Put(table + 4 * (245 + k), v, v, v);
  }
  Put(table + 4 * 255, 0, 0, 0);
}

}  // namespace

void IndexedColours(const Encoded &e, uint8_t table[256 * 4]) {
  std::memset(table, 0, 256 * 4);
  for (int i = 0; i < 256; ++i) table[4 * i + 3] = 255;
  if (e.palette != nullptr && e.paletteEntries > 0) {
    int n = e.paletteEntries < 256 ? e.paletteEntries : 256;
    for (int i = 0; i < n; ++i) Put(table + 4 * i, e.palette[4 * i], e.palette[4 * i + 1], e.palette[4 * i + 2]);
    return;
  }
  if (e.depth > 32) {  // grey, white first
    int levels = 1 << (e.depth - 32 > 8 ? 8 : e.depth - 32);
    for (int i = 0; i < levels; ++i) {
      auto v = static_cast<uint8_t>(255 - i * 255 / (levels - 1));
      Put(table + 4 * i, v, v, v);
    }
    return;
  }
  switch (e.depth) {
    case 1:
      Put(table, 0xFF, 0xFF, 0xFF);
      break;
    case 2:
      for (int i = 0; i < 4; ++i) Put(table + 4 * i, kFour[i], kFour[i], kFour[i]);
      break;
    case 4:
      for (int i = 0; i < 16; ++i) Put(table + 4 * i, kSixteen[i][0], kSixteen[i][1], kSixteen[i][2]);
      break;
    default:
      Standard256(table);
      break;
  }
}

}  // namespace imagecodec::detail
