/*
 * Builds small WPG pictures record by record, converts them to metafiles, and compares the records
 * that come out word for word. Most tests draw through RunPicture, which supplies the start and
 * end records; those about headers, missing ends or records before the start build the whole
 * stream themselves. Drawing() gives the records after the window setup, while Body() includes
 * that setup. WPG measures y upward and the metafile downward, so a y of 20 is expected as -20
 * throughout. The later tests share one large picture for allocation failures, progress, the
 * embedded path and the command line tool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "wpgmeta_fixture.h"

namespace {

using namespace metarecord;

using Draw = std::function<void(WpgBuilder &)>;

// The parameter words of the create records of one kind, in order.
std::vector<std::vector<int>> Created(const WpgConversion &c, uint16_t function) {
  std::vector<std::vector<int>> out;
  for (const auto &r : c.Drawing())
    if (r.function == function) out.push_back(r.Words());
  return out;
}

// The face name follows 18 bytes of fixed font fields: five words from height to weight, then
// eight single bytes. It is read up to its terminating zero.
std::string FaceOf(const WmfRecord &font) {
  return std::string(reinterpret_cast<const char *>(font.params.data()) + 18);
}

// Each case changes one field of an otherwise good header, so a refusal can only come from that
// field. The accepted cases must also draw the line, which shows that the records were found right
// after the header.
TEST_F(WpgMetaTest, HeaderIsCheckedBeforeAnyOutput) {
  struct Case {
    const char *name;
    std::function<void(WpgBuilder::Header &)> spoil;
    int16_t result;
  };
  const Case cases[] = {
      {"as written", [](WpgBuilder::Header &) {}, 0},
      {"major version 2", [](WpgBuilder::Header &h) { h.major = 2; }, 0},
      {"data offset 32 is not followed", [](WpgBuilder::Header &h) { h.dataOffset = 32; }, 0},
      {"signature", [](WpgBuilder::Header &h) { h.signature[3] = 'D'; }, kBadHeader},
      {"product type", [](WpgBuilder::Header &h) { h.product = 2; }, kBadHeader},
      {"file type", [](WpgBuilder::Header &h) { h.fileType = 0x17; }, kBadHeader},
      {"encryption key", [](WpgBuilder::Header &h) { h.key = 0x1234; }, kBadHeader},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgBuilder::Header h;
    k.spoil(h);
    WpgBuilder w(h);
    w.Start(100, 100).Line(1, 2, 3, 4).End();
    WpgConversion c = Run(w);
    ASSERT_EQ(c.result, k.result);
    // A line becomes a polyline of two points: the count first, then x and negated y for each, so
    // (1, 2) to (3, 4) gives 2, 1, -2, 3, -4.
    if (k.result == 0) ExpectRecords(c.Drawing(), {{kPolyline, {2, 1, -2, 3, -4}}});
  }
  // Too short to hold a header at all.
  std::string in = PathOf("short.wpg"), out = PathOf("short.wmf");
  // The ten bytes present hold a good signature, data offset, product and file type, so the
  // refusal comes from the missing rest of the 16-byte header.
  WriteFile(in, {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16});
  EXPECT_EQ(ConvertFile(in, out).result, kBadHeader);
}

TEST_F(WpgMetaTest, StartRecordSetsWindowAndFrame) {
  WpgConversion c = RunPicture([](WpgBuilder &) {});
  ASSERT_EQ(c.result, 0);
  // Window records hold y before x. The picture is 2400 wide and 1200 high, and with y negated it
  // covers -1200 to 0, so the origin lies at minus the height and the extent stays positive.
  ExpectRecords(c.Body(), {{kSetWindowOrg, {-1200, 0}}, {kSetWindowExt, {1200, 2400}}});
  EXPECT_EQ(c.wmf.left(), 0);
  EXPECT_EQ(c.wmf.top(), -1200);
  EXPECT_EQ(c.wmf.right(), 2400);
  EXPECT_EQ(c.wmf.bottom(), 0);
  EXPECT_EQ(c.wmf.unitsPerInch(), 1200);
  // The largest record of an empty picture is the font.
  EXPECT_EQ(c.wmf.mtMaxRecord(), 28u);

  // A size beyond the 16-bit frame is held at its limit.
  WpgBuilder big;
  // Both sizes exceed 32767 and are cut to it. The origin is the negated height after the cut,
  // hence -32767 and not -32768.
  big.Start(40000, 50000).End();
  c = Run(big);
  ASSERT_EQ(c.result, 0);
  ExpectRecords(c.Body(), {{kSetWindowOrg, {-32767, 0}}, {kSetWindowExt, {32767, 32767}}});
  EXPECT_EQ(c.wmf.top(), -32767);
  EXPECT_EQ(c.wmf.right(), 32767);
}

TEST_F(WpgMetaTest, ShapesBecomeMetafileRecords) {
  struct Case {
    const char *name;
    Draw draw;
    std::vector<WmfExpect> records;
  };
  // Rectangle and ellipse records list bottom, right, top, left: the rectangle at (100, 200) sized
  // 50 by 20 has its lower edge at -200 and its upper one at -220. Pie, chord and arc put two
  // points before that box, the end point first, each as y then x. For the pie from 0 to 90
  // degrees these are (100, 130) and (150, 100). In the arc case -360 becomes 0 and 540 becomes
  // 180.
  const Case cases[] = {
      {"line", [](WpgBuilder &w) { w.Line(10, 20, 30, 40); }, {{kPolyline, {2, 10, -20, 30, -40}}}},
      {"rectangle, corners the right way round",
       [](WpgBuilder &w) { w.Rectangle(100, 200, 50, 20); },
       {{kRectangle, {-200, 150, -220, 100}}}},
      {"polyline", [](WpgBuilder &w) { w.Polyline({{1, 2}, {3, 4}, {5, 6}}); },
       {{kPolyline, {3, 1, -2, 3, -4, 5, -6}}}},
      {"polygon", [](WpgBuilder &w) { w.Polygon({{1, 2}, {3, 4}, {5, 6}}); },
       {{kPolygon, {3, 1, -2, 3, -4, 5, -6}}}},
      {"whole ellipse", [](WpgBuilder &w) { w.Ellipse(100, 100, 50, 30); },
       {{kEllipse, {-70, 150, -130, 50}}}},
      {"pie", [](WpgBuilder &w) { w.Ellipse(100, 100, 50, 30, 0, 90, 1); },
       {{kPie, {-130, 100, -100, 150, -70, 150, -130, 50}}}},
      {"chord", [](WpgBuilder &w) { w.Ellipse(100, 100, 50, 30, 90, 180, 2); },
       {{kChord, {-100, 50, -130, 100, -70, 150, -130, 50}}}},
      {"arc, angles brought into one turn", [](WpgBuilder &w) { w.Ellipse(100, 100, 50, 30, -360, 540, 0); },
       {{kArc, {-100, 50, -100, 150, -70, 150, -130, 50}}}},
      {"rotation is not drawn", [](WpgBuilder &w) { w.Ellipse(100, 100, 50, 30, 0, 360, 0, 45); },
       {{kEllipse, {-70, 150, -130, 50}}}},
      {"coordinates held at the 16-bit limits",
       [](WpgBuilder &w) {
         // Negating -32768 gives 32768, one too many for a signed word, so it is held at 32767.
         // The rectangle's right edge, 32000 + 32000, is held there too, after the addition.
         w.Line(0, -32768, 0, 32767);
         w.Rectangle(32000, 0, 32000, 100);
       },
       {{kPolyline, {2, 0, 32767, 0, -32767}}, {kRectangle, {0, 32767, -100, 32000}}}},
      {"empty polyline draws nothing", [](WpgBuilder &w) { w.Polyline({}); }, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgConversion c = RunPicture(k.draw);
    ASSERT_EQ(c.result, 0);
    ExpectRecords(c.Drawing(), k.records);
  }
}

// Brush styles are 0 for solid, 1 for hollow and 2 for hatched. The hatch word is state carried
// from one fill to the next: style 25 sets it to 3, the solid 1 and hollow 11 after it still write
// 3, and style 2 then changes it to 2. The order of the table is therefore part of the test.
TEST_F(WpgMetaTest, FillStylesChooseBrushAndHatch) {
  struct Case {
    int wpgStyle;
    int brushStyle;
    int hatch;
  };
  // Each case follows the one before, so "unchanged" hatches can be seen.
  const Case cases[] = {
      {0, 1, 0},   {25, 2, 3},  {1, 0, 3},   {11, 1, 3},  {2, 2, 2},   {35, 2, 2},  {16, 0, 2},
      {5, 2, 5},   {8, 2, 1},   {12, 1, 1},  {18, 2, 0},  {21, 2, 4},  {47, 2, 4},  {17, 0, 4},
      {48, 2, 3},  {13, 2, 5},  {32, 2, 5},  {63, 2, 5},  {30, 2, 5},  {64, 0, 5},  {70, 0, 5},
      {254, 0, 5},
  };
  // All styles go into one picture, since a new picture for each would lose the carried hatch.
  WpgConversion c = RunPicture([&](WpgBuilder &w) {
    for (const Case &k : cases) w.Fill(k.wpgStyle, 4);
    // The expected colour words -1 and 0x02FF, low word first, make 0x02FFFFFF: white, with 2 in
    // the high byte. The hatch is still the 5 left by the earlier styles.
    w.Fill(255, 4);
  });
  ASSERT_EQ(c.result, 0);
  auto brushes = Created(c, kCreateBrushIndirect);
  ASSERT_EQ(brushes.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].wpgStyle);
    std::vector<int> colour = ColourWords(170, 0, 0);  // index 4
    EXPECT_EQ(brushes[i], (std::vector<int>{cases[i].brushStyle, colour[0], colour[1], cases[i].hatch}));
  }
  // 255: solid in the background colour, not the index given.
  EXPECT_EQ(brushes.back(), (std::vector<int>{0, -1, 0x02FF, 5}));
}

// Pen styles run from 0 for solid through dash, dot, dash-dot and dash-dot-dot to 5 for no line.
// WPG style 0 draws nothing, and the styles tried above 15 fall back to solid.
TEST_F(WpgMetaTest, LineStylesChoosePen) {
  const std::vector<std::pair<int, int>> styles = {
      {0, 5}, {1, 0}, {2, 1}, {5, 1}, {7, 1}, {9, 1}, {12, 1}, {13, 1}, {14, 1}, {3, 2}, {10, 2},
      {11, 2}, {4, 3}, {15, 3}, {6, 4}, {8, 4}, {16, 0}, {20, 0}, {255, 0},
  };
  WpgConversion c = RunPicture([&](WpgBuilder &w) {
    for (auto [wpg, pen] : styles) w.Pen(wpg, 1, 7);
    // A width of 40000 does not fit a signed word and is held at 32767 in both width fields.
    w.Pen(1, 1, 40000);
  });
  ASSERT_EQ(c.result, 0);
  auto pens = Created(c, kCreatePenIndirect);
  ASSERT_EQ(pens.size(), styles.size() + 1);
  for (size_t i = 0; i < styles.size(); ++i) {
    SCOPED_TRACE(styles[i].first);
    // The width 7 fills both words of the pen's size. Colour index 1 is (0, 0, 170), so the low
    // colour word is 0 and the high one 170.
    EXPECT_EQ(pens[i], (std::vector<int>{styles[i].second, 7, 7, 0, 170}));
  }
  EXPECT_EQ(pens.back(), (std::vector<int>{0, 32767, 32767, 0, 170}));
}

// The four attribute records share one picture because the face carries over: the second names an
// unknown type and keeps the Courier of the first.
TEST_F(WpgMetaTest, TextAttributesSetAlignmentColourAndFont) {
  WpgConversion c = RunPicture([](WpgBuilder &w) {
    w.TextAttributes(100, 200, 0x0D50, 1, 4, 4, 90);
    w.TextAttributes(30, 40, 0, 2, 3, 1, 370);   // unknown type: the face stays
    w.TextAttributes(30, 40, 0x1150, 0, 0, 1, -45);
    w.TextAttributes(30, 40, 0x1950, 7, 4, 1, 0);
  });
  ASSERT_EQ(c.result, 0);
  const auto body = c.Drawing();
  // Each attribute record yields five records in a fixed order: alignment, colour, then a font
  // created, selected, and the old one deleted. The loop below steps through the body in fives on
  // that ground.
  ASSERT_EQ(body.size(), 4u * 5);
  struct Want {
    int align;
    std::vector<int> colour;
    int height, width, escapement;
    const char *face;
  };
  // Alignment joins a horizontal part (0 left, 6 centre, 2 right) with a vertical one (0 top, 8
  // bottom). The unlisted horizontal value 7 is drawn as right. Escapement is in tenths of a
  // degree: 370 is brought down to 10 degrees and gives 100, while -45 keeps its sign and gives
  // -450.
  const Want want[] = {
      {6, ColourWords(170, 0, 0), 200, 100, 900, "Courier"},
      {2 | 8, ColourWords(0, 0, 170), 40, 30, 100, "Courier"},
      {0 | 8, ColourWords(0, 0, 170), 40, 30, -450, "Helv"},
      {2, ColourWords(0, 0, 170), 40, 30, 0, "Times"},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const WmfRecord *r = &body[5 * i];
    EXPECT_EQ(r[0].function, kSetTextAlign);
    EXPECT_EQ(r[0].Words(), std::vector<int>{want[i].align});
    EXPECT_EQ(r[1].function, kSetTextColor);
    EXPECT_EQ(r[1].Words(), want[i].colour);
    ASSERT_EQ(r[2].function, kCreateFontIndirect);
    EXPECT_EQ(r[2].Word(0), want[i].height);
    EXPECT_EQ(r[2].Word(1), want[i].width);
    EXPECT_EQ(r[2].Word(2), want[i].escapement);
    EXPECT_EQ(r[2].Word(3), 0);
    EXPECT_EQ(r[2].Word(4), 400);
    EXPECT_EQ(FaceOf(r[2]), want[i].face);
    EXPECT_EQ(r[3].function, kSelectObject);
    EXPECT_EQ(r[4].function, kDeleteObject);
  }
}

TEST_F(WpgMetaTest, TextIsCutAtItsEndAndPaddedToEvenLength) {
  struct Case {
    const char *name;
    std::string text;
    // The order is the byte count, the characters two to a word with the first in the low byte,
    // then y and x.
    std::vector<int> words;  // of the TextOut record; empty for none
  };
  // One line end at most is dropped, and only then is an odd length filled with a space, which the
  // count includes: "ABC" gives 4. "A\r\n" loses its line feed, keeps the carriage return, and
  // needs no pad at 2.
  const Case cases[] = {
      {"carriage return dropped", "AB\r", {2, 'A' | ('B' << 8), -20, 10}},
      {"line feed dropped", "AB\n", {2, 'A' | ('B' << 8), -20, 10}},
      {"odd length padded", "ABC", {4, 'A' | ('B' << 8), 'C' | (' ' << 8), -20, 10}},
      {"ends at its first zero", std::string("A\0BC", 4), {2, 'A' | (' ' << 8), -20, 10}},
      {"only one line end dropped", "A\r\n", {2, 'A' | ('\r' << 8), -20, 10}},
      {"nothing left to draw", "\r", {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgConversion c = RunPicture([&](WpgBuilder &w) { w.Text(10, 20, k.text); });
    ASSERT_EQ(c.result, 0);
    if (k.words.empty())
      ExpectRecords(c.Drawing(), {});
    else
      ExpectRecords(c.Drawing(), {{kTextOut, k.words}});
  }
  // A count beyond the record takes only what the record holds.
  WpgConversion c = RunPicture([](WpgBuilder &w) {
    // The record claims 50 characters but holds two. The line after it must still come out, which
    // shows that reading went on from the record's end and not 50 bytes further.
    w.Record(0x0C, WpgBody().Words({50, 10, 20}).Str("XY"));
    w.Line(1, 1, 2, 2);
  });
  ASSERT_EQ(c.result, 0);
  ExpectRecords(c.Drawing(), {{kTextOut, {2, 'X' | ('Y' << 8), -20, 10}}, {kPolyline, {2, 1, -1, 2, -2}}});
}

TEST_F(WpgMetaTest, ColourMapChangesLaterColoursOnly) {
  WpgConversion c = RunPicture([](WpgBuilder &w) {
    w.Fill(1, 5);
    // The brush already written keeps its colour, as a colour is looked up when the fill record is
    // read.
    w.ColourMap(5, {{1, 2, 3}});
    w.Fill(1, 5);
    // From 250 on: six entries land, four lie beyond the palette.
    std::vector<std::vector<int>> ten;
    // Entry i carries i in its colour, so the brush for index 255 tells which entry landed there:
    // 255 - 250 = 5, hence (5, 105, 200).
    for (int i = 0; i < 10; ++i) ten.push_back({i, 100 + i, 200});
    w.ColourMap(250, ten);
    w.Fill(1, 255);
    w.Fill(1, 249);
  });
  ASSERT_EQ(c.result, 0);
  auto brushes = Created(c, kCreateBrushIndirect);
  ASSERT_EQ(brushes.size(), 4u);
  EXPECT_EQ(brushes[0], (std::vector<int>{0, 170, 170, 0}));
  EXPECT_EQ(brushes[1], (std::vector<int>{0, 1 | (2 << 8), 3, 0}));
  EXPECT_EQ(brushes[2], (std::vector<int>{0, 5 | (105 << 8), 200, 0}));
  EXPECT_EQ(brushes[3], (std::vector<int>{0, 0, 0, 0}));  // 249: the black tail, untouched
}

TEST_F(WpgMetaTest, PaletteIsTheDefaultBeforeAndAfterEveryStart) {
  WpgBuilder w;
  w.Fill(1, 12);  // before any start record
  // The start record must undo this change, so the fill after it gives (255, 85, 85) again, just
  // as the fill before any start did.
  w.ColourMap(12, {{1, 2, 3}});
  w.Start(100, 100);
  w.Fill(1, 12);
  w.End();
  WpgConversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  std::vector<std::vector<int>> brushes;
  // The whole body is searched, because the first fill comes before the start record that sets the
  // window.
  for (const auto &r : c.Body())
    if (r.function == kCreateBrushIndirect) brushes.push_back(r.Words());
  ASSERT_EQ(brushes.size(), 2u);
  EXPECT_EQ(brushes[0], (std::vector<int>{0, 255 | (85 << 8), 85, 0}));
  EXPECT_EQ(brushes[1], brushes[0]);
}

// Four points make one Bezier segment, and three more add another that starts at the last point. A
// segment is sampled at t = 0, 0.1 and so on to 1, which is 11 points. The closed curve with seven
// points thus has 22, its join included twice.
TEST_F(WpgMetaTest, CurvesAreSampledElevenTimesASegment) {
  WpgConversion c = RunPicture([](WpgBuilder &w) {
    w.Curve({{0, 0}, {0, 300}, {300, 300}, {300, 0}});
    w.ClosedCurve({{0, 0}, {0, 300}, {300, 300}, {300, 0}, {300, -300}, {0, -300}, {0, 0}});
  });
  ASSERT_EQ(c.result, 0);
  const auto body = c.Drawing();
  ASSERT_EQ(body.size(), 2u);
  const WmfRecord &open = body[0];
  EXPECT_EQ(open.function, kPolyline);
  ASSERT_EQ(open.Word(0), 11);
  EXPECT_EQ(open.Word(1), 0);
  EXPECT_EQ(open.Word(2), 0);
  // The midpoint weighs the four points 1, 3, 3, 1 over 8: x is (3 * 300 + 300) / 8 = 150 and y is
  // (900 + 900) / 8 = 225, negated.
  EXPECT_EQ(open.Word(1 + 2 * 5), 150);  // t = 0.5
  EXPECT_EQ(open.Word(2 + 2 * 5), -225);
  EXPECT_NEAR(open.Word(1 + 2 * 10), 300, 1);
  EXPECT_NEAR(open.Word(2 + 2 * 10), 0, 1);

  const WmfRecord &closed = body[1];
  EXPECT_EQ(closed.function, kPolygon);
  ASSERT_EQ(closed.Word(0), 22);
  // The second segment starts again where the first one ended.
  EXPECT_EQ(closed.Word(1 + 2 * 11), closed.Word(1 + 2 * 10));
  EXPECT_EQ(closed.Word(2 + 2 * 11), closed.Word(2 + 2 * 10));
  // Point 16 is the sixth sample of the second segment, again its midpoint. That half lies below
  // zero in WPG terms, so y comes out positive.
  EXPECT_EQ(closed.Word(1 + 2 * 16), 150);
  EXPECT_EQ(closed.Word(2 + 2 * 16), 225);
}

// An object transform record: flags, then the fields its bits ask for.
WpgBody Transform(int flags, double sx, double sy, double kx, double ky, int tx, int ty) {
  // Writes a 16.16 fixed-point number with the fraction word first: 0.5 becomes 32768, then 0.
  auto fixed = [](WpgBody &b, double v) {
    int whole = static_cast<int>(v);
    b.Word(static_cast<int>((v - whole) * 65536)).Word(whole);
  };
  WpgBody b;
  b.Word(flags);
  if (flags & 0x10) b.Word(0);
  // Bit 0x10 asks for both the scale and the skew fields, while 0x08 asks for scale alone and 0x04
  // for skew alone. The order of these lines is the order of the fields in the record.
  if (flags & 0x18) fixed(b, sx), fixed(b, sy);
  if (flags & 0x14) fixed(b, kx), fixed(b, ky);
  // Each translation is a zero fraction word followed by a 32-bit whole number.
  if (flags & 0x02) b.Word(0).Long(tx).Word(0).Long(ty);
  return b;
}

TEST_F(WpgMetaTest, ObjectTransformMovesTheNextEllipseOnly) {
  struct Case {
    const char *name;
    WpgBody transform;
    std::vector<int> first;
  };
  // The transform acts on the centre as well as the radii. Scaling by 2 and 0.5 moves (100, 100)
  // to (200, 50) and turns the radii 50 and 30 into 100 and 15, so the box runs from 100 to 300
  // across and from -35 to -65 in y.
  const Case cases[] = {
      {"scale 1 and a translation", Transform(0x0A, 1, 1, 0, 0, 100, 0), {-70, 250, -130, 150}},
      {"a translation without scale keeps the size", Transform(0x02, 0, 0, 0, 0, 100, 10), {-80, 250, -140, 150}},
      {"scale", Transform(0x08, 2, 0.5, 0, 0, 0, 0), {-35, 300, -65, 100}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgConversion c = RunPicture([&](WpgBuilder &w) {
      // One transform is followed by two equal ellipses: the first is changed, and the second must
      // come out plain, as the transform is used up.
      w.Record(0x2E, k.transform);
      w.Ellipse(100, 100, 50, 30);
      w.Ellipse(100, 100, 50, 30);
    });
    ASSERT_EQ(c.result, 0);
    ExpectRecords(c.Drawing(), {{kEllipse, k.first}, {kEllipse, {-70, 150, -130, 50}}});
  }

  // A skew makes the ellipse a polygon; start and end angles play no part.
  WpgConversion c = RunPicture([](WpgBuilder &w) {
    // Only the skew is given, so the size stays and x becomes x + 0.5 * y.
    w.Record(0x2E, Transform(0x04, 0, 0, 0.5, 0, 0, 0));
    w.Ellipse(100, 100, 50, 30, 0, 90, 1);
    w.Ellipse(100, 100, 50, 30);
  });
  ASSERT_EQ(c.result, 0);
  const auto body = c.Drawing();
  ASSERT_EQ(body.size(), 2u);
  ASSERT_EQ(body[0].function, kPolygon);
  // The outline has 100 points starting at angle 0, so point 25 is a quarter of the way round. It
  // is a full turn although the ellipse was given as a pie of 90 degrees.
  ASSERT_EQ(body[0].Word(0), 100);
  EXPECT_EQ(body[0].Word(1), 200);  // (150, 100) skewed by half of y
  EXPECT_EQ(body[0].Word(2), -100);
  EXPECT_EQ(body[0].Word(1 + 2 * 25), 100 + 65);  // a quarter round: (100, 130)
  EXPECT_EQ(body[0].Word(2 + 2 * 25), -130);
  EXPECT_EQ(body[1].function, kEllipse);
}

// The two end colours are averaged in hue, the shorter way round the circle. Red at 0 and blue at
// 240 degrees meet at 300, magenta; the longer way would give 120, green. Red and green at 120
// meet at 60, yellow.
TEST_F(WpgMetaTest, ExtendedFillTakesTheHsvMidpoint) {
  struct Case {
    const char *name;
    int flags;
    std::vector<std::vector<int>> colours;
    std::vector<int> brush;  // colour words; empty for no brush at all
  };
  const Case cases[] = {
      {"red and blue meet in magenta", 0x0008, {{255, 0, 0}, {0, 0, 255}}, ColourWords(255, 0, 255)},
      {"red and green meet in yellow", 0x0008, {{255, 0, 0}, {0, 255, 0}}, ColourWords(255, 255, 0)},
      {"one colour", 0x0008, {{10, 20, 30}}, ColourWords(10, 20, 30)},
      {"two equal colours", 0x0008, {{10, 20, 30}, {10, 20, 30}}, ColourWords(10, 20, 30)},
      {"fields before the colours passed over", 0xFCF8, {{255, 0, 0}, {0, 0, 255}}, ColourWords(255, 0, 255)},
      {"no colour group", 0xFCF0, {}, {}},
  };
  // The optional fields that come before the colours, as flag bit and size in bytes, in record
  // order. With flags 0xFCF8 all ten are present, 30 bytes in all, and a wrong size for one of
  // them would shift the colours and change the brush.
  static const std::pair<int, int> kFieldBytes[] = {{0x8000, 2}, {0x4000, 2}, {0x2000, 2}, {0x1000, 4},
                                                    {0x0800, 4}, {0x0400, 4}, {0x0080, 2}, {0x0040, 2},
                                                    {0x0020, 4}, {0x0010, 4}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgBody b;
    b.Word(k.flags);
    for (auto [bit, bytes] : kFieldBytes)
      if (k.flags & bit) b.Bytes(std::vector<uint8_t>(static_cast<size_t>(bytes), 0x77));
    if (k.flags & 0x0008) {
      // The colour group is a count, then four bytes a colour, of which the fourth plays no part
      // in the result. One more word follows when there is more than one colour. The filler values
      // differ from the colours, so a misplaced read shows up.
      b.Word(static_cast<int>(k.colours.size()));
      for (const auto &rgb : k.colours) b.Byte(rgb[0]).Byte(rgb[1]).Byte(rgb[2]).Byte(0x55);
      if (k.colours.size() > 1) b.Word(0x6666);
    }
    WpgConversion c = RunPicture([&](WpgBuilder &w) {
      // Style 25 gives a hatched brush with hatch 3. The extended fill replaces its colour only,
      // so the second brush must still have style 2 and hatch 3.
      w.Fill(25, 4);  // hatched: the style is kept
      w.Record(0x24, b);
      w.Line(1, 1, 2, 2);
    });
    ASSERT_EQ(c.result, 0);
    auto brushes = Created(c, kCreateBrushIndirect);
    if (k.brush.empty()) {
      EXPECT_EQ(brushes.size(), 1u);
    } else {
      ASSERT_EQ(brushes.size(), 2u);
      EXPECT_EQ(brushes[1], (std::vector<int>{2, k.brush[0], k.brush[1], 3}));
    }
    EXPECT_EQ(c.Drawing().back().function, kPolyline);
  }
}

// The surplus bytes are mostly 0x05 and 8, the type and length of a line record. A reader that
// went on from the last field it used, and not from the record's stated end, would take them for
// lines and draw extra polylines.
TEST_F(WpgMetaTest, NextRecordStartsWhereTheLengthSays) {
  struct Case {
    const char *name;
    Draw draw;
    std::vector<WmfExpect> records;
  };
  const std::vector<int> brush = {0, 170, 0, 0};
  // Lengths take one byte when small, three for 300 and five for 40000; the second case forces the
  // five-byte form on a short record. Fields missing from a short record count as zero, so the
  // rectangle at (10, 20) has no size. A polyline claiming nine points keeps the two it holds.
  const Case cases[] = {
      {"a fill record with three bytes more than its fields",
       [](WpgBuilder &w) { w.Record(0x01, {1, 4, 5, 0x05, 8}); },
       {{kCreateBrushIndirect, {0, 170, 0, 0}}, {kSelectObject, {3}}, {kDeleteObject, {1}}}},
      {"a fill record in the five-byte length form", [](WpgBuilder &w) { w.Record(0x01, {1, 4}, true); },
       {{kCreateBrushIndirect, {0, 170, 0, 0}}, {kSelectObject, {3}}, {kDeleteObject, {1}}}},
      {"unknown type with a three-byte length",
       [](WpgBuilder &w) { w.Record(0x99, std::vector<uint8_t>(300, 0x05)); }, {}},
      {"unknown type with a five-byte length",
       [](WpgBuilder &w) { w.Record(0x40, std::vector<uint8_t>(40000, 0x05)); }, {}},
      {"types the reader does not use",
       [](WpgBuilder &w) {
         for (int t : {0x03, 0x04, 0x0A, 0x11, 0x12, 0x15, 0x19}) w.Record(t, {0x05, 8, 1, 2});
       },
       {}},
      {"the two-byte record", [](WpgBuilder &w) { w.Record(0x33, {0x05, 8}); }, {}},
      {"a rectangle too short for its size fields",
       [](WpgBuilder &w) { w.Record(0x07, WpgBody().Words({10, 20})); },
       {{kRectangle, {-20, 10, -20, 10}}}},
      {"a polyline whose count exceeds the record",
       [](WpgBuilder &w) { w.Record(0x06, WpgBody().Words({9, 1, 2, 3, 4})); },
       {{kPolyline, {2, 1, -2, 3, -4}}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgConversion c = RunPicture([&](WpgBuilder &w) {
      k.draw(w);
      // This line follows every case and must come out last and unchanged, which shows that
      // reading is back in step.
      w.Line(10, 20, 30, 40);
    });
    ASSERT_EQ(c.result, 0);
    std::vector<WmfExpect> want = k.records;
    want.push_back({kPolyline, {2, 10, -20, 30, -40}});
    ExpectRecords(c.Drawing(), want);
  }
}

TEST_F(WpgMetaTest, InputEndingBeforeTheEndRecordLeavesNoOutput) {
  WpgBuilder cut;
  // The stream stops after a complete line record, so the end record alone is missing.
  cut.Start(100, 100).Line(1, 2, 3, 4);
  EXPECT_EQ(Run(cut).result, kEndOfFile);

  WpgBuilder shortBody;
  // The line record announces eight bytes, but only four follow.
  shortBody.Start(100, 100).Raw({0x05, 8, 1, 0, 2, 0});
  EXPECT_EQ(Run(shortBody).result, kEndOfFile);

  // Cut inside a string and inside a bitmap's rows: their blocks are
  // released all the same (the fixture counts them).
  WpgBuilder cutText;
  // The text record claims 14 characters, and the stream ends after two of them.
  cutText.Start(100, 100).Raw({0x0C, 20, 14, 0, 1, 0, 2, 0, 'a', 'b'});
  EXPECT_EQ(Run(cutText).result, kEndOfFile);
  WpgBuilder cutBitmap;
  // The bitmap is 8 by 2 pixels of 8 bits. Its data ends after a run that gives one byte of the
  // first row.
  cutBitmap.Start(100, 100).Raw({0x14, 40, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 8, 0, 2, 0, 8, 0, 0, 0, 0, 0, 0x01, 5});
  EXPECT_EQ(Run(cutBitmap).result, kEndOfFile);

  // Nothing after the end record is read.
  WpgBuilder trailing;
  // Read as a record, these bytes would open a line whose length field is cut short and end in
  // kEndOfFile, so a result of 0 shows that reading had stopped.
  trailing.Start(100, 100).End().Raw({0x05, 0xFF, 0xFF});
  EXPECT_EQ(Run(trailing).result, 0);
}

// A record's point count is a signed word, so 32767 points is the most it can hold. A polyline can
// go on in a second record without a visible break; a polygon split that way would change shape,
// so it is cut.
TEST_F(WpgMetaTest, PointCountsBeyondOneRecordAreSplitOrCut) {
  WpgPoints many;
  // Each point encodes its own index in x and y, so any word of the result shows which point it
  // came from.
  for (int i = 0; i < 40000; ++i) many.push_back({i % 1000, i / 1000});
  WpgConversion c = RunPicture([&](WpgBuilder &w) {
    w.Polyline(many);
    w.Polygon(many);
  });
  ASSERT_EQ(c.result, 0);
  const auto body = c.Drawing();
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0].function, kPolyline);
  EXPECT_EQ(body[0].Word(0), 32767);
  EXPECT_EQ(body[1].function, kPolyline);
  // The first record holds points 0 to 32766. The second repeats point 32766 and goes on to 39999,
  // which makes 7234 points and puts the last at position 7233.
  ASSERT_EQ(body[1].Word(0), 40000 - 32767 + 1);
  // The second polyline goes on from the first one's last point.
  EXPECT_EQ(body[1].Word(1), body[0].Word(1 + 2 * 32766));
  EXPECT_EQ(body[1].Word(2), body[0].Word(2 + 2 * 32766));
  EXPECT_EQ(body[1].Word(3), 32767 % 1000);
  EXPECT_EQ(body[1].Word(1 + 2 * 7233), 39999 % 1000);
  EXPECT_EQ(body[2].function, kPolygon);
  EXPECT_EQ(body[2].Word(0), 32767);
}

// A picture with a thousand small records and a bitmap of 40 rows, large enough for many
// allocations and many 512-byte blocks of input. It is built the same way each time, so results
// can be compared between runs.
WpgBuilder BusyPicture() {
  WpgBuilder w;
  w.Start(2400, 2400);
  for (int i = 0; i < 200; ++i) {
    w.Fill(1, i);
    w.Pen(1, i, 5);
    w.Rectangle(i, i, 100, 100);
    w.TextAttributes(20, 40, 0x1150, 0, 3, i, 0);
    w.Text(i, i, "abc");
  }
  std::vector<std::vector<uint8_t>> rows(40, std::vector<uint8_t>(30, 7));
  w.Bitmap2(0, 0, 300, 400, 30, 40, 8, rows);
  return w.End(), w;
}

TEST_F(WpgMetaTest, EveryFailedAllocationEndsCleanly) {
  std::string in = PathOf("in.wpg"), out = PathOf("out.wmf");
  BusyPicture().Write(in);
  bool sawNoMemory = false;
  // Tries each of the first ten allocations, then 60, 110, 160 and 210.
  for (uint32_t n = 1; n <= 220; n += (n < 10 ? 1 : 50)) {
    SCOPED_TRACE(n);
    // An output left from the previous round would otherwise still be there for this one.
    std::filesystem::remove(out);
    KernelFailAllocation(n);
    WpgConversion c = ConvertFile(in, out);
    // Turned off before anything else runs, so that the failure can't strike outside the
    // conversion.
    KernelFailAllocation(0);
    // Success is allowed too, since a conversion may finish before it reaches allocation n.
    EXPECT_TRUE(c.result == 0 || c.result == kNoMemory) << c.result;
    sawNoMemory |= c.result == kNoMemory;
  }
  // Without this the test would pass even if no allocation had ever failed.
  EXPECT_TRUE(sawNoMemory);
}

TEST_F(WpgMetaTest, ProgressCountsToTheEndOfEachBlockAndAnAbortLeavesNoOutput) {
  std::string in = PathOf("in.wpg"), out = PathOf("out.wmf");
  WpgBuilder w = BusyPicture();
  w.Write(in);
  const double size = static_cast<double>(w.bytes().size());
  // The log is static and outlives a conversion, so both fields are set before the run that reads
  // them.
  ProgressLog::percentages.clear();
  ProgressLog::abortWith = 0;
  WpgConversion c = ConvertFile(in, out, false, ProgressLog::Record);
  ASSERT_EQ(c.result, 0);
  ASSERT_GT(ProgressLog::percentages.size(), 5u);
  // The first report comes after 512 bytes and the second after 1024, each as a share of the
  // file's size, cut to a whole percent.
  EXPECT_EQ(ProgressLog::percentages.front(), static_cast<int>(512 * 100 / size));
  EXPECT_EQ(ProgressLog::percentages[1], static_cast<int>(1024 * 100 / size));
  EXPECT_EQ(ProgressLog::percentages.back(), 100);

  // From here the callback answers 77, and that value itself must come back as the result.
  ProgressLog::abortWith = 77;
  std::filesystem::remove(out);
  c = ConvertFile(in, out, false, ProgressLog::Record);
  EXPECT_EQ(c.result, 77);
}

TEST_F(WpgMetaTest, EmbeddedPathWritesTheSameMetafile) {
  WpgBuilder w = BusyPicture();
  WpgConversion plain = Run(w);
  WpgConversion embedded = Run(w, true);
  ASSERT_EQ(plain.result, 0);
  ASSERT_EQ(embedded.result, 0);
  // The whole files are compared, header included, so the two paths may not differ even in sizes
  // or checksums.
  EXPECT_EQ(plain.wmf.bytes, embedded.wmf.bytes);
}

}  // namespace

namespace {

// keelconv as a user runs it on a WPG 1.0 file: the format is found from
// the file, both entry points write what the library writes, and a file
// the filter refuses leaves nothing behind.
TEST_F(WpgMetaTest, KeelconvConvertsWpgToMetafile) {
  const std::string keelconv = std::string(KEEL_BIN_DIR) + "/keelconv";
  WpgBuilder w = BusyPicture();
  std::string in = PathOf("picture.wpg");
  w.Write(in);
  // The library's plain result serves as the reference for both runs of the tool, with and without
  // --embedded.
  WpgConversion direct = Run(w);
  ASSERT_EQ(direct.result, 0);
  for (bool embedded : {false, true}) {
    SCOPED_TRACE(embedded);
    std::string out = PathOf(embedded ? "embedded.wmf" : "plain.wmf");
    std::vector<std::string> argv = {keelconv, "-q"};
    if (embedded) argv.push_back("--embedded");
    argv.insert(argv.end(), {in, out});
    CommandResult r = RunCommand(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out), direct.wmf.bytes);
  }
  WpgBuilder::Header locked;
  // A non-zero key makes the header unacceptable, while the rest of the picture is good.
  locked.key = 7;
  WpgBuilder refused(locked);
  refused.Start(10, 10).End();
  std::string bad = PathOf("locked.wpg"), out = PathOf("locked.wmf");
  refused.Write(bad);
  CommandResult r = RunCommand({keelconv, "-q", bad, out});
  // A refusal shows in three ways: exit status 1, the code -69 in the error text, and no output
  // file.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("-69"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
