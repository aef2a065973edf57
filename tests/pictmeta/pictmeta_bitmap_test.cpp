#include <gtest/gtest.h>

#include <array>

#include "pictmeta_fixture.h"

namespace {

using namespace metarecord;

struct ColourEntry {
  int value, red, green, blue;
};

// The operands of a pixel map up to its colour table.
void PixMapHead(PictBuilder &p, int rowBytes, int top, int left, int bottom, int right, int pixelSize,
                int packType = 0) {
  p.Word(0x8000 | rowBytes).Rect(top, left, bottom, right);
  p.Words({0, packType}).Long(0).Long(0x480000).Long(0x480000);
  p.Words({0, pixelSize, 1, pixelSize}).Long(0).Long(0).Long(0);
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

struct Dib {
  WmfRecord record;
  int Param(int i) const { return record.Word(static_cast<size_t>(i)); }
  uint32_t HeaderLong(int i) const { return record.Long(static_cast<size_t>(11 + 2 * i)); }
  const uint8_t *Colours() const { return record.params.data() + 62; }
  std::vector<uint8_t> Pixels(uint32_t colours) const {
    return std::vector<uint8_t>(record.params.begin() + 62 + 4 * colours, record.params.end());
  }
};

Dib OnlyDib(const Conversion &c) {
  std::vector<WmfRecord> dibs = c.wmf.All(kStretchDib);
  EXPECT_EQ(dibs.size(), 1u);
  return Dib{dibs.empty() ? WmfRecord{} : dibs[0]};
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
  EXPECT_EQ(params, (std::vector<int>{0, 20, 100, 0, 0, -20, 100, 25, 7}));
  EXPECT_EQ(d.HeaderLong(0), 40u);
  EXPECT_EQ(d.HeaderLong(1), 100u);
  EXPECT_EQ(d.HeaderLong(2), 20u);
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
  EXPECT_EQ(d.Param(9), 12);   // destination y: its bottom
  EXPECT_EQ(d.Param(10), 20);  // destination x
  EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
}

TEST_F(PictMetaTest, DirectBitsAreReadPastByTheirPacking) {
  struct Case {
    const char *name;
    int opcode, rowBytes, packType, width;
    void (*rows)(PictBuilder &);
  };
  const Case cases[] = {
      {"byte counts", 0x9A, 40, 0, 10, [](PictBuilder &p) { p.Byte(3).Bytes({0xC5, 1, 2}).Byte(1).Byte(0x31); }},
      {"word counts", 0x9A, 400, 4, 100,
       [](PictBuilder &p) { p.Word(3).Bytes({0x31, 1, 2}).Word(1).Byte(0x31); }},
      {"unpacked", 0x9A, 40, 1, 10, [](PictBuilder &p) { p.Bytes(std::vector<uint8_t>(80, 0x31)); }},
      {"without pad bytes", 0x9A, 40, 2, 10, [](PictBuilder &p) { p.Bytes(std::vector<uint8_t>(60, 0x31)); }},
      {"rows too short to pack", 0x9A, 4, 0, 1, [](PictBuilder &p) { p.Bytes(std::vector<uint8_t>(8, 0x31)); }},
      {"with a region", 0x9B, 40, 0, 10,
       [](PictBuilder &p) { p.Byte(1).Byte(0x31).Byte(1).Byte(0x31); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PictBuilder p;
    p.Header();
    p.Op(k.opcode).Long(0xFF);
    PixMapHead(p, k.rowBytes, 0, 0, 2, k.width, 32, k.packType);
    p.Rect(0, 0, 2, k.width).Rect(0, 0, 2, k.width).Word(0);
    if (k.opcode == 0x9B) p.Word(12).Rect(0, 0, 2, k.width).Word(0x3131);
    k.rows(p);
    p.Op(0x31).Rect(1, 2, 3, 4);
    p.End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.wmf.All(kStretchDib).size(), 0u);
    ASSERT_EQ(c.wmf.All(kRectangle).size(), 1u);
    EXPECT_EQ(c.wmf.All(kRectangle)[0].Words(), (std::vector<int>{3, 4, 1, 2}));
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

}  // namespace
