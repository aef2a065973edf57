// The BMP import filter on bitmaps built in code: the copy of a plain
// bitmap, the other info headers brought to the 40-byte one, bit fields,
// top-down rows, and the files it refuses.
#include <gtest/gtest.h>

#include "raster_builders.h"

namespace {

// The metafile record must hold the file less its 14-byte file header.
struct CopyCase {
  const char *name;
  Bmp bmp;
};

std::vector<CopyCase> CopyCases() {
  std::vector<CopyCase> cases;
  Bmp b;
  b.GreyTable(256);
  b.FillRows();
  cases.push_back({"EightBitFullTable", b});
  b.important = 256;  // every colour important, with the count of colours left 0
  cases.push_back({"EightBitAllColoursImportant", b});
  b = Bmp{};
  b.bits = 24, b.width = 5;
  b.FillRows();
  cases.push_back({"TwentyFourBitAtOffset54", b});
  b = Bmp{};
  b.bits = 4, b.coloursUsed = 5;
  b.GreyTable(5);
  b.FillRows();
  cases.push_back({"FourBitShortTable", b});
  b = Bmp{};
  b.bits = 1, b.width = 40, b.height = 3;
  b.GreyTable(2);
  b.FillRows();
  cases.push_back({"OneBit", b});
  b = Bmp{};
  b.bits = 16;
  b.FillRows();
  cases.push_back({"SixteenBit", b});
  b = Bmp{};
  b.bits = 32;
  b.FillRows();
  cases.push_back({"ThirtyTwoBit", b});
  b = Bmp{};
  // Record above 65535 words: its size needs all 32 bits.
  b.bits = 24, b.width = 300, b.height = 300;
  b.FillRows();
  cases.push_back({"LargerThanSixteenBitsOfWords", b});
  return cases;
}

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

// The DIB of a 40-byte bitmap as the record carries it: the header always
// counts the colours of its table (libwmf draws greys for a 0).
Bytes RecordDib(const Bmp &b, const Bytes &file) {
  Bytes dib(file.begin() + 14, file.end());
  if (b.bits <= 8) Put32(dib, 32, static_cast<uint32_t>(b.table.size() / 4));
  return dib;
}

class BmpCopy : public RasterTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(BmpCopy, RecordHoldsTheFileLessItsFileHeader) {
  const Bmp &b = GetParam().bmp;
  const Bytes file = b.Build();
  RasterConversion r = Convert("bmpmeta", file);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.dib.dib, RecordDib(b, file));
  EXPECT_EQ(r.dib.sizeWords, (file.size() - 14) / 2 + 14);
  EXPECT_EQ(r.dib.params, (std::vector<int>{0, b.height, b.width, 0, 0, b.height, b.width, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, BmpCopy, ::testing::ValuesIn(CopyCases()),
                         [](const auto &c) { return std::string(c.param.name); });

// Bitmaps whose DIB differs from the file: the expected DIB as it should be.
struct RewriteCase {
  const char *name;
  Bmp bmp;
  Bmp want;  // built as a plain 40-byte bitmap, compared less its file header
};

std::vector<RewriteCase> RewriteCases() {
  std::vector<RewriteCase> cases;
  {
    // Core header: 16-bit sizes and 3-byte table entries.
    Bmp b;
    b.headerSize = 12, b.bits = 8;
    b.GreyTable(256, 3);
    b.FillRows();
    Bmp w = b;
    w.headerSize = 40, w.imageSize = 0, w.xPels = 0, w.yPels = 0;
    w.GreyTable(256);
    cases.push_back({"CoreHeader", b, w});
  }
  for (uint32_t size : {52u, 56u, 64u, 108u, 124u}) {
    Bmp b;
    b.headerSize = size, b.bits = 4;
    b.GreyTable(16);
    b.FillRows();
    Bmp w = b;
    w.headerSize = 40;
    static const char *names[] = {"Header52", "Header56", "Header64", "Header108", "Header124"};
    cases.push_back({names[size == 52 ? 0 : size == 56 ? 1 : size == 64 ? 2 : size == 108 ? 3 : 4], b, w});
  }
  {
    // Top-down rows are stored the other way round, bottom row first.
    Bmp b;
    b.height = -3;
    b.GreyTable(256);
    b.FillRows();
    Bmp w = b;
    w.height = 3;
    w.rows = RowsReversed(b.rows, static_cast<size_t>(b.Stride()));
    cases.push_back({"TopDown", b, w});
  }
  {
    // The default 5-5-5 fields are the plain 16-bit form.
    Bmp b;
    b.bits = 16, b.compression = 3;
    b.masks[0] = 0x7C00, b.masks[1] = 0x03E0, b.masks[2] = 0x001F;
    b.FillRows();
    Bmp w = b;
    w.compression = 0;
    cases.push_back({"PlainBitFields", b, w});
  }
  {
    // 5-6-5 fields become 24-bit rows, each field's bits repeated down.
    Bmp b;
    b.bits = 16, b.compression = 3, b.width = 2, b.height = 1;
    b.masks[0] = 0xF800, b.masks[1] = 0x07E0, b.masks[2] = 0x001F;
    b.rows = {0xFF, 0xFF, 0x41, 0x08};  // white; red 1, green 2, blue 1
    Bmp w = b;
    w.bits = 24, w.compression = 0, w.imageSize = 8;
    w.rows = {0xFF, 0xFF, 0xFF, 0x08, 0x08, 0x08, 0, 0};
    cases.push_back({"FiveSixFiveFields", b, w});
  }
  {
    // Rewritten rows of a top-down file are stored bottom row first too.
    Bmp b;
    b.bits = 16, b.compression = 3, b.width = 2, b.height = -2;
    b.masks[0] = 0xF800, b.masks[1] = 0x07E0, b.masks[2] = 0x001F;
    b.rows = {0xFF, 0xFF, 0x41, 0x08, 0, 0, 0xFF, 0xFF};  // top: white, dark; bottom: black, white
    Bmp w = b;
    w.bits = 24, w.compression = 0, w.imageSize = 16, w.height = 2;
    w.rows = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0x08, 0x08, 0x08, 0, 0};
    cases.push_back({"FieldsTopDown", b, w});
  }
  {
    // A 108-byte header with 4-4-4-4 fields, the top four bits alpha.
    Bmp b;
    b.headerSize = 108, b.bits = 16, b.compression = 3, b.width = 1, b.height = 1;
    b.masks[0] = 0x0F00, b.masks[1] = 0x00F0, b.masks[2] = 0x000F, b.masks[3] = 0xF000;
    b.rows = {0x3F, 0xF8, 0, 0};
    Bmp w = b;
    w.headerSize = 40, w.bits = 24, w.compression = 0, w.imageSize = 4;
    w.rows = {0xFF, 0x33, 0x88, 0};
    cases.push_back({"FourBitFieldsWithAlpha", b, w});
  }
  {
    // Ten-bit fields keep their top bits.
    Bmp b;
    b.bits = 32, b.compression = 3, b.width = 1, b.height = 1;
    b.masks[0] = 0x3FF00000, b.masks[1] = 0x000FFC00, b.masks[2] = 0x000003FF;
    b.rows = {0xFF, 0x03, 0, 0x20};  // red 512, green 0, blue 1023
    Bmp w = b;
    w.bits = 24, w.compression = 0, w.imageSize = 4;
    w.rows = {0xFF, 0, 0x80, 0};
    cases.push_back({"TenBitFields", b, w});
  }
  {
    // A table that claims more colours than fit before the pixels holds
    // only those that fit, and the header says so.
    Bmp b;
    b.coloursUsed = 0;
    b.GreyTable(10);
    b.pixelOffset = 14 + 40 + 40;
    b.FillRows();
    Bmp w = b;
    w.coloursUsed = 10;
    w.pixelOffset = -1;
    cases.push_back({"TableCutByThePixels", b, w});
  }
  {
    // A gap between the table and the pixels is not part of the table.
    Bmp b;
    b.bits = 4;
    b.GreyTable(16);
    b.pixelOffset = 14 + 40 + 64 + 30;
    b.FillRows();
    Bmp w = b;
    w.pixelOffset = -1;
    cases.push_back({"GapBeforeThePixels", b, w});
  }
  {
    // An odd size: the byte past the rows is not copied, so the record
    // stays whole words.
    Bmp b;
    b.GreyTable(256);
    b.FillRows();
    Bmp w = b;
    b.rows.push_back(0x77);
    cases.push_back({"OddFileSize", b, w});
  }
  {
    // A table beside direct colours is dropped.
    Bmp b;
    b.bits = 24, b.coloursUsed = 4;
    b.GreyTable(4);
    b.FillRows();
    Bmp w = b;
    w.coloursUsed = 0;
    w.table.clear();
    cases.push_back({"TwentyFourBitWithTable", b, w});
  }
  {
    // Runs, a literal with its pad byte and a pixel past the width, a jump
    // over the rest of a row, the end of the bitmap before the last rows.
    Bmp b;
    b.compression = 1, b.width = 4, b.height = 4;
    b.GreyTable(256);
    b.rows = {2, 5, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 1, 1, 1, 6, 0, 1};
    Bmp w = b;
    w.compression = 0, w.imageSize = 16;
    w.rows = {5, 5, 7, 8, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    cases.push_back({"RunLength8", b, w});
  }
  {
    // Runs of two alternating indices, and a literal of an odd count.
    Bmp b;
    b.compression = 2, b.bits = 4, b.width = 5, b.height = 2;
    b.GreyTable(16);
    b.rows = {5, 0x12, 0, 0, 0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 1};
    Bmp w = b;
    w.compression = 0, w.imageSize = 8;
    w.rows = {0x12, 0x12, 0x10, 0, 0xAB, 0xCD, 0xE0, 0};
    cases.push_back({"RunLength4", b, w});
  }
  {
    // Top-down run-length rows come top row first, and are stored
    // bottom row first.
    Bmp b;
    b.compression = 1, b.width = 1, b.height = -2;
    b.GreyTable(256);
    b.rows = {1, 9, 0, 0, 1, 3, 0, 1};
    Bmp w = b;
    w.compression = 0, w.imageSize = 8, w.height = 2;
    w.rows = {3, 0, 0, 0, 9, 0, 0, 0};
    cases.push_back({"RunLengthTopDown", b, w});
  }
  return cases;
}

void PrintTo(const RewriteCase &c, std::ostream *os) { *os << c.name; }

class BmpRewrite : public RasterTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(BmpRewrite, WritesTheFortyByteForm) {
  const RewriteCase &c = GetParam();
  const Bytes file = c.bmp.Build();
  const Bytes want = c.want.Build();
  RasterConversion r = Convert("bmpmeta", file);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.dib.dib, RecordDib(c.want, want));
  const int w = c.want.width, h = c.want.height;
  EXPECT_EQ(r.dib.params, (std::vector<int>{0, h, w, 0, 0, h, w, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, BmpRewrite, ::testing::ValuesIn(RewriteCases()),
                         [](const auto &c) { return std::string(c.param.name); });

struct RefusedCase {
  const char *name;
  Bmp bmp;
  int16_t result;
  std::vector<std::pair<size_t, uint8_t>> patch = {};
  size_t cutTo = 0;
};

std::vector<RefusedCase> RefusedCases() {
  Bmp good;
  good.GreyTable(256);
  good.FillRows();
  std::vector<RefusedCase> cases;
  auto with = [&](const char *name, int16_t result, auto change) {
    Bmp b = good;
    change(b);
    cases.push_back({name, b, result});
  };
  cases.push_back({"NotBM", good, kBadHeader, {{1, 'A'}}});
  with("ReservedWordSet", kBadHeader, [](Bmp &b) { b.reserved1 = 1; });
  with("RunLength8OfFourBitPixels", kBadHeader, [](Bmp &b) { b.compression = 1, b.bits = 4, b.GreyTable(16); });
  with("RunLengthEndsEarly", kEndOfFile, [](Bmp &b) { b.compression = 1, b.rows = {2, 5, 0, 0, 3, 1}; });
  with("Jpeg", kBadHeader, [](Bmp &b) { b.compression = 4; });
  with("TwoPlanes", kBadHeader, [](Bmp &b) { b.planes = 2; });
  with("SevenBits", kBadHeader, [](Bmp &b) { b.bits = 7; });
  with("BitFieldsOfEightBits", kBadHeader, [](Bmp &b) { b.compression = 3; });
  with("WidthAboveASignedWord", kBadHeader, [](Bmp &b) { b.width = 32768; });
  with("HeightAboveASignedWord", kBadHeader, [](Bmp &b) { b.height = 40000; });
  with("NoHeight", kBadHeader, [](Bmp &b) { b.height = 0; });
  with("HeaderOfFourteenBytes", kBadHeader, [](Bmp &b) { b.headerSize = 14; });
  with("PixelsInsideTheHeader", kBadHeader, [](Bmp &b) { b.pixelOffset = 30; });
  with("NoColoursAtAll", kBadHeader, [](Bmp &b) { b.table.clear(); });
  cases.push_back({"PixelsPastTheEnd", good, kEndOfFile, {{10, 0}, {11, 0}, {12, 1}, {13, 0}}});
  cases.push_back({"RowsCutShort", good, kEndOfFile, {}, 14 + 40 + 1024 + 5});
  cases.push_back({"HeaderCutShort", good, kEndOfFile, {}, 30});
  return cases;
}

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class BmpRefused : public RasterTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(BmpRefused, EndsWithItsCodeAndNoOutput) {
  const RefusedCase &c = GetParam();
  Bytes file = c.bmp.Build();
  for (auto [at, v] : c.patch) file[at] = v;
  if (c.cutTo != 0) file.resize(c.cutTo);
  RasterConversion r = Convert("bmpmeta", file);
  EXPECT_EQ(r.result, c.result);
}

INSTANTIATE_TEST_SUITE_P(Headers, BmpRefused, ::testing::ValuesIn(RefusedCases()),
                         [](const auto &c) { return std::string(c.param.name); });

}  // namespace
