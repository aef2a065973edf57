// Writes the large PICTs the pictmeta benchmark converts: an 8-bit
// PackBitsRect picture, a 32-bit DirectBitsRect photo-like picture and a
// vector picture of many small shapes (no text:
// ImageMagick, the tool compared against, cannot read LongText).  They are
// built with the tests' PICT builder, in memory: the generator's own memory
// is not what the benchmark measures.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pict_builder.h"

namespace {

// Frame and an extended header at 72 dpi, in version 2.
PictBuilder Start(int height, int width) {
  PictBuilder p;
  p.SetFrame(0, 0, height, width);
  p.ExtendedHeader(72, 0, 0, height, width);
  return p;
}

void Bitmap(const std::string &path, int side) {
  PictBuilder p = Start(side, side);
  p.Op(0x98).Word(0x8000 | side).Rect(0, 0, side, side);
  p.Words({0, 0}).Long(0).Long(72u << 16).Long(72u << 16).Words({0, 8, 1, 8}).Long(0).Long(0).Long(0);
  p.Long(0).Word(0).Word(255);
  for (int i = 0; i < 256; ++i) p.Words({i, i << 8, (255 - i) << 8, (i * 7 & 255) << 8});
  p.Rect(0, 0, side, side).Rect(0, 0, side, side).Word(0);
  std::vector<uint8_t> row(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    // Runs and noise mixed, as in a scanned or painted picture.
    for (int x = 0; x < side; ++x)
      row[static_cast<size_t>(x)] = static_cast<uint8_t>(((x / 16) % 3 == 0) ? (x * 31 + y * 17) : (y / 8 + x / 64));
    std::vector<uint8_t> packed = PackBitsRow(row);
    p.Word(static_cast<int>(packed.size())).Bytes(packed);
  }
  p.End().Write(path);
}

// Components packed apart (pack type 4), as photos are stored.
void Direct(const std::string &path, int width, int height) {
  PictBuilder p = Start(height, width);
  p.Op(0x9A).Long(0xFF).Word(0x8000 | (4 * width)).Rect(0, 0, height, width);
  p.Words({0, 4}).Long(0).Long(72u << 16).Long(72u << 16).Words({16, 32, 3, 8}).Long(0).Long(0).Long(0);
  p.Rect(0, 0, height, width).Rect(0, 0, height, width).Word(0x40);
  std::vector<uint8_t> planes(3 * static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    // Smooth areas and noise, as in a photograph.
    for (int x = 0; x < width; ++x) {
      bool smooth = (x / 32 + y / 32) % 2 == 0;
      for (int c = 0; c < 3; ++c)
        planes[static_cast<size_t>(c * width + x)] =
            static_cast<uint8_t>(smooth ? (y / 4 + c * 40) : (x * 37 + y * 11 + c * 91) ^ (x >> 3));
    }
    std::vector<uint8_t> packed = PackBitsRow(planes);
    p.Word(static_cast<int>(packed.size())).Bytes(packed);
  }
  p.End().Write(path);
}

void Vector(const std::string &path, uint64_t minimumBytes) {
  PictBuilder p = Start(2000, 2000);
  for (uint32_t i = 0; p.Size() < minimumBytes; ++i) {
    int a = static_cast<int>(i % 1900), b = static_cast<int>((i * 7) % 1900);
    p.Op(0x1A).Words({static_cast<int>(i * 977 & 0xFFFF), static_cast<int>(i * 13 & 0xFFFF),
                      static_cast<int>(i * 101 & 0xFFFF)});
    p.Op(0x31 + static_cast<int>(i % 4)).Rect(a, b, a + 50, b + 80);
    p.Op(0x50).Rect(b, a, b + 40, a + 40);
    p.Op(0x20).Rect(a, a, b, b);
    p.Op(0x71).Word(10 + 4 * 5).Rect(a, b, a + 60, b + 60);
    for (int k = 0; k < 5; ++k) p.Words({a + k * 12, b + (k % 2) * 60});
  }
  p.End().Write(path);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BITMAP.pct VECTOR.pct DIRECT.pct\n", argv[0]);
    return 2;
  }
  try {
    Bitmap(argv[1], 4000);
    Vector(argv[2], 20u * 1024 * 1024);
    Direct(argv[3], 3000, 2000);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
