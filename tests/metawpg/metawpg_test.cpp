// metawpg byte for byte: each metafile record's WPG records, the
// attribute codes, the coordinate mapping, and the bitmap pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wpg_cases.h"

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

TEST_F(MetawpgTest, EveryBlitWithADibGoesThroughTheBitmapPass) {
  const auto dib = WmfBuilder::Dib(8, 2, 8, 0, std::vector<uint32_t>(256, 0x112233), std::vector<uint8_t>(16, 1));
  WmfBuilder a = Inch(), b = Inch(), c = Inch(), d = Inch();
  a.StretchDib(100, 50, 8, 2, 0, 0, 8, 2, dib).End();
  b.DibBitBlt(100, 50, 8, 2, 0, 0, dib).End();
  c.SetDibToDev(100, 50, 8, 2, 0, 0, dib).End();
  d.DibStretchBlt(100, 50, 8, 2, 0, 0, 8, 2, dib).End();
  const std::vector<WpgRecord> want = Drawn(Convert(a));
  ASSERT_EQ(want.size(), 2u);  // the colour map and the bitmap
  for (WmfBuilder *w : {&b, &c, &d}) EXPECT_EQ(Drawn(Convert(*w)), want);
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

TEST_F(MetawpgTest, WritesTheBitmapsAsOneImageAfterTheVectors) {
  for (const auto &c : BitmapCases()) {
    WmfBuilder w = Inch();
    w.MoveTo(0, 0);
    c.records(w);
    w.LineTo(5, 5).End();
    std::vector<WpgRecord> want{Line(0, 600, 5, 595)};
    want.insert(want.end(), c.wpg.begin(), c.wpg.end());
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
