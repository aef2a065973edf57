// metawpg byte for byte: each metafile record's WPG records, the
// attribute codes, the coordinate mapping, and the bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "wpg_cases.h"
#include "wpg_palette.h"

namespace {

class MetawpgTest : public MetawpgFixture {};

TEST_F(MetawpgTest, TranslatesEachRecordByteForByte) {
  for (const auto &c : Cases()) {
    WmfBuilder w = Inch();
    c.records(w);
    w.End();
    const Bytes wpg = Convert(w);
    const Bytes prologue = Prologue(1200, 600);
    ASSERT_GE(wpg.size(), prologue.size()) << c.name;
    EXPECT_EQ(Bytes(wpg.begin(), wpg.begin() + long(prologue.size())), prologue) << c.name;
    EXPECT_EQ(Drawn(wpg), c.wpg) << c.name;
  }
}

// The points a Polygon or Polyline record holds.
std::vector<std::pair<int, int>> PointsOf(const WpgRecord &r) {
  std::vector<std::pair<int, int>> out;
  const int n = r.body[0] | r.body[1] << 8;
  for (int i = 0; i < n; ++i) {
    const uint8_t *p = r.body.data() + 2 + 4 * i;
    out.emplace_back(int16_t(p[0] | p[1] << 8), int16_t(p[2] | p[3] << 8));
  }
  return out;
}

// WPG has no clip: a shape the clip cuts is drawn as its pieces inside,
// the inside filled with no line and the outline drawn with no fill.
TEST_F(MetawpgTest, ClipRectanglesCutShapes) {
  struct Case {
    const char *name;
    std::function<void(WmfBuilder &)> clip;
    std::function<bool(int, int)> allowed;  // in WPG units
  } cases[] = {
      // IntersectClipRect(0, 100, 200, 200): WPG x 0..200, y 400..500,
      // across the ellipse's left side.
      {"IntersectClipRect", [](WmfBuilder &w) { w.Record(0x0416, {200, 200, 100, 0}); },
       [](int x, int y) { return x >= 0 && x <= 200 && y >= 400 && y <= 500; }},
      {"ExcludeClipRect", [](WmfBuilder &w) { w.Record(0x0415, {200, 200, 100, 0}); },
       [](int x, int y) { return !(x > 0 && x < 200 && y > 400 && y < 500); }},
  };
  for (const auto &c : cases) {
    WmfBuilder w = Inch();
    w.Brush(0, 0x0000FF).Select(0);
    c.clip(w);
    w.Ellipse(0, 0, 400, 300).End();
    const std::vector<WpgRecord> drawn = Drawn(Convert(w));
    int fills = 0, outlines = 0;
    for (const auto &r : drawn) {
      if (r.type != 0x08 && r.type != 0x06) continue;
      (r.type == 0x08 ? fills : outlines)++;
      for (auto [x, y] : PointsOf(r)) EXPECT_TRUE(c.allowed(x, y)) << c.name << " " << x << "," << y;
    }
    EXPECT_GE(fills, 1) << c.name;
    EXPECT_GE(outlines, 1) << c.name;
    // The fill goes out with the line switched off and back on.
    ASSERT_GE(drawn.size(), 3u) << c.name;
    EXPECT_EQ(drawn[2], LineAttr(0, 0, 1)) << c.name;
  }

  // Wholly outside: nothing; wholly inside: the shape as it always was;
  // text is kept by where it starts.
  WmfBuilder w = Inch();
  w.Record(0x0416, {200, 300, 100, 100}).Rectangle(400, 0, 500, 50).Ellipse(150, 120, 250, 180);
  w.TextOut(0, 0, "out").TextOut(150, 150, "in").End();
  EXPECT_EQ(Drawn(Convert(w)), (std::vector<WpgRecord>{Ell(200, 450, 50, 30, 0, 360, 0), Text(150, 450, "in")}));
}

// The palette entries a case's colour maps change, as the default palette
// has them: what must be put back before the line drawn after them.
WpgRecord PaletteRestored(const std::vector<WpgRecord> &records) {
  int changed = 0;
  for (const auto &r : records)
    if (r.type == 0x0E) changed = std::max(changed, r.body[2] | r.body[3] << 8);
  std::vector<uint32_t> colours;
  for (int i = 0; i < changed; ++i)
    colours.push_back(uint32_t(WpgDefaultPalette[i][0]) << 16 | WpgDefaultPalette[i][1] << 8 | WpgDefaultPalette[i][2]);
  return ColourMap(colours);
}

// Each blit record that carries a DIB draws it as StretchDIB does, an
// indexed one and a 24-bit one alike, where it stands in the metafile.
TEST_F(MetawpgTest, EveryBlitWithADibDrawsItWhereItStands) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> dibs = {
      {"8 bits", WmfBuilder::Dib(8, 2, 8, 0, std::vector<uint32_t>(256, 0x112233), std::vector<uint8_t>(16, 1))},
      {"24 bits", WmfBuilder::Dib(8, 2, 24, 0, {}, std::vector<uint8_t>(48, 0x5A))}};
  for (const auto &[name, dib] : dibs) {
    SCOPED_TRACE(name);
    WmfBuilder a = Inch(), b = Inch(), c = Inch(), d = Inch();
    a.StretchDib(100, 50, 8, 2, 0, 0, 8, 2, dib).LineTo(5, 5).End();
    b.DibBitBlt(100, 50, 8, 2, 0, 0, dib).LineTo(5, 5).End();
    c.SetDibToDev(100, 50, 8, 2, 0, 0, dib).LineTo(5, 5).End();
    d.DibStretchBlt(100, 50, 8, 2, 0, 0, 8, 2, dib).LineTo(5, 5).End();
    const std::vector<WpgRecord> want = Drawn(Convert(a));
    // The colour map, the bitmap, the palette put back, then the line.
    ASSERT_EQ(want.size(), 4u);
    EXPECT_EQ(want[0].type, 0x0E);
    EXPECT_EQ(want[1].type, 0x14);
    EXPECT_EQ(want[2], PaletteRestored({want[0]}));
    EXPECT_EQ(want[3], Line(0, 600, 5, 595));
    for (WmfBuilder *w : {&b, &c, &d}) EXPECT_EQ(Drawn(Convert(*w)), want);
  }
}

// What the drawing state's records write after a bitmap comes after the
// bitmap and the palette put back, as it would with no bitmap before it.
TEST_F(MetawpgTest, RecordsOfTheDrawingStateFollowAPendingBitmap) {
  struct Follower {
    std::string name;
    Draw before, after;  // around the bitmap
  };
  const std::vector<Follower> followers = {
      {"PatBlt", [](WmfBuilder &w) { w.Brush(0, 0x0000FF).Select(0); },
       [](WmfBuilder &w) { w.PatBlt(10, 10, 30, 20, 0x00F00021); }},
      {"BLACKNESS", [](WmfBuilder &) {}, [](WmfBuilder &w) { w.PatBlt(10, 10, 30, 20, 0x00000042); }},
      {"SetPixel", [](WmfBuilder &) {}, [](WmfBuilder &w) { w.SetPixel(20, 20, 0x00FF00); }},
      {"clip pieces",
       [](WmfBuilder &w) { w.Brush(0, 0x00C000).Select(0).Record(0x0416, {300, 400, 0, 0}); },
       [](WmfBuilder &w) { w.Rectangle(300, 100, 600, 200); }},
      {"RestoreDC",
       [](WmfBuilder &w) { w.Pen(0, 1, 0x000000).Select(0).Record(0x001E, {}).Pen(0, 3, 0x0000FF).Select(1); },
       [](WmfBuilder &w) { w.Record(0x0127, {-1}); }},
  };
  const auto dib = WmfBuilder::Dib(8, 2, 24, 0, {}, std::vector<uint8_t>(48, 0x5A));
  for (const auto &f : followers) {
    SCOPED_TRACE(f.name);
    WmfBuilder setup = Inch(), alone = Inch(), both = Inch();
    f.before(setup);
    f.before(alone);
    f.before(both);
    setup.End();
    f.after(alone);
    alone.End();
    both.StretchDib(100, 50, 8, 2, 0, 0, 8, 2, dib);
    f.after(both);
    both.End();
    const std::vector<WpgRecord> first = Drawn(Convert(setup)), rest = Drawn(Convert(alone));
    ASSERT_GT(rest.size(), first.size());
    WmfBuilder bitmap = Inch();
    bitmap.StretchDib(100, 50, 8, 2, 0, 0, 8, 2, dib).End();
    std::vector<WpgRecord> bitmapRecords = Drawn(Convert(bitmap));
    bitmapRecords.push_back(PaletteRestored(bitmapRecords));
    std::vector<WpgRecord> want = first;
    want.insert(want.end(), bitmapRecords.begin(), bitmapRecords.end());
    want.insert(want.end(), rest.begin() + long(first.size()), rest.end());
    EXPECT_EQ(Drawn(Convert(both)), want);
  }
}

// WPG has no clip: a bitmap the clip cuts is drawn whole, one it holds
// none of is left out, a deep one as an indexed one.
TEST_F(MetawpgTest, ABitmapIsDrawnWholeOrLeftOutByTheClip) {
  const std::vector<std::vector<uint8_t>> dibs = {
      WmfBuilder::Dib(8, 2, 8, 0, std::vector<uint32_t>(256, 0x112233), std::vector<uint8_t>(16, 1)),
      WmfBuilder::Dib(8, 2, 24, 0, {}, std::vector<uint8_t>(48, 0x5A))};
  for (const auto &dib : dibs) {
    WmfBuilder clipped = Inch(), whole = Inch();
    // IntersectClipRect(0, 0, 200, 100), across the first bitmap.
    clipped.Record(0x0416, {100, 200, 0, 0});
    clipped.StretchDib(100, 50, 400, 200, 0, 0, 8, 2, dib).StretchDib(300, 300, 80, 20, 0, 0, 8, 2, dib).End();
    whole.StretchDib(100, 50, 400, 200, 0, 0, 8, 2, dib).End();
    const std::vector<WpgRecord> want = Drawn(Convert(whole));
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(Drawn(Convert(clipped)), want);
  }
}

// A strip the clip holds none of is left out, and the image above it ends
// there: the strip below is not drawn in the place of the one left out.
TEST_F(MetawpgTest, AStripOutsideTheClipEndsTheImage) {
  auto strip = [](int i) { return WmfBuilder::Dib(4, 1, 8, 0, Grey256(), Rows8(4, 1, i)); };
  WmfBuilder w = Inch(), top = Inch(), bottom = Inch();
  w.Record(0x0415, {2, 160, 1, 0});  // ExcludeClipRect of the middle strip
  for (int i = 0; i < 3; ++i) w.StretchDib(0, i, 160, 1, 0, 0, 4, 1, strip(i));
  w.End();
  top.StretchDib(0, 0, 160, 1, 0, 0, 4, 1, strip(0)).End();
  bottom.StretchDib(0, 2, 160, 1, 0, 0, 4, 1, strip(2)).End();
  std::vector<WpgRecord> want = Drawn(Convert(top));
  const std::vector<WpgRecord> second = Drawn(Convert(bottom));
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(Drawn(Convert(w)), want);
}

TEST_F(MetawpgTest, LengthFieldsAreTheShortestThatHoldTheBody) {
  WmfBuilder w = Inch();
  w.MoveTo(0, 0).LineTo(100, 0).LineTo(100, 100).Ellipse(0, 0, 9, 9).Rectangle(1, 1, 2, 2);
  w.TextOut(0, 0, std::string(248, 'a')).TextOut(0, 0, std::string(249, 'b'));
  Points many(8191, {1, 1});
  w.Points(0x0325, many);
  many.push_back({2, 2});
  w.Points(0x0325, many).End();
  for (const auto &r : ParseWpg(Convert(w))) {
    const size_t n = r.body.size();
    EXPECT_EQ(r.lengthBytes, n < 255 ? 1 : n < 32768 ? 3 : 5) << r.type << " of " << n;
  }
}

TEST_F(MetawpgTest, AnEmbeddedPictureStartsWithTheStartRecord) {
  WmfBuilder w = Inch();
  w.LineTo(1, 1).End();
  const Bytes plain = Convert(w);
  const Bytes embedded = Convert(w, nullptr, kEmbeddedPicture);
  ASSERT_GT(plain.size(), 16u);
  EXPECT_EQ(embedded, Bytes(plain.begin() + 16, plain.end()));
  EXPECT_EQ(embedded[0], 0x0F);
  EXPECT_EQ(embedded[1], 0x06);
}

TEST_F(MetawpgTest, ScalesByTheUnitsPerInch) {
  struct {
    const char *name;
    WmfBuilder wmf;
    int windowX, windowY;  // a window extent to set first, 0 for none
    int x, y;              // a line from (0, 0) to here
    int width, height;     // of the picture
    WpgRecord line;
  } cases[] = {
      // 1440 units per inch: 720 units are 600 WPG units.
      {"1440 per inch", WmfBuilder(0, 0, 1440, 720, 1440), 0, 0, 720, 720, 1200, 600, Line(0, 600, 600, 0)},
      {"96 per inch", WmfBuilder(0, 0, 96, 48, 96), 0, 0, 1, 1, 1200, 600, Line(0, 600, 12, 587)},
      // 30000 units at 600 per inch would be 60000 WPG units, past the
      // 16-bit coordinates: the picture is drawn at the largest size that
      // fits instead of wrapping round.
      {"bounds too large for 16 bits", WmfBuilder(0, 0, 30000, 10000, 600), 0, 0, 15000, 5000, 32767, 10922,
       Line(0, 10922, 16383, 5461)},
      // A window other than the bounds it is shown in is drawn onto them,
      // as a viewer of the metafile shows it, whatever its size.
      {"window too large for 16 bits", WmfBuilder(0, 0, 100, 50, 100), 30000, 15000, 30000, 15000, 1200, 600,
       Line(0, 600, 1200, 0)},
      {"a window larger than the bounds", WmfBuilder(0, 0, 100, 50, 100), 2000, 1000, 100, 0, 1200, 600,
       Line(0, 600, 60, 600)},
      {"a window smaller than the bounds", WmfBuilder(0, 0, 100, 50, 100), 50, 25, 25, 25, 1200, 600,
       Line(0, 600, 600, 0)},
      // One that runs leftward is mirrored into them.
      {"a window running leftward", WmfBuilder(0, 0, 100, 50, 100), -100, 50, -25, 25, 1200, 600,
       Line(0, 600, 300, 300)},
  };
  for (auto &c : cases) {
    if (c.windowX != 0) c.wmf.SetWindowExt(c.windowX, c.windowY);
    c.wmf.LineTo(c.x, c.y).End();
    const Bytes wpg = Convert(c.wmf);
    const Bytes prologue = Prologue(c.width, c.height);
    ASSERT_GE(wpg.size(), prologue.size());
    EXPECT_EQ(Bytes(wpg.begin(), wpg.begin() + long(prologue.size())), prologue) << c.name;
    EXPECT_EQ(Drawn(wpg), std::vector<WpgRecord>{c.line}) << c.name;
  }
}

TEST_F(MetawpgTest, WritesEachBitmapWhereTheMetafileDrawsIt) {
  for (const auto &c : BitmapCases()) {
    WmfBuilder w = Inch();
    w.MoveTo(0, 0);
    c.records(w);
    w.LineTo(5, 5).End();
    std::vector<WpgRecord> want = c.wpg;
    if (!want.empty()) want.push_back(PaletteRestored(c.wpg));
    want.push_back(Line(0, 600, 5, 595));
    const Bytes wpg = Convert(w);
    const std::vector<WpgRecord> got = Drawn(wpg);
    EXPECT_EQ(got, want) << c.name;
    for (const auto &r : got) {
      if (r.type == 0x14 || r.type == 0x0B) {
        EXPECT_EQ(r.lengthBytes, 5) << c.name;
      }
    }
  }
}

// Nothing follows the bitmap: the palette is left as the bitmap set it.
TEST_F(MetawpgTest, SixtyThreeStripsMakeOneTallImage) {
  WmfBuilder w = Inch();
  Bytes rows;
  for (int i = 0; i < 63; ++i) {
    w.StretchDib(0, i, 160, 1, 0, 0, 4, 1, WmfBuilder::Dib(4, 1, 8, 0, Grey256(), Rows8(4, 1, i)));
    rows.insert(rows.end(), {0x84, uint8_t(i)});
  }
  w.End();
  EXPECT_EQ(Drawn(Convert(w)), (std::vector<WpgRecord>{ColourMap(Grey256()), Bitmap2(0, 537, 160, 600, 4, 63, 8, rows)}));
}

}  // namespace

namespace {

// The first bitmap of a WPG file as the colours of its pixels (red, green,
// blue, top row first), through the Colour Maps before it.
struct DecodedBitmap {
  int width = 0, height = 0;
  Bytes rgb;
};
DecodedBitmap FirstBitmap(const std::vector<WpgRecord> &records) {
  uint8_t palette[256][3];
  std::memcpy(palette, WpgDefaultPalette, sizeof palette);
  DecodedBitmap d;
  for (const auto &r : records) {
    const Bytes &b = r.body;
    if (r.type == 0x0E) {
      const int first = b[0] | b[1] << 8, count = b[2] | b[3] << 8;
      for (int i = 0; i < count && first + i < 256; ++i) std::memcpy(palette[first + i], &b[4 + 3 * i], 3);
    }
    if (r.type != 0x14 && r.type != 0x0B) continue;
    const size_t head = r.type == 0x14 ? 10 : 0;
    d.width = b[head] | b[head + 1] << 8;
    d.height = b[head + 2] | b[head + 3] << 8;
    const int depth = b[head + 4] | b[head + 5] << 8;
    Bytes bytes;
    for (size_t p = head + 10; p < b.size();) {
      const int c = b[p++];
      if (c & 0x80) {
        bytes.insert(bytes.end(), size_t(c & 0x7F), b[p++]);
      } else {
        bytes.insert(bytes.end(), b.begin() + long(p), b.begin() + long(p + size_t(c)));
        p += size_t(c);
      }
    }
    const size_t rowBytes = (size_t(d.width) * size_t(depth) + 7) / 8;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const uint8_t byte = bytes.at(size_t(y) * rowBytes + size_t(x) * size_t(depth) / 8);
        const int index = depth == 8 ? byte : (byte >> (8 - depth - (x * depth) % 8)) & ((1 << depth) - 1);
        d.rgb.insert(d.rgb.end(), palette[index], palette[index] + 3);
      }
    return d;
  }
  return d;
}

// The DIB rows (bottom-up, padded) of pixels given top row first, each
// pixel as the low `bytesPerPixel` bytes of `pixel`, low byte first (so
// 0xRRGGBB is blue, green, red).
Bytes DibRows(int width, int height, int bytesPerPixel, const std::function<uint32_t(int, int)> &pixel) {
  Bytes rows;
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < bytesPerPixel; ++k) rows.push_back(uint8_t(pixel(x, y) >> (8 * k)));
    while (rows.size() % 4) rows.push_back(0);
  }
  return rows;
}

class MetawpgColourTest : public MetawpgFixture {};

TEST_F(MetawpgColourTest, BitmapsKeepTheirOwnColours) {
  const uint32_t five[5] = {0x0000FF, 0xFF0000, 0x123456, 0xFEFEFE, 0x00FF00};  // 0xRRGGBB
  auto fivePixel = [&](int x, int y) { return five[(x + y) % 5]; };
  struct Case {
    const char *name;
    int width, height;
    Bytes dib;
    std::function<uint32_t(int, int)> expected;  // 0xRRGGBB
    int tolerance;  // mean difference per component allowed
  } cases[] = {
      {"24 bits, five colours", 7, 3, WmfBuilder::Dib(7, 3, 24, 0, {}, DibRows(7, 3, 3, fivePixel)),
       fivePixel, 0},
      {"32 bits", 5, 2, WmfBuilder::Dib(5, 2, 32, 0, {}, DibRows(5, 2, 4, fivePixel)),
       fivePixel, 0},
      // 5-5-5: a component of 31 is widened to 255, one of 16 to 132.
      {"16 bits", 3, 2, WmfBuilder::Dib(3, 2, 16, 0, {}, DibRows(3, 2, 2, [](int x, int) { return x == 0 ? 0x7C00u : x == 1 ? 0x001Fu : 0x4210u; })),
       [](int x, int) { return x == 0 ? 0xFF0000u : x == 1 ? 0x0000FFu : 0x848484u; }, 0},
      // An 8-bit DIB of 32 colours, one of them a blue the default palette
      // does not hold.
      {"8 bits of 32 colours", 8, 4,
       [] {
         std::vector<uint32_t> table;
         for (int i = 0; i < 32; ++i) table.push_back(uint32_t(i * 8) << 16 | uint32_t(255 - i * 8) << 8 | 40);
         table[5] = 0x0000FF;
         return WmfBuilder::Dib(8, 4, 8, 0, table, DibRows(8, 4, 1, [](int x, int y) { return uint32_t(x + 8 * y); }), 32);
       }(),
       [](int x, int y) {
         const int i = x + 8 * y;
         return i == 5 ? 0x0000FFu : uint32_t(i * 8) << 16 | uint32_t(255 - i * 8) << 8 | 40;
       },
       0},
      // 4096 colours: chosen ones, close to them.
      {"24 bits, 4096 colours", 64, 64,
       WmfBuilder::Dib(64, 64, 24, 0, {}, DibRows(64, 64, 3, [](int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2); })),
       [](int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2); }, 6},
  };
  for (const auto &c : cases) {
    WmfBuilder w = Inch();
    w.StretchDib(0, 0, 600, 300, 0, 0, c.width, c.height, c.dib);
    // A line after the bitmap must find the palette it was given.
    w.Pen(0, 1, 0x0000FF).Select(0).MoveTo(0, 0).LineTo(9, 9).End();
    const std::vector<WpgRecord> records = Drawn(Convert(w));
    const DecodedBitmap d = FirstBitmap(records);
    ASSERT_EQ(d.width, c.width) << c.name;
    ASSERT_EQ(d.height, c.height) << c.name;
    long difference = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint32_t want = c.expected(x, y);
        const uint8_t *got = &d.rgb[3 * size_t(y * c.width + x)];
        for (int k = 0; k < 3; ++k) difference += std::abs(int(got[k]) - int(uint8_t(want >> (16 - 8 * k))));
        if (c.tolerance == 0) {
          EXPECT_EQ(uint32_t(got[0]) << 16 | got[1] << 8 | got[2], want) << c.name << " at " << x << ", " << y;
        }
      }
    EXPECT_LE(double(difference) / (3.0 * c.width * c.height), c.tolerance) << c.name;
    // Colour Map, bitmap, then the default palette back before the pen's
    // blue is named by its index.
    ASSERT_GE(records.size(), 4u) << c.name;
    const Bytes &restore = records[2].body;
    EXPECT_EQ(records[2].type, 0x0E) << c.name;
    ASSERT_GE(restore.size(), 4u) << c.name;
    EXPECT_EQ(Bytes(restore.begin() + 4, restore.end()),
              Bytes(&WpgDefaultPalette[0][0], &WpgDefaultPalette[0][0] + restore.size() - 4))
        << c.name;
  }
}

}  // namespace

namespace {

// An image too large to hold whole (more than 16 million pixels) still
// comes out, its 512 colours chosen from a sample: two 8-bit strips whose
// tables differ, one a ramp of red, the other of blue.
TEST_F(MetawpgColourTest, AnImageTooLargeToHoldKeepsItsColours) {
  constexpr int kWidth = 4100, kStrip = 2050;
  WmfBuilder w = Inch();
  std::vector<uint32_t> tables[2];
  for (int i = 0; i < 256; ++i) tables[0].push_back(uint32_t(i) << 16 | 0x40), tables[1].push_back(uint32_t(i) | 0x4000);
  Bytes rows;
  for (int y = 0; y < kStrip; ++y)
    for (int x = 0; x < kWidth; ++x) rows.push_back(uint8_t(x / 16));
  for (int s = 0; s < 2; ++s)
    w.StretchDib(0, 150 * s, 600, 150, 0, 0, kWidth, kStrip, WmfBuilder::Dib(kWidth, kStrip, 8, 0, tables[s], rows));
  w.End();
  const DecodedBitmap d = FirstBitmap(Drawn(Convert(w)));
  ASSERT_EQ(d.width, kWidth);
  ASSERT_EQ(d.height, 2 * kStrip);
  double difference = 0;
  for (int y = 0; y < d.height; y += 7)
    for (int x = 0; x < kWidth; x += 3) {
      const uint32_t want = tables[y / kStrip][size_t((x / 16) & 0xFF)];
      const uint8_t *got = &d.rgb[3 * (size_t(y) * kWidth + size_t(x))];
      for (int k = 0; k < 3; ++k) difference += std::abs(int(got[k]) - int(uint8_t(want >> (16 - 8 * k))));
    }
  EXPECT_LT(difference / (3.0 * (d.height / 7 + 1) * (kWidth / 3 + 1)), 3.0);
}

constexpr const char *kCorpusPhoto =
    "tika__tika-parsers__tika-parsers-standard__tika-parsers-standard-modules__tika-parser-microsoft-module__"
    "test-documents__testWMF.wmf";

// The corpus's one photograph, a 24-bit DIBStretchBlt of 116 x 72 pixels
// and nothing else: its WPG holds that image.
TEST_F(MetawpgColourTest, TheCorpusPhotographComesThrough) {
  const std::string file = std::string(KEEL_CORPUS) + "/wmf/" + kCorpusPhoto;
  if (!FileExists(file)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(lib_.Convert(file, Path("photo.wpg")), 0);
  const DecodedBitmap d = FirstBitmap(ParseWpg(ReadFile(Path("photo.wpg"))));
  EXPECT_EQ(d.width, 116);
  EXPECT_EQ(d.height, 72);
  // Dark text on white.
  const auto dark = std::count_if(d.rgb.begin(), d.rgb.end(), [](uint8_t v) { return v < 64; });
  EXPECT_GT(dark, 300);
  EXPECT_GT(std::count(d.rgb.begin(), d.rgb.end(), uint8_t{255}), long(d.rgb.size()) / 2);
}

}  // namespace
