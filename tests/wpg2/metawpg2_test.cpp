// metawpg2 on metafiles built in code: the WPG 2.0 records each metafile
// record becomes, byte for byte.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "wmf_builder.h"
#include "wpg2_fixture.h"

namespace {

WpgRecord Rec(int type, const Le &content, int ext = 0, int cls = 4) { return WpgRecord{cls, type, uint32_t(ext), content.b}; }

constexpr size_t kPrologue = 9;  // the start record and the eight of the preamble

class MetaWpg2Test : public Wpg2FilterTest {
 protected:
  void SetUp() override { LoadFilter("metawpg2"); }

  // The records a picture produced, between the prologue and the end record.
  std::vector<WpgRecord> Body(const WmfBuilder &wmf, int16_t *result = nullptr) {
    wmf.WriteTo(PathOf("in.wmf"));
    Conversion c = ConvertFile(PathOf("in.wmf"), PathOf("out.wpg"));
    if (result) *result = c.result;
    if (c.result != 0) return {};
    bool framed = false;
    std::vector<WpgRecord> all = ParseWpg2(c.bytes, &framed);
    EXPECT_TRUE(framed);
    if (all.size() < kPrologue + 1) return {};
    return std::vector<WpgRecord>(all.begin() + kPrologue, all.end() - 1);
  }
};

// 2400 x 1200 units at 1200 per inch: X(x) = x and Y(y) = 1200 - y.
WmfBuilder Picture() { return WmfBuilder(0, 0, 2400, 1200, 1200); }

TEST_F(MetaWpg2Test, PrologueAndEndRecord) {
  WmfBuilder wmf(0, 0, 1000, 500, 600);
  wmf.End().WriteTo(PathOf("in.wmf"));
  Conversion c = ConvertFile(PathOf("in.wmf"), PathOf("out.wpg"));
  ASSERT_EQ(c.result, 0);
  const std::vector<uint8_t> expected = Le{}
      .B(0xFF).B('W').B('P').B('C').L(26).B(1).B(22).B(2).B(0).W(0).W(0).W(3).L(0).L(0)
      .B(4).B(1).B(3).B(23).Ws({1200, 1200}).B(0).Ws({0, 0, 2000, 1000, 0, 0, 2000, 1000, 0})
      .B(4).B(0x08).B(0).B(4).W(0).W(0)
      .B(3).B(0x35).B(0).B(2).W(0)
      .B(3).B(0x31).B(0).B(5).B(0).Rgb(0xFFFFFF)
      .B(3).B(0x33).B(0).B(4).Rgb(0)
      .B(4).B(0x29).B(0).B(2).W(0)
      .B(4).B(0x2B).B(0).B(4).W(1).W(1)
      .B(4).B(0x25).B(0).B(4).Rgb(0)
      .B(4).B(0x27).B(0).B(4).Rgb(0xFFFFFF)
      .B(4).B(2).B(0).B(0).b;
  EXPECT_EQ(c.bytes, expected);
}

TEST_F(MetaWpg2Test, APenOrBrushCountsFromItsSelection) {
  WmfBuilder wmf = Picture();
  wmf.Pen(0, 10, 0x0000FF).Brush(0, 0x00FF00);  // made, not selected
  wmf.Rectangle(0, 0, 10, 10);
  wmf.Select(0).Select(1).Rectangle(0, 0, 10, 10).End();
  const auto body = Body(wmf);
  const Le rect = Le{}.W(0xE000).Ws({0, 1190, 10, 1200, 0, 0});
  EXPECT_EQ(body, (std::vector<WpgRecord>{
                      Rec(0x18, rect),
                      Rec(0x29, Le{}.W(0)),
                      Rec(0x25, Le{}.Rgb(0xFF0000)),
                      Rec(0x27, Le{}.Rgb(0xFFFFFF)),  // after the fore colour, so readers take it up
                      Rec(0x2B, Le{}.W(10).W(10)),
                      Rec(0x35, Le{}.W(0)),
                      Rec(0x31, Le{}.B(0).Rgb(0x00FF00)),
                      Rec(0x33, Le{}.Rgb(0xFFFFFF)),
                      Rec(0x18, rect),
                  }));
}

TEST_F(MetaWpg2Test, PenStylesAndHatches) {
  struct Case {
    int penStyle, wpgStyle;
  };
  for (const Case &k : std::vector<Case>{{0, 0}, {1, 2}, {2, 6}, {3, 8}, {4, 9}, {5, 0}, {6, 0}}) {
    SCOPED_TRACE(k.penStyle);
    const auto body = Body(Picture().Pen(k.penStyle, 0, 0).Select(0).End());
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0], Rec(0x29, Le{}.W(k.wpgStyle)));
    EXPECT_EQ(body[3], Rec(0x2B, Le{}.W(1).W(1)));  // width 0 draws one unit wide
  }
  struct Hatch {
    int hatch, pattern;
  };
  for (const Hatch &k : std::vector<Hatch>{{0, 9}, {1, 11}, {2, 15}, {3, 13}, {4, 5}, {5, 6}}) {
    SCOPED_TRACE(k.hatch);
    const auto body = Body(Picture().Brush(2, 0x123456, k.hatch).Select(0).End());
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0], Rec(0x35, Le{}.W(k.pattern)));
  }
}

TEST_F(MetaWpg2Test, ShapeFlagsFollowTheCurrentPenAndBrush) {
  struct Case {
    int brushStyle, penStyle, polygonFlags, polylineFlags;
  };
  for (const Case &k : std::vector<Case>{{0, 0, 0xE000, 0x8000}, {1, 0, 0xC000, 0x8000},
                                         {0, 5, 0x6000, 0x0000}, {1, 5, 0x4000, 0x0000}}) {
    SCOPED_TRACE(k.brushStyle * 10 + k.penStyle);
    WmfBuilder wmf = Picture();
    wmf.Brush(k.brushStyle, 0).Select(0).Pen(k.penStyle, 1, 0).Select(1);
    wmf.Points(0x0324, {{1, 2}, {3, 4}, {5, 6}}).Points(0x0325, {{1, 2}, {3, 4}}).End();
    const auto body = Body(wmf);
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(body[7], Rec(0x15, Le{}.W(k.polygonFlags).W(3).Ws({1, 1198, 3, 1196, 5, 1194})));
    EXPECT_EQ(body[8], Rec(0x15, Le{}.W(k.polylineFlags).W(2).Ws({1, 1198, 3, 1196})));
  }
}

TEST_F(MetaWpg2Test, EveryLineToIsDrawnButNoZeroLengthOne) {
  WmfBuilder wmf = Picture();
  wmf.MoveTo(10, 10).LineTo(20, 10).LineTo(20, 30).LineTo(20, 30).Points(0x0325, {}).End();
  EXPECT_EQ(Body(wmf), (std::vector<WpgRecord>{
                           Rec(0x15, Le{}.W(0x8000).W(2).Ws({10, 1190, 20, 1190})),
                           Rec(0x15, Le{}.W(0x8000).W(2).Ws({20, 1190, 20, 1170})),
                       }));
}

TEST_F(MetaWpg2Test, RestoreDCBringsBackTheWindowAndThePen) {
  WmfBuilder wmf = Picture();
  wmf.Pen(0, 1, 0x0000FF).Pen(0, 1, 0x00FF00).Select(0).Record(0x001E, {});
  wmf.SetWindowOrg(100, 100).Select(1).Rectangle(100, 100, 110, 110).Record(0x0127, {-1});
  wmf.Rectangle(100, 100, 110, 110).End();
  const auto pen = [](uint32_t rgb) {
    return std::vector<WpgRecord>{Rec(0x29, Le{}.W(0)), Rec(0x25, Le{}.Rgb(rgb)), Rec(0x27, Le{}.Rgb(0xFFFFFF)),
                                  Rec(0x2B, Le{}.W(1).W(1))};
  };
  std::vector<WpgRecord> expected = pen(0xFF0000);
  for (const auto &r : pen(0x00FF00)) expected.push_back(r);
  expected.push_back(Rec(0x18, Le{}.W(0xE000).Ws({0, 1190, 10, 1200, 0, 0})));
  for (const auto &r : pen(0xFF0000)) expected.push_back(r);
  expected.push_back(Rec(0x18, Le{}.W(0xE000).Ws({100, 1090, 110, 1100, 0, 0})));
  EXPECT_EQ(Body(wmf), expected);

  // OffsetWindowOrg moves the origin as SetWindowOrg would.
  WmfBuilder moved = Picture();
  moved.Record(0x020F, {100, 100}).Rectangle(100, 100, 110, 110).End();
  EXPECT_EQ(Body(moved), (std::vector<WpgRecord>{Rec(0x18, Le{}.W(0xE000).Ws({0, 1190, 10, 1200, 0, 0}))}));
}

// A shape the clip cuts goes out as the polylines of its pieces: the
// inside filled without a frame, the outline framed without a fill.
TEST_F(MetaWpg2Test, ClipRectanglesCutShapes) {
  WmfBuilder wmf = Picture();
  // IntersectClipRect(0, 100, 200, 200): x 0..200, y 1000..1100, across
  // the ellipse's left side; then a rectangle wholly outside.
  wmf.Record(0x0416, {200, 200, 100, 0}).Ellipse(0, 0, 400, 300).Rectangle(500, 0, 600, 50);
  wmf.TextOut(500, 500, "out").End();
  int fills = 0, frames = 0;
  for (const WpgRecord &r : Body(wmf)) {
    ASSERT_EQ(r.type, 0x15);
    const int flags = r.content[0] | r.content[1] << 8, n = r.content[2] | r.content[3] << 8;
    (flags == 0x6000 ? fills : frames)++;
    if (flags != 0x6000) {
      EXPECT_EQ(flags, 0x8000);
    }
    for (int i = 0; i < n; ++i) {
      const int x = int16_t(r.content[4 + 4 * i] | r.content[5 + 4 * i] << 8);
      const int y = int16_t(r.content[6 + 4 * i] | r.content[7 + 4 * i] << 8);
      EXPECT_TRUE(x >= 0 && x <= 200 && y >= 1000 && y <= 1100) << x << "," << y;
    }
  }
  EXPECT_EQ(fills, 1);
  EXPECT_GE(frames, 1);
}

// CreatePatternBrush takes a slot, so Select(1) names the pen after it;
// selecting the pattern brush itself fills nothing.
TEST_F(MetaWpg2Test, APatternBrushOfTheOldKindTakesASlot) {
  WmfBuilder wmf = Picture();
  wmf.Record(0x01F9, {1, 8, 8, 2, 1, 1, 0, 0}).Pen(0, 1, 0x0000FF).Select(1).Select(0).Rectangle(0, 0, 10, 10).End();
  const auto body = Body(wmf);
  ASSERT_GE(body.size(), 5u);
  EXPECT_EQ(body[1], Rec(0x25, Le{}.Rgb(0xFF0000)));
  EXPECT_EQ(body.back(), Rec(0x18, Le{}.W(0xC000).Ws({0, 1190, 10, 1200, 0, 0})));
}

TEST_F(MetaWpg2Test, LengthsTakeTheShortestForm) {
  std::vector<std::pair<int, int>> points(63, {1, 1});
  WmfBuilder wmf = Picture();
  wmf.Points(0x0325, points).End();
  wmf.WriteTo(PathOf("in.wmf"));
  Conversion c = ConvertFile(PathOf("in.wmf"), PathOf("out.wpg"));
  ASSERT_EQ(c.result, 0);
  // The polyline follows the prologue: class, type, extension, FF 00 01.
  size_t at = 26;
  for (size_t i = 0; i < kPrologue; ++i) at += 4 + c.bytes[at + 3];
  EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin() + long(at), c.bytes.begin() + long(at + 6)),
            (std::vector<uint8_t>{4, 0x15, 0, 0xFF, 0x00, 0x01}));
}

TEST_F(MetaWpg2Test, RectanglesEllipsesAndRoundRectangles) {
  WmfBuilder wmf = Picture();
  wmf.Rectangle(300, 100, 100, 400).RoundRect(100, 100, 300, 400, 40, 60).Ellipse(100, 200, 301, 400).End();
  EXPECT_EQ(Body(wmf), (std::vector<WpgRecord>{
                           Rec(0x18, Le{}.W(0xE000).Ws({100, 800, 300, 1100, 0, 0})),
                           Rec(0x18, Le{}.W(0xE000).Ws({100, 800, 300, 1100, 20, 30})),
                           Rec(0x19, Le{}.W(0xE000).Ws({200, 900, 100, 100, -100, 100, -100, 100, 0})),
                       }));
}

TEST_F(MetaWpg2Test, ArcsPiesAndChordsFollowTheirCurve) {
  // The quarter from the right (3 o'clock) counterclockwise to the top.
  for (uint16_t fn : {uint16_t{0x0817}, uint16_t{0x081A}, uint16_t{0x0830}}) {
    SCOPED_TRACE(fn);
    const auto body = Body(Picture().ArcLike(fn, 100, 100, 300, 300, 400, 200, 200, 0).End());
    ASSERT_EQ(body.size(), 1u);
    ASSERT_EQ(body[0].type, 0x15);
    const std::vector<uint8_t> &c = body[0].content;
    auto word = [&](size_t i) { return int16_t(c[2 * i] | (c[2 * i + 1] << 8)); };
    const bool pie = fn == 0x081A;
    EXPECT_EQ(uint16_t(word(0)), fn == 0x0817 ? 0x8000 : 0xE000);
    const int n = word(1);
    ASSERT_EQ(n, 46 + (pie ? 1 : 0));  // a point every two degrees
    size_t first = 2;
    if (pie) {
      EXPECT_EQ(word(2), 200);  // the centre
      EXPECT_EQ(word(3), 1000);
      first = 4;
    }
    EXPECT_EQ(word(first), 300);  // at 3 o'clock, y up
    EXPECT_EQ(word(first + 1), 1000);
    EXPECT_NEAR(word(first + 2 * 23), 270, 1);  // half way: 45 degrees up and right
    EXPECT_NEAR(word(first + 2 * 23 + 1), 1070, 1);
    EXPECT_NEAR(word(first + 2 * 45), 200, 1);  // at 12 o'clock
    EXPECT_EQ(word(first + 2 * 45 + 1), 1100);
  }
}

std::vector<uint8_t> TextData(const std::vector<uint8_t> &packet, int size, const std::vector<uint8_t> &text) {
  const int p = int(packet.size());
  Le d;
  d.B(0xD4).B(0x1B).Ws({25}).B(0x80).B(0x01).Ws({0, 8, 3 * size, 0xFFFF, 0, 0, 3 * size, 3 * size, 25}).B(0xD4);
  d.B(0xD4).B(0x1A).Ws({p + 21}).B(0x80).B(0x01).Ws({0, 8, 0, 0xFFFF, 0, 0}).Bytes(packet).W(p + 21).B(0xD4);
  return d.Bytes(text).B(0xCC).b;  // a hard return ends the line
}

std::vector<uint8_t> Packet(std::vector<uint8_t> head, const char *name) {
  Le p;
  p.Bytes(head);
  for (const char *c = name; *c; ++c) p.W(*c);
  for (int i = 0; i < 8; ++i) p.B(0);
  return p.b;
}

TEST_F(MetaWpg2Test, TextLinesCarryTheFontPacketAndTheCharacterTable) {
  const auto courier = Packet({0x3c, 0x00, 0xd0, 0x16, 0x12, 0x11, 0x20, 0x08, 0x00, 0x00, 0x01, 0x39,
                               0x00, 0x00, 0x00, 0x90, 0x00, 0x28, 0x15, 0x00, 0x00, 0x10, 0x16, 0x00},
                              "Courier");
  const auto helvetica = Packet({0x30, 0x00, 0xe4, 0x1b, 0x32, 0x14, 0xbc, 0x07, 0x00, 0x00, 0x16, 0x41,
                                 0x01, 0x00, 0x70, 0x60, 0x00, 0x17, 0x08, 0x00, 0x00, 0x10, 0x1a, 0x00},
                                "Helvetica");
  const auto times = Packet({0x2c, 0x00, 0xee, 0x1b, 0xfc, 0x12, 0x1a, 0x09, 0x00, 0x00, 0x11, 0x09,
                             0x01, 0x00, 0x70, 0x60, 0x00, 0x1b, 0x01, 0x00, 0x00, 0x10, 0x12, 0x00},
                            "Times");
  ASSERT_EQ(courier.size(), 46u);
  ASSERT_EQ(helvetica.size(), 50u);
  ASSERT_EQ(times.size(), 42u);
  struct Case {
    uint8_t family;
    const char *face;
    const std::vector<uint8_t> &packet;
  };
  const std::vector<Case> cases = {
      {0, "Helv", helvetica},         {0, "Arial", helvetica},      {0x22, "Univers", helvetica},
      {0, "Tms", times},              {0, "Times New Roman", times}, {0x12, "Garamond", times},
      {0x22, "Courier New", courier}, {0x31, "Lucida Console", courier}, {0, "Fixedsys", courier},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.face);
    WmfBuilder wmf = Picture();
    wmf.Font(-240, 400, false, k.family, k.face).Font(-480, 400, false, 32, "Not this").Select(0);
    wmf.SetTextAlign(6).TextOut(100, 300, std::string("A b\xE9\x06!", 6)).End();
    const auto body = Body(wmf);
    ASSERT_EQ(body.size(), 2u);
    // 0, 0, x, y (the top of the text), centred, top, 0 degrees
    EXPECT_EQ(body[0], Rec(0x1C, Le{}.Ws({0, 0, 100, 900}).B(1).B(4).W(0).W(0), 1));
    EXPECT_EQ(body[1], Rec(0x0F, Le{}.Bytes(TextData(k.packet, 240, {'A', 0x80, 'b', 0x5F, 0xA0, '!'}))));
  }
}

TEST_F(MetaWpg2Test, TextAlignmentAndAngle) {
  // The point goes to the top of the text: from the baseline four fifths
  // of the height up, from the bottom all of it; the line's vertical
  // alignment says it is the top.
  struct Case {
    int align, horizontal, vertical, y;
  };
  for (const Case &k : std::vector<Case>{{0, 0, 4, 1180}, {2, 2, 4, 1180}, {24, 0, 4, 1276}, {8, 0, 4, 1300}}) {
    SCOPED_TRACE(k.align);
    WmfBuilder wmf = Picture();
    wmf.Record(0x02FB, {-120, 0, 900, 0, 400, 0, 0, 0, 0});  // escapement 90 degrees
    wmf.Select(0).SetTextAlign(k.align).TextOut(10, 20, "x").End();
    const auto body = Body(wmf);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0], Rec(0x1C, Le{}.Ws({0, 0, 10, k.y}).B(k.horizontal).B(k.vertical).W(0).W(90), 1));
  }
}

// An 8 x 2 one-bit bitmap, rows stored bottom first: 0x0F then 0xF0.
std::vector<uint8_t> TwoRowDib(int bitCount = 1, uint32_t compression = 0) {
  return WmfBuilder::Dib(8, 2, bitCount, compression, {0x112233, 0x445566},
                         {0x0F, 0xEE, 0xEE, 0xEE, 0xF0, 0xEE, 0xEE, 0xEE});
}

TEST_F(MetaWpg2Test, PatternBrushesAreDefinedOnceAndNumbered) {
  WmfBuilder wmf = Picture();
  wmf.PatternBrush(TwoRowDib()).Select(0).Select(0);
  wmf.PatternBrush(WmfBuilder::Dib(8, 1, 4, 0, std::vector<uint32_t>(16, 0), {1, 2, 3, 4})).Select(1);
  wmf.End();
  const auto body = Body(wmf);
  const std::vector<WpgRecord> brush = {Rec(0x35, Le{}.W(32)), Rec(0x31, Le{}.B(0).Rgb(0x445566)),
                                        Rec(0x33, Le{}.Rgb(0x112233))};
  std::vector<WpgRecord> expected = {Rec(0x09, Le{}.W(32).W(0), 1),
                                     Rec(0x0E, Le{}.W(8).W(2).B(1).B(0).B(0x0F).B(0xF0))};
  expected.insert(expected.end(), brush.begin(), brush.end());
  expected.insert(expected.end(), brush.begin(), brush.end());  // the second selection: no new pattern
  EXPECT_EQ(body, expected);
}

TEST_F(MetaWpg2Test, AThirtyFourthPatternIsDropped) {
  WmfBuilder wmf = Picture();
  for (int i = 0; i < 34; ++i) wmf.PatternBrush(TwoRowDib()).Select(0).Delete(0);
  wmf.Rectangle(0, 0, 10, 10).End();
  const auto body = Body(wmf);
  ASSERT_EQ(body.size(), 33u * 5 + 1);
  EXPECT_EQ(body[32 * 5], Rec(0x09, Le{}.W(64).W(0), 1));
  EXPECT_EQ(body.back().type, 0x18);
}

TEST_F(MetaWpg2Test, StretchedBitmapsComeOutTopRowFirst) {
  WmfBuilder wmf = Picture();
  wmf.StretchDib(100, 200, 800, 400, 0, 0, 8, 2, TwoRowDib()).End();
  const auto body = Body(wmf);
  // Rows run-length encoded at unit size 1: each a literal of one byte.
  EXPECT_EQ(body, (std::vector<WpgRecord>{
                      Rec(0x1B, Le{}.Ws({0, 100, 600, 900, 1000, 0, 0}), 2),
                      Rec(0x0C, Le{}.W(0).W(2).Rgb(0x112233).Rgb(0x445566)),
                      Rec(0x0E, Le{}.W(8).W(2).B(1).B(1).Bytes({0x7D, 1, 0x00, 0xF0, 0x00, 0x0F})),
                  }));
}

// WPG has no clip: a bitmap the clip cuts is drawn whole, one it holds
// none of is left out.
TEST_F(MetaWpg2Test, ABitmapIsDrawnWholeOrLeftOutByTheClip) {
  WmfBuilder clipped = Picture(), whole = Picture();
  // IntersectClipRect(0, 0, 200, 300), across the first bitmap.
  clipped.Record(0x0416, {300, 200, 0, 0});
  clipped.StretchDib(100, 200, 800, 400, 0, 0, 8, 2, TwoRowDib());
  clipped.DibBitBlt(500, 500, 8, 2, 0, 0, TwoRowDib()).End();
  whole.StretchDib(100, 200, 800, 400, 0, 0, 8, 2, TwoRowDib()).End();
  const auto want = Body(whole);
  ASSERT_EQ(want.size(), 3u);
  EXPECT_EQ(Body(clipped), want);
}

TEST_F(MetaWpg2Test, AShortColourTableIsReadAsLongAsItIs) {
  std::vector<uint8_t> pixels = {0, 1, 2, 0};  // one row of four 8-bit pixels
  WmfBuilder wmf = Picture();
  wmf.StretchDib(0, 0, 40, 10, 0, 0, 4, 1, WmfBuilder::Dib(4, 1, 8, 0, {0xFF0000, 0x00FF00, 0x0000FF}, pixels, 3));
  wmf.End();
  const auto body = Body(wmf);
  ASSERT_EQ(body.size(), 3u);
  Le palette;
  palette.W(0).W(256).Rgb(0xFF0000).Rgb(0x00FF00).Rgb(0x0000FF);
  for (int i = 3; i < 256; ++i) palette.Rgb(0);
  EXPECT_EQ(body[1], Rec(0x0C, palette));
  EXPECT_EQ(body[2], Rec(0x0E, Le{}.W(4).W(1).B(4).B(1).Bytes({0x7D, 1, 0x03, 0, 1, 2, 0})));
}

// 16, 24 and 32 bits go out in the format's own direct pixels: red,
// green, blue bytes, top row first.
TEST_F(MetaWpg2Test, DirectBitmapsKeepEveryColour) {
  const std::vector<uint8_t> rows24 = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0,   // bottom row
                                       0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0, 0};  // top row
  const std::vector<uint8_t> rows32 = {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0,
                                       0x03, 0x02, 0x01, 0, 0x06, 0x05, 0x04, 0};
  // 5-5-5 pixels 7E01 and 0443: 31 is widened to 255, 16 to 132, 1 to 8,
  // 2 to 16, 3 to 25.
  const std::vector<uint8_t> rows16 = {0x43, 0x04, 0x01, 0x7E, 0x01, 0x7E, 0x43, 0x04};
  struct {
    const char *name;
    std::vector<uint8_t> dib;
    int height;
    std::vector<uint8_t> pixels;  // as written, top row first
  } cases[] = {
      {"24 bits", WmfBuilder::Dib(2, 2, 24, 0, {}, rows24), 2,
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"32 bits", WmfBuilder::Dib(2, 2, 32, 0, {}, rows32), 2,
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"16 bits", WmfBuilder::Dib(2, 2, 16, 0, {}, rows16), 2, {255, 132, 8, 8, 16, 25, 8, 16, 25, 255, 132, 8}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder wmf = Picture();
    wmf.StretchDib(0, 0, 80, 20, 0, 0, 2, 2, c.dib).End();
    const auto body = Body(wmf);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0].type, 0x1B);
    Le data;
    data.W(2).W(2).B(8).B(1).Bytes({0x7D, 1});
    for (int row = 0; row < 2; ++row) {
      std::vector<uint8_t> encoded{0x05};  // six bytes as they are
      encoded.insert(encoded.end(), c.pixels.begin() + 6 * row, c.pixels.begin() + 6 * row + 6);
      data.Bytes(encoded);
    }
    EXPECT_EQ(body[1], Rec(0x0E, data));
  }
}

// A bitmap too large to be held in memory on its way out goes through the
// temporary file, and its rows come out the same: top row first, each row
// of one colour as runs of 125.
TEST_F(MetaWpg2Test, ABitmapBeyondSixteenMegabytesComesOutTopRowFirst) {
  constexpr int kSide = 4100;  // 16.8 MB of 8-bit pixels
  std::vector<uint8_t> rows;
  rows.reserve(size_t{kSide} * kSide);
  for (int k = 0; k < kSide; ++k) rows.insert(rows.end(), kSide, static_cast<uint8_t>((kSide - 1 - k) % 251));
  WmfBuilder wmf = Picture();
  wmf.StretchDib(0, 0, 80, 80, 0, 0, kSide, kSide, WmfBuilder::Dib(kSide, kSide, 8, 0, std::vector<uint32_t>(256), rows));
  wmf.End();
  const auto body = Body(wmf);
  const auto data = std::find_if(body.begin(), body.end(), [](const WpgRecord &r) { return r.type == 0x0E; });
  ASSERT_NE(data, body.end());
  Le want;
  want.W(kSide).W(kSide).B(4).B(1).Bytes({0x7D, 1});
  for (int y = 0; y < kSide; ++y) {
    const auto v = static_cast<uint8_t>(y % 251);
    for (int i = 0; i < kSide / 125; ++i) want.Bytes({0x80 | 124, v});
    want.Bytes({0x80 | (kSide % 125 - 1), v});
  }
  EXPECT_EQ(*data, Rec(0x0E, want));
}

// The corpus's one photograph, a 24-bit DIBStretchBlt of 116 x 72 pixels:
// its WPG holds that image, every pixel.
TEST_F(MetaWpg2Test, TheCorpusPhotographComesThrough) {
  const std::string file = std::string(KEEL_CORPUS) +
                           "/wmf/tika__tika-parsers__tika-parsers-standard__tika-parsers-standard-modules__"
                           "tika-parser-microsoft-module__test-documents__testWMF.wmf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  Conversion c = ConvertFile(file, PathOf("photo.wpg"));
  ASSERT_EQ(c.result, 0);
  const auto all = ParseWpg2(c.bytes);
  const auto data = std::find_if(all.begin(), all.end(), [](const WpgRecord &r) { return r.type == 0x0E; });
  ASSERT_NE(data, all.end());
  ASSERT_GE(data->content.size(), 6u);
  EXPECT_EQ(Le{}.W(116).W(72).B(8).B(1).b, std::vector<uint8_t>(data->content.begin(), data->content.begin() + 6));
}

TEST_F(MetaWpg2Test, BitmapsItCannotTranslateAreDroppedWhole) {
  for (const auto &[name, dib] : std::vector<std::pair<const char *, std::vector<uint8_t>>>{
           {"compressed", TwoRowDib(8, 1)},
           {"2 bits", WmfBuilder::Dib(8, 1, 2, 0, {0, 0xFFFFFF, 0xFF, 0xFF00}, {0x1B, 0x1B, 0, 0})},
       }) {
    SCOPED_TRACE(name);
    WmfBuilder wmf = Picture();
    wmf.StretchDib(0, 0, 80, 20, 0, 0, 8, 2, dib).Rectangle(0, 0, 10, 10).End();
    const auto body = Body(wmf);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].type, 0x18);
  }
}

TEST_F(MetaWpg2Test, NoUnitsPerInchTakesTheWindowRecords) {
  WmfBuilder wmf(0, 0, 0, 0, 0);
  wmf.SetWindowOrg(0, 0).SetWindowExt(2400, 1200).Rectangle(0, 0, 2400, 1200).End();
  wmf.WriteTo(PathOf("in.wmf"));
  Conversion c = ConvertFile(PathOf("in.wmf"), PathOf("out.wpg"));
  ASSERT_EQ(c.result, 0);
  const auto all = ParseWpg2(c.bytes);
  ASSERT_FALSE(all.empty());
  // With no header right edge the units fall back to 1200 to the inch.
  EXPECT_EQ(all[0], Rec(0x01, Le{}.Ws({1200, 1200}).B(0).Ws({0, 0, 2400, 1200, 0, 0, 2400, 1200, 0}), 3));
}

TEST_F(MetaWpg2Test, AWindowOtherThanTheFrameIsDrawnOntoIt) {
  // A frame of 2400 x 1200 units; a line across the window's middle, and a
  // rectangle and a text in its lower right quarter.
  struct Case {
    const char *name;
    int windowX, windowY;
  };
  // Leftward, the window's x runs from its origin at the frame's left
  // edge toward the right as x falls: the picture is mirrored into the
  // frame, not drawn beside it.
  const std::vector<Case> cases = {
      {"four times the frame", 9600, 4800}, {"half the frame", 1200, 600}, {"running leftward", -9600, 4800}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const int w = std::abs(k.windowX), h = k.windowY, sx = k.windowX < 0 ? -1 : 1;
    WmfBuilder wmf = Picture();
    wmf.SetWindowOrg(0, 0).SetWindowExt(k.windowX, k.windowY);
    wmf.MoveTo(0, h / 2).LineTo(sx * w, h / 2);
    wmf.Rectangle(sx * w / 2, h / 2, sx * w, h);
    wmf.Record(0x02FB, {-h / 10, 0, 0, 0, 400, 0, 0, 0, 0}).Select(0).TextOut(sx * w / 2, h / 2, "x").End();
    const auto body = Body(wmf);
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(body[0], Rec(0x15, Le{}.W(0x8000).W(2).Ws({0, 600, 2400, 600})));
    EXPECT_EQ(body[1], Rec(0x18, Le{}.W(0xE000).Ws({1200, 0, 2400, 600, 0, 0})));
    // The text's point and height scale with the window: a tenth of it,
    // 120 units, in thirds of a unit in the size group.
    EXPECT_EQ(body[2], Rec(0x1C, Le{}.Ws({0, 0, 1200, 600}).B(0).B(4).W(0).W(0), 1));
    EXPECT_EQ(body[3].content[10], 0x68);  // 3 x 120 = 0x168
    EXPECT_EQ(body[3].content[11], 0x01);
  }
}

TEST_F(MetaWpg2Test, NotAPlaceableMetafile) {
  std::vector<uint8_t> bytes = Picture().End().bytes();
  bytes[0] = 1;
  WriteFile(PathOf("in.wmf"), bytes);
  EXPECT_EQ(ConvertFile(PathOf("in.wmf"), PathOf("out.wpg")).result, -208);
}

}  // namespace

namespace {

TEST_F(MetaWpg2Test, ExtTextOutGoesOutAsATextLine) {
  // y, x, count, options (clipped: a rectangle follows), the rectangle,
  // the string, the spacing of its characters.
  WmfBuilder plain = Picture(), extended = Picture();
  plain.Font(-240, 400, false, 32, "Arial").Select(0).TextOut(100, 300, "Hi!");
  extended.Font(-240, 400, false, 32, "Arial").Select(0);
  extended.Record(0x0A32, {300, 100, 3, 4, 0, 0, 50, 50, 'H' | ('i' << 8), '!'});
  extended.Record(0x0A32, {300, 100, 2, 0, 'H' | ('i' << 8)});  // no rectangle
  const auto a = Body(plain.End()), b = Body(extended.End());
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0], a[0]);
  EXPECT_EQ(b[1], a[1]);
  EXPECT_EQ(b[3].content[b[3].content.size() - 2], 'i');  // before the hard return
}

}  // namespace

namespace {

WpgRecord TextLine(int x, int top, int horizontal = 0, int vertical = 4) {
  return Rec(0x1C, Le{}.Ws({0, 0, x, top}).B(horizontal).B(vertical).W(0).W(0), 1);
}

// The characters a text data record ends with, before its hard return.
std::string TextOf(const WpgRecord &data, size_t n) {
  if (data.type != 0x0F || data.content.size() < n + 1) return "?";
  return std::string(data.content.end() - long(n) - 1, data.content.end() - 1);
}

TEST_F(MetaWpg2Test, TextAtTheCurrentPositionMovesIt) {
  // A font 120 units high and of no width: 72 units a character.
  struct Case {
    const char *name;
    int align;
    std::vector<int> x;  // of each text line
    int lineFrom;        // where the line from the current position starts
    int horizontal;
  };
  const std::vector<Case> cases = {
      {"left: past the text", 1, {100, 244}, 460, 0},
      {"right: back before it", 1 | 2, {100, -44}, -260, 2},
      {"centred: where it was", 1 | 6, {100, 100}, 100, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WmfBuilder wmf = Picture();
    wmf.Record(0x02FB, {-120, 0, 0, 0, 400, 0, 0, 0, 0}).Select(0).SetTextAlign(k.align);
    wmf.MoveTo(100, 50).TextOut(0, 0, "ab").TextOut(7, 7, "cde").LineTo(500, 50).End();
    const auto body = Body(wmf);
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[0], TextLine(k.x[0], 1150, k.horizontal));
    EXPECT_EQ(TextOf(body[1], 2), "ab");
    EXPECT_EQ(body[2], TextLine(k.x[1], 1150, k.horizontal));
    EXPECT_EQ(TextOf(body[3], 3), "cde");
    EXPECT_EQ(body[4], Rec(0x15, Le{}.W(0x8000).W(2).Ws({k.lineFrom, 1150, 500, 1150})));
  }
}

TEST_F(MetaWpg2Test, SpacedTextGoesOutACharacterALine) {
  WmfBuilder wmf = Picture();
  wmf.Record(0x02FB, {-120, 0, 0, 0, 400, 0, 0, 0, 0}).Select(0);
  wmf.ExtTextOut(100, 300, "ab", {10, 20}, 4, {0, 0, 50, 50});
  // At the current position, baseline: the point moves by the advances.
  wmf.SetTextAlign(1 | 24).MoveTo(400, 300).ExtTextOut(0, 0, "c", {30}).ExtTextOut(0, 0, "d", {5}).End();
  const auto body = Body(wmf);
  ASSERT_EQ(body.size(), 8u);
  EXPECT_EQ(body[0], TextLine(100, 900));
  EXPECT_EQ(TextOf(body[1], 1), "a");
  EXPECT_EQ(body[2], TextLine(110, 900));
  EXPECT_EQ(TextOf(body[3], 1), "b");
  EXPECT_EQ(body[4], TextLine(400, 996));
  EXPECT_EQ(TextOf(body[5], 1), "c");
  EXPECT_EQ(body[6], TextLine(430, 996));
  EXPECT_EQ(TextOf(body[7], 1), "d");
}

TEST_F(MetaWpg2Test, SpacedTextRunsAlongItsTurnedBaseline) {
  // Turned a quarter: each advance climbs the picture instead of running
  // along x; turned 30 degrees, it climbs half of it.
  struct Case {
    int escapement;
    std::vector<std::pair<int, int>> points;  // each character's, in WPG units
  };
  const std::vector<Case> cases = {{900, {{100, 900}, {100, 910}, {100, 930}}},
                                   {300, {{100, 900}, {108, 905}, {125, 915}}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.escapement);
    WmfBuilder wmf = Picture();
    wmf.Record(0x02FB, {-120, 0, k.escapement, 0, 400, 0, 0, 0, 0}).Select(0);
    wmf.ExtTextOut(100, 300, "abc", {10, 20, 30}).End();
    const auto body = Body(wmf);
    ASSERT_EQ(body.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const auto [x, top] = k.points[i];
      EXPECT_EQ(body[2 * i], Rec(0x1C, Le{}.Ws({0, 0, x, top}).B(0).B(4).W(0).W(k.escapement / 10), 1));
    }
  }
}

TEST_F(MetaWpg2Test, PolyPolygonsKeepTheirHolesOpen) {
  const std::vector<std::vector<std::pair<int, int>>> square = {
      {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {}, {{25, 25}, {75, 25}, {75, 75}, {25, 75}}};
  const Le outer = Le{}.Ws({0, 1200, 100, 1200, 100, 1100, 0, 1100});
  const Le inner = Le{}.Ws({25, 1175, 75, 1175, 75, 1125, 25, 1125});
  // The fill through both, joined at their first points, without a frame.
  const WpgRecord fill = Rec(0x15, Le{}.W(0x6000).W(11).Bytes(outer.b).Ws({0, 1200}).Bytes(inner.b).Ws({25, 1175, 0, 1200}));
  const WpgRecord frameOuter = Rec(0x15, Le{}.W(0xC000).W(4).Bytes(outer.b));
  const WpgRecord frameInner = Rec(0x15, Le{}.W(0xC000).W(4).Bytes(inner.b));
  struct Case {
    const char *name;
    std::function<void(WmfBuilder &)> objects;
    std::vector<WpgRecord> shape;
  };
  const std::vector<Case> cases = {
      {"filled and framed", [](WmfBuilder &) {}, {fill, frameOuter, frameInner}},
      {"hollow brush: frames only", [](WmfBuilder &w) { w.Brush(1, 0).Select(0); }, {frameOuter, frameInner}},
      {"null pen: fill only", [](WmfBuilder &w) { w.Pen(5, 1, 0).Select(0); }, {fill}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WmfBuilder wmf = Picture();
    k.objects(wmf);
    wmf.PolyPolygon(square).PolyPolygon({{}}).End();
    auto body = Body(wmf);
    // Past the records the selection made.
    ASSERT_GE(body.size(), k.shape.size());
    EXPECT_EQ(std::vector<WpgRecord>(body.end() - long(k.shape.size()), body.end()), k.shape);
  }
}

TEST_F(MetaWpg2Test, DibStretchBltGoesOutAsStretchDib) {
  WmfBuilder dib = Picture(), stretch = Picture();
  stretch.StretchDib(100, 200, 800, 400, 0, 0, 8, 2, TwoRowDib()).End();
  // The raster-operation-only form carries no bitmap and draws nothing.
  dib.Record(0x0B41, {0x20, 0xCC, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  dib.DibStretchBlt(100, 200, 800, 400, 0, 0, 8, 2, TwoRowDib()).End();
  const auto want = Body(stretch);
  ASSERT_EQ(want.size(), 3u);
  EXPECT_EQ(Body(dib), want);

  // Unstretched, DIBBitBlt and SetDIBitsToDevice copy it at its size.
  WmfBuilder same = Picture(), bitBlt = Picture(), toDevice = Picture();
  same.StretchDib(100, 200, 8, 2, 0, 0, 8, 2, TwoRowDib()).End();
  bitBlt.DibBitBlt(100, 200, 8, 2, 0, 0, TwoRowDib()).End();
  toDevice.SetDibToDev(100, 200, 8, 2, 0, 0, TwoRowDib()).End();
  EXPECT_EQ(Body(bitBlt), Body(same));
  EXPECT_EQ(Body(toDevice), Body(same));
}

// A blit without a source fills its rectangle without a frame: PATCOPY
// with the brush, the constant operations in their colour, the brush set
// back after; SetPixel is one unit in its colour.
TEST_F(MetaWpg2Test, PatBltAndSetPixelFillTheirRectangles) {
  WmfBuilder wmf = Picture();
  wmf.Brush(0, 0x0000FF).Select(0).PatBlt(10, 20, 30, 40, 0x00F00021).PatBlt(0, 0, 5, 5, 0x00000042);
  wmf.PatBlt(0, 0, 5, 5, 0x00550009).SetPixel(7, 8, 0x00FF00).End();
  const auto brush = [](uint32_t rgb) {
    return std::vector<WpgRecord>{Rec(0x35, Le{}.W(0)), Rec(0x31, Le{}.B(0).Rgb(rgb)), Rec(0x33, Le{}.Rgb(0xFFFFFF))};
  };
  std::vector<WpgRecord> want = brush(0xFF0000);
  const auto add = [&](const std::vector<WpgRecord> &r) { want.insert(want.end(), r.begin(), r.end()); };
  want.push_back(Rec(0x18, Le{}.W(0x6000).Ws({10, 1140, 40, 1180, 0, 0})));
  add(brush(0x000000));
  want.push_back(Rec(0x18, Le{}.W(0x6000).Ws({0, 1195, 5, 1200, 0, 0})));
  add(brush(0xFF0000));
  add(brush(0x00FF00));
  want.push_back(Rec(0x18, Le{}.W(0x6000).Ws({7, 1191, 8, 1192, 0, 0})));
  add(brush(0xFF0000));
  EXPECT_EQ(Body(wmf), want);
}

}  // namespace
