// wpg2meta on WPG 2.0 files built in code: what each record becomes in the
// metafile, byte for byte, and how malformed input ends.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>

#include "wpg2_fixture.h"

namespace {

// Builds WPG records by hand, converts them and compares the words of the metafile records that
// come out. Run is the usual path: it writes the builder to a file, converts it and checks the
// general form of the metafile before a test looks at single records. WPG's y axis points up and
// the metafile's down, so a y of 20 is expected as -20 throughout. Within a record the metafile
// stores y before x and bottom before top, except in point lists, which go x first. These flags
// are combined in a shape's first word.
constexpr int kFrame = 0x8000, kClosed = 0x4000, kFilled = 0x2000;

class Wpg2MetaTest : public Wpg2FilterTest {
 protected:
  void SetUp() override { LoadFilter("wpg2meta"); }

  // Returns the conversion even when it failed, so tests can look at the result code; the metafile
  // is parsed only after a success.
  Conversion Run(const Wpg2Builder &wpg) {
    wpg.WriteTo(PathOf("in.wpg"));
    Conversion c = ConvertFile(PathOf("in.wpg"), PathOf("out.wmf"));
    // Output that does not start with the placeable header's first byte is left unparsed, since a
    // wrapped picture may be any bytes at all.
    if (c.result == 0 && !c.bytes.empty() && c.bytes[0] == 0xD7) {
      c.wmf = ParseWmf(c.bytes);
      EXPECT_TRUE(c.wmf.wellFormed);
      EXPECT_EQ(c.wmf.ChecksumXor(), 0);
      // The header's size field counts 16-bit words and leaves out the 22 bytes of the placeable
      // header.
      EXPECT_EQ(c.wmf.mtSize(), (c.bytes.size() - 22) / 2);
      EXPECT_EQ(CheckObjectTable(c.wmf), "");
    }
    return c;
  }
};

// The page most tests draw on. It is left open, so a test has to add End itself; its window gives
// the records {-1200, 0} and {1200, 2400} that lead the Drawing lists.
Wpg2Builder Picture() {
  Wpg2Builder w;
  w.Start(0, 0, 2400, 1200);
  return w;
}

TEST_F(Wpg2MetaTest, RefusesPrefixesItDoesNotTake) {
  struct Case {
    const char *name;
    size_t at;
    uint8_t value;
  };
  // Each case changes one byte of a prefix that is otherwise accepted, so a refusal can be laid to
  // that field alone.
  const std::vector<Case> cases = {
      {"magic", 1, 'X'}, {"product type", 8, 2}, {"file type", 9, 0x17},
      {"major version", 10, 1}, {"minor version", 11, 1}, {"encryption key", 12, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Picture().End().bytes();
    bytes[c.at] = c.value;
    WriteFile(PathOf("in.wpg"), bytes);
    EXPECT_EQ(ConvertFile(PathOf("in.wpg"), PathOf("out.wmf")).result, -69);
  }
  // A file that ends within the first 16 bytes is refused like a wrong prefix, with -69, and not
  // with the -39 of a file that ends later.
  for (size_t size : {0, 10, 15}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = Picture().End().bytes();
    bytes.resize(size);
    WriteFile(PathOf("in.wpg"), bytes);
    EXPECT_EQ(ConvertFile(PathOf("in.wpg"), PathOf("out.wmf")).result, -69);
  }
}

TEST_F(Wpg2MetaTest, ASourceWithoutEndRecordEndsWithEndOfFile) {
  Wpg2Builder w = Picture();
  w.Polyline(kFrame, {{0, 0}, {10, 10}});
  // The polyline is complete, and still the conversion fails: running out of records before the
  // end record is an error, not a way to finish.
  EXPECT_EQ(Run(w).result, -39);
}

TEST_F(Wpg2MetaTest, StartRecordSetsWindowAndHeader) {
  Wpg2Builder w;
  w.Start(100, 200, 2500, 1400, 600).End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  // The top edge, 1400, becomes the window's origin at -1400, and the extents are 1400 - 200 =
  // 1200 and 2500 - 100 = 2400, height first.
  ExpectRecords(c.Body(), {{0x020B, {-1400, 100}}, {0x020C, {1200, 2400}}});
  EXPECT_EQ(c.wmf.left(), 100);
  EXPECT_EQ(c.wmf.top(), -1400);
  EXPECT_EQ(c.wmf.right(), 2500);
  EXPECT_EQ(c.wmf.bottom(), -200);
  EXPECT_EQ(c.wmf.unitsPerInch(), 600);
}

TEST_F(Wpg2MetaTest, PrecisionOneTakesTheIntegerWords) {
  Wpg2Builder single = Picture(), twice;
  twice.Start(0, 0, 2400, 1200, 1200, 1);
  single.Polyline(kFrame, {{10, 20}, {-30, 40}}).End();
  // Written by hand because each coordinate now takes two words, the fraction and then the
  // integer. The fraction is dropped, not rounded: 0x8000, 10 is ten and a half and has to come
  // out as 10, and 0xFFFF, 20 as 20.
  twice.Record(0x15, Le{}.W(kFrame).W(2).Ws({0x8000, 10, 0xFFFF, 20, 0x1234, -30, 0, 40})).End();
  Conversion a = Run(single), b = Run(twice);
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(a.bytes, b.bytes);
  ExpectRecords(a.Drawing(), {{0x020B, {-1200, 0}}, {0x020C, {1200, 2400}}, {0x0325, {2, 10, -20, -30, -40}}});
}

TEST_F(Wpg2MetaTest, PenAndBrushRecordsSwapTheObjects) {
  Wpg2Builder w = Picture();
  w.PenColour(0x102030).PenStyle(8).PenSize(5, 7);
  w.BrushColour(0xFF0000, 3).BrushPattern(6, 3);  // the preamble's class: ignored
  w.BrushColour(0x00FF00).BrushPattern(10);
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  // Selections and deletions in between are skipped; what counts is that each pen or brush record
  // makes a new object that keeps the settings made before it.
  std::vector<WmfRecord> made;
  for (const auto &r : c.Body())
    if (r.function == 0x02FA || r.function == 0x02FC) made.push_back(r);
  ExpectRecords(made, {
                          {0x02FA, {0, 1, 1, 0x2010, 0x30}},  // colour red | green << 8 | blue << 16
                          {0x02FA, {3, 1, 1, 0x2010, 0x30}},  // style 8: dash-dot
                          {0x02FA, {3, 5, 7, 0x2010, 0x30}},
                          {0x02FC, {0, -256, 0, 0}},  // 0x0000FF00
                          {0x02FC, {2, -256, 0, 1}},  // pattern 10: vertical hatch
                      });
}

TEST_F(Wpg2MetaTest, BrushPatternsMapOntoHatches) {
  struct Case {
    int pattern, style, hatch;
  };
  // The pairs 3 and 4, and 24 and 25, stand on both sides of the change between solid (style 0)
  // and hatched (style 2). A negative pattern gives the diagonal cross, hatch 5.
  const std::vector<Case> cases = {{0, 0, 0},  {3, 0, 0},  {4, 2, 4},  {7, 2, 5},   {8, 2, 0}, {12, 2, 2},
                                   {15, 2, 3}, {16, 2, 5}, {24, 2, 5}, {25, 0, 0}, {-2, 2, 5}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.pattern);
    Conversion c = Run(Picture().BrushPattern(k.pattern).End());
    ASSERT_EQ(c.result, 0);
    const auto brushes = c.wmf.All(0x02FC);
    // All looks at the whole file and so also finds the brush made at the start; the one from the
    // pattern record is the second, even for pattern 0.
    ASSERT_EQ(brushes.size(), 2u);
    EXPECT_EQ(brushes[1].Words(), (std::vector<int>{k.style, 0, 0, k.hatch}));
  }
}

TEST_F(Wpg2MetaTest, PolylinesPolygonsAndTheTemporaryPenAndBrush) {
  Wpg2Builder w = Picture();
  w.PenColour(0x0000FF);
  w.Polyline(kFrame, {{1, 2}, {3, 4}});
  w.Polyline(kFrame | kClosed | kFilled, {{5, 6}, {7, 8}, {9, 1}});
  w.Polyline(kClosed | kFilled, {{1, 1}, {2, 2}, {3, 1}});  // no frame
  w.Polyline(kFrame | kClosed, {{1, 1}, {2, 2}, {3, 1}});   // no fill
  // No points, so no record: the list below has nothing for it.
  w.Polyline(kFrame, {});
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto body = c.Body();
  std::vector<Expect> want;
  for (const auto &r : body)
    if (r.function == 0x0325 || r.function == 0x0324 || r.function == 0x02FA || r.function == 0x02FC)
      want.push_back({r.function, r.Words()});
  // Has to stop the test when the count is off, as the loop below indexes both lists together.
  ASSERT_EQ(want.size(), 9u);
  // The first polyline is unfilled too but makes no hollow brush, because an open line has no
  // inside. The pen and brush are put back after the shape that needed others; the last brush
  // returns although nothing filled follows it.
  std::vector<Expect> expected = {
      {0x02FA, {0, 1, 1, 0, 0xFF}},
      {0x0325, {2, 1, -2, 3, -4}},
      {0x0324, {3, 5, -6, 7, -8, 9, -1}},
      {0x02FA, {5, 1, 1, 0, 0xFF}},  // a null pen for the unframed polygon
      {0x0324, {3, 1, -1, 2, -2, 3, -1}},
      {0x02FA, {0, 1, 1, 0, 0xFF}},  // and the pen as it was
      {0x02FC, {1, 0, 0, 0}},        // a hollow brush for the unfilled one
      {0x0324, {3, 1, -1, 2, -2, 3, -1}},
      {0x02FC, {0, 0, 0, 0}},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].function, expected[i].function);
    EXPECT_EQ(want[i].words, expected[i].words);
  }
}

TEST_F(Wpg2MetaTest, RectanglesKeepTheMetafileParameterOrder) {
  Wpg2Builder w = Picture();
  // The radii 10 and 20 come out as the full corner width 20 and height 40. The second rectangle
  // gives its corners in the opposite order and must come out sorted the same way.
  w.Rectangle(Le{}.W(kFrame | kClosed | kFilled), 100, 200, 300, 500, 10, 20);
  w.Rectangle(Le{}.W(kFrame | kClosed | kFilled), 300, 500, 100, 200);
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  // corner height, corner width, then bottom, right, top, left
  ExpectRecords(c.Drawing(), {{0x020B, {-1200, 0}},
                              {0x020C, {1200, 2400}},
                              {0x061C, {40, 20, -200, 300, -500, 100}},
                              {0x061C, {0, 0, -200, 300, -500, 100}}});
}

TEST_F(Wpg2MetaTest, ObjectTransformsPlaceShapes) {
  // Scale by 2 in x and 0.5 in y, move by (1000, 300).
  const Le scaled = Le{}.W(kFrame | kClosed | kFilled | 0x000A).Fixed(2).Fixed(0.5).Ws({0, 1000, 0, 0, 300, 0});
  // A quarter turn: x' = -y, y' = x (a11 = a22 = 0, a21 = -1, a12 = 1).
  const Le turned = Le{}.W(kFrame | kClosed | kFilled | 0x0010).W(90).W(0).Fixed(0).Fixed(0).Fixed(-1).Fixed(1);
  Wpg2Builder w = Picture();
  // x goes from 100 and 300 to 1200 and 1600, y from 200 and 600 to 400 and 600. The radii are
  // scaled as well, to 20 and 5, which doubled give a corner width of 40 and height of 10.
  w.Rectangle(scaled, 100, 200, 300, 600, 10, 10);
  // A turned rectangle is written as a polygon of its four corners: (100, 200) goes to (-200,
  // 100), which is -200, -100 in the metafile.
  w.Rectangle(turned, 100, 200, 300, 600);
  w.Record(0x15, Le{scaled}.W(2).Ws({0, 0, 100, 100}));
  // The centre moves to (1200, 350) and the radii become 100 and 25, so the box runs from 1100 to
  // 1300 and from 325 to 375.
  w.Record(0x19, Le{scaled}.Ws({100, 100, 50, 50, 0, 0, 0, 0, 0}));  // start = end: an ellipse
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(d[2].function, 0x061C);
  EXPECT_EQ(d[2].Words(), (std::vector<int>{10, 40, -400, 1600, -600, 1200}));
  EXPECT_EQ(d[3].function, 0x0324);
  EXPECT_EQ(d[3].Words(), (std::vector<int>{4, -200, -100, -200, -300, -600, -300, -600, -100}));
  EXPECT_EQ(d[4].Words(), (std::vector<int>{2, 1000, -300, 1200, -350}));
  EXPECT_EQ(d[5].function, 0x0418);
  EXPECT_EQ(d[5].Words(), (std::vector<int>{-325, 1300, -375, 1100}));
}

// An object header with a scale and a translation; each offset is a
// fraction word and a 32-bit integer.
Le ScaledAndMoved(int flags, double sx, double sy, int32_t tx, int32_t ty) {
  return Le{}.W(flags | 0x000A).Fixed(sx).Fixed(sy).W(0).L(uint32_t(tx)).W(0).L(uint32_t(ty));
}

// Truncated toward zero, stopping at the ends of 16 bits.
int Clamped16(double v) { return v <= -32768 ? -32768 : v >= 32767 ? 32767 : int(std::trunc(v)); }

// A line of many points crosses the input's refills and the writer's
// flushes at every place a point can fall: each point still comes out
// placed and in order, whatever the precision and the placement.
TEST_F(Wpg2MetaTest, LongPolylinesArePlacedPointByPointAcrossEveryBuffer) {
  struct Case {
    const char *name;
    int precision;
    bool moved;
  };
  std::vector<std::pair<int, int>> pts;
  for (int i = 0; i < 9001; ++i) pts.push_back({(i * 7919) % 65536 - 32768, (i * 104729 + 3) % 65536 - 32768});
  pts[5] = {-32768, -32768};
  pts[6] = {32767, 32767};
  for (const Case &k : {Case{"one word each", 0, false}, Case{"two words each", 1, false},
                        Case{"scaled and moved", 0, true}, Case{"two words each, scaled and moved", 1, true}}) {
    SCOPED_TRACE(k.name);
    Wpg2Builder w;
    w.Start(0, 0, 2400, 1200, 1200, k.precision);
    w.PenColour(0x123456);  // the line's words start at an odd place in both buffers
    Le line = k.moved ? ScaledAndMoved(kFrame, 0.5, 1.5, 100, -200) : Le{}.W(kFrame);
    line.W(int(pts.size()));
    for (const auto &[x, y] : pts) {
      if (k.precision == 1) line.W(0x8000);  // fractions, which do not count
      line.W(x);
      if (k.precision == 1) line.W(0x4000);
      line.W(y);
    }
    w.Record(0x15, line).End();
    Conversion c = Run(w);
    ASSERT_EQ(c.result, 0);
    auto d = c.Drawing();
    ASSERT_EQ(d.size(), 3u);
    ASSERT_EQ(d[2].function, 0x0325);
    ASSERT_EQ(d[2].Word(0), int(pts.size()));
    int wrong = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const double x = k.moved ? 0.5 * pts[i].first + 100 : pts[i].first;
      const double y = k.moved ? 1.5 * pts[i].second - 200 : pts[i].second;
      if (d[2].Word(1 + 2 * i) != Clamped16(x) || d[2].Word(2 + 2 * i) != Clamped16(-y)) {
        if (++wrong <= 3)
          ADD_FAILURE() << "point " << i << ": " << d[2].Word(1 + 2 * i) << ", " << d[2].Word(2 + 2 * i);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Wpg2MetaTest, ACompoundPolygonIsOneShapeOfTheRecordsOfItsGroup) {
  Wpg2Builder w = Picture();
  // Scale by 2, move by (1000, 500), for the three records after it: a
  // pen record (not the compound's: passed over), a triangle, and a line
  // with a transform of its own (moved by 10), which comes first.  Both
  // are outlines of one polygon record, its holes filled alternately.
  w.Record(0x1A, ScaledAndMoved(kFrame | kClosed | kFilled, 2, 2, 1000, 500), 3);
  w.PenColour(0x0000FF);
  w.Polyline(kFrame | kClosed | kFilled, {{0, 0}, {100, 0}, {100, 100}});
  w.Record(0x15, Le{}.W(kFrame | 0x0002).W(0).L(10).W(0).L(0).W(2).Ws({0, 0, 5, 5}));
  w.Polyline(kFrame, {{1, 2}, {3, 4}});  // after the group: as it stands
  // Filled by the winding rule, unclosed and unfilled: lines.
  w.Record(0x1A, Le{}.W(kFrame | kClosed | kFilled | 0x1000), 1).Polyline(kFrame, {{7, 7}, {8, 8}});
  w.Record(0x1A, Le{}.W(kFrame), 1).Polyline(kFrame | kClosed, {{5, 5}, {6, 6}, {7, 5}});
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  ExpectRecords(c.Drawing(), {{0x020B, {-1200, 0}},
                              {0x020C, {1200, 2400}},
                              {0x0106, {1}},
                              {0x0538, {2, 3, 2, 1000, -500, 1200, -500, 1200, -700, 1020, -500, 1030, -510}},
                              {0x0325, {2, 1, -2, 3, -4}},
                              {0x0106, {2}},
                              {0x0538, {1, 2, 7, -7, 8, -8}},
                              {0x0325, {3, 5, -5, 6, -6, 7, -5}}});
  EXPECT_TRUE(c.wmf.All(0x02FA).size() == 1u) << "the pen record inside the group changed the pen";
}

TEST_F(Wpg2MetaTest, ACompoundCountsItsOwnRecordsAndIsDrawnWhereverItEnds) {
  struct Case {
    const char *name;
    Wpg2Builder wpg;
    std::vector<int> polygon;
  };
  // The compound counts two records: a text line (whose text data is of
  // the line's own group) and the triangle after them.
  Wpg2Builder grouped = Picture();
  grouped.Record(0x1A, ScaledAndMoved(kFrame | kClosed | kFilled, 1, 1, 100, 0), 2);
  grouped.Record(0x1C, Le{}.Ws({0, 0, 100, 200}).B(0).B(4).W(0).W(0), 1).RecordBytes(0x0F, {'x', 0xCC});
  grouped.Polyline(kFrame | kClosed | kFilled, {{0, 0}, {10, 0}, {10, 10}}).End();
  // The file ends before the five records the compound counts.
  Wpg2Builder cut = Picture();
  cut.Record(0x1A, Le{}.W(kFrame | kClosed | kFilled), 5).Polyline(kFrame, {{0, 0}, {10, 0}, {10, 10}}).End();
  const std::vector<Case> cases = {
      {"a group inside the compound", grouped, {1, 3, 100, 0, 110, 0, 110, -10}},
      {"the file ends inside it", cut, {1, 3, 0, 0, 10, 0, 10, -10}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Conversion c = Run(k.wpg);
    ASSERT_EQ(c.result, 0);
    const auto polygons = c.wmf.All(0x0538);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].Words(), k.polygon);
  }
}

TEST_F(Wpg2MetaTest, TranslationsBeyondSixteenBitsMoveAndThenClamp) {
  Wpg2Builder w = Picture();
  // Moved by 65536 + 100 and then scaled by 1/8 by its group: inside the
  // picture; moved by 70000 alone: stopped at the metafile's edge.
  w.Record(0x1A, ScaledAndMoved(kFrame, 0.125, 0.125, 0, 0), 1);
  w.Record(0x15, Le{}.W(kFrame | 0x0002).W(0).L(65636).W(0).L(uint32_t(-70000)).W(2).Ws({0, 0, 10, 10}));
  w.Record(0x15, Le{}.W(kFrame | 0x0002).W(0).L(70000).W(0).L(0).W(2).Ws({0, 0, 10, 10}));
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[2].Words(), (std::vector<int>{2, 8204, 8750, 8205, 8748}));
  EXPECT_EQ(d[3].Words(), (std::vector<int>{2, 32767, 0, 32767, -10}));
}

TEST_F(Wpg2MetaTest, ArcsBecomeEllipsesChordsPiesAndArcs) {
  Wpg2Builder w = Picture();
  // Centre, radii, then start and end points relative to the centre. Equal start and end mean the
  // whole ellipse, not an empty arc.
  w.Arc(kFrame | kClosed | kFilled, 500, 400, 100, 50, -100, 0, -100, 0);     // ellipse
  w.Arc(kFrame | kClosed | kFilled, 500, 400, 100, 50, 100, 0, 0, 50, 1);     // chord
  w.Arc(kFrame | kClosed | kFilled, 500, 400, 100, 50, 100, 0, 0, 50, 0);     // pie
  w.Arc(kFrame, 500, 400, 100, 50, 100, 0, 0, 50);                            // open arc
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  // A WPG arc runs clockwise from its start: the metafile's runs
  // counterclockwise from the WPG end (500, 450) to the WPG start (600, 400).
  const std::vector<int> radial = {-400, 600, -450, 500, -350, 600, -450, 400};
  // The records name the end of the arc before its start, so radial begins with (600, -400), the
  // WPG start, and goes on with (500, -450). The last four words are the box, 500 ± 100 by 400 ±
  // 50.
  ExpectRecords(std::vector<WmfRecord>(d.begin() + 2, d.end()),
                {{0x0418, {-350, 600, -450, 400}}, {0x0830, radial}, {0x081A, radial}, {0x0817, radial}});
}

TEST_F(Wpg2MetaTest, PolycurvesPassThroughTheirNodes) {
  Wpg2Builder w = Picture();
  // Two nodes: (0, 0) with outgoing control (0, 300), (300, 0) with
  // incoming control (300, 300).
  w.Record(0x17, Le{}.W(kFrame).W(2).Ws({0, 0, 0, 0, 0, 300, 300, 300, 300, 0, 300, 0}));
  w.Record(0x17, Le{}.W(kFrame).W(1).Ws({0, 0, 0, 0, 0, 0}));  // one node: nothing
  w.Record(0x17, Le{}.W(kFrame | kClosed).W(2).Ws({0, 0, 0, 0, 0, 300, 300, 300, 300, 0, 300, 0}));
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  ASSERT_EQ(d.size(), 4u);
  const WmfRecord &open = d[2];
  EXPECT_EQ(open.function, 0x0325);
  // Point i lies in words 1 + 2i and 2 + 2i, so the last of the 34 points is in words 67 and 68
  // and the y of point 16 in word 34. The curve takes 33 steps after its starting node.
  ASSERT_EQ(open.Word(0), 34);
  EXPECT_EQ(open.Word(1), 0);
  EXPECT_EQ(open.Word(2), 0);
  EXPECT_EQ(open.Word(67), 300);
  EXPECT_EQ(open.Word(68), 0);
  // Half way the cubic reaches three quarters of its controls' height.
  EXPECT_NEAR(open.Word(1 + 2 * 16 + 1), -220, 10);
  const WmfRecord &closed = d[3];
  EXPECT_EQ(closed.function, 0x0324);
  // Closing adds a segment from the last node back to the first: 20 more points after the open
  // curve's 34, the last of them the first node again.
  ASSERT_EQ(closed.Word(0), 33 + 21);
  EXPECT_EQ(closed.Word(2 * 54 - 1), 0);  // back at the first node
  EXPECT_EQ(closed.Word(2 * 54), 0);
}

TEST_F(Wpg2MetaTest, ArcsUnderATurnKeepTheirShape) {
  // A circle of radius 300 about (1000, 600), turned by 30 degrees about
  // the origin: still a circle of radius 300, about the turned centre.
  const double c = std::cos(3.1415926535 / 6), s = std::sin(3.1415926535 / 6);
  const Le turned = Le{}.W(kFrame | kClosed | kFilled | 0x0010).W(30).W(0).Fixed(c).Fixed(c).Fixed(-s).Fixed(s);
  Wpg2Builder w = Picture();
  w.Record(0x19, Le{turned}.Ws({1000, 600, 300, 300, 300, 0, 300, 0, 0}));   // whole
  w.Record(0x19, Le{turned}.Ws({1000, 600, 300, 300, 0, 300, 300, 0, 0}));   // quarter pie
  w.End();
  Conversion conv = Run(w);
  ASSERT_EQ(conv.result, 0);
  auto d = conv.Drawing();
  ASSERT_EQ(d.size(), 4u);
  const double cx = c * 1000 - s * 600, cy = s * 1000 + c * 600;
  for (size_t i : {2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d[i].function, 0x0324);
    const int n = d[i].Word(0);
    const int onCircle = i == 2 ? n : n - 1;  // the pie ends at its centre
    ASSERT_GT(onCircle, 8);
    for (int k = 0; k < onCircle; ++k)
      EXPECT_NEAR(std::hypot(d[i].Word(1 + 2 * k) - cx, -d[i].Word(2 + 2 * k) - cy), 300, 1.5) << k;
    if (i == 3) {
      EXPECT_NEAR(d[i].Word(2 * n - 1), cx, 1);
      EXPECT_NEAR(-d[i].Word(2 * n), cy, 1);
      // A quarter turn's worth of points, clockwise from the top.
      EXPECT_NEAR(onCircle, 91, 1);
    }
  }
}

TEST_F(Wpg2MetaTest, PolycurvesTooLongForOneRecordAreSplitOrThinned) {
  constexpr int kNodes = 3000;  // 33 points a segment: more than 16 bits of points
  Le open, closed;
  open.W(kFrame).W(kNodes);
  closed.W(kFrame | kClosed | kFilled).W(kNodes);
  for (int i = 0; i < kNodes; ++i)
    for (Le *l : {&open, &closed}) l->Ws({i, 0, i, i % 2 * 100, i, 0});
  Conversion c = Run(Picture().Record(0x17, open).Record(0x17, closed).End());
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  ASSERT_EQ(d.size(), 5u);
  // The open curve: two polylines, the second from the point where the
  // first stopped, together every point.
  EXPECT_EQ(d[2].function, 0x0325);
  EXPECT_EQ(d[3].function, 0x0325);
  auto count = [](const WmfRecord &r) { return int(uint16_t(r.Word(0))); };
  ASSERT_EQ(count(d[2]), 65535);
  ASSERT_EQ(count(d[3]), 33 * (kNodes - 1) + 1 - 65535 + 1);
  EXPECT_EQ(d[3].Word(1), d[2].Word(2 * 65535 - 1));
  EXPECT_EQ(d[3].Word(2), d[2].Word(2 * 65535));
  EXPECT_EQ(d[3].Word(2 * count(d[3]) - 1), kNodes - 1);  // ends at the last node
  EXPECT_EQ(d[2].params.size(), 2u + 4u * 65535u);
  // The closed one: one polygon through every node.
  EXPECT_EQ(d[4].function, 0x0324);
  const int m = count(d[4]);
  EXPECT_EQ(d[4].params.size(), 2u + 4u * unsigned(m));
  const int perSegment = (65535 - 21) / (kNodes - 1);
  EXPECT_EQ(m, perSegment * (kNodes - 1) + 21);
  EXPECT_EQ(d[4].Word(1 + 2 * perSegment * 1500), 1500);
}

// A rectangle of 2400 x 1200 units (2 x 1 inches) filled with a gradient
// brush of two colours: first 0x0000FF, then 0xFF0000.
Wpg2Builder GradientRectangle(int kind, double angle, int xref, int yref) {
  Wpg2Builder w = Picture();
  w.Record(0x2F, Le{}.Fixed(angle).W(xref).W(yref).W(0));
  w.Record(0x31, Le{}.B(kind).W(2).Rgb(0x0000FF).Rgb(0xFF0000).W(0));
  w.Rectangle(Le{}.W(kFrame | kClosed | kFilled), 0, 0, 2400, 1200);
  return w.End(), w;
}

struct Band {
  uint32_t colour;
  std::vector<std::pair<int, int>> points;
};

// What a picture's gradient painted: each polygon before the shape, with
// the colour it was filled with, then the shape and the brush style it
// was drawn with.
struct Painted {
  std::vector<Band> bands;
  std::vector<int> shape;
  int shapeBrushStyle = -1;
};

Painted PaintedBy(const Conversion &c) {
  Painted out;
  uint32_t brush = 0;
  int style = -1;
  for (const WmfRecord &r : c.Body()) {
    if (r.function == 0x02FC) {
      style = r.Word(0);
      brush = uint32_t(uint16_t(r.Word(1))) | uint32_t(uint16_t(r.Word(2))) << 16;
    }
    if (r.function == 0x0324) {
      Band b{brush, {}};
      for (int i = 0; i < r.Word(0); ++i) b.points.push_back({r.Word(1 + 2 * i), r.Word(2 + 2 * i)});
      out.bands.push_back(b);
    } else if (r.function == 0x061C) {
      out.shape = r.Words();
      out.shapeBrushStyle = style;
      break;
    }
  }
  return out;
}

int Red(uint32_t c) { return int(c & 0xFF); }

class Wpg2GradientTest : public Wpg2MetaTest {
 protected:
  Painted Paint(int kind, int xref, int yref) {
    const Conversion c = Run(GradientRectangle(kind, 0, xref, yref));
    EXPECT_EQ(c.result, 0);
    Painted p = PaintedBy(c);
    // No band wider than 0.02 inch: the rectangle is 1200 units high, 24
    // to a band; it is framed over them with a hollow brush.
    EXPECT_GE(p.bands.size(), 50u);
    EXPECT_EQ(p.shape, (std::vector<int>{0, 0, 0, 2400, -1200, 0}));
    EXPECT_EQ(p.shapeBrushStyle, 1);
    for (const Band &b : p.bands)
      for (auto [x, y] : b.points) EXPECT_TRUE(x >= 0 && x <= 2400 && y >= -1200 && y <= 0) << x << "," << y;
    return p;
  }
};

TEST_F(Wpg2GradientTest, LinearGradientsAreBandsInsideTheShape) {
  const std::vector<Band> bands = Paint(1, 0xFFFF, 0xFFFF).bands;
  ASSERT_FALSE(bands.empty());
  int lastTop = -1201;
  for (size_t i = 0; i < bands.size(); ++i) {
    SCOPED_TRACE(i);
    int top = 1, bottom = -1201;
    for (auto [x, y] : bands[i].points) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_LE(bottom - top, 2 * 24);  // a band reaches half way into the next
    EXPECT_GT(top, lastTop);           // from the top of the picture down
    lastTop = top;
  }
  // The last colour at the top, the first at the bottom, in steps.
  EXPECT_GT(Red(bands.front().colour), 240);
  EXPECT_LT(Red(bands.back().colour), 15);
  for (size_t i = 1; i < bands.size(); ++i) EXPECT_LE(Red(bands[i].colour), Red(bands[i - 1].colour));
}

TEST_F(Wpg2GradientTest, RadialGradientsAreRingsAboutTheReferencePoint) {
  // Concentric circles about a point a quarter in from the left and the top.
  const std::vector<Band> rings = Paint(3, 0x4000, 0x4000).bands;
  ASSERT_FALSE(rings.empty());
  // The first ring is the whole rectangle, in the outer colour.
  EXPECT_LT(Red(rings.front().colour), 15);
  // The last is a small disc about (600, -900), in the inner colour.
  const Band &inner = rings.back();
  EXPECT_GT(Red(inner.colour), 240);
  for (auto [x, y] : inner.points) EXPECT_LE(std::hypot(x - 600, y + 900), 40) << x << "," << y;
}

TEST_F(Wpg2MetaTest, AFlatBrushAfterAGradientFillsFlat) {
  Wpg2Builder w = Picture();
  w.Record(0x31, Le{}.B(1).W(2).Rgb(0x0000FF).Rgb(0xFF0000).W(0));
  w.BrushColour(0x00FF00).Rectangle(Le{}.W(kFrame | kClosed | kFilled), 0, 0, 2400, 1200).End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  ExpectRecords(c.Drawing(), {{0x020B, {-1200, 0}}, {0x020C, {1200, 2400}}, {0x061C, {0, 0, 0, 2400, -1200, 0}}});
}

TEST_F(Wpg2MetaTest, LongRecordsAndLargePalettesAreReadThrough) {
  Wpg2Builder w = Picture();
  Le palette;
  palette.W(0).W(300);
  // More colours than an 8-bit bitmap can use; the records after it must still be read.
  for (int i = 0; i < 300; ++i) palette.Rgb(uint32_t(i));
  w.Record(0x0C, palette);
  std::vector<std::pair<int, int>> many;
  for (int i = 0; i < 8200; ++i) many.push_back({i % 1000, i / 10});
  w.Polyline(kFrame, many);  // content of 32804 bytes: the five-byte length
  w.RecordBytes(0x40, {});   // an unknown empty record
  // Shows that the reader is still in step after the long record and the empty one.
  w.Polyline(kFrame, {{7, 7}, {8, 8}});
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[2].Word(0), 8200);
  // The x of the last point, index 8199: 8199 % 1000 = 199.
  EXPECT_EQ(d[2].Word(2 * 8199 + 1), 199);
  EXPECT_EQ(d[3].Words(), (std::vector<int>{2, 7, -7, 8, -8}));
}

// A 1-bit bitmap of 8 x 3 pixels: rows AA, 0F, FF, drawn at (100, 200) to
// (900, 500).
Wpg2Builder BitmapPicture(const Le &data, const Le &header = Le{}.W(0), int depth = 1) {
  Wpg2Builder w = Picture();
  // With the default header the corners stand as given. A caller that passes a transform or
  // another depth changes just that part of the picture.
  w.Record(0x1B, Le{header}.Ws({100, 200, 900, 500, 0, 0}), 2);
  w.Record(0x0C, Le{}.W(0).W(2).Rgb(0x0000FF).Rgb(0xFFFF00));
  w.Record(0x0E, Le{}.W(8).W(3).B(depth).Bytes(data.b));
  // A mark after the bitmap, to show that drawing goes on whatever became of it.
  w.Polyline(kFrame, {{1, 1}, {2, 2}});
  return w.End(), w;
}

TEST_F(Wpg2MetaTest, BitmapsBecomeStretchedDibsWithTheirOwnPalette) {
  Conversion plain = Run(BitmapPicture(Le{}.B(0).B(0xAA).B(0x0F).B(0xFF)));
  Conversion packed = Run(BitmapPicture(Le{}.B(1).B(0x7D).B(1).B(0x00).B(0xAA).B(0x00).B(0x0F).B(0x80).B(0xFF)));
  ASSERT_EQ(plain.result, 0);
  ASSERT_EQ(packed.result, 0);
  // The same three rows stored plainly and packed must give the same file to the byte, so the
  // words are checked once, on the plain one.
  EXPECT_EQ(plain.bytes, packed.bytes);
  auto d = plain.Drawing();
  ASSERT_EQ(d.size(), 4u);
  // Each row is one byte of pixels padded to four, so 3 rows make the image size of 12. The height
  // and width drawn are 500 - 200 and 900 - 100, and the top edge is -500.
  const WmfRecord &dib = d[2];
  EXPECT_EQ(dib.function, 0x0F43);
  const std::vector<int> expected = {
      0x0020, 0x00CC, 0,                 // source copy, RGB colours
      3, 8, 0, 0,                        // source height, width, y, x
      300, 800, -500, 100,               // destination height, width, y, x
      40, 0, 8, 0, 3, 0, 1, 1, 0, 0, 12, 0, 0, 0, 0, 0, 2, 0, 0, 0,  // header, two colours used
      0x00FF, 0x0000,  // blue and green, red and 0, of 0x0000FF
      -256, 0x00FF,    // of 0xFFFF00
      0xFF, 0, 0x0F, 0, 0xAA, 0,                           // rows, bottom row first
  };
  EXPECT_EQ(dib.Words(), std::vector<int>(expected.begin(), expected.end()));
}

// Depth code 8: red, green, blue bytes, as metawpg2 writes 24-bit images.
TEST_F(Wpg2MetaTest, DirectBitmapsBecome24BitDibs) {
  Wpg2Builder w = Picture();
  w.Record(0x1B, Le{}.W(0).Ws({100, 200, 900, 500, 0, 0}), 2);
  // Two rows of two pixels, the second row repeating the first's bytes
  // through a run, so that the row above matters to the decoder.
  w.Record(0x0E, Le{}.W(2).W(2).B(8).B(1).Bytes({0x7D, 1, 0x05, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFE, 0x00}));
  w.End();
  const auto drawn = Run(w).Drawing();
  const auto dib = std::find_if(drawn.begin(), drawn.end(), [](const WmfRecord &r) { return r.function == 0x0F43; });
  ASSERT_NE(dib, drawn.end());
  const std::vector<int> words = dib->Words();
  ASSERT_EQ(words.size(), 11u + 20u + 8u);
  EXPECT_EQ(words[11 + 7], 24);  // bit count
  EXPECT_EQ(words[11 + 16], 0);  // no colours used
  // Blue, green, red, two rows alike, each padded to 8 bytes.
  const std::vector<int> rows = {0x2233, 0x6611, 0x4455, 0, 0x2233, 0x6611, 0x4455, 0};
  EXPECT_EQ(std::vector<int>(words.end() - 8, words.end()), rows);
}

TEST_F(Wpg2MetaTest, UndecodableBitmapsLeaveNoTrace) {
  // The picture to compare with has the same palette and polyline but no bitmap record, so its
  // bitmap data belongs to nothing and is passed over.
  Wpg2Builder none = Picture();
  none.Record(0x0C, Le{}.W(0).W(2).Rgb(0x0000FF).Rgb(0xFFFF00));  // read as an ordinary palette
  none.Record(0x0E, Le{}.W(8).W(3).B(1).B(0));
  none.Polyline(kFrame, {{1, 1}, {2, 2}}).End();
  Conversion expected = Run(none);
  ASSERT_EQ(expected.result, 0);
  const std::vector<std::pair<const char *, Wpg2Builder>> cases = {
      {"depth code 2", BitmapPicture(Le{}.B(0).B(0xAA).B(0x0F).B(0xFF), Le{}.W(0), 2)},
      {"unit size 9", BitmapPicture(Le{}.B(1).B(0x00).B(0xAA).B(0x7D).B(9))},
  };
  for (const auto &[name, wpg] : cases) {
    SCOPED_TRACE(name);
    Conversion c = Run(wpg);
    ASSERT_EQ(c.result, 0);
    // Comparing whole files also covers the sizes kept in the header, which a half-written and
    // dropped bitmap could have changed.
    EXPECT_EQ(c.bytes, expected.bytes);
  }
}

TEST_F(Wpg2MetaTest, BitmapCornersGoThroughTheTransform) {
  // Background bitmaps of real files: first corner at the origin, placed
  // by a translation.
  const Le moved = Le{}.W(0x0002).Ws({0, 1000, 0, 0, 600, 0});
  Wpg2Builder w = Picture();
  // Both corners are moved, to (1000, 600) and (1800, 900), so the size stays 800 by 300 and the
  // top edge becomes -900.
  w.Record(0x1B, Le{moved}.Ws({0, 0, 800, 300, 0, 0}), 2);
  w.Record(0x0E, Le{}.W(8).W(1).B(1).B(0).B(0x55));
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  ASSERT_EQ(d.size(), 3u);
  // Words 7 to 10 are the destination, the 40-byte bitmap header takes 11 to 30, and the two
  // colours start at 31.
  const std::vector<int> words = d[2].Words();
  EXPECT_EQ(std::vector<int>(words.begin() + 7, words.begin() + 11), (std::vector<int>{300, 800, -900, 1000}));
  // Without a palette record a 1-bit map is black and white.
  EXPECT_EQ(std::vector<int>(words.begin() + 31, words.begin() + 35), (std::vector<int>{0, 0, -1, 0x00FF}));
}

TEST_F(Wpg2MetaTest, BitmapsWithoutAPaletteAreGreyRamps) {
  for (int depth : {3, 4}) {
    SCOPED_TRACE(depth);
    const int entries = depth == 3 ? 16 : 256;
    Wpg2Builder w = Picture();
    w.Record(0x1B, Le{}.W(0).Ws({0, 0, 800, 300, 0, 0}), 1);
    w.Record(0x0E, Le{}.W(2).W(1).B(depth).B(0).Ws({0, 0}));
    w.End();
    Conversion c = Run(w);
    ASSERT_EQ(c.result, 0);
    const std::vector<WmfRecord> drawing = c.Drawing();
    const WmfRecord &dib = drawing.at(2);
    for (int i = 0; i < entries; ++i) {
      const size_t at = 22 + 40 + 4 * size_t(i);
      const int grey = i * 255 / (entries - 1);
      EXPECT_EQ(std::vector<int>(dib.params.begin() + long(at), dib.params.begin() + long(at + 4)),
                (std::vector<int>{grey, grey, grey, 0}))
          << i;
    }
  }
}

TEST_F(Wpg2MetaTest, AWrappedMetafileIsTheWholeOutput) {
  std::vector<uint8_t> embedded;
  // The first byte is 0, so Run does not try to parse the output as a metafile.
  for (int i = 0; i < 300; ++i) embedded.push_back(uint8_t(i * 7));
  Wpg2Builder w = Picture();
  std::vector<std::pair<int, int>> many(2000, {1, 2});
  // About 8000 bytes are already drawn when the wrapped picture turns up. They have to go
  // entirely, and the file must end up just 300 bytes long.
  w.Polyline(kFrame, many);  // more output than the embedded bytes
  w.Record(0x21, Le{}.W(0).Ws({0, 0, 100, 100}).W(1).B(31).B(0).B(0).B(0).W(0).W(0), 1);
  // The leading word is the length of the bytes to skip: three nines that must not reach the
  // output. The polyline after this record must not be added to it either.
  w.Record(0x12, Le{}.W(3).B(9).B(9).B(9).Bytes(embedded));
  w.Polyline(kFrame, many).End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.bytes, embedded);
}

TEST_F(Wpg2MetaTest, AnObjectImageWithoutItsCapsuleIsReadPast) {
  Wpg2Builder w = Picture();
  // Two entries are described here where the test above has one, and the data is not taken as the
  // whole output. The conversion then goes on as an ordinary drawing.
  w.Record(0x21, Le{}.W(0).Ws({0, 0, 100, 100}).W(2).B(31).B(0).B(0).B(0).W(0).W(0).B(31).B(0).B(0).B(0).W(0).W(0), 1);
  w.Record(0x12, Le{}.W(0).B(1).B(2));
  w.Polyline(kFrame, {{1, 1}, {2, 2}}).End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.Drawing().back().function, 0x0325);
}

}  // namespace

namespace {

// A text stream as the writer puts it: the size group, the face group with
// a font descriptor, the characters.
std::vector<uint8_t> TextStream(int size, const char *face, const std::vector<uint8_t> &chars) {
  // The face name is stored in 16-bit characters after 24 filler bytes and closed by zeros. For
  // "Arial" that makes 24 + 10 + 8 = 42 bytes.
  Le packet;
  for (int i = 0; i < 24; ++i) packet.B(0x11);
  for (const char *c = face; *c; ++c) packet.W(*c);
  for (int i = 0; i < 8; ++i) packet.B(0);
  const int p = int(packet.b.size());
  Le d;
  // Each group states its whole length at both ends: 25 bytes for this one, and the packet plus 21
  // for the next, 63 with "Arial". The size is stored threefold, so on a page of 1200 units to the
  // inch 120 goes in as 360 and comes back as a height of 120.
  d.B(0xD4).B(0x1B).W(25).B(0x80).B(0x01).Ws({0, 8, 3 * size, 0xFFFF, 0, 0, 3 * size, 3 * size, 25}).B(0xD4);
  d.B(0xD4).B(0x1A).W(p + 21).B(0x80).B(0x01).Ws({0, 8, 0, 0xFFFF, 0, 0}).Bytes(packet.b).W(p + 21).B(0xD4);
  return d.Bytes(chars).b;
}

TEST_F(Wpg2MetaTest, TextLinesBecomeTextRecords) {
  Wpg2Builder w = Picture();
  w.RecordBytes(0x0F, TextStream(120, "Arial", {'x'}));  // no text line before it: not drawn
  w.Record(0x1C, Le{}.Ws({0, 0, 100, 200}).B(1).B(0).W(0).W(90), 1);
  w.RecordBytes(0x0F, TextStream(120, "Arial", {'H', 'i', 0x80, '!', 0x5F, 0xCC, 'x'}));  // a hard return ends it
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  // Two window records, then alignment, font and text. The stream with no text line before it
  // leaves nothing behind, not even a font.
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[2].function, 0x012E);
  EXPECT_EQ(d[2].Words(), (std::vector<int>{6}));
  EXPECT_EQ(d[3].function, 0x02FB);
  EXPECT_EQ(d[3].Word(0), -120);
  // The escapement is in tenths of a degree, so the line's 90 degrees become 900.
  EXPECT_EQ(d[3].Word(2), 900);
  // The face name follows five words and eight single bytes of the font record, at byte 18, and is
  // read up to its closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(d[3].params.data()) + 18), "Arial");
  EXPECT_EQ(d[4].function, 0x0521);
  // The five characters take six bytes with padding, words 1 to 3, which puts y in word 4 and x in
  // word 5. Code 0x80 has become a space, and 0xCC and the letter after it are not counted.
  EXPECT_EQ(d[4].Word(0), 5);
  EXPECT_EQ(std::string(d[4].params.begin() + 2, d[4].params.begin() + 7), "Hi !_");
  EXPECT_EQ(d[4].Word(4), -200);  // the line's point is the top of the text
  EXPECT_EQ(d[4].Word(5), 100);
}


// A text longer than the input's buffer: its characters, spaces and
// dropped codes come out the same on both sides of every refill.
TEST_F(Wpg2MetaTest, LongTextsAreReadThroughTheRefills) {
  std::vector<uint8_t> chars;
  std::string want;
  for (int i = 0; i < 1500; ++i) {
    const int pick = (i * 37) % 23;
    const uint8_t b = pick == 0 ? 0x80 : pick == 1 ? 0x20 : pick == 2 ? 0x07 : uint8_t('a' + pick);
    chars.push_back(b);
    if (b == 0x80) want += ' ';
    else if (b >= 0x21 && b < 0x80) want += char(b);
  }
  Wpg2Builder w = Picture();
  w.Polyline(kFrame, {{1, 2}, {3, 4}, {5, 6}});
  w.Record(0x1C, Le{}.Ws({0, 0, 100, 200}).B(0).B(0).W(0).W(0), 1);
  w.RecordBytes(0x0F, TextStream(120, "Arial", chars));
  w.End();
  Conversion c = Run(w);
  ASSERT_EQ(c.result, 0);
  auto d = c.Drawing();
  ASSERT_EQ(d.size(), 5u);  // the window, the line, the font, the text
  ASSERT_EQ(d[4].function, 0x0521);
  ASSERT_EQ(d[4].Word(0), int(want.size()));
  EXPECT_EQ(std::string(d[4].params.begin() + 2, d[4].params.begin() + 2 + long(want.size())), want);
}

}  // namespace
