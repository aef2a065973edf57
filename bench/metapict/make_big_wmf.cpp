// Writes a large placeable metafile for the metapict benchmark: thousands
// of polylines, polygons, rectangles and text records, and a few 8-bit
// bitmaps, until the file reaches the size asked for (in MB).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tests/metaread/wmf_builder.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_big_wmf OUTPUT.wmf MEGABYTES\n");
    return 2;
  }
  const size_t target = size_t(std::atol(argv[2])) * 1000 * 1000;
  WmfBuilder w(0, 0, 8000, 6000, 1000);
  w.SetWindowOrg(0, 0).SetWindowExt(8000, 6000);
  w.Font(-120, 400, false, 0x20, "Arial").Select(0);
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(range));
  };
  std::vector<uint8_t> pixels(256 * 256);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 256) ^ (i % 256) / 8);
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = uint32_t(i) * 0x010203u;
  const std::vector<uint8_t> dib = WmfBuilder::Dib(256, 256, 8, 0, palette, pixels);
  const std::string text = "The quick brown fox jumps over the lazy dog 0123456789";

  for (long round = 0; w.size() < target; ++round) {
    // Slots 1 and 2 are a pen and a brush made afresh each round.
    w.Pen(0, 1 + next(20), uint32_t(next(0xFFFFFF))).Select(1);
    w.Brush(round % 7 == 0 ? 1 : 0, uint32_t(next(0xFFFFFF))).Select(2);
    std::vector<std::pair<int, int>> line;
    for (int i = 0; i < 400; ++i) line.push_back({next(8000), next(6000)});
    w.Points(0x0325, line);
    std::vector<std::pair<int, int>> poly;
    for (int i = 0; i < 200; ++i) poly.push_back({next(8000), next(6000)});
    w.Points(0x0324, poly);
    for (int i = 0; i < 20; ++i) {
      int x = next(7000), y = next(5000);
      w.Rectangle(x, y, x + next(1000), y + next(1000));
      w.Ellipse(x, y, x + next(1000), y + next(1000));
    }
    for (int i = 0; i < 10; ++i) w.SetTextColor(uint32_t(next(0xFFFFFF))).TextOut(next(7000), next(6000), text);
    if (round % 400 == 0) w.StretchDib(next(6000), next(4000), 2000, 2000, 0, 0, 256, 256, dib);
    w.Delete(1).Delete(2);
  }
  w.End();
  w.WriteTo(argv[1]);
  std::printf("%s: %zu bytes\n", argv[1], w.size());
  return 0;
}
