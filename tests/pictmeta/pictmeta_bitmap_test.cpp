#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <set>

#include "pictmeta_fixture.h"

namespace {

using namespace metarecord;

struct ColourEntry {
  int value, red, green, blue;
};

// The operands of a pixel map up to its colour table.
void PixMapHead(PictBuilder &p, int rowBytes, int top, int left, int bottom, int right, int pixelSize,
                int packType = 0, int cmpCount = 1) {
  p.Word(0x8000 | rowBytes).Rect(top, left, bottom, right);
  p.Words({0, packType}).Long(0).Long(0x480000).Long(0x480000);
  p.Words({0, pixelSize, cmpCount, pixelSize}).Long(0).Long(0).Long(0);
}

void ColourTable(PictBuilder &p, const std::vector<ColourEntry> &entries) {
  p.Long(0).Word(0).Word(static_cast<int>(entries.size()) - 1);
  for (const auto &e : entries) p.Words({e.value, e.red, e.green, e.blue});
}

void PackedRows(PictBuilder &p, const std::vector<std::vector<uint8_t>> &rows, int rowBytes) {
  for (const auto &row : rows) {
    std::vector<uint8_t> packed = PackBitsRow(row);
    if (rowBytes > 250)
      p.Word(static_cast<int>(packed.size()));
    else
      p.Byte(static_cast<int>(packed.size()));
    p.Bytes(packed);
  }
}

TEST_F(PictMetaTest, OneBitPackBitsRect) {
  std::vector<std::vector<uint8_t>> rows;
  for (int r = 0; r < 20; ++r) {
    std::vector<uint8_t> row(14, 0);
    for (int i = 0; i < 13; ++i) row[static_cast<size_t>(i)] = static_cast<uint8_t>(r * 13 + i);
    if (r % 2) std::fill(row.begin(), row.begin() + 9, 0xF0);
    rows.push_back(row);
  }
  PictBuilder p;
  p.Header();
  p.Op(0x98).Word(14).Rect(0, 0, 20, 100);
  p.Rect(0, 0, 20, 100).Rect(5, 7, 25, 107).Word(1);
  PackedRows(p, rows, 14);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  Dib d = OnlyDib(c);
  EXPECT_EQ(d.record.size, 34u + 4 + 8 * 20);
  EXPECT_EQ(d.record.Long(0), 0x00CC0020u);
  std::vector<int> words = d.record.Words();
  std::vector<int> params(words.begin() + 2, words.begin() + 11);
  // Drawn at the destination's top with its positive height; the DIB is
  // bottom-up, so the picture's first row is stored last.
  EXPECT_EQ(params, (std::vector<int>{0, 20, 100, 0, 0, 20, 100, 5, 7}));
  EXPECT_EQ(d.HeaderLong(0), 40u);
  EXPECT_EQ(d.HeaderLong(1), 100u);
  EXPECT_EQ(d.HeaderLong(2), 20u);
  std::vector<uint8_t> stored = d.StoredPixels(2);
  ASSERT_EQ(stored.size(), 16u * 20);
  EXPECT_EQ(std::vector<uint8_t>(stored.end() - 16, stored.end() - 2), rows[0]);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 14), rows[19]);
  EXPECT_EQ(d.Param(17), 1);
  EXPECT_EQ(d.Param(18), 1);
  EXPECT_EQ(d.record.Long(21), 16u * 20);
  EXPECT_EQ(std::vector<uint8_t>(d.Colours(), d.Colours() + 8),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> want;
  for (const auto &row : rows) {
    want.insert(want.end(), row.begin(), row.end());
    want.insert(want.end(), {0, 0});
  }
  EXPECT_EQ(d.Pixels(2), want);
}

TEST_F(PictMetaTest, EightBitColourTableIsPlacedByValueOrPosition) {
  struct Case {
    const char *name;
    int pixelSize;
    std::vector<ColourEntry> entries;
    std::vector<std::array<uint8_t, 4>> table;  // blue, green, red, 0 per index
  };
  std::vector<ColourEntry> reversed;
  std::vector<std::array<uint8_t, 4>> byValue(256);
  for (int i = 0; i < 256; ++i) {
    int v = 255 - i;
    reversed.push_back({v, v << 8, (255 - v) << 8, 0x1200});
    byValue[static_cast<size_t>(v)] = {0x12, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v), 0};
  }
  const Case cases[] = {
      {"256 entries by value", 8, reversed, byValue},
      {"values unused: by position", 2,
       {{0, 0xFF00, 0, 0}, {0, 0, 0xFF00, 0}, {0, 0, 0, 0xFF00}},
       {{{0, 0, 0xFF, 0}, {0, 0xFF, 0, 0}, {0xFF, 0, 0, 0}, {0, 0, 0, 0}}}},
      {"values the bit count cannot reach are dropped", 2,
       {{5, 0xFF00, 0xFF00, 0xFF00}, {0, 0x1000, 0, 0}, {4, 0x2000, 0, 0}, {3, 0x3000, 0, 0}, {1, 0x4000, 0, 0},
        {2, 0x5000, 0, 0}},
       {{{0, 0, 0x10, 0}, {0, 0, 0x40, 0}, {0, 0, 0x50, 0}, {0, 0, 0x30, 0}}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    int width = 8 / k.pixelSize * 9;  // nine bytes of pixels
    PictBuilder p;
    p.Header();
    p.Op(0x98);
    PixMapHead(p, 10, 0, 0, 3, width, k.pixelSize);
    ColourTable(p, k.entries);
    p.Rect(0, 0, 3, width).Rect(0, 0, 3, width).Word(0);
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(10, 0x21));
    PackedRows(p, rows, 10);
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    Dib d = OnlyDib(c);
    uint32_t colours = 1u << k.pixelSize;
    EXPECT_EQ(d.record.size, 34u + 2 * colours + 6 * 3);
    EXPECT_EQ(d.Param(18), k.pixelSize);
    EXPECT_EQ(d.HeaderLong(8), 0u);  // colours used: all of the bit count
    for (size_t i = 0; i < colours; ++i) {
      std::array<uint8_t, 4> got = {d.Colours()[4 * i], d.Colours()[4 * i + 1], d.Colours()[4 * i + 2],
                                    d.Colours()[4 * i + 3]};
      EXPECT_EQ(got, k.table[i]) << "index " << i;
    }
  }
}

TEST_F(PictMetaTest, ShortRowsAreStoredWithoutCounts) {
  PictBuilder p;
  p.Header();
  p.Op(0x98);
  PixMapHead(p, 6, 0, 0, 2, 6, 8);
  ColourTable(p, {{0, 0, 0, 0}});
  p.Rect(0, 0, 2, 6).Rect(0, 0, 2, 6).Word(0);
  p.Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  p.Op(0x31).Rect(1, 2, 3, 4);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  Dib d = OnlyDib(c);
  EXPECT_EQ(d.Pixels(256), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
}

TEST_F(PictMetaTest, PackBitsRgnSkipsItsRegionOnBothPasses) {
  PictBuilder p;
  p.Header();
  p.Op(0x99);
  PixMapHead(p, 8, 0, 0, 2, 8, 8);
  ColourTable(p, {{0, 0x1100, 0x2200, 0x3300}, {1, 0x4400, 0x5500, 0x6600}, {2, 0x7700, 0x8800, 0x9900}});
  p.Rect(0, 0, 2, 8).Rect(10, 20, 12, 28).Word(0);
  p.Word(28).Rect(0, 0, 2, 8).Bytes(std::vector<uint8_t>(18, 0x77));  // mask region
  PackedRows(p, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 9, 9, 9, 9}}, 8);
  p.Op(0x31).Rect(1, 2, 3, 4);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  Dib d = OnlyDib(c);
  EXPECT_EQ(d.record.size, 34u + 6 + 4 * 2);
  EXPECT_EQ(d.HeaderLong(8), 3u);  // colours used: the table as written
  EXPECT_EQ(std::vector<uint8_t>(d.Colours(), d.Colours() + 12),
            (std::vector<uint8_t>{0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0, 0x99, 0x88, 0x77, 0}));
  EXPECT_EQ(d.Pixels(3), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(d.Param(9), 10);   // destination y: its top
  EXPECT_EQ(d.Param(10), 20);  // destination x
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
}

struct Rgb {
  uint8_t r, g, b;
};

// PackBits of 16-bit items: runs of two or more equal items repeated.
std::vector<uint8_t> PackWords(const std::vector<uint16_t> &items) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < items.size()) {
    size_t run = 1;
    while (i + run < items.size() && run < 128 && items[i + run] == items[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.insert(out.end(), {static_cast<uint8_t>(items[i] >> 8), static_cast<uint8_t>(items[i])});
      i += run;
      continue;
    }
    size_t start = i;
    while (i < items.size() && i - start < 128 && (i + 1 >= items.size() || items[i + 1] != items[i])) ++i;
    out.push_back(static_cast<uint8_t>(i - start - 1));
    for (size_t k = start; k < i; ++k) out.insert(out.end(), {static_cast<uint8_t>(items[k] >> 8), static_cast<uint8_t>(items[k])});
  }
  return out;
}

struct DirectCase {
  const char *name;
  int opcode, pixelSize, packType, cmpCount, width, rowBytes;
  int countBytes = 0;          // 0: as the rule says
  bool packShortRows = false;  // as ImageMagick does
};

// Pixel (x, y) of the test pictures: 16-bit ones repeat in pairs, so that
// their packed rows hold runs as well as literals.
uint16_t Pixel16(int x, int y) {
  int r = (x / 2 + 3 * y) & 31, g = (2 * (x / 2) + 1) & 31, b = (31 - x / 2) & 31;
  return static_cast<uint16_t>(r << 10 | g << 5 | b);
}
Rgb Pixel32(int x, int y) {
  return {static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(x < 4 ? 0x55 : 100 + x),
          static_cast<uint8_t>(200 - 7 * y)};
}
Rgb Expected(const DirectCase &k, int x, int y) {
  if (k.pixelSize == 32) return Pixel32(x, y);
  uint16_t v = Pixel16(x, y);
  return {static_cast<uint8_t>(((v >> 10) & 31) << 3), static_cast<uint8_t>(((v >> 5) & 31) << 3),
          static_cast<uint8_t>((v & 31) << 3)};
}

void DirectRow(PictBuilder &p, const DirectCase &k, int y) {
  auto count = [&](size_t n) {
    if (k.countBytes == 2 || (k.countBytes == 0 && k.rowBytes > 250))
      p.Word(static_cast<int>(n));
    else
      p.Byte(static_cast<int>(n));
  };
  int packing = k.packType == 0 ? (k.pixelSize == 16 ? 3 : 4) : k.packType;
  if (k.rowBytes < 8 && !k.packShortRows) packing = 1;
  std::vector<uint8_t> raw;
  if (k.pixelSize == 16) {
    std::vector<uint16_t> words;
    for (int x = 0; x < k.width; ++x) words.push_back(Pixel16(x, y));
    words.resize(static_cast<size_t>(k.rowBytes / 2), 0x7FFF);
    if (packing == 3) {
      std::vector<uint8_t> packed = PackWords(words);
      count(packed.size());
      p.Bytes(packed);
      return;
    }
    for (uint16_t w : words) raw.insert(raw.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
  } else if (packing == 4) {
    std::vector<uint8_t> planes;
    if (k.cmpCount == 4) planes.assign(static_cast<size_t>(k.width), 0xEE);  // alpha, ignored
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < k.width; ++x) {
        Rgb v = Pixel32(x, y);
        planes.push_back(c == 0 ? v.r : c == 1 ? v.g : v.b);
      }
    std::vector<uint8_t> packed = PackBitsRow(planes);
    count(packed.size());
    p.Bytes(packed);
    return;
  } else {
    for (int x = 0; x < k.width; ++x) {
      Rgb v = Pixel32(x, y);
      if (packing == 1) raw.push_back(0xEE);
      raw.insert(raw.end(), {v.r, v.g, v.b});
    }
    if (packing == 1) raw.resize(static_cast<size_t>(k.rowBytes), 0xEE);
  }
  p.Bytes(raw);
}

TEST_F(PictMetaTest, DirectPixelsBecome24BitRows) {
  const DirectCase cases[] = {
      {"32-bit, components packed apart", 0x9A, 32, 4, 3, 10, 40},
      {"32-bit with alpha, word counts", 0x9A, 32, 4, 4, 70, 280},
      {"32-bit, default packing", 0x9A, 32, 0, 3, 10, 40},
      {"32-bit unpacked", 0x9A, 32, 1, 3, 9, 40},
      {"32-bit without pad bytes", 0x9A, 32, 2, 3, 10, 40},
      {"32-bit rows too short to pack", 0x9A, 32, 4, 3, 1, 4},
      {"16-bit packed in words", 0x9A, 16, 3, 3, 11, 24},
      {"16-bit packed, word counts", 0x9A, 16, 0, 3, 130, 260},
      {"16-bit unpacked", 0x9A, 16, 1, 3, 11, 24},
      {"with a region", 0x9B, 32, 4, 3, 10, 40},
  };
  for (const DirectCase &k : cases) {
    SCOPED_TRACE(k.name);
    const int height = 3;
    PictBuilder p;
    p.Header();
    p.Op(k.opcode).Long(0xFF);
    PixMapHead(p, k.rowBytes, 0, 0, height, k.width, k.pixelSize, k.packType, k.cmpCount);
    p.Rect(0, 0, height, k.width).Rect(10, 20, 10 + 2 * height, 20 + 2 * k.width).Word(0x40);
    if (k.opcode == 0x9B) p.Word(12).Rect(0, 0, 2, k.width).Word(0x3131);
    for (int y = 0; y < height; ++y) DirectRow(p, k, y);
    p.Op(0x31).Rect(1, 2, 3, 4);  // read where the rows end
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    Dib d = OnlyDib(c);
    int dibRow = (3 * k.width + 3) & ~3;
    EXPECT_EQ(d.record.size, 34u + static_cast<uint32_t>(dibRow / 2 * height));
    std::vector<int> words = d.record.Words();
    EXPECT_EQ(std::vector<int>(words.begin() + 2, words.begin() + 11),
              (std::vector<int>{0, height, k.width, 0, 0, 2 * height, 2 * k.width, 10, 20}));
    EXPECT_EQ(d.HeaderLong(1), static_cast<uint32_t>(k.width));
    EXPECT_EQ(d.HeaderLong(2), static_cast<uint32_t>(height));
    EXPECT_EQ(d.Param(18), 24);
    EXPECT_EQ(d.HeaderLong(5), static_cast<uint32_t>(dibRow * height));
    EXPECT_EQ(d.HeaderLong(8), 0u);
    std::vector<uint8_t> want;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < k.width; ++x) {
        Rgb v = Expected(k, x, y);
        want.insert(want.end(), {v.b, v.g, v.r});
      }
      want.resize(want.size() + static_cast<size_t>(dibRow - 3 * k.width), 0);
    }
    EXPECT_EQ(d.Pixels(0), want);
    ASSERT_EQ(c.wmf.All(kRectangle).size(), 1u);
    EXPECT_EQ(c.wmf.All(kRectangle)[0].Words(), (std::vector<int>{3, 4, 1, 2}));
  }
}

TEST_F(PictMetaTest, DirectSourceRectangleCountsRowsFromTheBottom) {
  DirectCase k = {"", 0x9A, 32, 4, 3, 10, 40};
  PictBuilder p;
  p.Header();
  p.Op(0x9A).Long(0xFF);
  PixMapHead(p, 40, 5, 5, 9, 15, 32, 4);
  p.Rect(6, 7, 7, 15).Rect(0, 0, 20, 80).Word(0);
  for (int y = 0; y < 4; ++y) DirectRow(p, k, y);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  std::vector<int> words = OnlyDib(c).record.Words();
  // Source height 1, width 8, two rows above the map's bottom, column 2.
  EXPECT_EQ(std::vector<int>(words.begin() + 2, words.begin() + 11),
            (std::vector<int>{0, 1, 8, 2, 2, 20, 80, 0, 0}));
}

// ImageMagick packs rows that QuickDraw stores raw and sizes row counts by
// the unpacked row; such pictures are read as written.
TEST_F(PictMetaTest, RowsPackedAgainstTheRulesAreReadAsWritten) {
  struct IndexedCase {
    const char *name;
    int rowBytes;
    bool wordCounts;
  };
  for (IndexedCase k : {IndexedCase{"short odd rows packed", 7, false}, IndexedCase{"word counts below 251", 220, true}}) {
    SCOPED_TRACE(k.name);
    std::vector<std::vector<uint8_t>> rows;
    for (int r = 0; r < 3; ++r) {
      std::vector<uint8_t> row(static_cast<size_t>(k.rowBytes), static_cast<uint8_t>(r));
      for (int x = 0; x < k.rowBytes; x += 3) row[static_cast<size_t>(x)] = static_cast<uint8_t>(x + r);
      rows.push_back(row);
    }
    PictBuilder p;
    p.Header();
    p.Op(0x98);
    PixMapHead(p, k.rowBytes, 0, 0, 3, k.rowBytes, 8);
    ColourTable(p, {{0, 0, 0, 0}, {1, 0xFFFF, 0xFFFF, 0xFFFF}});
    p.Rect(0, 0, 3, k.rowBytes).Rect(0, 0, 3, k.rowBytes).Word(0);
    for (const auto &row : rows) {
      std::vector<uint8_t> packed = PackBitsRow(row);
      if (k.wordCounts)
        p.Word(static_cast<int>(packed.size()));
      else
        p.Byte(static_cast<int>(packed.size()));
      p.Bytes(packed);
    }
    p.Op(0x31).Rect(1, 2, 3, 4);
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    std::vector<uint8_t> want;
    size_t dibRow = static_cast<size_t>((k.rowBytes + 3) & ~3);
    for (const auto &row : rows) {
      want.insert(want.end(), row.begin(), row.end());
      want.resize(want.size() + dibRow - row.size(), 0);
    }
    EXPECT_EQ(OnlyDib(c).Pixels(256), want);
    EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
  }

  const DirectCase direct[] = {
      {"short direct rows packed", 0x9A, 32, 4, 3, 1, 4, 1, true},
      {"short direct rows with alpha packed", 0x9A, 32, 4, 4, 1, 4, 1, true},
      {"byte counts for 192 bytes of components", 0x9A, 32, 4, 3, 64, 256, 1},
      {"word counts for 248 bytes of components", 0x9A, 32, 4, 4, 62, 248, 2},
  };
  for (const DirectCase &k : direct) {
    SCOPED_TRACE(k.name);
    PictBuilder p;
    p.Header();
    p.Op(0x9A).Long(0xFF);
    PixMapHead(p, k.rowBytes, 0, 0, 3, k.width, 32, 4, k.cmpCount);
    p.Rect(0, 0, 3, k.width).Rect(0, 0, 3, k.width).Word(0x40);
    for (int y = 0; y < 3; ++y) DirectRow(p, k, y);
    p.Op(0x31).Rect(1, 2, 3, 4);
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    std::vector<uint8_t> want;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < k.width; ++x) {
        Rgb v = Pixel32(x, y);
        want.insert(want.end(), {v.b, v.g, v.r});
      }
      want.resize(want.size() + static_cast<size_t>(((3 * k.width + 3) & ~3) - 3 * k.width), 0);
    }
    EXPECT_EQ(OnlyDib(c).Pixels(0), want);
    EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
  }
}

// A packed row's count is obeyed whatever its runs claim, so that the next
// row and the next opcode are found.
TEST_F(PictMetaTest, DirectRowsThatLieAreClippedOrFilled) {
  PictBuilder p;
  p.Header();
  p.Op(0x9A).Long(0xFF);
  PixMapHead(p, 8, 0, 0, 3, 2, 32, 4);
  p.Rect(0, 0, 3, 2).Rect(0, 0, 3, 2).Word(0);
  p.Byte(2).Bytes({0xF0, 0x11});                    // a run of 17 for 6 bytes
  p.Byte(4).Bytes({0x02, 0x21, 0x22, 0x23});        // 3 of 6 bytes, the rest zero
  p.Byte(9).Bytes({0x07, 1, 2, 3, 4, 5, 6, 7, 8});  // a literal run of 8 for 6 bytes
  p.Op(0x31).Rect(1, 2, 3, 4);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(OnlyDib(c).Pixels(0), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0,  //
                                                        0, 0x23, 0x21, 0, 0, 0x22, 0, 0,             //
                                                        5, 3, 1, 6, 4, 2, 0, 0}));
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
}

TEST_F(PictMetaTest, DirectPixelsThatCannotBeDecodedEndWithACode) {
  struct Case {
    const char *name;
    int rowBytesWord, pixelSize, packType;
    int16_t result;
  };
  const Case cases[] = {
      {"no pixel-map flag", 40, 32, 4, kBadSignature},
      {"24-bit pixels", 0x8000 | 40, 24, 4, kBadSignature},
      {"16-bit pixels packed by component", 0x8000 | 40, 16, 4, kBadSignature},
      {"32-bit pixels packed in words", 0x8000 | 40, 32, 3, kBadSignature},
      {"rows narrower than the width", 0x8000 | 36, 32, 1, kBadSignature},
      {"rows cut short by the end of the file", 0x8000 | 40, 32, 1, kEndOfFile},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PictBuilder p;
    p.Header();
    p.Op(0x9A).Long(0xFF);
    p.Word(k.rowBytesWord).Rect(0, 0, 2, 10);
    p.Words({0, k.packType}).Long(0).Long(0x480000).Long(0x480000);
    p.Words({16, k.pixelSize, 3, 8}).Long(0).Long(0).Long(0);
    p.Rect(0, 0, 2, 10).Rect(0, 0, 2, 10).Word(0);
    p.Bytes(std::vector<uint8_t>(40, 0x31));  // one row of the two
    Conversion c = Run(p);
    EXPECT_EQ(c.result, k.result);
  }
}

// Rows whose packed data disagree with rowBytes keep their own length in the
// file and exactly the DIB row in the metafile.
TEST_F(PictMetaTest, PackedRowsThatLieAreClippedOrFilled) {
  PictBuilder p;
  p.Header();
  p.Op(0x98).Word(8).Rect(0, 0, 3, 64).Rect(0, 0, 3, 64).Rect(0, 0, 3, 64).Word(0);
  p.Byte(2).Bytes({0xF0, 0xAA});                      // a run of 17 for 8 bytes
  p.Byte(6).Bytes({0x01, 0x11, 0x22, 0x00, 0x33, 0x44});  // 3 bytes, then a stray flag
  p.Byte(9).Bytes({0x08, 1, 2, 3, 4, 5, 6, 7, 8});   // a literal run of 9 for 8 bytes
  p.Op(0x31).Rect(1, 2, 3, 4);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  Dib d = OnlyDib(c);
  EXPECT_EQ(d.Pixels(2), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,  //
                                               0x11, 0x22, 0x33, 0, 0, 0, 0, 0,                  //
                                               1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
}

TEST_F(PictMetaTest, PaddedRowsWidenTheDibSoRowsLineUp) {
  PictBuilder p;
  p.Header();
  p.Op(0x90);
  PixMapHead(p, 20, 0, 0, 2, 10, 8);
  ColourTable(p, {{0, 0, 0, 0}});
  p.Rect(0, 0, 2, 10).Rect(0, 0, 2, 10).Word(0);
  p.Bytes(std::vector<uint8_t>(40, 7));
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  Dib d = OnlyDib(c);
  EXPECT_EQ(d.HeaderLong(1), 20u);  // width of the stored rows
  EXPECT_EQ(d.Param(4), 10);        // the source still shows ten columns
  EXPECT_EQ(d.Pixels(256).size(), 40u);
}

TEST_F(PictMetaTest, EmptyBitmapDrawsNothingAndKeepsTheOpcodeStream) {
  PictBuilder p;
  p.Header();
  p.Op(0x98).Word(8).Rect(5, 0, 5, 64).Rect(0, 0, 0, 64).Rect(0, 0, 0, 64).Word(0);
  p.Op(0x31).Rect(1, 2, 3, 4);
  p.End();
  Conversion c = Run(p);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.wmf.All(kStretchDib).size(), 0u);
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
}

// Pixel maps with bytes changed at random anywhere after the header: the
// conversion either succeeds with a well-formed metafile or ends with one of
// the filter's codes and no output, and reads nothing out of bounds (the
// sanitizer build checks that).
TEST_F(PictMetaTest, CorruptedPixelMapsEndCleanly) {
  std::vector<PictBuilder> pictures;
  for (const DirectCase &k : {DirectCase{"", 0x9A, 32, 4, 4, 70, 280}, DirectCase{"", 0x9B, 16, 3, 3, 11, 24},
                              DirectCase{"", 0x9A, 32, 4, 3, 1, 4, 1, true}}) {
    PictBuilder p;
    p.Header();
    p.Op(k.opcode).Long(0xFF);
    PixMapHead(p, k.rowBytes, 0, 0, 3, k.width, k.pixelSize, k.packType, k.cmpCount);
    p.Rect(0, 0, 3, k.width).Rect(0, 0, 3, k.width).Word(0x40);
    if (k.opcode == 0x9B) p.Word(10).Rect(0, 0, 3, k.width);
    for (int y = 0; y < 3; ++y) DirectRow(p, k, y);
    p.Op(0x98);
    PixMapHead(p, 7, 0, 0, 2, 7, 8);
    ColourTable(p, {{0, 0, 0, 0}, {1, 0xFFFF, 0, 0}});
    p.Rect(0, 0, 2, 7).Rect(0, 0, 2, 7).Word(0);
    p.Bytes({2, 0xFA, 1, 2, 0xFA, 0});
    p.End();
    pictures.push_back(p);
  }
  const std::set<int16_t> defined = {kNoErr, kEndOfFile, kNoMemory, kBadSignature, kNoPictVersion};
  std::mt19937 random(13);
  std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
  for (const PictBuilder &p : pictures) {
    const std::vector<uint8_t> clean = p.Build();
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = clean;
      for (int k = 0; k < 3; ++k) {
        size_t at = 512 + 14 + random() % (bytes.size() - 512 - 14);
        bytes[at] = static_cast<uint8_t>(random());
      }
      if (round % 10 == 0) bytes.resize(512 + 14 + random() % (bytes.size() - 512 - 14));
      WriteFile(in, bytes);
      std::filesystem::remove(out);
      Conversion c = ConvertFile(in, out);
      SCOPED_TRACE(round);
      ASSERT_TRUE(defined.count(c.result)) << c.result;
      if (c.result == kNoErr) {
        ASSERT_TRUE(c.wmf.wellFormed);
        EXPECT_EQ(c.wmf.mtSize(), (c.wmf.bytes.size() - 22) / 2);
      } else {
        EXPECT_FALSE(c.outputExists);
      }
    }
  }
}

}  // namespace
