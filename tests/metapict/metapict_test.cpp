// metapict through its real exports: byte-exact pictures from metafiles
// built in code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../metaread/wmf_builder.h"
#include "filter_library.h"
#include "kernel.h"
#include "pict_bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // COLORREFs

class MetapictTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(lib_.Load(KEEL_LIB_DIR, "metapict", &error)) << error;
  }
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("metapict-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string &name) const { return (dir_ / name).string(); }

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

  static FilterLibrary lib_;
  fs::path dir_;
};
FilterLibrary MetapictTest::lib_;

// 144 x 72 units at 72 per inch: the frame is the bounds, so metafile
// coordinates come out unchanged.
WmfBuilder Picture() { return WmfBuilder(0, 0, 144, 72, 72); }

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

struct DrawingCase {
  const char *name;
  std::function<void(WmfBuilder &)> records;
  std::vector<uint8_t> expected;
};

std::vector<uint8_t> Solid() { return std::vector<uint8_t>(8, 0xFF); }

TEST_F(MetapictTest, LinesAndShapes) {
  const DrawingCase cases[] = {
      {"LineFrom after Line",
       [](WmfBuilder &w) { w.MoveTo(10, 10).LineTo(20, 10).LineTo(20, 30); },
       Be{}.Op(0x20).W(10).W(10).W(10).W(20).Op(0x21).W(30).W(20).b},
      {"polyline of three points",
       [](WmfBuilder &w) { w.Points(0x0325, {{1, 2}, {3, 4}, {5, 6}}); },
       Be{}.Op(0x20).W(2).W(1).W(4).W(3).Op(0x21).W(6).W(5).b},
      {"solid red rectangle",
       [](WmfBuilder &w) { w.Brush(0, kRed).Select(0).Rectangle(50, 40, 10, 20); },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x31).Rect(20, 10, 40, 50).Op(0x38).b},
      {"hollow brush and null pen draw nothing",
       [](WmfBuilder &w) { w.Brush(1, kRed).Select(0).Pen(5, 1, 0).Select(1).Rectangle(10, 20, 50, 40); },
       {}},
      {"pen frames an unpainted ellipse",
       [](WmfBuilder &w) { w.Brush(1, 0).Select(0).Pen(0, 3, kBlue).Select(1).Ellipse(10, 10, 30, 20); },
       Be{}.Op(0x07).W(3).W(3).Op(0x09).Bytes(Solid()).Op(0x1A).W(0).W(0).W(0xFF00).Op(0x50)
           .Rect(10, 10, 20, 30).b},
      {"inside-frame pen is one pixel wide",
       [](WmfBuilder &w) { w.Pen(6, 9, 0).Select(0).Brush(1, 0).Select(1).Rectangle(1, 2, 3, 4); },
       Be{}.Op(0x07).W(1).W(1).Op(0x09).Bytes(Solid()).Op(0x30).Rect(2, 1, 4, 3).b},
      {"round rectangle sets the oval size",
       [](WmfBuilder &w) { w.RoundRect(10, 10, 50, 40, 8, 6); },
       Be{}.Op(0x0B).W(6).W(8).Op(0x41).Rect(10, 10, 40, 50).Op(0x48).b},
      {"two equal colours give one opcode",
       [](WmfBuilder &w) { w.Brush(0, kRed).Select(0).Rectangle(0, 0, 1, 1).Rectangle(0, 0, 2, 2); },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x31).Rect(0, 0, 1, 1).Op(0x38)
           .Op(0x31).Rect(0, 0, 2, 2).Op(0x38).b},
      {"polygon is closed with its first point",
       [](WmfBuilder &w) { w.Points(0x0324, {{10, 10}, {30, 10}, {20, 30}}); },
       Be{}.Op(0x71).W(26).Rect(10, 10, 30, 30).W(10).W(10).W(10).W(30).W(30).W(20).W(10).W(10)
           .Op(0x70).W(26).Rect(10, 10, 30, 30).W(10).W(10).W(10).W(30).W(30).W(20).W(10).W(10).b},
      {"polypolygon draws each polygon",
       [](WmfBuilder &w) { w.Record(0x0538, {2, 1, 1, 5, 6, 7, 8}); },
       Be{}.Op(0x71).W(18).Rect(6, 5, 6, 5).W(6).W(5).W(6).W(5).Op(0x70).W(18).Rect(6, 5, 6, 5).W(6).W(5)
           .W(6).W(5).Op(0x71).W(18).Rect(8, 7, 8, 7).W(8).W(7).W(8).W(7).Op(0x70).W(18).Rect(8, 7, 8, 7)
           .W(8).W(7).W(8).W(7).b},
      // Hollow brush, solid pen: the arc with its true angles, then the two
      // radii from the ends to the centre.  End point straight up (0
      // degrees), start point to the right (90).
      {"pie with a hollow brush",
       [](WmfBuilder &w) {
         w.Brush(1, 0).Select(0).Pen(0, 1, 0).Select(1).ArcLike(0x081A, 0, 0, 40, 40, 40, 20, 20, 0);
       },
       Be{}.Op(0x07).W(1).W(1).Op(0x09).Bytes(Solid()).Op(0x60).Rect(0, 0, 40, 40).W(0).W(90)
           .Op(0x20).W(0).W(20).W(20).W(20).Op(0x20).W(19).W(40).W(20).W(20).b},
      {"pie whose ends coincide sweeps nothing",
       [](WmfBuilder &w) { w.ArcLike(0x081A, 0, 0, 40, 40, 20, 0, 20, 0); },
       Be{}.Op(0x61).Rect(0, 0, 40, 40).W(0).W(0).Op(0x68).W(0).W(0).Op(0x20).W(0).W(20).W(20).W(20)
           .Op(0x20).W(0).W(20).W(20).W(20).b},
      {"arc is framed only",
       [](WmfBuilder &w) { w.ArcLike(0x0817, 0, 0, 40, 20, 0, 10, 40, 10); },
       Be{}.Op(0x60).Rect(0, 0, 20, 40).W(90).W(180).b},
      {"chord joins its two ends",
       [](WmfBuilder &w) { w.Brush(1, 0).Select(0).ArcLike(0x0830, 0, 0, 40, 40, 20, 40, 20, 0); },
       Be{}.Op(0x60).Rect(0, 0, 40, 40).W(0).W(180).Op(0x20).W(0).W(20).W(40).W(20).b},
      // A 1-bit pattern brush: background colour 0, foreground colour 1,
      // the bitmap's top row as the pattern's first byte.
      {"monochrome pattern brush",
       [](WmfBuilder &w) {
         std::vector<uint8_t> rows;
         for (int r = 0; r < 8; ++r) rows.insert(rows.end(), {uint8_t(1 << r), 0, 0, 0});
         w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0xFF0000, 0x0000FF}, rows)).Select(0).Rectangle(0, 0, 8, 8);
       },
       Be{}.Op(0x1B).W(0xFF00).W(0).W(0).Op(0x1A).W(0).W(0).W(0xFF00).Op(0x09)
           .Bytes({0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}).Op(0x31).Rect(0, 0, 8, 8).Op(0x38).b},
      {"pattern brush of 24 bits is not painted",
       [](WmfBuilder &w) {
         w.PatternBrush(WmfBuilder::Dib(1, 1, 24, 0, {}, {1, 2, 3, 0})).Select(0).Rectangle(0, 0, 8, 8);
       },
       Be{}.Op(0x30).Rect(0, 0, 8, 8).b},
      {"pattern style without a bitmap is not painted",
       [](WmfBuilder &w) { w.Brush(3, kRed).Select(0).Rectangle(0, 0, 8, 8); },
       Be{}.Op(0x30).Rect(0, 0, 8, 8).b},
      {"a deleted selection is no selection",
       [](WmfBuilder &w) { w.Brush(1, 0).Select(0).Delete(0).Pen(0, 1, kRed).Rectangle(0, 0, 8, 8); },
       Be{}.Op(0x31).Rect(0, 0, 8, 8).Op(0x38).b},
      // A negative y extent flips the picture: boxes and arcs are put in
      // order again after mapping (QuickDraw draws nothing in a box whose
      // top is below its bottom), and the arc is measured on the picture's
      // coordinates, so it still runs counter-clockwise as seen.
      {"negative y extent",
       [](WmfBuilder &w) {
         w.SetWindowOrg(0, 72).SetWindowExt(144, -72).Rectangle(10, 10, 50, 20)
             .ArcLike(0x0817, 0, 0, 40, 20, 0, 10, 40, 10);
       },
       Be{}.Op(0x31).Rect(52, 10, 62, 50).Op(0x38).Op(0x60).Rect(52, 0, 72, 40).W(90).W(180).b},
      {"polygon too large for one block is left out",
       [](WmfBuilder &w) {
         std::vector<std::pair<int, int>> pts(16380, {1, 1});
         w.Points(0x0324, pts).Points(0x0324, {{1, 1}});
       },
       Be{}.Op(0x71).W(18).Rect(1, 1, 1, 1).W(1).W(1).W(1).W(1).Op(0x70).W(18).Rect(1, 1, 1, 1).W(1).W(1)
           .W(1).W(1).b},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf = Picture();
    c.records(wmf);
    wmf.End();
    Be expected;
    expected.b = c.expected;
    EXPECT_EQ(DrawingOf(wmf), expected.Padded()) << c.name;
  }
}

TEST_F(MetapictTest, TextAndFonts) {
  const std::string longText(300, 'x');
  const DrawingCase cases[] = {
      {"Times bold italic",
       [](WmfBuilder &w) { w.Font(-12, 700, true, 0, "Times New Roman"); },
       Be{}.Op(0x0D).W(12).Op(0x04).B(3).Op(0x03).W(20).b},
      {"modern fixed-pitch family is not Monaco",
       [](WmfBuilder &w) { w.Font(10, 400, false, 0x31, "Courier"); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(21).b},
      {"Sym prefix whatever the family",
       [](WmfBuilder &w) { w.Font(10, 400, false, 0x30, "Symbol"); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(23).b},
      {"modern family", [](WmfBuilder &w) { w.Font(10, 400, false, 0x30, "Fixedsys"); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(4).b},
      {"underline, no face name, decorative family",
       [](WmfBuilder &w) { w.Font(10, 600, false, 0x50, "", true); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(5).Op(0x03).W(23).b},
      // A face name longer than its 32-byte field is cut, and the record is
      // still consumed completely.
      {"long face name",
       [](WmfBuilder &w) { w.Font(10, 400, false, 0x40, std::string(60, 'A')).MoveTo(1, 1).LineTo(2, 2); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(0).Op(0x20).W(1).W(1).W(2).W(2).b},
      // Top alignment moves the text down by the text size; an opcode after
      // LongText with an even count is preceded by a zero byte.
      {"top-aligned text",
       [](WmfBuilder &w) { w.Font(-12, 400, false, 0, "Arial").Select(0).TextOut(10, 50, "Hi").MoveTo(1, 1).LineTo(2, 2); },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).Op(0x28).W(62).W(10).B(2).Text("Hi")
           .Op(0x20).W(1).W(1).W(2).W(2).b},
      {"centred text moves left by half its estimated width",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Arial").Select(0).SetTextAlign(6 | 8).TextOut(100, 50, "0123456789");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).Op(0x28).W(50).W(70).B(10).Text("0123456789").b},
      {"right-aligned baseline text",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Arial").Select(0).SetTextAlign(2 | 24).TextOut(100, 50, "abcd");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).Op(0x28).W(50).W(76).B(4).Text("abcd").b},
      {"text of 300 characters keeps 255",
       [&](WmfBuilder &w) { w.SetTextAlign(8).TextOut(1, 2, longText).MoveTo(1, 1).LineTo(2, 2); },
       Be{}.Op(0x28).W(2).W(1).B(255).Text(std::string(255, 'x')).Op(0x20).W(1).W(1).W(2).W(2).b},
      // The settings come from the font created last; the size is refreshed
      // from the selected one, and so is the text colour.
      {"two fonts, first selected",
       [](WmfBuilder &w) {
         w.Font(-20, 400, false, 0, "Times").Font(-10, 700, false, 0, "Arial").Select(0).SetTextColor(kRed)
             .SetTextAlign(8).TextOut(5, 6, "a");
       },
       Be{}.Op(0x0D).W(20).Op(0x04).B(0).Op(0x03).W(20).Op(0x0D).W(10).Op(0x04).B(1).Op(0x03).W(21)
           .Op(0x0D).W(20).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x28).W(6).W(5).B(1).Text("a").b},
      {"ExtTextOut with a clipping rectangle and spacing",
       [](WmfBuilder &w) {
         w.SetTextAlign(8).RecordBytes(0x0A32, {7, 0, 3, 0, 3, 0, 4, 0, 0, 0, 0, 0, 9, 0, 9, 0, 'a', 'b',
                                                'c', 0, 5, 0, 5, 0, 5, 0});
         w.MoveTo(1, 1).LineTo(2, 2);
       },
       Be{}.Op(0x28).W(7).W(3).B(3).Text("abc").Op(0x20).W(1).W(1).W(2).W(2).b},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf = Picture();
    c.records(wmf);
    wmf.End();
    Be expected;
    expected.b = c.expected;
    EXPECT_EQ(DrawingOf(wmf), expected.Padded()) << c.name;
  }
}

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
