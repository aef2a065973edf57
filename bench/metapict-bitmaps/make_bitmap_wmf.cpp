// Writes a placeable metafile for the metapict bitmap benchmark: 24- and
// 32-bit photographs (smooth gradients with noise, the case packing helps
// least), 8-bit run-length coded bitmaps, colour pattern brushes and
// PolyPolygons with holes, until the file reaches the size asked for (MB).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tests/metaread/wmf_builder.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_bitmap_wmf OUTPUT.wmf MEGABYTES\n");
    return 2;
  }
  const size_t target = size_t(std::atol(argv[2])) * 1000 * 1000;
  WmfBuilder w(0, 0, 8000, 6000, 1000);
  w.DeclareObjects(4);
  w.SetWindowOrg(0, 0).SetWindowExt(8000, 6000);
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(range));
  };
  const int side = 512;
  std::vector<uint8_t> rgb, rgbx;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const uint8_t b = uint8_t(x / 2 + next(9)), g = uint8_t(y / 2 + next(9)), r = uint8_t((x + y) / 4 + next(9));
      rgb.insert(rgb.end(), {b, g, r});
      rgbx.insert(rgbx.end(), {b, g, r, 0});
    }
  }
  const auto photo24 = WmfBuilder::Dib(side, side, 24, 0, {}, rgb);
  const auto photo32 = WmfBuilder::Dib(side, side, 32, 0, {}, rgbx);
  // Run-length rows: bands of 16 colours in runs of 32 pixels.
  std::vector<uint8_t> codes;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; x += 32) codes.insert(codes.end(), {32, uint8_t((x / 32 + y / 16) % 16)});
    codes.insert(codes.end(), {0, 0});
  }
  codes.insert(codes.end(), {0, 1});
  std::vector<uint32_t> palette(16);
  for (int i = 0; i < 16; ++i) palette[i] = uint32_t(i) * 0x0F0E0Du;
  const auto runs = WmfBuilder::Dib(side, side, 8, 1, palette, codes, 16);
  std::vector<uint8_t> tile(8 * 8 * 3);
  for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(i * 37);

  for (long round = 0; w.size() < target; ++round) {
    const int x = next(6000), y = next(4000);
    w.StretchDib(x, y, 2000, 2000, 0, 0, side, side, round % 2 ? photo32 : photo24);
    w.StretchDib(next(6000), next(4000), 2000, 2000, 0, 0, side, side, runs);
    w.PatternBrush(WmfBuilder::Dib(8, 8, 24, 0, {}, tile)).Select(0);
    for (int i = 0; i < 50; ++i) {
      const int l = next(7000), t = next(5000), s = 200 + next(800), h = s / 3;
      w.Record(0x0538, {2, 4, 4, l, t, l + s, t, l + s, t + s, l, t + s, l + h, t + h, l + 2 * h, t + h,
                        l + 2 * h, t + 2 * h, l + h, t + 2 * h});
    }
    w.Delete(0);
  }
  w.End();
  w.WriteTo(argv[1]);
  std::printf("%s: %zu bytes\n", argv[1], w.size());
  return 0;
}
