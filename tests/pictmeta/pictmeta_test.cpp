#include <gtest/gtest.h>

#include <cstring>

#include "pictmeta_fixture.h"

namespace {

using namespace metarecord;

constexpr int kBlackLo = 0, kBlackHi = 0x0200;  // palette-relative black

TEST_F(PictMetaTest, Version1PictureWithByteOpcodes) {
  PictBuilder p(1);
  p.SetFrame(0, 0, 50, 80);
  p.Op(0x07).Words({2, 3});                // PnSize v 2, h 3
  p.Op(0x20).Words({5, 6, 10, 20});        // Line (h 6, v 5) to (h 20, v 10)
  p.Op(0x30).Rect(1, 2, 30, 40);           // frameRect
  p.Op(0xFF);
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.wmf.unitsPerInch(), 72);
  EXPECT_EQ(c.wmf.right(), 80);
  EXPECT_EQ(c.wmf.bottom(), 50);
  EXPECT_EQ(c.wmf.records[1].Words(), (std::vector<int>{50, 80}));
  ExpectRecords(c.Body(), {
                              {kCreatePenIndirect, {0, 3, 2, kBlackLo, kBlackHi}},
                              {kSelectObject, {3}},
                              {kDeleteObject, {0}},
                              {kPolyline, {2, 6, 5, 20, 10}},
                              {kCreateBrushIndirect, {1, kBlackLo, kBlackHi, 0}},
                              {kSelectObject, {0}},
                              {kDeleteObject, {1}},
                              {kCreatePenIndirect, {0, 3, 2, kBlackLo, kBlackHi}},
                              {kSelectObject, {1}},
                              {kDeleteObject, {3}},
                              {kRectangle, {30, 40, 1, 2}},
                          });
}

TEST_F(PictMetaTest, ExtendedHeaderRewritesTheWindowInPlace) {
  struct Case {
    int dpi;
    int unitsPerInch;
  };
  // The rectangle is in the picture's own resolution, so that is its unit;
  // a resolution of 0 is QuickDraw's default of 72.
  for (Case k : {Case{300, 300}, Case{72, 72}, Case{0, 72}}) {
    SCOPED_TRACE(k.dpi);
    PictBuilder p;
    p.SetFrame(0, 0, 144, 216);
    p.ExtendedHeader(k.dpi, 0, 0, 600, 900);
    p.Op(0x31).Rect(10, 10, 590, 890);
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.wmf.left(), 0);
    EXPECT_EQ(c.wmf.top(), 0);
    EXPECT_EQ(c.wmf.right(), 900);
    EXPECT_EQ(c.wmf.bottom(), 600);
    EXPECT_EQ(c.wmf.unitsPerInch(), k.unitsPerInch);
    EXPECT_EQ(c.wmf.records[0].Words(), (std::vector<int>{0, 0}));
    EXPECT_EQ(c.wmf.records[1].Words(), (std::vector<int>{600, 900}));
    EXPECT_EQ(c.wmf.All(kSetWindowExt).size(), 1u);
    EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
  }
  // A plain version 2 header changes nothing.
  PictBuilder p;
  p.SetFrame(0, 0, 144, 216);
  p.Header().End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.wmf.unitsPerInch(), 72);
  EXPECT_EQ(c.wmf.records[1].Words(), (std::vector<int>{144, 216}));
}

TEST_F(PictMetaTest, OriginMovesTheWindowAndLaterCoordinates) {
  PictBuilder p;
  p.Header();
  p.Op(0x0C).Words({10, 20});
  p.Op(0x20).Words({0, 0, 50, 50});
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  ExpectRecords(c.Body(), {
                              {kSetWindowOrg, {20, 10}},
                              {kCreatePenIndirect, {0, 1, 0, kBlackLo, kBlackHi}},
                              {kSelectObject, {3}},
                              {kDeleteObject, {0}},
                              {kPolyline, {2, -10, -20, 40, 30}},
                          });
}

TEST_F(PictMetaTest, PatternBrushReplacesThePreviousBrush) {
  const std::vector<uint8_t> grey = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x11};
  PictBuilder p;
  p.Header();
  p.Op(0x09).Bytes(grey);
  p.Op(0x51).Rect(10, 20, 50, 60);  // paintOval
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  std::vector<WmfRecord> body = c.Body();
  ASSERT_EQ(body.size(), 7u);
  const WmfRecord &brush = body[0];
  ASSERT_EQ(brush.function, kDibCreatePatternBrush);
  ASSERT_EQ(brush.size, 45u);
  std::vector<uint8_t> want = {6, 0, 0, 0, 40, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 1, 0};
  want.resize(44, 0);
  want[24] = 32;  // image size
  want.insert(want.end(), {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  for (int i = 0; i < 8; ++i)
    for (uint8_t b : {grey[7 - i], uint8_t{0}, uint8_t{0}, uint8_t{0}}) want.push_back(b);
  EXPECT_EQ(brush.params, want);
  ExpectRecords(std::vector<WmfRecord>(body.begin() + 1, body.end()),
                {
                    {kSelectObject, {3}},
                    {kDeleteObject, {1}},
                    {kCreatePenIndirect, {5, 1, 0, kBlackLo, kBlackHi}},
                    {kSelectObject, {1}},
                    {kDeleteObject, {0}},
                    {kEllipse, {50, 60, 10, 20}},
                });
}

TEST_F(PictMetaTest, ShapeVerbsChooseBrushAndPen) {
  // Solid patterns become solid brushes; invert always uses the background.
  PictBuilder p;
  p.Header();
  p.Op(0x1A).Words({0xFF00, 0, 0});  // red foreground
  p.Op(0x1B).Words({0, 0, 0xFF00});  // blue background
  p.Op(0x07).Words({0, 0});          // no pen: the frame's record stays, with the null pen
  p.Op(0x31).Rect(0, 0, 10, 10);     // paint: pen pattern black -> foreground
  p.Op(0x3A);                        // erase: background pattern white -> background
  p.Op(0x43).Rect(0, 0, 10, 10);     // invertRRect
  p.Op(0x0A).Bytes(std::vector<uint8_t>(8, 0));
  p.Op(0x5C);                        // fillSameOval with the white fill pattern
  p.Op(0x30).Rect(1, 1, 9, 9);       // frame: hollow brush, solid pen
  p.Op(0x20).Words({0, 0, 5, 5});    // a line with no pen: nothing
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  std::vector<WmfRecord> brushes = c.wmf.All(kCreateBrushIndirect);
  std::vector<WmfRecord> pens = c.wmf.All(kCreatePenIndirect);
  ASSERT_EQ(brushes.size(), 6u);  // default + five shapes
  auto colour = [](const WmfRecord &r) { return r.Long(1); };
  EXPECT_EQ(brushes[1].Word(0), 0);
  EXPECT_EQ(colour(brushes[1]), 0x0000FFu);
  EXPECT_EQ(colour(brushes[2]), 0xFF0000u);
  EXPECT_EQ(colour(brushes[3]), 0xFF0000u);
  EXPECT_EQ(colour(brushes[4]), 0xFF0000u);
  EXPECT_EQ(brushes[5].Word(0), 1);
  ASSERT_EQ(pens.size(), 6u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(pens[i].Word(0), 5);
  EXPECT_EQ(pens[5].Word(0), 5);
  EXPECT_EQ(pens[5].Long(3), 0x0000FFu);
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 3u);
  EXPECT_EQ(c.wmf.All(kRoundRect).size(), 1u);
  EXPECT_EQ(c.wmf.All(kEllipse).size(), 1u);
  EXPECT_EQ(c.wmf.All(kPolyline).size(), 0u);
}

TEST_F(PictMetaTest, TextDropsItsLineEndAndPadsToEvenLength) {
  PictBuilder p;
  p.Header();
  p.Op(0x03).Word(20);      // Times
  p.Op(0x04).Byte(1 | 2);  // bold italic
  p.Op(0x0D).Word(12);
  p.Op(0x28).Words({30, 40}).Str("Hello\r");
  p.Op(0x29).Byte(5).Str("");   // an empty string writes nothing
  p.Op(0x2B).Byte(1).Byte(2).Str("ab");
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  std::vector<WmfRecord> body = c.Body();
  ASSERT_EQ(body.size(), 10u);
  EXPECT_EQ(body[0].function, kSetTextColor);
  EXPECT_EQ(body[0].Long(0), 0x02000000u);
  const WmfRecord &font = body[1];
  ASSERT_EQ(font.function, kCreateFontIndirect);
  EXPECT_EQ(font.Word(0), -12);  // the em height, as TxSize means it
  EXPECT_EQ(font.Word(4), 700);
  EXPECT_EQ(font.params[10], 2);
  EXPECT_STREQ(reinterpret_cast<const char *>(font.params.data()) + 18, "Times");
  const WmfRecord &text = body[4];
  ASSERT_EQ(text.function, kTextOut);
  EXPECT_EQ(text.size, 9u);
  EXPECT_EQ(text.Word(0), 6);
  EXPECT_EQ(std::string(text.params.begin() + 2, text.params.begin() + 8), "Hello ");
  EXPECT_EQ(text.Word(4), 30);
  EXPECT_EQ(text.Word(5), 40);
  // DHDVText moves from the last text location (h 40 + 5 is not taken:
  // the empty DHText still moved it).
  const WmfRecord &second = body[9];
  ASSERT_EQ(second.function, kTextOut);
  EXPECT_EQ(second.Word(0), 2);
  EXPECT_EQ(second.Word(2), 32);
  EXPECT_EQ(second.Word(3), 46);
}

TEST_F(PictMetaTest, TextIsTranslatedToTheFontsCharacterSet) {
  struct Case {
    const char *name;
    int fontNumber;  // -1: no TxFont at all
    std::vector<uint8_t> mac, written;
  };
  // Trade mark, e acute, bullet, u diaeresis, em dash; pi has no 1252 form.
  const std::vector<uint8_t> text = {'a', 0xAA, 0x8E, 0xA5, 0x9F, 0xD1, 0xB9};
  const Case cases[] = {
      {"system font", -1, text, {'a', 0x99, 0xE9, 0x95, 0xFC, 0x97, '?'}},
      {"Times", 20, text, {'a', 0x99, 0xE9, 0x95, 0xFC, 0x97, '?'}},
      {"Symbol", 23, text, text},
      {"Zapf Dingbats", 13, text, text},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PictBuilder p;
    p.Header();
    if (k.fontNumber >= 0) p.Op(0x03).Word(k.fontNumber);
    p.Op(0x28).Words({30, 40}).Byte(static_cast<int>(k.mac.size())).Bytes(k.mac);
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    std::vector<WmfRecord> texts = c.wmf.All(kTextOut);
    ASSERT_EQ(texts.size(), 1u);
    std::vector<uint8_t> want = k.written;
    want.push_back(' ');  // odd length padded
    EXPECT_EQ(std::vector<uint8_t>(texts[0].params.begin() + 2, texts[0].params.begin() + 2 + 8), want);
  }
}

TEST_F(PictMetaTest, TextSizeBecomesTheFontsEmHeight) {
  struct Case {
    int size, height;
  };
  for (Case k : {Case{12, -12}, Case{1, -1}, Case{127, -127}, Case{0, 0}}) {
    SCOPED_TRACE(k.size);
    PictBuilder p;
    p.Header();
    p.Op(0x0D).Word(k.size);
    p.Op(0x28).Words({30, 40}).Str("ab");
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    std::vector<WmfRecord> fonts = c.wmf.All(kCreateFontIndirect);
    ASSERT_EQ(fonts.size(), 2u);  // the default one, then the text's
    EXPECT_EQ(fonts[1].Word(0), k.height);
  }
}

TEST_F(PictMetaTest, InvertVerbsDrawWithTheInvertingMode) {
  struct Case {
    const char *name;
    void (*add)(PictBuilder &);
    uint16_t shape;
  };
  const Case cases[] = {
      {"invertRect", [](PictBuilder &p) { p.Op(0x33).Rect(1, 2, 30, 40); }, kRectangle},
      {"invertRRect", [](PictBuilder &p) { p.Op(0x43).Rect(1, 2, 30, 40); }, kRoundRect},
      {"invertOval", [](PictBuilder &p) { p.Op(0x53).Rect(1, 2, 30, 40); }, kEllipse},
      {"invertArc", [](PictBuilder &p) { p.Op(0x63).Rect(1, 2, 30, 40).Words({0, 90}); }, kPie},
      {"invertPoly", [](PictBuilder &p) { p.Op(0x73).Word(22).Rect(0, 0, 50, 50).Words({0, 0, 50, 0, 50, 50}); },
       kPolygon},
      {"invertSameRect", [](PictBuilder &p) { p.Op(0x31).Rect(1, 2, 30, 40).Op(0x3B); }, kRectangle},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PictBuilder p;
    p.Header();
    k.add(p);
    p.Op(0x31).Rect(5, 5, 9, 9);  // a paintRect after it draws in the copying mode again
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    std::vector<WmfRecord> body = c.Body();
    size_t at = 0;
    while (at < body.size() && body[at].function != kSetRop2) ++at;
    ASSERT_LT(at + 2, body.size());
    EXPECT_EQ(body[at].Words(), (std::vector<int>{6}));
    EXPECT_EQ(body[at + 1].function, k.shape);
    EXPECT_EQ(body[at + 2].function, kSetRop2);
    EXPECT_EQ(body[at + 2].Words(), (std::vector<int>{13}));
    EXPECT_EQ(c.wmf.All(kSetRop2).size(), 3u);  // the prologue's and the pair
    EXPECT_EQ(body.back().function, kRectangle);
  }
}

TEST_F(PictMetaTest, PenOfSizeZeroFramesWithTheNullPen) {
  PictBuilder p;
  p.Header();
  p.Op(0x07).Words({0, 0});
  p.Op(0x30).Rect(1, 2, 30, 40);  // frameRect: its record stays, drawing nothing
  p.Op(0x07).Words({2, 2});
  p.Op(0x38);                     // frameSameRect with a pen again
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  ExpectRecords(c.Body(), {
                              {kCreateBrushIndirect, {1, kBlackLo, kBlackHi, 0}},
                              {kSelectObject, {3}},
                              {kDeleteObject, {1}},
                              {kCreatePenIndirect, {5, 0, 0, kBlackLo, kBlackHi}},
                              {kSelectObject, {1}},
                              {kDeleteObject, {0}},
                              {kRectangle, {30, 40, 1, 2}},
                              {kCreateBrushIndirect, {1, kBlackLo, kBlackHi, 0}},
                              {kSelectObject, {0}},
                              {kDeleteObject, {3}},
                              {kCreatePenIndirect, {0, 2, 2, kBlackLo, kBlackHi}},
                              {kSelectObject, {3}},
                              {kDeleteObject, {1}},
                              {kRectangle, {30, 40, 1, 2}},
                          });
}

TEST_F(PictMetaTest, ArcsBecomeArcOrPieRecords) {
  PictBuilder p;
  p.Header();
  p.Op(0x60).Rect(0, 0, 100, 200).Words({0, 90});  // frameArc from 12 o'clock, 90 degrees
  p.Op(0x69).Words({90, -90});                      // paintSameArc back to 12 o'clock
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  std::vector<WmfRecord> arcs = c.wmf.All(kArc), pies = c.wmf.All(kPie);
  ASSERT_EQ(arcs.size(), 1u);
  ASSERT_EQ(pies.size(), 1u);
  // Counter-clockwise from 3 o'clock to 12 o'clock; the cosine of the
  // right angle is a hair above zero, so 3 o'clock truncates to y 49.
  EXPECT_EQ(arcs[0].Words(), (std::vector<int>{0, 100, 49, 200, 100, 200, 0, 0}));
  EXPECT_EQ(pies[0].Words(), (std::vector<int>{0, 100, 49, 200, 100, 200, 0, 0}));
}

TEST_F(PictMetaTest, PolygonsAndTheirSameOpcodes) {
  PictBuilder p;
  p.Header();
  p.Op(0x78);  // frameSamePoly before any polygon: ignored
  p.Op(0x71).Word(22).Rect(0, 0, 50, 50).Words({0, 0, 50, 0, 50, 50});  // paintPoly, 3 points
  p.Op(0x78);  // frameSamePoly
  p.Op(0x71).Word(8).Words({1, 2, 3});  // too short for a polygon: nothing kept
  p.Op(0x78);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  std::vector<WmfRecord> polygons = c.wmf.All(kPolygon), polylines = c.wmf.All(kPolyline);
  ASSERT_EQ(polygons.size(), 1u);
  ASSERT_EQ(polylines.size(), 1u);
  EXPECT_EQ(polygons[0].Words(), (std::vector<int>{3, 0, 0, 0, 50, 50, 50}));
  EXPECT_EQ(polylines[0].Words(), polygons[0].Words());
}

// Every opcode the filter does not draw must be read past exactly, or the
// paintRect after it would be lost or misread.
TEST_F(PictMetaTest, ReservedOpcodesAreSkippedByTheirOperandSize) {
  struct Case {
    const char *name;
    void (*add)(PictBuilder &);
  };
  const Case cases[] = {
      {"32-bit length 8100-FFFE", [](PictBuilder &p) { p.Op(0x8201).Long(11).Bytes(std::vector<uint8_t>(11, 0x31)); }},
      {"32-bit length 00D0-00FE", [](PictBuilder &p) { p.Op(0x00D3).Long(3).Bytes({0x31, 0x31, 0x31}); }},
      {"16-bit length", [](PictBuilder &p) { p.Op(0x0026).Word(5).Bytes(std::vector<uint8_t>(5, 0x31)); }},
      {"16-bit length 00A2", [](PictBuilder &p) { p.Op(0x00AF).Word(2).Bytes({0, 0x31}); }},
      {"long comment", [](PictBuilder &p) { p.Op(0x00A1).Word(100).Word(3).Bytes({0x31, 0x31, 0x31}); }},
      {"short comment", [](PictBuilder &p) { p.Op(0x00A0).Word(0x31); }},
      {"8 bytes", [](PictBuilder &p) { p.Op(0x0046).Bytes(std::vector<uint8_t>(8, 0x31)); }},
      {"12 bytes", [](PictBuilder &p) { p.Op(0x0066).Bytes(std::vector<uint8_t>(12, 0x31)); }},
      {"4 bytes", [](PictBuilder &p) { p.Op(0x006E).Bytes(std::vector<uint8_t>(4, 0x31)); }},
      {"size counting itself", [](PictBuilder &p) { p.Op(0x0086).Word(6).Bytes(std::vector<uint8_t>(4, 0x31)); }},
      {"reserved region", [](PictBuilder &p) { p.Op(0x0085).Word(14).Rect(0, 0, 1, 1).Words({0x31, 0x31}); }},
      {"high byte counts words", [](PictBuilder &p) { p.Op(0x0300).Bytes(std::vector<uint8_t>(6, 0x31)); }},
      {"no operands", [](PictBuilder &p) { p.Op(0x8000).Op(0x00B5).Op(0x0018).Op(0x003E).Op(0x008D).Op(0x001C); }},
      {"colour and text state", [](PictBuilder &p) {
         p.Op(0x000E).Long(0x31313131).Op(0x0010).Bytes(std::vector<uint8_t>(8, 0x31));
         p.Op(0x0005).Word(0x31).Op(0x0006).Long(0x31313131).Op(0x0015).Word(0x31).Op(0x001D).Words({1, 2, 3});
       }},
      {"dither pixel pattern", [](PictBuilder &p) {
         p.Op(0x0012).Word(2).Bytes(std::vector<uint8_t>(8, 0x31)).Words({0x3131, 0x3131, 0x3131});
       }},
      {"full pixel pattern", [](PictBuilder &p) {
         // An 8 x 8 pixel map of 8 bits: packed rows behind count bytes.
         p.Op(0x0013).Word(1).Bytes(std::vector<uint8_t>(8, 0x31));
         p.Word(0x8008).Rect(0, 0, 8, 8);
         p.Words({0, 0}).Long(0).Long(0x480000).Long(0x480000).Words({0, 8, 1, 8}).Long(0).Long(0).Long(0);
         p.Long(0).Word(0).Word(1).Words({0, 0, 0, 0, 1, 0x3131, 0x3131, 0x3131});
         for (int row = 0; row < 8; ++row) p.Byte(2).Byte(-7 & 0xFF).Byte(0x31);
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PictBuilder p;
    p.Header();
    k.add(p);
    p.Op(0x31).Rect(1, 2, 3, 4);
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    std::vector<uint16_t> want = {kCreateBrushIndirect, kSelectObject, kDeleteObject, kCreatePenIndirect, kSelectObject,
                                  kDeleteObject, kRectangle};
    std::vector<uint16_t> got;
    for (const auto &r : c.Body()) got.push_back(r.function);
    EXPECT_EQ(got, want);
    ASSERT_EQ(c.wmf.All(kRectangle).size(), 1u);
    EXPECT_EQ(c.wmf.All(kRectangle)[0].Words(), (std::vector<int>{3, 4, 1, 2}));
  }
}

TEST_F(PictMetaTest, ClipRestartsTheSavedState) {
  PictBuilder p;
  p.Header();
  p.Op(0x0C).Words({5, 5});
  p.Op(0x01).Word(10).Rect(1, 2, 30, 40);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  ExpectRecords(c.Body(), {
                              {kSetWindowOrg, {5, 5}},
                              {kRestoreDC, {-1}},
                              {kSaveDC, {}},
                              {kIntersectClipRect, {30, 40, 1, 2}},
                          });
}

TEST_F(PictMetaTest, EmptyPictureGivesTheBareMetafile) {
  PictBuilder p;
  p.SetFrame(0, 0, 40, 60);
  p.Header().End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.wmf.records.size(), 19u);
  EXPECT_TRUE(c.Body().empty());
  EXPECT_EQ(c.wmf.mtMaxRecord(), 28u);
  EXPECT_EQ(c.wmf.bytes.size(), 40u + 2 * (5 + 5 + 3 + 4 + 4 + 5 + 4 + 4 + 4 + 3 + 8 + 4 + 7 + 4 + 28 + 4 + 4 + 4 + 3));
  EXPECT_EQ(c.wmf.U16(20), 0x5759 ^ 60 ^ 40);
}

TEST_F(PictMetaTest, EndOfInputEndsThePictureAtAnOpcode) {
  PictBuilder p;
  p.Header();
  p.Op(0x31).Rect(1, 2, 3, 4);  // and no OpEndPic
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
}

TEST_F(PictMetaTest, PictureWithoutLeadingBlock) {
  PictBuilder p;
  p.Header();
  p.Op(0x31).Rect(1, 2, 3, 4);
  p.End();
  Conversion embedded = Run(p, false, true);
  ASSERT_EQ(embedded.result, 0);
  EXPECT_EQ(embedded.wmf.All(kRectangle).size(), 1u);
  // Read as a stand-alone file the picture's first 512 bytes are skipped.
  Conversion standalone = Run(p, false, false);
  EXPECT_NE(standalone.result, 0);
}

TEST_F(PictMetaTest, BadInputEndsWithACodeAndNoOutput) {
  struct Case {
    const char *name;
    int16_t result;
    void (*add)(PictBuilder &);
  };
  auto pixMapHead = [](PictBuilder &p, int rowBytes, int pixelSize, int ctSize) {
    p.Word(0x8000 | rowBytes).Rect(0, 0, 2, 10);
    p.Words({0, 0}).Long(0).Long(0x480000).Long(0x480000).Words({0, pixelSize, 1, pixelSize});
    p.Long(0).Long(0).Long(0).Long(0).Word(0).Word(ctSize);
  };
  static decltype(pixMapHead) head = pixMapHead;
  const Case cases[] = {
      {"truncated line", kEndOfFile, [](PictBuilder &p) { p.Op(0x20).Words({1, 2}); }},
      {"truncated text", kEndOfFile, [](PictBuilder &p) { p.Op(0x28).Words({1, 2}).Byte(200).Byte('a'); }},
      {"absurd polySize", kEndOfFile, [](PictBuilder &p) { p.Op(0x71).Word(60000).Rect(0, 0, 1, 1); }},
      {"polySize beyond a block", kNoMemory, [](PictBuilder &p) { p.Op(0x71).Word(65535).Rect(0, 0, 1, 1); }},
      {"absurd rgnSize", kEndOfFile, [](PictBuilder &p) { p.Op(0x01).Word(65000).Rect(0, 0, 1, 1); }},
      {"absurd comment", kEndOfFile, [](PictBuilder &p) { p.Op(0x8300).Long(0x7FFFFFFF).Word(1); }},
      {"rowBytes too short for the width", kBadSignature,
       [](PictBuilder &p) {
         p.Op(0x98);
         head(p, 4, 8, 0);
         p.Long(0x10000).Long(0).Rect(0, 0, 2, 10).Rect(0, 0, 2, 10).Word(0);
       }},
      {"absurd rowBytes", kEndOfFile,
       [](PictBuilder &p) {
         p.Op(0x98);
         head(p, 0x3FFF, 8, 0);
         p.Long(0x10000).Long(0).Rect(0, 0, 2, 10).Rect(0, 0, 2, 10).Word(0).Word(300);
       }},
      {"colour table larger than the file", kEndOfFile,
       [](PictBuilder &p) { p.Op(0x98); head(p, 10, 8, 30000); p.Long(0x10000); }},
      {"direct pixel depth in a packed pixel map", kBadSignature,
       [](PictBuilder &p) {
         p.Op(0x98);
         head(p, 40, 32, 0);
         p.Long(0x10000).Long(0).Rect(0, 0, 2, 10).Rect(0, 0, 2, 10).Word(0);
       }},
      {"direct bits without a pixel map", kBadSignature,
       [](PictBuilder &p) { p.Op(0x9A).Long(0xFF).Word(40).Rect(0, 0, 2, 10); }},
      {"rows cut short", kEndOfFile,
       [](PictBuilder &p) {
         p.Op(0x90).Word(2).Rect(0, 0, 4, 16).Rect(0, 0, 4, 16).Rect(0, 0, 4, 16).Word(0);
         p.Words({-1, -1});
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WriteText(PathOf("out.wmf"), "an older file of that name");
    PictBuilder p;
    p.Header();
    p.Op(0x31).Rect(1, 2, 3, 4);
    k.add(p);
    std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
    p.Write(in);
    Conversion c = ConvertFile(in, out);
    EXPECT_EQ(c.result, k.result);
    EXPECT_FALSE(c.outputExists);
  }
}

TEST_F(PictMetaTest, MissingVersionOpcodeLeavesAnOlderOutputAlone) {
  std::vector<uint8_t> bytes(512 + 10, 0);
  bytes.insert(bytes.end(), {0x00, 0x00, 0x12, 0x02});
  std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
  WriteFile(in, bytes);
  WriteText(out, "keep");
  Conversion c = ConvertFile(in, out);
  EXPECT_EQ(c.result, kNoPictVersion);
  EXPECT_TRUE(c.outputExists);  // the input was refused before the output was touched
}

TEST_F(PictMetaTest, EveryFailedAllocationEndsCleanly) {
  PictBuilder p;
  p.Header();
  p.Op(0x70).Word(14).Rect(0, 0, 5, 5).Words({1, 1});
  p.Op(0x98);
  p.Word(0x800A).Rect(0, 0, 1, 10);
  p.Words({0, 0}).Long(0).Long(0x480000).Long(0x480000).Words({0, 8, 1, 8}).Long(0).Long(0).Long(0);
  p.Long(0).Word(0).Word(0).Words({0, 0xFFFF, 0, 0});
  p.Rect(0, 0, 1, 10).Rect(0, 0, 1, 10).Word(0).Byte(11).Byte(9).Bytes(std::vector<uint8_t>(10, 0));
  // A direct pixel map, whose row block is held while it is decoded.
  p.Op(0x9A).Long(0xFF).Word(0x8008).Rect(0, 0, 1, 2);
  p.Words({0, 1}).Long(0).Long(0x480000).Long(0x480000).Words({16, 32, 3, 8}).Long(0).Long(0).Long(0);
  p.Rect(0, 0, 1, 2).Rect(0, 0, 1, 2).Word(0).Bytes(std::vector<uint8_t>(8, 0x40));
  p.End();
  std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
  p.Write(in);
  bool sawNoMemory = false;
  for (uint32_t n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove(out);
    KernelFailAllocation(n);
    Conversion c = ConvertFile(in, out);
    KernelFailAllocation(0);
    if (c.result == kNoMemory) {
      sawNoMemory = true;
      EXPECT_FALSE(c.outputExists);
    } else {
      EXPECT_EQ(c.result, 0);
      if (c.outputExists) {
        EXPECT_TRUE(c.wmf.wellFormed);
      }
    }
  }
  EXPECT_TRUE(sawNoMemory);
}

TEST_F(PictMetaTest, ProgressNeverFallsBackAndAnAbortLeavesNoOutput) {
  // A bitmap whose colour table is read twice, spread over many buffers.
  PictBuilder p;
  p.Header();
  for (int i = 0; i < 100; ++i) p.Op(0x31).Rect(1, 2, 3, 4);
  p.Op(0x98).Word(0x8000 | 16).Rect(0, 0, 60, 16);
  p.Words({0, 0}).Long(0).Long(0x480000).Long(0x480000).Words({0, 8, 1, 8}).Long(0).Long(0).Long(0);
  p.Long(0).Word(0).Word(255);
  for (int i = 0; i < 256; ++i) p.Words({i, i << 8, 0, 0});
  p.Rect(0, 0, 60, 16).Rect(0, 0, 60, 16).Word(0);
  for (int r = 0; r < 60; ++r) p.Byte(17).Byte(15).Bytes(std::vector<uint8_t>(16, static_cast<uint8_t>(r)));
  p.End();
  std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
  p.Write(in);
  ProgressLog::percentages.clear();
  ProgressLog::abortWith = 0;
  Conversion c = ConvertFile(in, out, false, ProgressLog::Record);
  ASSERT_EQ(c.result, 0);
  ASSERT_GT(ProgressLog::percentages.size(), 5u);
  for (size_t i = 1; i < ProgressLog::percentages.size(); ++i) EXPECT_GE(ProgressLog::percentages[i], ProgressLog::percentages[i - 1]);
  EXPECT_LE(ProgressLog::percentages.back(), 100);

  ProgressLog::abortWith = 77;
  std::filesystem::remove(out);
  c = ConvertFile(in, out, false, ProgressLog::Record);
  EXPECT_EQ(c.result, 77);
  EXPECT_FALSE(c.outputExists);
}

TEST_F(PictMetaTest, BusyPictureKeepsObjectIndicesInFourSlots) {
  PictBuilder p;
  p.Header();
  for (int i = 0; i < 50; ++i) {
    p.Op(0x1A).Words({i << 10, 0, 0});
    p.Op(0x09).Bytes({0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, static_cast<uint8_t>(i)});
    p.Op(0x31 + (i % 4)).Rect(i, i, i + 10, i + 10);
    p.Op(0x28).Words({i, i}).Str("x");
    p.Op(0x20).Words({0, 0, i, i});
    p.Op(0x54).Rect(0, 0, i + 1, i + 1);
  }
  p.End();
  Conversion c = Run(p);  // checks the object table of the whole file
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.wmf.All(kEllipse).size(), 50u);
}

}  // namespace
