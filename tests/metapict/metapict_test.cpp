// metapict through its real exports: byte-exact pictures from metafiles
// built in code.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../metaread/wmf_builder.h"
#include "drawing_cases.h"
#include "kernel.h"
#include "metapict_fixture.h"
#include "pict_bytes.h"
#include "wmf_records.h"

namespace fs = std::filesystem;

namespace {

class MetapictTest : public MetapictFixture {
 protected:
  // Converts the metafile and returns the picture (empty when none).
  std::vector<uint8_t> Convert(const WmfBuilder &wmf, int16_t *result = nullptr, int32_t option = 0) {
    wmf.WriteTo(Path("in.wmf"));
    fs::remove(Path("out.pct"));
    const uint32_t blocks = KernelLiveBlocks();
    int16_t r = lib_.Convert(Path("in.wmf"), Path("out.pct"), nullptr, option);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    if (result) *result = r;
    else EXPECT_EQ(r, 0);
    return fs::exists(Path("out.pct")) ? ReadFile(Path("out.pct")) : std::vector<uint8_t>{};
  }
  std::vector<uint8_t> DrawingOf(const WmfBuilder &wmf) { return Drawing(Convert(wmf)); }

  // Each case's records drawn alone in a small picture.
  void ExpectDrawings(const std::vector<DrawingCase> &cases) {
    for (const auto &c : cases) {
      WmfBuilder wmf = Picture();
      c.records(wmf);
      wmf.End();
      Be expected;
      expected.b = c.expected;
      EXPECT_EQ(DrawingOf(wmf), expected.Padded()) << c.name;
    }
  }
};


TEST_F(MetapictTest, EmptyMetafileIsTheBarePrologue) {
  WmfBuilder wmf = Picture();
  wmf.End();
  std::vector<uint8_t> pict = Convert(wmf);
  ASSERT_EQ(pict.size(), 568u);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(pict[i], 0) << i;
  Be expected;
  expected.W(56).Rect(0, 0, 72, 144).W(0x0011).W(0x02FF).W(0x0C00);
  for (int i = 0; i < 6; ++i) expected.L(0xFFFFFFFF);
  expected.W(0x001E).W(0x0001).W(10).Rect(0, 0, 72, 144).W(0x00FF);
  EXPECT_EQ(std::vector<uint8_t>(pict.begin() + 512, pict.end()), expected.b);
}

TEST_F(MetapictTest, EmbeddedPictureHasNoLeadingBlockAndTheHeaderFrame) {
  // The frame of an embedded picture is the placeable header's box as it
  // stands, not scaled to 72 per inch.
  WmfBuilder wmf(0, 0, 288, 144, 144);
  wmf.End();
  wmf.WriteTo(Path("in.wmf"));
  for (bool throughEmbeddedEntry : {false, true}) {
    fs::remove(Path("out.pct"));
    int16_t r = throughEmbeddedEntry ? lib_.ConvertEmbedded(Path("in.wmf"), Path("out.pct"))
                                     : lib_.Convert(Path("in.wmf"), Path("out.pct"), nullptr, INT32_MIN);
    ASSERT_EQ(r, 0);
    std::vector<uint8_t> pict = ReadFile(Path("out.pct"));
    ASSERT_EQ(pict.size(), 56u);
    EXPECT_EQ(std::vector<uint8_t>(pict.begin(), pict.begin() + 10), (Be{}.W(56).Rect(0, 0, 144, 288).b));
    EXPECT_EQ(pict[54], 0x00);
    EXPECT_EQ(pict[55], 0xFF);
  }
}

TEST_F(MetapictTest, FrameFollowsUnitsPerInchAndTheFallback) {
  struct Case {
    const char *name;
    std::function<WmfBuilder()> make;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"1440 per inch", [] { return WmfBuilder(0, 0, 2880, 1440, 1440); }, Be{}.Rect(0, 0, 72, 144).b},
      // No units per inch: the first window origin and extent are the box,
      // and the units per inch become trunc(1000 * 72 / 1100) = 65.
      {"window records",
       [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         w.SetWindowOrg(100, 200).SetWindowExt(1000, 500);
         return w;
       },
       Be{}.Rect(221, 110, 775, 1218).b},
      // No window records: the box spans every point and the unit square.
      {"points only",
       [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         w.Points(0x0325, {{10, 20}, {72, 36}}).Rectangle(5, 5, 50, 30);
         return w;
       },
       Be{}.Rect(0, 0, 36, 72).b},
  };
  for (auto &c : cases) {
    WmfBuilder wmf = c.make();
    wmf.End();
    std::vector<uint8_t> pict = Convert(wmf);
    ASSERT_GE(pict.size(), 522u) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(pict.begin() + 514, pict.begin() + 522), c.frame) << c.name;
  }
}

// A 2 x 1 inch picture at 1440 units per inch: a frame drawn with a pen
// 16 units wide, an oval with a cosmetic pen, text in a 238-unit font and
// a frame with an inside-frame pen.
WmfBuilder FineGrid() {
  WmfBuilder w(0, 0, 2880, 1440, 1440);
  w.Pen(0, 16, 0).Select(0).Brush(1, 0).Select(1).Rectangle(100, 200, 1000, 900);
  w.Pen(0, 0, 0).Select(2).Ellipse(1100, 200, 2000, 900);
  w.Font(-238, 400, false, 0x12, "Times New Roman").Select(3).TextOut(300, 1200, "Keel");
  // An inside-frame pen is drawn as thin as a cosmetic one, whatever its width.
  w.Pen(6, 40, 0).Select(4).Rectangle(2100, 200, 2800, 900);
  return w;
}

// picSize and picFrame (at 72 per inch in either header), then the version
// opcodes and HeaderOp.
Be PictStart(size_t fileSize, int bottom, int right) {
  return Be{}.W(int(fileSize - 512)).Rect(0, 0, bottom, right).W(0x0011).W(0x02FF).W(0x0C00);
}

TEST_F(MetapictTest, FineMetafileKeepsItsOwnResolution) {
  const std::vector<uint8_t> pict = Convert(FineGrid().End());
  // The extended header: version -2, hRes and vRes 1440.0, the source
  // rectangle in those units, and no clip region after DefHilite.  Every
  // opcode is then in 1440ths of an inch; the cosmetic pen is a point wide.
  Be expected = PictStart(pict.size(), 72, 144);
  expected.W(0xFFFE).W(0).L(1440u << 16).L(1440u << 16).Rect(0, 0, 1440, 2880).L(0).W(0x001E);
  expected.Op(0x07).W(16).W(16).Op(0x09).Bytes(std::vector<uint8_t>(8, 0xFF)).Op(0x30).Rect(200, 100, 900, 1000);
  expected.Op(0x07).W(20).W(20).Op(0x50).Rect(200, 1100, 900, 2000);
  expected.Op(0x0D).W(238).Op(0x04).B(0).Op(0x03).W(20).FontName(20, "Times New Roman");
  expected.Op(0x28).W(1200 + 238).W(300).B(4).Text("Keel").Op(0x30).Rect(200, 2100, 900, 2800).Op(0x00FF);
  ASSERT_GT(pict.size(), 512u);
  EXPECT_EQ(std::vector<uint8_t>(pict.begin() + 512, pict.end()), expected.b);
}

TEST_F(MetapictTest, AskedForTheFixedHeaderTheSamePictureRoundsItsSizes) {
  // The fixed header as the metafile had it at 72 per inch; sizes are
  // rounded, not truncated: the pen of 16/20 point and the 11.9-point font
  // become 1 and 12, the cosmetic pen stays one point.
  FineGrid().End().WriteTo(Path("in.wmf"));
  ASSERT_EQ(lib_.Convert(Path("in.wmf"), Path("out.pct"), nullptr, 0, 72), 0);
  const std::vector<uint8_t> pict = ReadFile(Path("out.pct"));
  Be expected = PictStart(pict.size(), 72, 144);
  for (int i = 0; i < 6; ++i) expected.L(0xFFFFFFFF);
  expected.W(0x001E).W(0x0001).W(10).Rect(0, 0, 72, 144);
  expected.Op(0x07).W(1).W(1).Op(0x09).Bytes(std::vector<uint8_t>(8, 0xFF)).Op(0x30).Rect(10, 5, 45, 50);
  expected.Op(0x50).Rect(10, 55, 45, 100);
  expected.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(20).FontName(20, "Times New Roman");
  expected.Op(0x28).W(60 + 12).W(15).B(4).Text("Keel").Op(0x30).Rect(10, 105, 45, 140).Op(0x00FF);
  ASSERT_GT(pict.size(), 512u);
  EXPECT_EQ(std::vector<uint8_t>(pict.begin() + 512, pict.end()), expected.b);
}

TEST_F(MetapictTest, ResolutionIsReducedUntilTheDrawingFits16Bits) {
  // A window of half the header's box, and a rectangle reaching out to
  // 20000 window units: at 1440 per inch its corner would be 40000.  The
  // resolution falls to trunc(32767 * 1440 / 40000) = 1179, and the far
  // corner stays just inside the 16-bit range instead of wrapping.
  // --pict-dpi asks for more than a picture can hold, and gets the same.
  WmfBuilder wmf(0, 0, 28800, 14400, 1440);
  wmf.SetWindowOrg(0, 0).SetWindowExt(14400, 7200).Pen(5, 0, 0).Select(0).Rectangle(100, 100, 20000, 10000).End();
  wmf.WriteTo(Path("in.wmf"));
  for (int32_t asked : {0, 4000}) {
    ASSERT_EQ(lib_.Convert(Path("in.wmf"), Path("out.pct"), nullptr, 0, asked), 0) << asked;
    const std::vector<uint8_t> pict = ReadFile(Path("out.pct"));
    ASSERT_GE(pict.size(), 512u + 52) << asked;
    auto word = [&](size_t at) { return int(int16_t(pict[512 + at] << 8 | pict[512 + at + 1])); };
    EXPECT_EQ(word(6), 14400 * 72 / 1440) << asked;  // picFrame at 72 per inch
    EXPECT_EQ(word(8), 28800 * 72 / 1440) << asked;
    EXPECT_EQ(word(16), -2) << asked;
    EXPECT_EQ(word(20), 1179) << asked;  // hRes, whole part
    EXPECT_EQ(word(32), 14400 * 1179 / 1440) << asked;  // srcRect bottom, right
    EXPECT_EQ(word(34), 28800 * 1179 / 1440) << asked;
    ASSERT_EQ(word(42), 0x0031) << asked;  // paintRect: top, left, bottom, right
    EXPECT_EQ(word(44), 163) << asked;
    EXPECT_EQ(word(46), 163) << asked;
    EXPECT_GE(word(48), 16374) << asked;
    EXPECT_GE(word(50), 32749) << asked;
  }
}

TEST_F(MetapictTest, LinesAndShapes) { ExpectDrawings(ShapeCases()); }

TEST_F(MetapictTest, TextAndFonts) { ExpectDrawings(TextCases()); }

// The PackBitsRect header of an indexed bitmap, up to the colour table.
Be PixMapHeader(int rowBytes, int height, int width, int bits) {
  Be b;
  b.Op(0x98).W(rowBytes | 0x8000).Rect(0, 0, height, width).W(0).W(0).L(0).L(0x00480000).L(0x00480000).W(0)
      .W(bits).W(1).W(bits).L(0).L(0).L(0).L(0).W(0).W((1 << bits) - 1);
  return b;
}

// Text at an angle is framed by the rotated-text comments, and the level
// text starts where the rotated one does: at 90 degrees the top-aligned
// text's baseline lies to the right of its reference point.
TEST_F(MetapictTest, RotatedTextCarriesTheTextComments) {
  const auto font = [](WmfBuilder &w, int escapement) {
    std::vector<uint8_t> p;
    for (int v : {-12, 0, escapement, 0, 400}) p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8));
    p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0x22, 'A', 'r', 'i', 'a', 'l'});
    w.RecordBytes(0x02FB, p).Select(0);
  };
  WmfBuilder wmf = Picture();
  font(wmf, 900);
  wmf.TextOut(50, 40, "up").End();
  const std::vector<uint8_t> d = DrawingOf(wmf);
  const std::vector<uint8_t> want = Be{}.Op(0xA1).W(150).W(10).B(1).B(0).W(270).B(0).B(0).L(270u << 16)
                                        .Op(0xA1).W(154).W(8).L(0).L(0)
                                        .Op(0x28).W(40).W(62).B(2).Text("up").Op(0xA0).W(151).b;
  EXPECT_NE(std::search(d.begin(), d.end(), want.begin(), want.end()), d.end());

  // Level text has no comments.
  WmfBuilder level = Picture();
  font(level, 0);
  level.TextOut(50, 40, "up").End();
  const std::vector<uint8_t> l = DrawingOf(level);
  const std::vector<uint8_t> text = Be{}.Op(0x28).W(52).W(50).B(2).Text("up").b;
  EXPECT_NE(std::search(l.begin(), l.end(), text.begin(), text.end()), l.end());
  EXPECT_EQ(std::count(l.begin(), l.end(), 0xA1), 0);
}

TEST_F(MetapictTest, OneBitBitmapRowsAreWrittenRawAndTopRowFirst) {
  std::vector<uint8_t> rows;
  for (int r = 0; r < 16; ++r) rows.insert(rows.end(), {uint8_t(r), uint8_t(0xA0 | r), 0xEE, 0xEE});
  WmfBuilder wmf = Picture();
  wmf.StretchDib(10, 20, 16, 16, 0, 0, 16, 16, WmfBuilder::Dib(16, 16, 1, 0, {0x000000, 0xFFFFFF}, rows));
  wmf.End();
  Be expected = PixMapHeader(2, 16, 16, 1);
  expected.W(0).W(0).W(0).W(0).W(1).W(0xFF00).W(0xFF00).W(0xFF00);
  expected.Rect(0, 0, 16, 16).Rect(20, 10, 36, 26).W(0);
  for (int r = 15; r >= 0; --r) expected.B(r).B(0xA0 | r);
  EXPECT_EQ(DrawingOf(wmf), expected.Padded());
}

TEST_F(MetapictTest, EightBitBitmapRowsArePacked) {
  // Rows of 100 bytes: each gets a one-byte packed length.  Row r holds a
  // run of 100 equal bytes except for a literal start.
  std::vector<uint8_t> rows;
  for (int r = 0; r < 50; ++r) {
    rows.insert(rows.end(), {uint8_t(r), uint8_t(r + 1)});
    rows.insert(rows.end(), 98, 0x77);
  }
  std::vector<uint32_t> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = uint32_t(i) << 8;  // green ramp
  WmfBuilder wmf = Picture();
  wmf.StretchDib(0, 0, 100, 50, 0, 0, 100, 50, WmfBuilder::Dib(100, 50, 8, 0, colours, rows));
  wmf.End();
  Be expected = PixMapHeader(100, 50, 100, 8);
  for (int i = 0; i < 256; ++i) expected.W(i).W(0).W(i << 8).W(0);
  expected.Rect(0, 0, 50, 100).Rect(0, 0, 50, 100).W(0);
  for (int r = 49; r >= 0; --r) {
    // literal of 2, then runs of 98 = 98 (one packet, 1-98 = 0x9F).
    expected.B(5).B(1).B(r).B(r + 1).B(0x9F).B(0x77);
  }
  EXPECT_EQ(DrawingOf(wmf), expected.Padded());
}

TEST_F(MetapictTest, PackBitsRows) {
  // 8-bit bitmaps of one row, so the PixMap row is the row under test.
  struct Case {
    const char *name;
    std::vector<uint8_t> row;
    std::vector<uint8_t> packed;
  } cases[] = {
      {"a PixMap row under 8 bytes is written raw", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {"8 equal bytes", std::vector<uint8_t>(8, 9), {2, 0xF9, 9}},
      {"literal then run", {1, 2, 3, 4, 4, 4, 4, 4, 5, 6}, {9, 2, 1, 2, 3, 0xFC, 4, 1, 5, 6}},
      {"two equal bytes stay literal", {1, 1, 2, 2, 3, 3, 4, 4}, {9, 7, 1, 1, 2, 2, 3, 3, 4, 4}},
      {"run longer than 128 is split", std::vector<uint8_t>(130, 5), {5, 0x81, 5, 1, 5, 5}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> stored = c.row;
    while (stored.size() % 4) stored.push_back(0);
    std::vector<uint32_t> colours(256);
    WmfBuilder wmf = Picture();
    const int w = int(c.row.size());
    wmf.StretchDib(0, 0, w, 1, 0, 0, w, 1, WmfBuilder::Dib(w, 1, 8, 0, colours, stored));
    wmf.End();
    std::vector<uint8_t> d = DrawingOf(wmf);
    const size_t rowsAt = 2 + 2 + 8 + 36 + 8 + 2 * 1024 + 8 + 8 + 2;  // header, table, rects, mode
    ASSERT_GE(d.size(), rowsAt) << c.name;
    std::vector<uint8_t> got(d.begin() + long(rowsAt), d.end());
    Be expected;
    expected.Bytes(c.packed);
    if ((rowsAt + c.packed.size()) & 1) expected.B(0);
    EXPECT_EQ(got, expected.b) << c.name;
  }
  // A row of 300 bytes carries a 16-bit length.
  std::vector<uint8_t> row(300, 0x42), colours8;
  WmfBuilder wmf = Picture();
  wmf.StretchDib(0, 0, 300, 1, 0, 0, 300, 1, WmfBuilder::Dib(300, 1, 8, 0, std::vector<uint32_t>(256), row));
  wmf.End();
  std::vector<uint8_t> d = DrawingOf(wmf);
  ASSERT_GE(d.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(d.end() - 8, d.end()), (Be{}.W(6).B(0x81).B(0x42).B(0x81).B(0x42).B(0xD5).B(0x42).b));
}

TEST_F(MetapictTest, BitmapsThatCannotBeExpressedLeaveNoTrace) {
  WmfBuilder plain = Picture();
  plain.Rectangle(1, 2, 3, 4).End();
  const std::vector<uint8_t> without = Convert(plain);
  struct Case {
    const char *name;
    std::vector<uint8_t> dib;
  } cases[] = {
      {"rows of 8192 bytes", WmfBuilder::Dib(65536, 1, 1, 0, {0, 0}, std::vector<uint8_t>(8192, 0))},
      {"a compression the filter does not decode",
       WmfBuilder::Dib(4, 2, 8, 4, std::vector<uint32_t>(256, 0x123456), std::vector<uint8_t>(8, 1))},
      {"run-length codes of the wrong bit count",
       WmfBuilder::Dib(4, 2, 4, 1, std::vector<uint32_t>(16, 0x123456), std::vector<uint8_t>(8, 1))},
      {"run-length rows stored top-down",
       WmfBuilder::Dib(4, -2, 8, 1, std::vector<uint32_t>(256, 0x123456), {0, 1})},
      {"bit fields on 24 bits", WmfBuilder::Dib(2, 2, 24, 3, {0xFF, 0xFF00, 0xFF0000}, std::vector<uint8_t>(16, 7))},
      {"2 bits a pixel", WmfBuilder::Dib(4, 2, 2, 0, {0, 0, 0, 0}, std::vector<uint8_t>(8, 0))},
      {"direct rows beyond the record", WmfBuilder::Dib(4, 4, 32, 0, {}, std::vector<uint8_t>(60, 0))},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf = Picture();
    wmf.StretchDib(0, 0, 2, 2, 0, 0, 2, 2, c.dib).Rectangle(1, 2, 3, 4).End();
    EXPECT_EQ(Convert(wmf), without) << c.name;
  }
}

TEST_F(MetapictTest, RollbackKeepsWhatWasWrittenBeforeTheBitmap) {
  // More than a buffer of lines before a bitmap of a compression the
  // filter does not decode, whose colour table spans several buffers: the
  // lines stay, the bitmap goes.
  WmfBuilder with = Picture(), without = Picture();
  for (WmfBuilder *w : {&with, &without})
    for (int i = 0; i < 100; ++i) w->MoveTo(i, 0).LineTo(i, 10);
  with.StretchDib(0, 0, 4, 2, 0, 0, 4, 2,
                  WmfBuilder::Dib(4, 2, 8, 5, std::vector<uint32_t>(256, 0x123456), std::vector<uint8_t>(8, 1)));
  for (WmfBuilder *w : {&with, &without}) w->Rectangle(1, 2, 3, 4).End();
  const std::vector<uint8_t> a = Convert(with), b = Convert(without);
  ASSERT_GT(b.size(), 1100u);
  EXPECT_EQ(a, b);
}

// The DirectBitsRect header of 32-bit pixels, up to the source rectangle.
Be DirectHeader(int rowBytes, int height, int width, int packType) {
  Be b;
  b.Op(0x9A).L(0xFF).W(rowBytes | 0x8000).Rect(0, 0, height, width).W(0).W(packType).L(0).L(0x00480000)
      .L(0x00480000).W(16).W(32).W(3).W(8).L(0).L(0).L(0);
  return b;
}

TEST_F(MetapictTest, DirectBitmapsBecomeThirtyTwoBitPixels) {
  struct Case {
    const char *name;
    std::vector<uint8_t> dib;
    int width, height;
    std::vector<uint8_t> rows;  // as written, top row first
  } cases[] = {
      // Rows of 8 bytes or more are packed as the red, green and blue
      // planes of the row; the stored bottom row comes last.
      {"24 bits, packed planes",
       WmfBuilder::Dib(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), 2, 2,
       {7, 5, 9, 12, 8, 11, 7, 10, 7, 5, 3, 6, 2, 5, 1, 4}},
      // One pixel a row is 4 row bytes, which QuickDraw reads unpacked.
      {"32 bits, one pixel a row, unpacked", WmfBuilder::Dib(1, 2, 32, 0, {}, {1, 2, 3, 0xAA, 4, 5, 6, 0xBB}), 1, 2,
       {0, 6, 5, 4, 0, 3, 2, 1}},
      {"32 bits stored top-down", WmfBuilder::Dib(1, -2, 32, 0, {}, {1, 2, 3, 0xAA, 4, 5, 6, 0xBB}), 1, 2,
       {0, 3, 2, 1, 0, 6, 5, 4}},
      // Five bits a component, widened so that 31 becomes 255.
      {"16 bits, 5-5-5", WmfBuilder::Dib(2, 1, 16, 0, {}, {0x00, 0x7C, 0x10, 0x02}), 2, 1,
       {7, 5, 255, 0, 0, 132, 0, 132}},
      {"16 bits with 5-6-5 bit fields",
       WmfBuilder::Dib(2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {0xFF, 0xFF, 0xE0, 0x07}), 2, 1,
       {7, 1, 255, 0, 0xFE, 255, 0, 0}},
      // A colour table given with direct pixels is only skipped.
      {"32 bits after a colour table", WmfBuilder::Dib(1, 1, 32, 0, {0x111111, 0x222222}, {9, 8, 7, 0}, 2), 1, 1,
       {0, 7, 8, 9}},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf = Picture();
    wmf.StretchDib(10, 20, c.width, c.height, 0, 0, c.width, c.height, c.dib).End();
    Be expected = DirectHeader(4 * c.width, c.height, c.width, c.width * 4 >= 8 ? 4 : 1);
    expected.Rect(0, 0, c.height, c.width).Rect(20, 10, 20 + c.height, 10 + c.width).W(0).Bytes(c.rows);
    EXPECT_EQ(DrawingOf(wmf), expected.Padded()) << c.name;
  }
  // Rows of more than 250 row bytes carry a 16-bit packed length, however
  // short the packed planes: 64 pixels of one colour are three runs of 64.
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {0x10, 0x20, 0x30});
  WmfBuilder wmf = Picture();
  wmf.StretchDib(0, 0, 64, 1, 0, 0, 64, 1, WmfBuilder::Dib(64, 1, 24, 0, {}, pixels)).End();
  Be expected = DirectHeader(256, 1, 64, 4);
  expected.Rect(0, 0, 1, 64).Rect(0, 0, 1, 64).W(0).W(6).B(0xC1).B(0x30).B(0xC1).B(0x20).B(0xC1).B(0x10);
  EXPECT_EQ(DrawingOf(wmf), expected.Padded());

  // 32-bit pixels, more than sixteen of them, each component its own
  // value: three planes of one literal packet.
  std::vector<uint8_t> quads;
  for (int i = 0; i < 40; ++i) quads.insert(quads.end(), {uint8_t(10 + i), uint8_t(60 + i), uint8_t(110 + i), 0xEE});
  WmfBuilder wide = Picture();
  wide.StretchDib(0, 0, 40, 1, 0, 0, 40, 1, WmfBuilder::Dib(40, 1, 32, 0, {}, quads)).End();
  Be planes = DirectHeader(160, 1, 40, 4);
  planes.Rect(0, 0, 1, 40).Rect(0, 0, 1, 40).W(0).B(121).B(119);
  for (int base : {110, 60, 10})
    for (int i = 0; i < 40; ++i) planes.B(static_cast<uint8_t>(base + i));
  EXPECT_EQ(DrawingOf(wide), planes.Padded());
}

TEST_F(MetapictTest, RunLengthBitmapsAreDecoded) {
  struct Case {
    const char *name;
    int bits, compression, width, height;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> rows;  // as written, top row first
  } cases[] = {
      // A run, the end of a row, literal pixels with their pad byte, a
      // delta one row up, a run and the end of the bitmap.
      {"8 bits", 8, 1, 4, 3, {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 0, 1, 1, 9, 0, 1},
       {0, 0, 0, 9, 1, 2, 3, 0, 5, 5, 5, 0}},
      // Rows the codes never reach stay colour 0; pixels past the width
      // are dropped.
      {"8 bits, early end and a run past the width", 8, 1, 4, 3, {6, 7, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7}},
      {"8 bits, codes cut short by the record", 8, 1, 4, 2, {2, 4, 0}, {0, 0, 0, 0, 4, 4, 0, 0}},
      // A delta two rows up leaves the row between at colour 0.
      {"8 bits, a row skipped by a delta", 8, 1, 4, 3, {2, 7, 0, 2, 0, 2, 1, 9, 0, 1},
       {0, 0, 9, 0, 0, 0, 0, 0, 7, 7, 0, 0}},
      // Four bits: a run alternates the two nibbles; literal nibbles.
      {"4 bits", 4, 2, 5, 1, {2, 0x12, 0, 3, 0x34, 0x50, 0, 1}, {0x12, 0x34, 0x50, 0}},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf = Picture();
    const int entries = 1 << c.bits;
    wmf.StretchDib(0, 0, c.width, c.height, 0, 0, c.width, c.height,
                   WmfBuilder::Dib(c.width, c.height, c.bits, uint32_t(c.compression),
                                   std::vector<uint32_t>(size_t(entries)), c.codes));
    wmf.Rectangle(1, 2, 3, 4).End();
    Be expected = PixMapHeader(4, c.height, c.width, c.bits);
    for (int i = 0; i < entries; ++i) expected.W(i).W(0).W(0).W(0);
    expected.Rect(0, 0, c.height, c.width).Rect(0, 0, c.height, c.width).W(0).Bytes(c.rows);
    expected.Op(0x31).Rect(2, 1, 4, 3).Op(0x38);
    EXPECT_EQ(DrawingOf(wmf), expected.Padded()) << c.name;
  }
}

// Beyond 16 MB decoded, a run-length bitmap's rows go through the scratch
// file: the picture is the one its plain pixels give, an empty row too.
TEST_F(MetapictTest, ALargeRunLengthBitmapDrawsAsItsPlainPixels) {
  constexpr int kSide = 4100;
  std::vector<uint8_t> plain, codes;
  for (int y = 0; y < kSide; ++y) {  // stored rows, the bottom one first
    const auto v = static_cast<uint8_t>(y == 7 ? 0 : y % 200 + 1);
    plain.insert(plain.end(), kSide, v);
    for (int left = kSide; v != 0 && left > 0; left -= 255) codes.insert(codes.end(), {uint8_t(std::min(left, 255)), v});
    codes.insert(codes.end(), {0, 0});
  }
  codes.insert(codes.end(), {0, 1});
  std::vector<uint32_t> palette(256);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010203u;
  WmfBuilder a = Picture(), b = Picture();
  a.StretchDib(0, 0, kSide, kSide, 0, 0, kSide, kSide, WmfBuilder::Dib(kSide, kSide, 8, 0, palette, plain)).End();
  b.StretchDib(0, 0, kSide, kSide, 0, 0, kSide, kSide, WmfBuilder::Dib(kSide, kSide, 8, 1, palette, codes)).End();
  const std::vector<uint8_t> want = DrawingOf(a);
  ASSERT_GT(want.size(), size_t{kSide} * 4);
  EXPECT_EQ(DrawingOf(b), want);
}

TEST_F(MetapictTest, EveryBitmapRecordGivesTheSamePicture) {
  std::vector<uint8_t> rows = {0x0F, 0, 0, 0, 0xF0, 0, 0, 0};
  const auto dib = WmfBuilder::Dib(8, 2, 1, 0, {0x102030, 0x405060}, rows);
  WmfBuilder a = Picture(), b = Picture(), c = Picture(), d2 = Picture(), e = Picture();
  a.StretchDib(3, 4, 16, 4, 0, 0, 8, 2, dib).End();
  b.DibStretchBlt(3, 4, 16, 4, 0, 0, 8, 2, dib).End();
  const std::vector<uint8_t> d = DrawingOf(a);
  ASSERT_GT(d.size(), 60u);
  EXPECT_EQ(DrawingOf(b), d);
  // Unstretched: DIBBitBlt and SetDIBitsToDevice copy the bitmap at its size.
  c.StretchDib(3, 4, 8, 2, 0, 0, 8, 2, dib).End();
  d2.DibBitBlt(3, 4, 8, 2, 0, 0, dib).End();
  e.SetDibToDev(3, 4, 8, 2, 0, 0, dib).End();
  EXPECT_EQ(DrawingOf(d2), DrawingOf(c));
  EXPECT_EQ(DrawingOf(e), DrawingOf(c));
}

TEST_F(MetapictTest, LongerBitmapHeadersAreFollowed) {
  // A 108-byte header (a later version) puts the colour table 68 bytes
  // further on; the picture is the same as with the 40-byte header.
  std::vector<uint8_t> rows = {0x0F, 0, 0, 0, 0xF0, 0, 0, 0};
  const auto dib = WmfBuilder::Dib(8, 2, 1, 0, {0x102030, 0x405060}, rows);
  std::vector<uint8_t> v4 = dib;
  v4[0] = 108;
  v4.insert(v4.begin() + 40, 68, 0xAB);
  WmfBuilder a = Picture(), b = Picture();
  a.StretchDib(0, 0, 8, 2, 0, 0, 8, 2, dib).PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0, 0xFF}, std::vector<uint8_t>(32, 0x55))).Select(0).Rectangle(0, 0, 4, 4).End();
  std::vector<uint8_t> pat = WmfBuilder::Dib(8, 8, 1, 0, {0, 0xFF}, std::vector<uint8_t>(32, 0x55));
  pat[0] = 108;
  pat.insert(pat.begin() + 40, 68, 0xCD);
  b.StretchDib(0, 0, 8, 2, 0, 0, 8, 2, v4).PatternBrush(pat).Select(0).Rectangle(0, 0, 4, 4).End();
  const std::vector<uint8_t> d = DrawingOf(a);
  ASSERT_GT(d.size(), 60u);
  EXPECT_EQ(DrawingOf(b), d);
}

TEST_F(MetapictTest, FlippedBitmapKeepsFileOrder) {
  std::vector<uint8_t> rows = {1, 0, 0, 0, 2, 0, 0, 0};
  WmfBuilder up = Picture(), flipped = Picture();
  up.StretchDib(0, 0, 8, 2, 0, 0, 8, 2, WmfBuilder::Dib(8, 2, 1, 0, {0, 0xFFFFFF}, rows)).End();
  flipped.StretchDib(0, 2, 8, -2, 0, 0, 8, 2, WmfBuilder::Dib(8, 2, 1, 0, {0, 0xFFFFFF}, rows)).End();
  std::vector<uint8_t> a = DrawingOf(up), b = DrawingOf(flipped);
  ASSERT_GE(a.size(), 2u);
  ASSERT_EQ(a.size(), b.size());
  // Each row is one raw byte (rowBytes 2, written raw): top row first.
  EXPECT_EQ(std::vector<uint8_t>(a.end() - 4, a.end()), (std::vector<uint8_t>{2, 0, 1, 0}));
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 4, b.end()), (std::vector<uint8_t>{1, 0, 2, 0}));
}

TEST_F(MetapictTest, ColourTableHonoursColoursUsed) {
  // Four colours stored for a 4-bit bitmap: the pixels start right after
  // them, and the other twelve entries are black.
  std::vector<uint8_t> rows = {0x12, 0, 0, 0};
  WmfBuilder wmf = Picture();
  wmf.StretchDib(0, 0, 2, 1, 0, 0, 2, 1,
                 WmfBuilder::Dib(2, 1, 4, 0, {0x010203, 0x040506, 0x070809, 0x0A0B0C}, rows, 4));
  wmf.End();
  Be expected = PixMapHeader(2, 1, 2, 4);
  expected.W(0).W(0x0100).W(0x0200).W(0x0300).W(1).W(0x0400).W(0x0500).W(0x0600);
  expected.W(2).W(0x0700).W(0x0800).W(0x0900).W(3).W(0x0A00).W(0x0B00).W(0x0C00);
  for (int i = 4; i < 16; ++i) expected.W(i).W(0).W(0).W(0);
  expected.Rect(0, 0, 1, 2).Rect(0, 0, 1, 2).W(0).B(0x12).B(0);
  EXPECT_EQ(DrawingOf(wmf), expected.Padded());
}

TEST_F(MetapictTest, TopDownBitmapIsTheMirrorCase) {
  // A negative bitmap height means rows stored top row first.
  std::vector<uint8_t> rows = {1, 0, 0, 0, 2, 0, 0, 0};
  WmfBuilder wmf = Picture();
  wmf.StretchDib(0, 0, 8, 2, 0, 0, 8, 2, WmfBuilder::Dib(8, -2, 1, 0, {0, 0xFFFFFF}, rows)).End();
  std::vector<uint8_t> d = DrawingOf(wmf);
  ASSERT_GE(d.size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(d.begin() + 4, d.begin() + 12), (Be{}.Rect(0, 0, 2, 8).b));
  EXPECT_EQ(std::vector<uint8_t>(d.end() - 4, d.end()), (std::vector<uint8_t>{1, 0, 2, 0}));
}

TEST_F(MetapictTest, PolyPolygonTooLargeToHoldIsDrawnPolygonByPolygon) {
  // Two polygons of 8200 points do not fit one block together: each is
  // painted and framed on its own, as two Polygon records would be.
  std::vector<std::pair<int, int>> a, b;
  for (int i = 0; i < 8200; ++i) a.push_back({i % 100, i % 70}), b.push_back({i % 50, i % 30});
  std::vector<int> words{2, 8200, 8200};
  for (const auto *poly : {&a, &b})
    for (auto [x, y] : *poly) words.push_back(x), words.push_back(y);
  WmfBuilder joined = Picture(), separate = Picture();
  joined.Brush(0, kRed).Select(0).Record(0x0538, words).End();
  separate.Brush(0, kRed).Select(0).Points(0x0324, a).Points(0x0324, b).End();
  const std::vector<uint8_t> d = DrawingOf(separate);
  ASSERT_GT(d.size(), 4u * 32800);
  EXPECT_EQ(DrawingOf(joined), d);
}

TEST_F(MetapictTest, PolyPolygonWhoseJoinedOutlineIsTooLongIsPaintedPolygonByPolygon) {
  // Ten polygons of 16372 points in all fit one block, but joined they
  // would need 16391 points, more than one QuickDraw polygon holds: each
  // is painted alone, then each framed.
  std::vector<int> words{10};
  for (int i = 0; i < 10; ++i) words.push_back(i < 9 ? 1637 : 1639);
  int total = 0;
  for (int i = 1; i <= 10; ++i) total += words[size_t(i)];
  ASSERT_EQ(total, 16372);
  for (int k = 0; k < total; ++k) words.push_back(k % 100), words.push_back(k % 50);
  WmfBuilder wmf = Picture();
  wmf.Brush(0, kRed).Select(0).Record(0x0538, words).End();
  const std::vector<uint8_t> d = DrawingOf(wmf);
  // Walk the opcodes: the pen pattern and colour, then the polygons.
  std::vector<int> ops;
  for (size_t at = 0; at + 2 <= d.size();) {
    if (at & 1) ++at;
    const int op = d[at] << 8 | d[at + 1];
    ops.push_back(op);
    at += 2;
    if (op == 0x09) at += 8;
    else if (op == 0x1A) at += 6;
    else if (op == 0x70 || op == 0x71) at += size_t(d[at] << 8 | d[at + 1]);
    else break;
  }
  std::vector<int> expected{0x09, 0x1A};
  expected.insert(expected.end(), 10, 0x71);
  expected.insert(expected.end(), 10, 0x70);
  EXPECT_EQ(ops, expected);
}

TEST_F(MetapictTest, PaddedRecordsKeepTheLoopInStep) {
  // Pens of nine words are common in real files; the extra word must not
  // be taken for the next record.
  WmfBuilder wmf = Picture();
  wmf.Record(0x02FA, {0, 2, 0, int(kRed), 0, 0x22}).Select(0).MoveTo(1, 1).LineTo(5, 5).End();
  EXPECT_EQ(DrawingOf(wmf),
            (Be{}.Op(0x07).W(2).W(2).Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x20).W(1).W(1)
                 .W(5).W(5).Padded()));
}

}  // namespace

namespace {

// Bitmaps whose rows no PixMap holds go out as bands of columns, each at
// its part of the destination: read back by pictmeta, the bands' pixels
// side by side are the source's, each drawn where those columns belong.
class MetapictBandTest : public MetapictFixture {
 protected:
  static void SetUpTestSuite() {
    MetapictFixture::SetUpTestSuite();
    std::string error;
    ASSERT_TRUE(import_.Load(KEEL_LIB_DIR, "pictmeta", &error)) << error;
  }
  inline static FilterLibrary import_;
};

TEST_F(MetapictBandTest, WideBitmapsGoOutAsBandsWithEveryPixelInPlace) {
  struct Case {
    const char *name;
    int width, height, bits;
    int destinationWidth;
    std::vector<int> bands;  // widths, left to right
    uint16_t record = 0x0F43;  // the blit that draws it: StretchDIB unless named
  } cases[] = {
      {"24 bits, 6000 wide", 6000, 3, 24, 6000, {4080, 1920}},
      {"32 bits, 9000 wide, drawn at a third", 9000, 2, 32, 3000, {4080, 4080, 840}},
      {"8 bits, 9000 wide", 9000, 2, 8, 9000, {8176, 824}},
      {"24 bits, 6000 wide, by DIBBitBlt", 6000, 3, 24, 6000, {4080, 1920}, 0x0940},
      {"8 bits, 9000 wide, by SetDIBitsToDevice", 9000, 2, 8, 9000, {8176, 824}, 0x0D33},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Pixel (x, y) of the picture, top row first, as 0xRRGGBB; the 8-bit
    // case indexes a grey table.
    auto colour = [&](int x, int y) -> uint32_t {
      if (c.bits == 8) return uint32_t((x * 7 + y * 3) & 0xFF) * 0x010101u;
      return uint32_t((x * 7 + y) & 0xFF) << 16 | uint32_t((x >> 5) & 0xFF) << 8 | uint32_t((x * 3 + y * 50) & 0xFF);
    };
    std::vector<uint8_t> rows;
    for (int y = c.height - 1; y >= 0; --y) {
      for (int x = 0; x < c.width; ++x) {
        const uint32_t v = colour(x, y);
        if (c.bits == 8) {
          rows.push_back(uint8_t(v));
        } else {
          rows.insert(rows.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
          if (c.bits == 32) rows.push_back(0);
        }
      }
      while (rows.size() % 4) rows.push_back(0);
    }
    std::vector<uint32_t> greys;
    for (int i = 0; i < 256; ++i) greys.push_back(uint32_t(i) * 0x010101u);
    WmfBuilder wmf(0, 0, int16_t(c.destinationWidth), int16_t(c.height), 72);
    const auto dib = WmfBuilder::Dib(c.width, c.height, c.bits, 0, c.bits == 8 ? greys : std::vector<uint32_t>{}, rows);
    if (c.record == 0x0940)
      wmf.DibBitBlt(0, 0, c.width, c.height, 0, 0, dib);
    else if (c.record == 0x0D33)
      wmf.SetDibToDev(0, 0, c.width, c.height, 0, 0, dib);
    else
      wmf.StretchDib(0, 0, c.destinationWidth, c.height, 0, 0, c.width, c.height, dib);
    wmf.End();
    wmf.WriteTo(Path("in.wmf"));
    ASSERT_EQ(lib_.Convert(Path("in.wmf"), Path("out.pct")), 0);
    ASSERT_EQ(import_.Convert(Path("out.pct"), Path("back.wmf")), 0);
    const WmfFile back = ParseWmf(ReadFile(Path("back.wmf")));
    int column = 0;
    size_t band = 0;
    for (const WmfRecord &r : back.records) {
      if (r.function != 0x0F43) continue;
      ASSERT_LT(band, c.bands.size());
      const int width = c.bands[band++];
      EXPECT_EQ(r.Word(4), width);  // source width
      // Where the band's columns land in the destination.
      EXPECT_EQ(r.Word(10), column * c.destinationWidth / c.width);
      EXPECT_EQ(r.Word(8), width * c.destinationWidth / c.width);
      const int bits = r.Word(11 + 7);
      const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
      const size_t table = bits <= 8 ? size_t(1) << bits : 0;
      const size_t pixels = 2 * (11 + 20) + 4 * table;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < width; ++x) {
          const size_t at = pixels + size_t(c.height - 1 - y) * stride;
          uint32_t got;
          if (bits <= 8) {
            const size_t entry = 2 * (11 + 20) + 4 * r.params.at(at + size_t(x));
            got = uint32_t(r.params[entry + 2]) << 16 | r.params[entry + 1] << 8 | r.params[entry];
          } else {
            const uint8_t *p = &r.params.at(at + 3 * size_t(x));
            got = uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
          }
          ASSERT_EQ(got, colour(column + x, y)) << "column " << column + x << ", row " << y;
        }
      column += width;
    }
    EXPECT_EQ(band, c.bands.size());
    EXPECT_EQ(column, c.width);
  }
}

}  // namespace
