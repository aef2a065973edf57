// Stored DIB rows of every plain depth turned into red, green and blue.
#include <gtest/gtest.h>

#include <vector>

#include "dib_pixels.h"

namespace {

struct RowCase {
  const char *name;
  int bits;
  uint32_t masks[3];
  std::vector<uint8_t> row;  // as stored
  std::vector<uint8_t> rgb;  // what it shows, red, green, blue
};

DibPixelFormat Format(const RowCase &c) {
  DibPixelFormat f{};
  f.bitCount = static_cast<int16_t>(c.bits);
  std::copy(c.masks, c.masks + 3, f.masks);
  f.entries = f.stored = c.bits <= 8 ? static_cast<int16_t>(1 << c.bits) : 0;
  for (int i = 0; i < f.entries; ++i)
    f.table[i][0] = static_cast<uint8_t>(i), f.table[i][1] = static_cast<uint8_t>(2 * i), f.table[i][2] = 0xF0;
  return f;
}

TEST(DibRowDecoder, EveryDepthGivesEachPixelItsColour) {
  constexpr uint32_t kBgr[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  const RowCase cases[] = {
      {"one bit", 1, {}, {0xA0}, {1, 2, 0xF0, 0, 0, 0xF0, 1, 2, 0xF0}},
      {"four bits", 4, {}, {0x3C, 0x50}, {3, 6, 0xF0, 12, 24, 0xF0, 5, 10, 0xF0}},
      {"eight bits", 8, {}, {7, 200}, {7, 14, 0xF0, 200, 144, 0xF0}},
      {"16 bits, 5-5-5", 16, {0x7C00, 0x03E0, 0x001F}, {0x1F, 0x7C, 0xE0, 0x03}, {255, 0, 255, 0, 255, 0}},
      // Whole bytes: one pixel, and several, whose last pixel ends the row.
      {"24 bits, one pixel", 24, {kBgr[0], kBgr[1], kBgr[2]}, {1, 2, 3}, {3, 2, 1}},
      {"24 bits", 24, {kBgr[0], kBgr[1], kBgr[2]}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"32 bits", 32, {kBgr[0], kBgr[1], kBgr[2]}, {1, 2, 3, 99, 4, 5, 6, 99}, {3, 2, 1, 6, 5, 4}},
      // Fields in another order, and one of 4 bits widened to 8.
      {"32-bit fields", 32, {0x000000FFu, 0x0000FF00u, 0xF0000000u}, {1, 2, 3, 0xF0}, {1, 2, 255}},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    const DibPixelFormat format = Format(c);
    const DibRowDecoder decoder(format);
    const auto width = static_cast<int32_t>(c.rgb.size() / 3);
    std::vector<uint8_t> rgb(c.rgb.size() + 1, 0xEE);  // a byte past the pixels, which stays
    decoder.ToRgb(c.row.data(), width, rgb.data());
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.end() - 1), c.rgb);
    EXPECT_EQ(rgb.back(), 0xEE);
  }
}

}  // namespace
