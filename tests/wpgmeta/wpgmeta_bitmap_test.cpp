/*
 * Converts pictures holding WPG bitmap records and checks the StretchDIB records that come out,
 * byte by byte. Each test builds its picture in code, runs it through the filter, picks the bitmap
 * records from the metafile and takes them apart into placement, header, colour table and bits.
 * Expected pixels are mostly written top row first and reversed before comparison, since the DIBs
 * are stored bottom row first. Some pictures end with a line, which shows that conversion carries
 * on after the bitmap record.
 */
#include <gtest/gtest.h>

#include "wpgmeta_fixture.h"

namespace {

using namespace metarecord;

// A StretchDIB record taken apart.
struct Dib {
  std::vector<int> placement;  // source height, width, y, x; destination height, width, y, x
  std::vector<uint8_t> info;   // the 40-byte header
  std::vector<uint8_t> table;
  std::vector<uint8_t> bits;
};

// Needs a record that holds at least the fixed fields, the header and the whole table. The
// expectations on the first fields report a mismatch but do not stop the split.
Dib Split(const WmfRecord &r) {
  Dib d;
  EXPECT_EQ(r.function, kStretchDib);
  EXPECT_EQ(r.Long(0), 0x00CC0020u);
  EXPECT_EQ(r.Word(2), 0);
  for (int i = 3; i < 11; ++i) d.placement.push_back(r.Word(static_cast<size_t>(i)));
  // Eleven words, 22 bytes, come before the header: two for the raster operation, one more, and
  // the eight of the placement.
  auto at = r.params.begin() + 22;
  d.info.assign(at, at + 40);
  // The bit count in the header decides where the table ends and the bits begin: four bytes a
  // colour, so 8 bytes at depth 1, 64 at depth 4 and 1024 at depth 8.
  const int depth = d.info[14];
  const size_t colours = size_t{1} << depth;
  d.table.assign(at + 40, at + 40 + static_cast<long>(4 * colours));
  d.bits.assign(at + 40 + static_cast<long>(4 * colours), r.params.end());
  return d;
}

std::vector<WmfRecord> Bitmaps(const WpgConversion &c) { return c.wmf.All(kStretchDib); }

class WpgMetaBitmapTest : public WpgMetaTest {
 public:
  // Raw packet bytes, whatever they say, as a type-2 bitmap of the given
  // size, followed by a line.
  WpgConversion Packets(int width, int height, int depth, const std::vector<uint8_t> &packets) {
    return RunPicture([&](WpgBuilder &w) {
      w.Record(0x14, WpgBody().Words({0, 0, 0, 100, 100, width, height, depth, 0, 0}).Bytes(packets));
      w.Line(1, 2, 3, 4);
    });
  }
};

TEST_F(WpgMetaBitmapTest, PacketsDecodeIntoPaddedRows) {
  struct Case {
    const char *name;
    int width, height;
    std::vector<uint8_t> packets;
    std::vector<uint8_t> bits;  // DIB rows, top row first
  };
  // With the high bit set, a packet byte counts copies of the next byte; otherwise it counts
  // literal bytes. A count of zero is special: 0x80 n gives n bytes of 0xFF, and 0x00 n repeats
  // the previous row n times. The first case reads 83 07 as three sevens and 02 01 02 as two
  // literals, then three zeros pad the row to 8 bytes.
  const Case cases[] = {
      {"run and literal", 5, 1, {0x83, 7, 0x02, 1, 2}, {7, 7, 7, 1, 2, 0, 0, 0}},
      {"second row repeats the first", 4, 2, {0x04, 1, 2, 3, 4, 0x00, 1}, {1, 2, 3, 4, 1, 2, 3, 4}},
      {"0x80 repeats 0xFF", 4, 1, {0x80, 3, 0x01, 9}, {0xFF, 0xFF, 0xFF, 9}},
      {"a run longer than the row goes on in the next", 3, 2, {0x86, 5}, {5, 5, 5, 0, 5, 5, 5, 0}},
      {"so does a literal", 2, 2, {0x04, 1, 2, 3, 4}, {1, 2, 0, 0, 3, 4, 0, 0}},
      {"a repeat past the last row is cut", 1, 2, {0x01, 9, 0x00, 5}, {9, 0, 0, 0, 9, 0, 0, 0}},
      {"a repeat inside a row is passed over", 2, 1, {0x01, 7, 0x00, 3, 0x01, 8}, {7, 8, 0, 0}},
      {"a repeat before any row repeats zeros", 2, 2, {0x00, 1, 0x82, 6}, {0, 0, 0, 0, 6, 6, 0, 0}},
      {"rows the record has no bytes for are zero", 2, 2, {0x82, 6}, {6, 6, 0, 0, 0, 0, 0, 0}},
      {"a literal cut by the record's end", 4, 1, {0x05, 1, 2}, {1, 2, 0, 0}},
      {"what follows the last row is not drawn", 1, 1, {0x82, 4, 0x83, 5}, {4, 0, 0, 0}},
      {"empty runs produce nothing", 2, 1, {0x80, 0, 0x80, 0, 0x82, 3}, {3, 3, 0, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgConversion c = Packets(k.width, k.height, 8, k.packets);
    ASSERT_EQ(c.result, 0);
    auto drawing = c.Drawing();
    ASSERT_EQ(drawing.size(), 2u);
    // The row stride comes from the expected bytes: 8 bytes over 2 rows is 4 for the 3-pixel case.
    EXPECT_EQ(Split(drawing[0]).bits, RowsReversed(k.bits, k.bits.size() / static_cast<size_t>(k.height)));
    // The count of points comes first, then x and y pairs with y negated, because WPG's y runs
    // upwards.
    ExpectRecords({drawing[1]}, {{kPolyline, {2, 1, -2, 3, -4}}});
  }
}

// The same bitmap stands before and after a colour map, which shows that a bitmap takes the
// palette as it is when its record is met.
TEST_F(WpgMetaBitmapTest, HeaderAndColourTableComeFromTheWorkingPalette) {
  WpgConversion c = RunPicture([](WpgBuilder &w) {
    std::vector<std::vector<uint8_t>> rows = {{0xF0, 0x0F}, {0xFF, 0x00}, {0x00, 0x00}};
    w.Bitmap2(0, 0, 120, 30, 12, 3, 1, rows);
    w.ColourMap(0, {{255, 255, 255}, {10, 20, 30}});
    w.Bitmap2(0, 0, 120, 30, 12, 3, 1, rows);
    w.Bitmap2(0, 0, 40, 40, 3, 1, 4, {{0x12, 0x30}});
  });
  ASSERT_EQ(c.result, 0);
  auto maps = Bitmaps(c);
  ASSERT_EQ(maps.size(), 3u);

  // The size is counted in words: 6 of bits, 4 of table, and 34 fixed ones, namely 3 of record
  // header, 11 of parameters and 20 of DIB header.
  Dib first = Split(maps[0]);
  // Two colours, rows of 2 bytes padded to 4.
  EXPECT_EQ(maps[0].size, 4u / 2 * 3 + 2 * 2 + 34);
  std::vector<uint8_t> info(40, 0);
  // Width 12, height 3, one plane, one bit a pixel, 12 bytes of image and 2 colours used; every
  // other field must be zero.
  info[0] = 40, info[4] = 12, info[8] = 3, info[12] = 1, info[14] = 1, info[20] = 12, info[32] = 2;
  EXPECT_EQ(first.info, info);
  EXPECT_EQ(first.table, (std::vector<uint8_t>{0, 0, 0, 0, 170, 0, 0, 0}));
  // Stored bottom row first.
  EXPECT_EQ(first.bits, (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0, 0, 0, 0xF0, 0x0F, 0, 0}));
  // Table entries are blue, green, red, zero, so the mapped colour {10, 20, 30} reads 30, 20, 10,
  // 0.
  EXPECT_EQ(Split(maps[1]).table, (std::vector<uint8_t>{255, 255, 255, 0, 30, 20, 10, 0}));

  // Sixteen colours, the first sixteen entries, changed ones included.
  Dib four = Split(maps[2]);
  ASSERT_EQ(four.table.size(), 64u);
  EXPECT_EQ(std::vector<uint8_t>(four.table.begin(), four.table.begin() + 8),
            (std::vector<uint8_t>{255, 255, 255, 0, 30, 20, 10, 0}));
  // Entry 12 lies beyond the two mapped colours and must keep its starting value, red 255 with
  // green and blue 85.
  EXPECT_EQ(std::vector<uint8_t>(four.table.begin() + 4 * 12, four.table.begin() + 4 * 13),
            (std::vector<uint8_t>{85, 85, 255, 0}));
  // Three 4-bit pixels fill two bytes, padded to four.
  EXPECT_EQ(four.bits, (std::vector<uint8_t>{0x12, 0x30, 0, 0}));
}

TEST_F(WpgMetaBitmapTest, PlacementOfBothTypes) {
  // Every bitmap is a bottom-up DIB drawn downwards from the top edge of
  // its place with a positive height, which every reader draws upright.
  struct Case {
    const char *name;
    int type, hres, vres;
    int y1, y2;  // of a type-2 bitmap's corners
    std::vector<int> placement;
    bool upsideDown;  // the rows keep the order they come in
  };
  // For corners (100, 200) and (500, 400) the place is 200 high and 400 wide, its top edge at -400
  // and its left at 100. Swapping the y values leaves that place alone and changes only the row
  // order. A type-1 bitmap starts at the origin, and each resolution that is set stretches its own
  // direction to the 2400 x 1200 picture.
  const Case cases[] = {
      {"type 1, one unit a pixel", 1, 0, 0, 0, 0, {8, 16, 0, 0, 8, 16, -8, 0}, false},
      {"type 1 with resolutions fills the picture", 1, 300, 300, 0, 0, {8, 16, 0, 0, 1200, 2400, -1200, 0}, false},
      {"type 1 with a horizontal resolution only", 1, 300, 0, 0, 0, {8, 16, 0, 0, 8, 2400, -8, 0}, false},
      {"type 2 fills its corners", 2, 0, 0, 200, 400, {8, 16, 0, 0, 200, 400, -400, 100}, false},
      {"type 2 with corners running down is upside down", 2, 0, 0, 400, 200, {8, 16, 0, 0, 200, 400, -400, 100},
       true},
  };
  // Row y of the picture holds the value y.
  std::vector<std::vector<uint8_t>> rows;
  // Rows of 16 bytes need no padding, so these bytes compare directly with the DIB's bits.
  Bytes topFirst;
  for (int y = 0; y < 8; ++y) {
    rows.push_back(std::vector<uint8_t>(16, static_cast<uint8_t>(y)));
    topFirst.insert(topFirst.end(), 16, static_cast<uint8_t>(y));
  }
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgConversion c = RunPicture([&](WpgBuilder &w) {
      if (k.type == 1)
        w.Bitmap1(16, 8, 8, k.hres, k.vres, rows);
      else
        w.Bitmap2(100, k.y1, 500, k.y2, 16, 8, 8, rows);
    });
    ASSERT_EQ(c.result, 0);
    auto maps = Bitmaps(c);
    ASSERT_EQ(maps.size(), 1u);
    Dib d = Split(maps[0]);
    EXPECT_EQ(d.placement, k.placement);
    EXPECT_EQ(d.info[8], 8) << "the DIB's height";
    EXPECT_EQ(d.bits, k.upsideDown ? topFirst : RowsReversed(topFirst, 16));
    EXPECT_EQ(maps[0].size, 16u / 2 * 8 + 2 * 256 + 34);
  }
}

TEST_F(WpgMetaBitmapTest, BitmapsWithoutADibFormAreLeftOut) {
  struct Case {
    const char *name;
    int width, height, depth;
  };
  // The last case comes to 16384 * 16385 bytes, one row more than 2^28. Only the stated size is
  // large; the packets stay the same few bytes.
  const Case cases[] = {
      {"depth 2", 8, 2, 2},         {"depth 3", 8, 2, 3},       {"depth 16", 8, 2, 16},
      {"depth 24", 8, 2, 24},       {"no width", 0, 2, 8},      {"no height", 8, 0, 8},
      {"larger than a DIB is let be", 16384, 16385, 8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WpgConversion c = Packets(k.width, k.height, k.depth, {0x84, 1, 0x84, 2, 0x00, 200});
    ASSERT_EQ(c.result, 0);
    ExpectRecords(c.Drawing(), {{kPolyline, {2, 1, -2, 3, -4}}});
  }
}

TEST_F(WpgMetaBitmapTest, LargeImageRowsRepeatedByPackets) {
  // 2000 rows of 3000 pixels from a handful of packets: the row buffer is
  // kept for the repeats, and every DIB row is the same.
  WpgBody b;
  b.Words({0, 0, 0, 3000, 2000, 3000, 2000, 8, 0, 0});
  // 23 runs of 127 make 2921 pixels, and the next packet supplies the remaining 79 of the row.
  for (int i = 0; i < 23; ++i) b.Byte(0xFF).Byte(i);
  b.Byte(0x80 | (3000 - 23 * 127)).Byte(99);
  // A repeat count is one byte, so the 1999 further rows take seven packets of 255 and one of 214.
  for (int left = 1999; left > 0; left -= 255) b.Byte(0).Byte(left < 255 ? left : 255);
  WpgConversion c = RunPicture([&](WpgBuilder &w) { w.Record(0x14, b); });
  ASSERT_EQ(c.result, 0);
  auto maps = Bitmaps(c);
  ASSERT_EQ(maps.size(), 1u);
  Dib d = Split(maps[0]);
  ASSERT_EQ(d.bits.size(), 3000u * 2000);
  std::vector<uint8_t> row(3000, 99);
  for (int i = 0; i < 23 * 127; ++i) row[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 127);
  // Sampled rows 0 to 1998 in steps of 333, plus the last one below, stand for the whole image.
  for (size_t y = 0; y < 2000; y += 333)
    EXPECT_TRUE(std::equal(row.begin(), row.end(), d.bits.begin() + static_cast<long>(3000 * y))) << y;
  EXPECT_TRUE(std::equal(row.begin(), row.end(), d.bits.end() - 3000));
}

}  // namespace
