// Colour pattern brushes as QuickDraw fill pixel patterns (FillPixPat,
// pattern type 1, drawn by the fill verbs so that the pen keeps its own
// pattern): the brush's bitmap as an indexed pixel image with its colour
// table.  The 8-byte pattern that goes with it, for readers that draw no
// pixel patterns, is solid in the foreground colour, which is set to the
// bitmap's average colour.
#include <algorithm>
#include <cstdlib>

#include "filter_entry.h"
#include "pict_translation.h"
#include "working_block.h"

namespace {

// QuickDraw takes pattern images whose sides are powers of two; beyond
// 64 pixels a side a metafile brush is more picture than pattern.
constexpr int64_t kLargestPattern = 64;
constexpr int kPaletteSize = 256;

bool PowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

struct PatternImage {
  uint8_t index[kLargestPattern * kLargestPattern];  // top row first
  uint8_t palette[kPaletteSize][3];                  // red, green, blue
  int colours;
};

}  // namespace

int PictTranslation::PixelPattern(const BrushRecord &brush) {
  const DibHeader &h = brush.bitmap;
  const int bits = h.bitCount;
  const bool indexed = bits == 4 || bits == 8;
  if (!(indexed || bits == 16 || bits == 24 || bits == 32) || h.compression != 0) return 0;
  const int64_t width = h.width, height = std::abs(int64_t{h.height});
  if (width <= 0 || height <= 0 || width > kLargestPattern || height > kLargestPattern) return 0;

  ByteSource &in = reader_.source();
  const int64_t resume = in.InputPosition();
  reader_.bitmapBlock = NewWorkingBlock<PatternImage>();
  ThrowIfZero(reader_.bitmapBlock);
  PatternImage &image = *WorkingRecord<PatternImage>(reader_.bitmapBlock);

  // The colour table, as far as the bitmap stores it (the rest black).
  if (indexed) {
    const int entries = 1 << bits;
    const uint32_t used = static_cast<uint32_t>(h.coloursUsed);
    const int stored = (used != 0 && used < static_cast<uint32_t>(entries)) ? static_cast<int>(used) : entries;
    in.InputSeek(brush.colourTablePosition);
    for (int i = 0; i < stored; ++i) {
      uint8_t quad[4];
      in.ReadBytes(quad, 4);
      image.palette[i][0] = quad[2];
      image.palette[i][1] = quad[1];
      image.palette[i][2] = quad[0];
    }
    image.colours = entries;
  }

  // The pixels, each to an index; direct colours gather a palette of
  // their own, which more than 256 of them overflow.
  const int64_t rowSize = (width * bits + 31) / 32 * 4;
  const int bytesPerPixel = bits / 8;
  bool overflow = false;
  uint64_t sum[3] = {};
  for (int64_t r = 0; r < height; ++r) {
    const int64_t top = h.height < 0 ? r : height - 1 - r;
    in.InputSeek(static_cast<int32_t>(brush.pixelPosition + r * rowSize));
    uint8_t *out = image.index + top * width;
    int pair = 0;  // the byte of two 4-bit pixels
    for (int64_t x = 0; x < width; ++x) {
      int index = 0;
      if (bits == 4) {
        if ((x & 1) == 0) pair = in.ReadByte() & 0xFF;
        index = (x & 1) == 0 ? pair >> 4 : pair & 0x0F;
      } else if (bits == 8) {
        index = in.ReadByte() & 0xFF;
      } else {
        uint8_t p[4] = {};
        in.ReadBytes(p, static_cast<size_t>(bytesPerPixel));
        uint8_t rgb[3];
        if (bits == 16) {
          const int v = p[0] | p[1] << 8;
          for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((((v >> (10 - 5 * c)) & 31) * 255 + 15) / 31);
        } else {
          rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
        }
        while (index < image.colours && !std::equal(rgb, rgb + 3, image.palette[index])) ++index;
        if (index == image.colours && image.colours == kPaletteSize) {
          // No entry left: the picture cannot be a pattern, but the colour
          // still counts toward the average.
          overflow = true;
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
          continue;
        }
        if (index == image.colours) std::copy(rgb, rgb + 3, image.palette[image.colours++]);
      }
      out[x] = static_cast<uint8_t>(index);
      for (int c = 0; c < 3; ++c) sum[c] += image.palette[index][c];
    }
  }
  in.InputSeek(static_cast<int32_t>(resume));

  const uint64_t pixels = static_cast<uint64_t>(width * height);
  const auto average = [&](int c) { return static_cast<uint16_t>(((sum[c] + pixels / 2) / pixels) << 8); };
  writer_.SetForeColour(RgbColour{average(0), average(1), average(2)});
  const bool asPattern = !overflow && PowerOfTwo(width) && PowerOfTwo(height);
  if (!asPattern) {
    // No pixel pattern can hold it: the average colour stands in for it.
    writer_.SetPenPattern(kSolidPattern);
    BlockFree(reader_.bitmapBlock);
    reader_.bitmapBlock = 0;
    return 2;
  }
  if (writer_.TakeFillPixPattern(brush.pixelPosition)) {
    const int outBits = indexed ? bits : 8;
    const int64_t rowBytes = (width * outBits + 15) / 16 * 2;
    writer_.PutOpcode(pictop::kFillPixPat);
    writer_.PutWord(uint16_t{1});  // patType: a full pixel pattern
    writer_.PutBytes(kSolidPattern, 8);
    const auto bitsWord = static_cast<uint16_t>(outBits);
    writer_.PutPixMap(rowBytes, static_cast<int16_t>(height), static_cast<int16_t>(width), 0, 0, bitsWord, 1, bitsWord);
    writer_.PutColourTableHead(image.colours);
    for (int i = 0; i < image.colours; ++i) {
      writer_.PutWord(static_cast<uint16_t>(i));
      for (int c = 0; c < 3; ++c) writer_.PutWord(static_cast<uint16_t>(image.palette[i][c] << 8));
    }
    uint8_t row[kLargestPattern] = {};
    for (int64_t r = 0; r < height; ++r) {
      const uint8_t *index = image.index + r * width;
      std::fill(row, row + rowBytes, uint8_t{0});
      for (int64_t x = 0; x < width; ++x) {
        if (outBits == 8) row[x] = index[x];
        else row[x / 2] = static_cast<uint8_t>(row[x / 2] | (index[x] << ((x & 1) ? 0 : 4)));
      }
      writer_.PackRow(row, static_cast<uint16_t>(rowBytes));
    }
  }
  BlockFree(reader_.bitmapBlock);
  reader_.bitmapBlock = 0;
  return kFillMode;
}
