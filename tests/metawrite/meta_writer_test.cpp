#include "meta_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "test_support.h"
#include "wmf_records.h"

namespace {

using namespace metarecord;

class MetaWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "out.wmf";
    file_ = FileNew(path_.c_str());
    ASSERT_NE(file_, 0);
    blocksBefore_ = KernelLiveBlocks();
  }
  void TearDown() override {
    FileCloseIfOpen(file_);
    BlockFree(file_);
  }
  // What a filter's FinishOutput and the frame do on success.
  WmfFile Finish() {
    MetaEndOutput(w_, 0);
    FileClose(file_);
    return ParseWmf(ReadFile(path_));
  }

  TempDir dir_;
  std::string path_;
  HGLOBAL file_ = 0;
  MetaWriter w_;
  uint32_t blocksBefore_ = 0;
};

struct VariantCase {
  MetaVariant variant;
  std::vector<uint16_t> functions;
  uint32_t maxRecord;
};

TEST_F(MetaWriterTest, EmptyConversionOfEachVariantIsACompleteMetafile) {
  const std::vector<uint16_t> objects = {kCreatePenIndirect, kSelectObject, kCreateBrushIndirect, kSelectObject, kCreateFontIndirect,
                                         kSelectObject};
  auto join = [](std::vector<uint16_t> a, const std::vector<uint16_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<uint16_t> tail = {kRestoreDC, kRestoreDC, kEof};
  const VariantCase cases[] = {
      {MetaVariant::kPict,
       join(join({kSetWindowOrg, kSetWindowExt, kSaveDC, kSetTextAlign, kSetStretchBltMode, kSetMapperFlags,
                  kSetRop2, kSetPolyFillMode, kSetBkMode, kSaveDC},
                 objects),
            tail),
       28},
      {MetaVariant::kWpg,
       join(join({kSaveDC, kSetStretchBltMode, kSetMapperFlags, kSetRop2, kSetPolyFillMode, kSetBkMode, kSaveDC},
                 objects),
            tail),
       28},
      {MetaVariant::kRaster,
       join({kSaveDC, kSetStretchBltMode, kSetMapperFlags, kSetRop2, kSetBkMode, kSaveDC}, tail), 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    MetaBeginOutput(w_, file_, c.variant, MetaFrame{-5, -7, 300, 200}, 72);
    WmfFile f = Finish();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_EQ(f.Functions(), c.functions);
    EXPECT_EQ(f.U32(0), 0x9AC6CDD7u);
    EXPECT_EQ(f.left(), -5);
    EXPECT_EQ(f.top(), -7);
    EXPECT_EQ(f.right(), 300);
    EXPECT_EQ(f.bottom(), 200);
    EXPECT_EQ(f.unitsPerInch(), 72);
    EXPECT_EQ(f.ChecksumXor(), 0);
    EXPECT_EQ(f.U16(22), 1);
    EXPECT_EQ(f.U16(24), 9);
    EXPECT_EQ(f.U16(26), 0x0300);
    EXPECT_EQ(f.mtSize(), (f.bytes.size() - 22) / 2);
    EXPECT_EQ(f.U16(32), 5);
    EXPECT_EQ(f.mtMaxRecord(), c.maxRecord);
    EXPECT_EQ(f.U16(38), 0);
  }
}

TEST_F(MetaWriterTest, PictPrologueCarriesTheFrameAndDefaultObjects) {
  MetaBeginOutput(w_, file_, MetaVariant::kPict, MetaFrame{10, 20, 110, 70}, 72);
  WmfFile f = Finish();
  ASSERT_TRUE(f.wellFormed);
  EXPECT_EQ(f.records[0].Words(), (std::vector<int>{20, 10}));  // origin y, x
  EXPECT_EQ(f.records[1].Words(), (std::vector<int>{50, 100}));  // extent y, x
  EXPECT_EQ(f.records[3].Words(), (std::vector<int>{24}));  // TA_BASELINE
  EXPECT_EQ(f.records[5].Long(0), 16u);
  const WmfRecord &pen = f.records[10];
  EXPECT_EQ(pen.Words(), (std::vector<int>{0, 1, 0, 0, 0x0200}));
  EXPECT_EQ(f.records[11].Words(), (std::vector<int>{0}));
  EXPECT_EQ(f.records[12].Words(), (std::vector<int>{0, 0, 0x0200, 0}));
  EXPECT_EQ(f.records[13].Words(), (std::vector<int>{1}));
  const WmfRecord &font = f.records[14];
  EXPECT_EQ(font.Word(4), 400);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(font.params.data()) + 18), "Helv");
  EXPECT_EQ(f.records[15].Words(), (std::vector<int>{2}));
  EXPECT_EQ(w_.freeSlot, 3);
  EXPECT_EQ(f.records[f.records.size() - 2].Words(), (std::vector<int>{-1}));
}

TEST_F(MetaWriterTest, BoxRecordsCarryTheCornersInTheFormatsOrder) {
  MetaBeginOutput(w_, file_, MetaVariant::kRaster, MetaFrame{0, 0, 100, 100}, 72);
  MetaBoxRecord(w_, kRectangle, 1, 2, 30, 40);
  MetaBoxRecord(w_, kEllipse, -5, -6, 7, 8);
  MetaRoundRectRecord(w_, 1, 2, 30, 40, 9, 11);
  WmfFile f = Finish();
  ASSERT_TRUE(f.wellFormed);
  std::vector<WmfRecord> body(f.records.end() - 6, f.records.end() - 3);
  EXPECT_EQ(body[0].function, kRectangle);
  EXPECT_EQ(body[0].Words(), (std::vector<int>{40, 30, 2, 1}));
  EXPECT_EQ(body[1].function, kEllipse);
  EXPECT_EQ(body[1].Words(), (std::vector<int>{8, 7, -6, -5}));
  EXPECT_EQ(body[2].function, kRoundRect);
  EXPECT_EQ(body[2].Words(), (std::vector<int>{11, 9, 40, 30, 2, 1}));
}

TEST_F(MetaWriterTest, RowsGivenTopFirstAreStoredBottomFirst) {
  enum Order { kTopFirst, kBottomFirst, kHalvesSwapped };
  struct Case {
    int rowBytes, rows;
    Order order;
  };
  // Rows far smaller than the buffer, rows that straddle its flushes, rows
  // enough to fill the gathered rows several times over (one stretch left
  // part-filled), rows just short of the buffer, and orders that break the
  // gathering off and start it again.
  const Case cases[] = {{4, 5, kTopFirst},       {20000, 3, kTopFirst},    {1, 1, kTopFirst},
                        {7800, 70, kTopFirst},   {16383, 5, kTopFirst},    {16384, 3, kTopFirst},
                        {7800, 70, kBottomFirst}, {300, 2000, kHalvesSwapped}, {3, 7, kHalvesSwapped}};
  // Two stretches of different rows in one file each time: the second may
  // need more room than the first left.
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.rowBytes << " x " << k.rows << " order " << k.order);
    std::filesystem::remove(path_);
    MetaBeginOutput(w_, file_, MetaVariant::kRaster, MetaFrame{0, 0, 10, 10}, 72);
    std::vector<uint8_t> want;
    for (const Case &c : {Case{2, 3, kTopFirst}, k}) {
      const uint32_t words = 3 + static_cast<uint32_t>(c.rowBytes * c.rows + 1) / 2;
      MetaBeginRecord(w_, words, kStretchDib);
      MetaBeginRows(w_, c.rowBytes, c.rows);
      for (int i = 0; i < c.rows; ++i) {
        const int half = c.rows / 2;
        const int row = c.order == kTopFirst ? i : c.order == kBottomFirst ? c.rows - 1 - i : (i + half) % c.rows;
        MetaStartRow(w_, row);
        MetaPutRepeated(w_, static_cast<uint8_t>('a' + row), c.rowBytes);
      }
      MetaEndRows(w_);
      if ((c.rowBytes * c.rows) % 2 != 0) MetaPutByte(w_, 0);
      std::vector<uint8_t> params;
      for (int row = c.rows - 1; row >= 0; --row)
        params.insert(params.end(), static_cast<size_t>(c.rowBytes), static_cast<uint8_t>('a' + row));
      params.resize(2 * (words - 3), 0);
      want = params;
    }
    WmfFile f = Finish();
    ASSERT_TRUE(f.wellFormed);
    std::vector<WmfRecord> dibs = f.All(kStretchDib);
    ASSERT_EQ(dibs.size(), 2u);
    EXPECT_EQ(dibs[0].params, (std::vector<uint8_t>{'c', 'c', 'b', 'b', 'a', 'a'}));
    EXPECT_EQ(dibs[1].params, want);
    EXPECT_EQ(f.mtSize(), (f.bytes.size() - 22) / 2);
  }
}

TEST_F(MetaWriterTest, RowsBeyondTwoGigabytesAreRefused) {
  MetaBeginOutput(w_, file_, MetaVariant::kRaster, MetaFrame{0, 0, 10, 10}, 72);
  bool threw = false;
  try {
    MetaBeginRows(w_, 70000, 32767);
  } catch (...) {
    threw = true;
  }
  EXPECT_TRUE(threw);
  MetaEndOutput(w_, kDiskFull);
  EXPECT_NO_THROW(MetaBeginRows(w_, 65532, 32000));
}

TEST_F(MetaWriterTest, ObjectIndicesStayInTheFourSlotsPlaybackAssigns) {
  MetaBeginOutput(w_, file_, MetaVariant::kWpg, MetaFrame{0, 0, 10, 10}, 72);
  std::mt19937 random(7);
  // Enough records that many of them straddle a buffer flush.
  for (int i = 0; i < 3000; ++i) {
    switch (random() % 4) {
      case 0: MetaSwapPen(w_); break;
      case 1: MetaSwapBrush(w_); break;
      case 2: MetaSwapFont(w_); break;
      default:
        // A brush the filter creates itself.
        MetaBeginRecord(w_, 3 + 42, kDibCreatePatternBrush);
        for (int k = 0; k < 42; ++k) MetaPutWord(w_, 0);
        MetaSelectCreatedBrush(w_);
        break;
    }
  }
  WmfFile f = Finish();
  ASSERT_TRUE(f.wellFormed);
  EXPECT_EQ(CheckObjectTable(f), "");
  EXPECT_EQ(f.All(kDeleteObject).size(), 3000u);
}

TEST_F(MetaWriterTest, RecordLargerThan65535WordsKeepsItsFullSize) {
  MetaBeginOutput(w_, file_, MetaVariant::kRaster, MetaFrame{0, 0, 10, 10}, 72);
  const uint32_t words = 70000;
  MetaBeginRecord(w_, words, kStretchDib);
  std::vector<uint8_t> zeros(2 * (words - 3), 0xAB);
  MetaPutBytes(w_, zeros.data(), static_cast<int32_t>(zeros.size()));
  WmfFile f = Finish();
  ASSERT_TRUE(f.wellFormed);
  EXPECT_EQ(f.mtMaxRecord(), words);
  EXPECT_EQ(f.All(kStretchDib).at(0).size, words);
  EXPECT_EQ(f.mtSize(), (f.bytes.size() - 22) / 2);
}

TEST_F(MetaWriterTest, SecondConversionStartsAfresh) {
  MetaBeginOutput(w_, file_, MetaVariant::kRaster, MetaFrame{0, 0, 10, 10}, 72);
  MetaBeginRecord(w_, 1000, kStretchDib);
  for (int i = 0; i < 997; ++i) MetaPutWord(w_, 1);
  WmfFile first = Finish();
  EXPECT_EQ(first.mtMaxRecord(), 1000u);
  MetaBeginOutput(w_, file_, MetaVariant::kRaster, MetaFrame{0, 0, 10, 10}, 72);
  WmfFile second = Finish();
  ASSERT_TRUE(second.wellFormed);
  EXPECT_EQ(second.mtMaxRecord(), 5u);
  EXPECT_EQ(second.All(kStretchDib).size(), 0u);
}

TEST_F(MetaWriterTest, WindowRewriteReplacesOnlyTheTwoRecords) {
  MetaBeginOutput(w_, file_, MetaVariant::kPict, MetaFrame{0, 0, 100, 100}, 72);
  for (int i = 0; i < 300; ++i) MetaWordRecord(w_, kSetBkMode, 1);  // past the first buffer
  w_.frame = MetaFrame{0, 0, 900, 600};
  MetaRewriteWindow(w_);
  MetaWordRecord(w_, kSetRop2, 13);
  w_.unitsPerInch = 300;
  WmfFile f = Finish();
  ASSERT_TRUE(f.wellFormed);
  EXPECT_EQ(f.records[0].Words(), (std::vector<int>{0, 0}));
  EXPECT_EQ(f.records[1].Words(), (std::vector<int>{600, 900}));
  EXPECT_EQ(f.All(kSetBkMode).size(), 301u);
  EXPECT_EQ(f.records[f.records.size() - 4].function, kSetRop2);
  EXPECT_EQ(f.right(), 900);
  EXPECT_EQ(f.bottom(), 600);
  EXPECT_EQ(f.unitsPerInch(), 300);
  EXPECT_EQ(f.ChecksumXor(), 0);
}

TEST_F(MetaWriterTest, FailedWriteThrowsAndTheSecondEndHasNothingLeft) {
  MetaBeginOutput(w_, file_, MetaVariant::kPict, MetaFrame{0, 0, 10, 10}, 72);
  FileClose(file_);  // every later write fails
  bool threw = false;
  try {
    MetaEndOutput(w_, 0);
  } catch (...) {
    threw = true;
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(FileLastError(file_), kWriteError);
  EXPECT_NO_THROW(MetaEndOutput(w_, kWriteError));
  EXPECT_EQ(w_.output, 0);
}

TEST_F(MetaWriterTest, HandedOverOutputHoldsExactlyThePassedBytes) {
  MetaBeginOutput(w_, file_, MetaVariant::kWpg, MetaFrame{0, 0, 10, 10}, 1200);
  for (int i = 0; i < 400; ++i) MetaSwapPen(w_);  // more than will follow
  std::string embedded(700, 'e');
  MetaRestartOutput(w_);
  MetaPutBytes(w_, embedded.data(), static_cast<int32_t>(embedded.size()));
  MetaDetachOutput(w_);
  EXPECT_FALSE(FileIsOpen(file_));
  MetaSwapBrush(w_);  // discarded
  MetaFlush(w_);
  MetaEndOutput(w_, 0);
  std::vector<uint8_t> bytes = ReadFile(path_);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), embedded);
}

TEST_F(MetaWriterTest, ExistingFileIsReplaced) {
  WriteText(path_, std::string(5000, 'x'));
  MetaBeginOutput(w_, file_, MetaVariant::kRaster, MetaFrame{0, 0, 1, 1}, 72);
  WmfFile f = Finish();
  EXPECT_TRUE(f.wellFormed);
  EXPECT_EQ(KernelLiveBlocks(), blocksBefore_);
}

}  // namespace
