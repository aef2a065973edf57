// metapict through its real exports: byte-exact pictures from metafiles
// built in code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../metaread/wmf_builder.h"
#include "drawing_cases.h"
#include "kernel.h"
#include "metapict_fixture.h"
#include "pict_bytes.h"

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

TEST_F(MetapictTest, LinesAndShapes) { ExpectDrawings(ShapeCases()); }

TEST_F(MetapictTest, TextAndFonts) { ExpectDrawings(TextCases()); }

// The PackBitsRect header of an indexed bitmap, up to the colour table.
Be PixMapHeader(int rowBytes, int height, int width, int bits) {
  Be b;
  b.Op(0x98).W(rowBytes | 0x8000).Rect(0, 0, height, width).W(0).W(0).L(0).L(0x00480000).L(0x00480000).W(0)
      .W(bits).W(1).W(bits).L(0).L(0).L(0).L(0).W(0).W((1 << bits) - 1);
  return b;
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
      {"24 bits", WmfBuilder::Dib(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 7))},
      {"compressed", WmfBuilder::Dib(4, 2, 8, 1, std::vector<uint32_t>(256, 0x123456), std::vector<uint8_t>(8, 1))},
      {"rows of 8192 bytes", WmfBuilder::Dib(65536, 1, 1, 0, {0, 0}, std::vector<uint8_t>(8192, 0))},
      {"16 bits", WmfBuilder::Dib(2, 2, 16, 0, {}, std::vector<uint8_t>(8, 0))},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf = Picture();
    wmf.StretchDib(0, 0, 2, 2, 0, 0, 2, 2, c.dib).Rectangle(1, 2, 3, 4).End();
    EXPECT_EQ(Convert(wmf), without) << c.name;
  }
}

TEST_F(MetapictTest, RollbackKeepsWhatWasWrittenBeforeTheBitmap) {
  // More than a buffer of lines before a compressed bitmap whose colour
  // table spans several buffers: the lines stay, the bitmap goes.
  WmfBuilder with = Picture(), without = Picture();
  for (WmfBuilder *w : {&with, &without})
    for (int i = 0; i < 100; ++i) w->MoveTo(i, 0).LineTo(i, 10);
  with.StretchDib(0, 0, 4, 2, 0, 0, 4, 2,
                  WmfBuilder::Dib(4, 2, 8, 1, std::vector<uint32_t>(256, 0x123456), std::vector<uint8_t>(8, 1)));
  for (WmfBuilder *w : {&with, &without}) w->Rectangle(1, 2, 3, 4).End();
  const std::vector<uint8_t> a = Convert(with), b = Convert(without);
  ASSERT_GT(b.size(), 1100u);
  EXPECT_EQ(a, b);
}

TEST_F(MetapictTest, BothBitmapRecordsGiveTheSamePicture) {
  std::vector<uint8_t> rows = {0x0F, 0, 0, 0, 0xF0, 0, 0, 0};
  const auto dib = WmfBuilder::Dib(8, 2, 1, 0, {0x102030, 0x405060}, rows);
  WmfBuilder a = Picture(), b = Picture();
  a.StretchDib(3, 4, 16, 4, 0, 0, 8, 2, dib).End();
  b.DibStretchBlt(3, 4, 16, 4, 0, 0, 8, 2, dib).End();
  const std::vector<uint8_t> d = DrawingOf(a);
  ASSERT_GT(d.size(), 60u);
  EXPECT_EQ(DrawingOf(b), d);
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
