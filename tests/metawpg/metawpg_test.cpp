// metawpg byte for byte: each metafile record's WPG records, the
// attribute codes, the coordinate mapping, and the bitmap pass.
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
      // A window far larger than the bounds it is shown in: drawn onto
      // them rather than run off the 16 bits.
      {"window too large for 16 bits", WmfBuilder(0, 0, 100, 50, 100), 30000, 15000, 30000, 15000, 1200, 600,
       Line(0, 600, 1200, 0)},
      {"a window that fits keeps the scale", WmfBuilder(0, 0, 100, 50, 100), 2000, 1000, 100, 0, 1200, 600,
       Line(0, 600, 1200, 600)},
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
