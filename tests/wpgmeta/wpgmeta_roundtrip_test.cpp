// A metafile through the WPG export filter and back through this filter:
// every shape comes back in its place, every colour as the WPG palette
// matched it, and the text.
#include <gtest/gtest.h>

#include <cmath>

#include "../metaread/wmf_builder.h"
#include "wpg_palette.h"
#include "wpgmeta_fixture.h"

namespace {

using namespace metarecord;

constexpr uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// The colour the WPG palette gives for one.
uint32_t Matched(uint32_t colour) {
  const uint8_t *c = WpgDefaultPalette[WpgColourIndex(WpgDefaultPalette, static_cast<int32_t>(colour))];
  return Rgb(c[0], c[1], c[2]);
}

uint32_t ColourOf(const WmfRecord &r, size_t word) { return r.Long(word) & 0xFFFFFF; }

class WpgRoundTripTest : public WpgMetaTest {
 protected:
  void SetUp() override {
    WpgMetaTest::SetUp();
    std::string error;
    ASSERT_TRUE(exporter_.Load(KEEL_LIB_DIR, "metawpg", &error)) << error;
  }
  FilterLibrary exporter_;
};

TEST_F(WpgRoundTripTest, ShapesColoursAndTextSurvive) {
  // 1200 x 600 units at 600 an inch: the WPG picture is 2400 x 1200.
  WmfBuilder w(0, 0, 1200, 600, 600);
  const uint32_t red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), brown = Rgb(200, 100, 50),
                 nearBlack = Rgb(1, 1, 1), grey = Rgb(170, 170, 170), green = Rgb(0, 128, 0);
  w.Pen(0, 10, red).Select(0).Brush(0, blue).Select(1);
  w.Rectangle(100, 100, 500, 300);
  w.Brush(0, brown).Select(2).Delete(1);
  w.Ellipse(600, 100, 1100, 400);
  w.Pen(0, 4, nearBlack).Select(1).Delete(0);
  w.Points(kPolygon, {{100, 550}, {300, 350}, {500, 550}});
  w.Brush(0, grey).Select(0).Delete(2);
  w.Points(kPolyline, {{600, 450}, {800, 550}, {1000, 450}});
  w.SetTextColor(green);
  w.Font(60, 400, false, 0, "Times").Select(2);
  w.TextOut(700, 500, "Keelhaven");
  // Two colours, a stripe each row: the bitmap's own colours travel with it.
  const std::vector<uint8_t> pixels = {0, 1, 0, 1, 1, 0, 1, 0};
  w.StretchDib(100, 400, 200, 100, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, {0x0AC81E, 0xFAF005}, pixels, 2));
  w.End();

  std::string source = PathOf("source.wmf"), wpg = PathOf("picture.wpg"), back = PathOf("back.wmf");
  w.WriteTo(source);
  ASSERT_EQ(exporter_.Convert(source, wpg), 0);
  WpgConversion c = ConvertFile(wpg, back);
  ASSERT_EQ(c.result, 0);

  // Positions as a share of the picture: the units change, the layout not.
  const double width = c.wmf.right() - c.wmf.left(), height = c.wmf.bottom() - c.wmf.top();
  ASSERT_GT(width, 0);
  auto x = [&](const WmfRecord &r, size_t word) { return (r.Word(word) - c.wmf.left()) / width * 1200; };
  auto y = [&](const WmfRecord &r, size_t word) { return (r.Word(word) - c.wmf.top()) / height * 600; };

  auto rectangles = c.wmf.All(kRectangle);
  ASSERT_EQ(rectangles.size(), 1u);
  // bottom, right, top, left
  EXPECT_NEAR(y(rectangles[0], 0), 300, 1);
  EXPECT_NEAR(x(rectangles[0], 1), 500, 1);
  EXPECT_NEAR(y(rectangles[0], 2), 100, 1);
  EXPECT_NEAR(x(rectangles[0], 3), 100, 1);
  auto ellipses = c.wmf.All(kEllipse);
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_NEAR(y(ellipses[0], 0), 400, 1);
  EXPECT_NEAR(x(ellipses[0], 1), 1100, 1);
  EXPECT_NEAR(y(ellipses[0], 2), 100, 1);
  EXPECT_NEAR(x(ellipses[0], 3), 600, 1);
  auto polygons = c.wmf.All(kPolygon);
  ASSERT_EQ(polygons.size(), 1u);
  ASSERT_EQ(polygons[0].Word(0), 3);
  EXPECT_NEAR(x(polygons[0], 3), 300, 1);
  EXPECT_NEAR(y(polygons[0], 4), 350, 1);
  auto polylines = c.wmf.All(kPolyline);
  ASSERT_EQ(polylines.size(), 1u);
  ASSERT_EQ(polylines[0].Word(0), 3);
  EXPECT_NEAR(x(polylines[0], 5), 1000, 1);
  EXPECT_NEAR(y(polylines[0], 6), 450, 1);

  // The brushes and pens in the order the shapes used them.
  std::vector<uint32_t> brushes, pens;
  for (const auto &r : c.Body()) {
    if (r.function == kCreateBrushIndirect && r.Word(0) == 0) brushes.push_back(ColourOf(r, 1));
    if (r.function == kCreatePenIndirect && r.Word(0) == 0) pens.push_back(ColourOf(r, 3));
  }
  auto contains = [](const std::vector<uint32_t> &v, uint32_t colour) {
    return std::find(v.begin(), v.end(), colour) != v.end();
  };
  for (uint32_t colour : {blue, brown, grey}) EXPECT_TRUE(contains(brushes, Matched(colour))) << std::hex << colour;
  for (uint32_t colour : {red, nearBlack}) EXPECT_TRUE(contains(pens, Matched(colour))) << std::hex << colour;
  EXPECT_EQ(Matched(nearBlack), 0u);
  EXPECT_EQ(Matched(grey), grey);

  auto texts = c.wmf.All(kTextOut);
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(texts[0].Word(0), 10);  // nine letters and the pad
  EXPECT_EQ(std::string(texts[0].params.begin() + 2, texts[0].params.begin() + 11), "Keelhaven");
  auto textColours = c.wmf.All(kSetTextColor);
  ASSERT_FALSE(textColours.empty());
  EXPECT_EQ(textColours.back().Long(0) & 0xFFFFFF, Matched(green));

  auto maps = c.wmf.All(kStretchDib);
  ASSERT_EQ(maps.size(), 1u);
  const WmfRecord &dib = maps[0];
  EXPECT_EQ(dib.Word(4), 4);  // source width and height
  EXPECT_EQ(dib.Word(3), 2);
  const uint8_t *info = dib.params.data() + 22;
  ASSERT_EQ(info[14], 8);
  const uint8_t *table = info + 40;
  const uint8_t *bits = table + 4 * 256;
  // DIB rows of 4 bytes; each pixel's colour, whatever index carries it.
  auto colourAt = [&](int row, int column) {
    const uint8_t *q = table + 4 * bits[4 * row + column];
    return Rgb(q[2], q[1], q[0]);
  };
  // The DIB is bottom-up, drawn down from the bitmap's upper edge.
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 4; ++column) {
      int index = pixels[static_cast<size_t>(4 * row + column)];
      uint32_t want = index == 0 ? Rgb(10, 200, 30) : Rgb(250, 240, 5);
      EXPECT_EQ(colourAt(row, column), want) << row << "," << column;
    }
  EXPECT_NEAR(dib.Word(7) / height * 600, 100, 1);
  EXPECT_NEAR(dib.Word(8) / width * 1200, 200, 1);
  EXPECT_NEAR(y(dib, 9), 400, 1);
  EXPECT_NEAR(x(dib, 10), 100, 1);
}

}  // namespace
