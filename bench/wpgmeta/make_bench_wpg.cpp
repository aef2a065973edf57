// Writes the large WPG 1.0 file the wpgmeta benchmark converts: vector
// records of every kind the reader draws, interleaved with 8-bit bitmaps
// whose rows mix runs, literals and repeated rows.  Built with the tests'
// WPG builder, in memory: the generator's own memory is not what the
// benchmark measures.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wpg_builder.h"

namespace {

void AddBitmap(WpgBuilder &w, int side, int seed) {
  std::vector<uint8_t> packed;
  std::vector<uint8_t> row(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    // Every eighth row repeats the one before, as in scanned pictures.
    if (y % 8 == 7) {
      packed.insert(packed.end(), {0x00, 1});
      continue;
    }
    for (int x = 0; x < side; ++x)
      row[static_cast<size_t>(x)] =
          static_cast<uint8_t>(((x / 16) % 3 == 0) ? (x * 31 + y * 17 + seed) : (y / 8 + x / 64 + seed));
    std::vector<uint8_t> encoded = WpgBuilder::EncodeRows({row});
    packed.insert(packed.end(), encoded.begin(), encoded.end());
  }
  w.Record(0x14, WpgBody().Words({0, 100, 100, 100 + side, 100 + side, side, side, 8, 75, 75}).Bytes(packed), true);
}

void AddShapes(WpgBuilder &w, uint32_t i) {
  int a = static_cast<int>(i % 2300), b = static_cast<int>((i * 7) % 2300);
  w.Fill(static_cast<int>(i % 64), static_cast<int>(i & 0xFF));
  w.Pen(static_cast<int>(i % 17), static_cast<int>((i * 13) & 0xFF), static_cast<int>(i % 30));
  w.Rectangle(a, b, 50, 80);
  w.Ellipse(b, a, 40, 30, static_cast<int>(i % 360), static_cast<int>((i * 3) % 360), static_cast<int>(i % 3));
  w.Line(a, a, b, b);
  WpgPoints points;
  for (int k = 0; k < 24; ++k) points.push_back({(a + k * 37) % 2400, (b + k * 53) % 2400});
  w.Polygon(points);
  w.Polyline(points);
  w.Curve({{a, b}, {a + 100, b + 300}, {a + 300, b + 300}, {a + 400, b}});
  if (i % 8 == 0) {
    w.TextAttributes(40, 80, 0x1950, static_cast<int>(i % 3), 3, static_cast<int>(i & 0xFF), 0);
    w.Text(a, b, "Keelhaven benchmark text");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_bench_wpg OUTPUT.wpg MEGABYTES\n");
    return 2;
  }
  const uint64_t minimum = std::strtoull(argv[2], nullptr, 10) << 20;
  WpgBuilder w;
  w.Start(2400, 2400);
  for (uint32_t i = 0; w.bytes().size() < minimum; ++i) {
    AddShapes(w, i);
    if (i % 4000 == 0) AddBitmap(w, 1000, static_cast<int>(i / 4000));
  }
  w.End().Write(argv[1]);
  return 0;
}
