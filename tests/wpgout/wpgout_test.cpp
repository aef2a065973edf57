// The WPG output layer: length fields, the back-patched length, the row
// encoder, the default palette and the choice of a palette entry.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_layer.h"
#include "test_support.h"
#include "wpg_palette.h"
#include "wpg_units.h"
#include "wpg_writer.h"

namespace {

// A writer on a fresh file; Finish flushes, closes and returns the bytes.
class WrittenFile {
 public:
  WrittenFile() : path_(dir_ / "out.wpg") {
    file_ = FileNew(path_.c_str());
    EXPECT_EQ(FileCreate(file_, MacCode("BINA"), MacCode("MDOS")), 0);
    EXPECT_EQ(FileOpen(file_, kFileModeReadWrite), 0);
    writer_ = new WpgWriter;
    WpgAttach(*writer_, file_);
  }
  ~WrittenFile() {
    FileCloseIfOpen(file_);
    BlockFree(file_);
    delete writer_;
  }
  WpgWriter &w() { return *writer_; }
  Bytes Finish() {
    WpgFlush(*writer_);
    FileClose(file_);
    return ReadFile(path_);
  }

 private:
  TempDir dir_;
  std::string path_;
  HGLOBAL file_ = 0;
  WpgWriter *writer_ = nullptr;
};

TEST(WpgWriter, LengthFieldsTakeTheShortestForm) {
  const struct {
    int32_t length;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0x1234, {0xFF, 0x34, 0x12}},
      {32767, {0xFF, 0xFF, 0x7F}},
      {32768, {0xFF, 0x00, 0x80, 0x00, 0x80}},
      {0x12345, {0xFF, 0x01, 0x80, 0x45, 0x23}},
      {0x110000, {0xFF, 0x11, 0x80, 0x00, 0x00}},
  };
  for (const auto &c : cases) {
    WrittenFile f;
    WpgPutLength(f.w(), c.length);
    EXPECT_EQ(f.Finish(), c.bytes) << c.length;
  }
}

TEST(WpgWriter, PutsWordsAndLongsLowByteFirst) {
  WrittenFile f;
  WpgPutWord(f.w(), uint16_t{0x1234});
  WpgPutWord(f.w(), int16_t{-2});
  WpgPutLong(f.w(), 0x89ABCDEFu);
  EXPECT_EQ(f.Finish(), (Bytes{0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xCD, 0xAB, 0x89}));
}

TEST(WpgWriter, PatchedLengthsAlwaysTakeTheFiveByteForm) {
  // Bodies that stay in the buffer and bodies long enough that the length
  // field has gone to the file before the patch.
  for (uint32_t body : {0u, 100u, 40000u, 70000u}) {
    WrittenFile f;
    WpgPutByte(f.w(), 0xAA);
    const int64_t at = WpgBeginPatchedRecord(f.w(), 0x14);
    EXPECT_EQ(at, 2);
    for (uint32_t i = 0; i < body; ++i) WpgPutByte(f.w(), static_cast<uint8_t>(i));
    WpgPatchLength(f.w(), at, body);
    WpgPutRecord(f.w(), 0x10, 0);
    EXPECT_EQ(WpgTell(f.w()), 2 + 5 + body + 2);
    const Bytes b = f.Finish();
    ASSERT_EQ(b.size(), 2 + 5 + body + 2) << body;
    const Bytes head(b.begin(), b.begin() + 7);
    EXPECT_EQ(head, (Bytes{0xAA, 0x14, 0xFF, uint8_t(body >> 16), uint8_t(0x80 | (body >> 24)), uint8_t(body),
                           uint8_t(body >> 8)}))
        << body;
    for (uint32_t i = 0; i < body; i += 997) ASSERT_EQ(b[7 + i], uint8_t(i)) << body;
    EXPECT_EQ(b[b.size() - 2], 0x10);
    EXPECT_EQ(b[b.size() - 1], 0x00);
  }
}

Bytes Encode(const Bytes &row, uint8_t invert = 0) {
  Bytes area(2 * row.size() + 1, 0xEE);
  area.resize(WpgEncodeRow(row.data(), row.size(), area.data(), invert));
  return area;
}

Bytes Repeat(size_t n, uint8_t v) { return Bytes(n, v); }
// The bytes from, from + 1, ... up to but not including to.
Bytes Distinct(size_t to, size_t from = 0) {
  Bytes b;
  for (size_t i = from; i < to; ++i) b.push_back(uint8_t(i));
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(WpgRowEncoder, FollowsTheStateMachineByteForByte) {
  const struct {
    const char *name;
    Bytes row;
    Bytes encoded;
  } cases[] = {
      {"empty row", {}, {}},
      {"one byte", {0x42}, {0x01, 0x42}},
      {"runs and literals", {5, 5, 5, 7, 8, 8}, {0x83, 5, 0x01, 7, 0x82, 8}},
      {"a literal's last byte starts a run", {1, 2, 2, 2}, {0x01, 1, 0x83, 2}},
      {"x x y costs four bytes", {9, 9, 3}, {0x82, 9, 0x01, 3}},
      {"128 equal bytes", Repeat(128, 0x5A), {0xFF, 0x5A, 0x01, 0x5A}},
      {"254 equal bytes", Repeat(254, 0x00), {0xFF, 0x00, 0xFF, 0x00}},
      {"200 distinct bytes", Distinct(200),
       Cat({{0x7F}, Distinct(127), {0x49}, Distinct(200, 127)})},
      {"a run after a full literal", Cat({Distinct(127), {0x7E}}), Cat({{0x7F}, Distinct(127), {0x01, 0x7E}})},
      {"a pair right after a full literal", Cat({Distinct(127), {0x7E, 0x7E}}),
       Cat({{0x7F}, Distinct(127), {0x82, 0x7E}})},
  };
  for (const auto &c : cases) EXPECT_EQ(Encode(c.row), c.encoded) << c.name;
}

TEST(WpgRowEncoder, ComplementsEachByteBeforeEncoding) {
  EXPECT_EQ(Encode({0x00, 0x00, 0xF0}, 0xFF), (Bytes{0x82, 0xFF, 0x01, 0x0F}));
}

TEST(WpgRowEncoder, DecodesBackToTheRowForEveryShape) {
  // Rows mixing runs of every length round the packet limits with
  // literals: the packets must give back exactly the row.
  for (size_t seed = 1; seed < 60; ++seed) {
    Bytes row;
    uint32_t x = uint32_t(seed) * 2654435761u;
    while (row.size() < 700) {
      x = x * 1103515245u + 12345u;
      const size_t run = (x >> 16) % 5 == 0 ? 120 + (x >> 8) % 20 : 1 + (x >> 8) % 3;
      row.insert(row.end(), run, uint8_t(x >> 24));
    }
    const Bytes e = Encode(row);
    Bytes back;
    for (size_t i = 0; i < e.size();) {
      const uint8_t b = e[i];
      ASSERT_NE(b, 0x80);
      ASSERT_NE(b, 0x00);
      if (b & 0x80) {
        ASSERT_GE(b & 0x7F, 2);
        back.insert(back.end(), b & 0x7F, e[i + 1]);
        i += 2;
      } else {
        ASSERT_LE(i + 1 + b, e.size());
        back.insert(back.end(), e.begin() + long(i) + 1, e.begin() + long(i) + 1 + b);
        i += 1 + b;
      }
    }
    ASSERT_EQ(back, row) << seed;
    ASSERT_LE(e.size(), 2 * row.size());
  }
}

struct Rgb {
  int r, g, b;
};
Rgb Entry(int i) { return Rgb{WpgDefaultPalette[i][0], WpgDefaultPalette[i][1], WpgDefaultPalette[i][2]}; }
bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
std::ostream &operator<<(std::ostream &o, Rgb c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

TEST(WpgDefaultPalette, HoldsTheFixedEntries) {
  const struct {
    int index;
    Rgb rgb;
  } cases[] = {
      {0, {0, 0, 0}},         {1, {0, 0, 170}},      {6, {170, 85, 0}},    {7, {170, 170, 170}},
      {8, {85, 85, 85}},      {15, {255, 255, 255}}, {16, {0, 0, 0}},      {17, {21, 21, 21}},
      {23, {96, 96, 96}},     {31, {255, 255, 255}}, {32, {0, 0, 255}},    {40, {255, 0, 0}},
      {55, {0, 64, 255}},     {56, {127, 127, 255}}, {64, {255, 127, 127}}, {65, {255, 127, 127}},
      {66, {255, 159, 127}},  {67, {255, 191, 127}}, {68, {255, 223, 127}}, {69, {223, 255, 127}},
      {79, {127, 159, 255}},  {80, {181, 181, 255}}, {104, {0, 0, 112}},   {128, {58, 58, 112}},
      {152, {80, 80, 112}},   {176, {0, 0, 64}},     {200, {32, 32, 64}},  {224, {47, 47, 64}},
      {247, {47, 48, 64}},    {248, {0, 0, 0}},      {255, {0, 0, 0}},
  };
  for (const auto &c : cases) EXPECT_EQ(Entry(c.index), c.rgb) << c.index;
}

TEST(WpgDefaultPalette, RingsRunRoundTheHueCircle) {
  const int levels[9][5] = {{0, 64, 127, 191, 255},  {127, 159, 191, 223, 255}, {181, 197, 218, 234, 255},
                            {0, 31, 58, 85, 112},    {58, 69, 85, 96, 112},     {80, 90, 96, 106, 112},
                            {0, 16, 32, 48, 64},     {32, 42, 48, 58, 64},      {47, 48, 53, 63, 64}};
  // Each step of the ring: which of the three components are at a, e or a
  // level in between, as (r, g, b) level numbers 0..4.
  const int steps[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
                            {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
                            {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int k = 0; k < 9; ++k) {
    for (int s = 0; s < 24; ++s) {
      const int i = 32 + 24 * k + s;
      if (i >= 65 && i <= 68) continue;  // the exception, checked above
      const Rgb want{levels[k][steps[s][0]], levels[k][steps[s][1]], levels[k][steps[s][2]]};
      EXPECT_EQ(Entry(i), want) << "entry " << i;
    }
  }
}

TEST(WpgColourIndex, ExactFirstThenNearestLowestIndexWinning) {
  const struct {
    int32_t colourRef;
    int index;
  } cases[] = {
      {0x00000000, 0},    // black is at 0, 16 and 248..255
      {0x00010101, 0},    // distance 3 from all of them
      {0x00AAAAAA, 7},    // exact
      {0x02AAAAAA, 7},    // the palette-relative flag is ignored
      {0x00FFFFFF, 15},   // white also at 31
      {0x000000FF, 40},   // pure red, the first on ring 0
      {0x007F7FFF, 64},   // (255,127,127) at 64 and 65
      {0x0000FFFF, 44},   // yellow
      {0x00E0F0FF, 15},   // a pale cream is nearest white
      {0x00808080, 25},   // grey 128
      {0x007F7FFE, 64},   // one off the doubled entry
  };
  for (const auto &c : cases) {
    EXPECT_EQ(WpgColourIndex(WpgDefaultPalette, c.colourRef), c.index) << std::hex << c.colourRef;
  }
  // A changed working palette is searched, not the default.
  uint8_t palette[256][3];
  std::copy(&WpgDefaultPalette[0][0], &WpgDefaultPalette[0][0] + 768, &palette[0][0]);
  palette[200][0] = 1, palette[200][1] = 2, palette[200][2] = 3;
  EXPECT_EQ(WpgColourIndex(palette, uint8_t{1}, uint8_t{2}, uint8_t{3}), 200);
}

// The search that only looks at the entries that can win must give what a
// look at every entry gives, ties included, on palettes of every shape:
// the default one, one crowded into a corner (most cells then keep many
// entries), one of a few colours repeated, and scattered ones.
TEST(WpgColourIndex, SameAsSearchingEveryEntry) {
  auto everyEntry = [](const uint8_t p[256][3], int r, int g, int b) {
    int best = 0, least = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
      const int d = std::abs(p[i][0] - r) + std::abs(p[i][1] - g) + std::abs(p[i][2] - b);
      if (d < least) least = d, best = i;
    }
    return best;
  };
  uint32_t seed = 7;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  std::vector<std::vector<uint8_t>> palettes;
  palettes.emplace_back(&WpgDefaultPalette[0][0], &WpgDefaultPalette[0][0] + 768);
  std::vector<uint8_t> corner(768), few(768), scattered(768);
  for (int i = 0; i < 768; ++i) corner[i] = static_cast<uint8_t>(next(24));
  for (int i = 0; i < 768; ++i) few[i] = static_cast<uint8_t>((i / 3) % 4 * 85);
  palettes.push_back(corner);
  palettes.push_back(few);
  for (int k = 0; k < 3; ++k) {
    for (auto &v : scattered) v = static_cast<uint8_t>(next(256));
    palettes.push_back(scattered);
  }
  for (const auto &bytes : palettes) {
    const auto *p = reinterpret_cast<const uint8_t(*)[3]>(bytes.data());
    // Every cell's corners and middle, then colours anywhere.
    for (int r = 0; r < 256; r += 31)
      for (int g = 0; g < 256; g += 16)
        for (int b = 0; b < 256; b += 15) {
          ASSERT_EQ(WpgColourIndex(p, uint8_t(r), uint8_t(g), uint8_t(b)), everyEntry(p, r, g, b)) << r << ' ' << g << ' ' << b;
        }
    for (int n = 0; n < 20000; ++n) {
      const int r = next(256), g = next(256), b = next(256);
      ASSERT_EQ(WpgColourIndex(p, uint8_t(r), uint8_t(g), uint8_t(b)), everyEntry(p, r, g, b)) << r << ' ' << g << ' ' << b;
    }
  }
  // (32, 32, 32) is as far from entry 1, in the middle of its cell, as
  // anything in the cell can be, and as near to entry 0 outside it as the
  // cell comes: the tie goes to entry 0.
  uint8_t tie[256][3];
  std::fill(&tie[0][0], &tie[0][0] + 768, uint8_t{255});
  std::fill(tie[0], tie[0] + 3, uint8_t{16});
  std::fill(tie[1], tie[1] + 3, uint8_t{48});
  EXPECT_EQ(WpgColourIndex(tie, uint8_t{32}, uint8_t{32}, uint8_t{32}), 0);
}

// A point map gives, coordinate for coordinate, what each way of mapping
// works out on its own: the plain scale (y turned either way), the first
// window drawn onto a picture box of another shape, and a placed viewport
// in a scaling mode; also when the state changes between maps and back.
TEST(WpgUnits, PointMapsAsEachMappingDoes) {
  static MetaReader reader;  // only its settled bounds are read
  reader.boundsLeft = -100, reader.boundsTop = 50, reader.boundsRight = 1900, reader.boundsBottom = 1550;
  reader.unitsPerInch = 254;
  WpgUnits units;
  units.Settle(reader);
  const double width = 2000, height = 1500, pw = units.pictureWidth(), ph = units.pictureHeight();
  auto oracle = [&](const DCState &dc, double x, double y, int16_t &h, int16_t &v) {
    const double dx = (x - dc.windowOrgX) * dc.windowScaleX, dy = (y - dc.windowOrgY) * dc.windowScaleY;
    const bool up = (dc.windowExtY < 0) != (dc.windowScaleY < 0);
    const double fx = dc.windowExtX * dc.windowScaleX, fy = dc.windowExtY * dc.windowScaleY;
    if (dc.viewportSet) {
      const double rx = ExtentsScale(dc, dc.windowExtX, dc.viewportExtX) ? double(dc.viewportExtX) / dc.windowExtX : 1.0;
      const double ry = ExtentsScale(dc, dc.windowExtY, dc.viewportExtY) ? double(dc.viewportExtY) / dc.windowExtY : 1.0;
      h = units.Scale((x - dc.windowOrgX) * rx + dc.viewportOrgX - reader.boundsLeft);
      v = units.Scale(height - ((y - dc.windowOrgY) * ry + dc.viewportOrgY - reader.boundsTop));
    } else if (fx != 0 && fy != 0 && !(fx == 1 && fy == 1) && (fx < 0 || std::abs(fx) != width || std::abs(fy) != height)) {
      h = TruncateTo16(dx * pw / fx);
      const double m = dy * ph / std::abs(fy);
      v = TruncateTo16(up ? ph + m : ph - m);
    } else {
      h = units.Scale(dx);
      v = units.Scale(up ? height + dy : height - dy);
    }
  };
  auto state = [](int16_t orgX, int16_t orgY, int16_t extX, int16_t extY, double scaleX, double scaleY) {
    DCState dc{};
    dc.mappingMode = 1;
    dc.windowOrgX = orgX, dc.windowOrgY = orgY, dc.windowExtX = extX, dc.windowExtY = extY;
    dc.viewportExtX = dc.viewportExtY = 1;
    dc.windowScaleX = scaleX, dc.windowScaleY = scaleY;
    return dc;
  };
  std::vector<DCState> states = {
      state(-100, 50, 2000, 1500, 1, 1),       // the picture's box
      state(-100, 1550, 2000, -1500, 1, 1),    // y running up
      state(0, 0, 1, 1, 1, 1),                 // no window
      state(10, 20, 1000, 3000, 1, 1),         // another shape: drawn onto the box
      state(10, 20, -1000, 3000, 1, 1),        // running leftward
      state(0, 0, 500, 500, 4, -3),            // a later window at its size in the first
      state(0, 0, 2000, 1500, 0.5, 1e300),     // beyond 16 bits
      state(0, 0, 8000, 1500, 0.25, 1),        // -27743 maps to just above -32768
      state(0, 0, 2000, 1500, INFINITY, 1),    // no number at all (NaN) is 0
  };
  DCState placed = state(-100, 50, 2000, 1500, 1, 1);
  placed.viewportSet = true, placed.mappingMode = 8;
  placed.viewportOrgX = 300, placed.viewportOrgY = -200, placed.viewportExtX = 700, placed.viewportExtY = -900;
  states.push_back(placed);
  placed.mappingMode = 1;  // a mode that does not scale
  states.push_back(placed);
  states.push_back(states[0]);
  const int16_t values[] = {-32768, -30000, -27743, -101, -100, -1, 0, 1, 7, 999, 1550, 1900, 12345, 32767};
  for (size_t k = 0; k < states.size(); ++k) {
    const WpgUnits::PointMap map(units, states[k]);
    for (int16_t x : values)
      for (int16_t y : values) {
        int16_t h, v, wantH, wantV;
        oracle(states[k], x, y, wantH, wantV);
        map.Point(x, y, h, v);
        ASSERT_EQ(h, wantH) << "state " << k << " at " << x << ", " << y;
        ASSERT_EQ(v, wantV) << "state " << k << " at " << x << ", " << y;
        ASSERT_EQ(map.X(x), wantH);
        ASSERT_EQ(map.Y(y), wantV);
        const uint8_t in[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
        uint8_t out[4];
        map.Point(in, out);
        ASSERT_EQ(GetLE16(out), wantH);
        ASSERT_EQ(GetLE16(out + 2), wantV);
      }
  }
}

}  // namespace
