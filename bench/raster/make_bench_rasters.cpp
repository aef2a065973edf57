// Writes the two pictures of the raster benchmark: a 24-bit BMP of about
// 20 MB and a 24-bit (three-plane) PCX of about 20 MB, both of photo-like
// noise on gradients, so that the PCX holds few long runs.
#include <cstdint>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

void Put16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

uint32_t gSeed = 12345;
uint8_t Noise() {
  gSeed = gSeed * 1103515245u + 12345u;
  return static_cast<uint8_t>(gSeed >> 24);
}

// A channel value: a gradient across the picture with a little noise, and
// flat stretches now and then (which the PCX writes as runs).
uint8_t Sample(int x, int y, int channel) {
  if ((x / 64 + y / 64 + channel) % 5 == 0) return static_cast<uint8_t>(40 * channel + y / 16);
  return static_cast<uint8_t>((x * (channel + 1) + y) / 8 + (Noise() & 15));
}

Bytes MakeBmp(int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  Bytes b(54 + static_cast<size_t>(stride) * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 34, static_cast<uint32_t>(stride) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) b[54 + static_cast<size_t>(y) * stride + 3 * x + c] = Sample(x, y, c);
  return b;
}

Bytes MakePcx(int width, int height) {
  const int line = (width + 1) & ~1;
  Bytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
  Put16(b, 8, static_cast<uint32_t>(width - 1));
  Put16(b, 10, static_cast<uint32_t>(height - 1));
  b[65] = 3;
  Put16(b, 66, static_cast<uint32_t>(line));
  Put16(b, 68, 1);
  Bytes plane(static_cast<size_t>(line));
  for (int y = 0; y < height; ++y) {
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < line; ++x) plane[x] = x < width ? Sample(x, y, c) : 0;
      for (int x = 0; x < line;) {
        int run = 1;
        while (x + run < line && run < 63 && plane[x + run] == plane[x]) ++run;
        if (run > 1 || plane[x] >= 0xC0) b.push_back(static_cast<uint8_t>(0xC0 | run));
        b.push_back(plane[x]);
        x += run;
      }
    }
  }
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.bmp OUT.pcx\n", argv[0]);
    return 2;
  }
  WriteFile(argv[1], MakeBmp(2600, 2600));
  WriteFile(argv[2], MakePcx(2600, 2400));
  return 0;
}
