// The metafile reader on its own, driven through the conversion frame with
// a translation that records what it is given: header checks, the bounds
// fallback of both variants, the drawing state and the coordinate mapping.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filter_entry.h"
#include "meta_reader.h"
#include "test_support.h"
#include "wmf_builder.h"

namespace {

MetaVariant gVariant = MetaVariant::Pict;
MetaReader gReader;
// What the translation saw: per drawing record, the function and the
// mapped first point (x, y) it reads.
struct Seen {
  uint16_t function;
  int16_t h, v;
  int16_t length;  // ScaleLength(100)
  int pen;         // width of the selected pen, -1 for none
};
std::vector<Seen> gSeen;
std::vector<std::string> gFaces;
bool gHavePen = false;
int gPenWidth = -1;  // of the pen selected at the last line, -1 for none

// Text records: the reference point the reader gives for a width of ten
// units per character, and the current position after it.
struct TextSeen {
  MetaPoint at, after;
};
std::vector<TextSeen> gTexts;
// PolyPolygon records: the joined outline, and whether they were held.
std::vector<std::vector<std::pair<int, int>>> gOutlines;

class Recorder final : public MetaTranslation {
 public:
  bool DrawRecord(uint16_t function, int32_t) override {
    ByteSource &in = gReader.source();
    if (function == metarecord::kTextOut) {
      const int16_t count = in.ReadWord();
      in.Skip((count + 1) / 2 * 2);
      const int16_t y = in.ReadWord();
      const int16_t x = in.ReadWord();
      const MetaPoint at = gReader.TextReference(x, y, count * 10.0);
      gTexts.push_back({at, {gReader.dc().currentX, gReader.dc().currentY}});
      return true;
    }
    if (function == metarecord::kPolyPolygon) {
      if (!gReader.ReadPolyPolygon()) return false;
      std::vector<std::pair<int, int>> outline;
      const PolyPolygonPoints p = gReader.polyPolygon();
      p.ForEachOutlinePoint([&](MetaPoint q) { outline.emplace_back(q.x, q.y); });
      EXPECT_EQ(int32_t(outline.size()), p.OutlineLength());
      gOutlines.push_back(outline);
      gReader.ReleasePolyPolygon();
      return true;
    }
    if (function != metarecord::kLineTo) return false;
    const int16_t y = gReader.source().ReadWord();
    const int16_t x = gReader.source().ReadWord();
    gHavePen = gReader.SelectedPen() != nullptr;
    gPenWidth = gHavePen ? gReader.SelectedPen()->widthX : -1;
    gSeen.push_back({function, gReader.MapX(x), gReader.MapY(y), gReader.ScaleLength(100), gPenWidth});
    return true;
  }
  void FontCreated(const FontRecord &font) override {
    gFaces.emplace_back(font.faceName, strnlen(font.faceName, kFaceNameLength));
  }
};

void OpenInput(HGLOBAL input, const int32_t *option) {
  gReader = MetaReader{};
  gReader.OpenInput(input, option, gVariant);
  // A writer would set the frame here; this one maps onto 0..100 both ways
  // unless the header already gave it.
  if (gVariant == MetaVariant::Wpg || (*option & kEmbeddedPicture) == 0) gReader.frame = {0, 0, 100, 100};
}
void OpenOutput(HGLOBAL, const int32_t *) {}
bool ProcessNextRecord(int32_t) {
  Recorder r;
  return gReader.ProcessNextRecord(r);
}
void FinishOutput(int16_t) {}
void ReleaseInput() { gReader.ReleaseInput(); }

const FilterHooks kHooks = {nullptr, OpenInput, OpenOutput, ProcessNextRecord, FinishOutput, ReleaseInput,
                            nullptr, ProgressPolicy{}};

class MetaReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    gFaces.clear();
    gTexts.clear();
    gOutlines.clear();
  }

  int16_t Read(const WmfBuilder &wmf, MetaVariant variant, int32_t option = 0) {
    wmf.WriteTo(path_);
    gSeen.clear();
    gFaces.clear();
    gTexts.clear();
    gOutlines.clear();
    gVariant = variant;
    HGLOBAL in = FileNew(path_.c_str());
    const uint32_t blocks = KernelLiveBlocks();
    int32_t second = 0;
    int16_t r = RunConversion(kHooks, in, 0, &option, &second);
    EXPECT_EQ(KernelLiveBlocks(), blocks);
    BlockFree(in);
    return r;
  }
  TempDir dir_;
  const std::string path_ = dir_ / "in.wmf";
};

TEST_F(MetaReaderTest, FallbackBoundsOfBothVariants) {
  struct Case {
    const char *name;
    MetaVariant variant;
    int32_t option;
    uint16_t unitsPerInch;
    int16_t bounds[4];  // left, top, right, bottom
    uint16_t expectedUnits;
  } cases[] = {
      {"pict, no units", MetaVariant::Pict, 0, 0, {100, 200, 1100, 700}, 65},
      // The WPG exports divide by the header's own right bound (2000).
      {"wpg, no units", MetaVariant::Wpg, 0, 0, {100, 200, 1100, 700}, 600},
      {"pict, embedded: scanned whatever the units", MetaVariant::Pict, INT32_MIN, 1440, {100, 200, 1100, 700}, 65},
      {"wpg ignores the embedded bit", MetaVariant::Wpg, INT32_MIN, 1440, {100, 200, 1100, 700}, 1440},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf(0, 0, 2000, 1000, c.unitsPerInch);
    wmf.SetWindowOrg(100, 200).SetWindowExt(1000, 500).End();
    ASSERT_EQ(Read(wmf, c.variant, c.option), 0) << c.name;
    EXPECT_EQ(gReader.unitsPerInch, c.expectedUnits) << c.name;
    // The window records in the loop set the same bounds again, so what
    // the reader holds is the scanned (or header) box either way.
    EXPECT_EQ(gReader.boundsLeft, c.bounds[0]) << c.name;
    EXPECT_EQ(gReader.boundsTop, c.bounds[1]) << c.name;
  }
}

TEST_F(MetaReaderTest, PrescanWithoutWindowRecordsSpansEveryShape) {
  WmfBuilder wmf(0, 0, 0, 0, 0);
  wmf.MoveTo(5, 5).Points(0x0324, {{-20, 3}, {4, 300}}).ArcLike(0x0817, 1, 1, 2, 2, 999, 999, 999, 999);
  wmf.RoundRect(10, 10, 400, 20, 5000, 5000).StretchDib(-50, 0, 10, 10, 0, 0, 1, 1, WmfBuilder::Dib(1, 1, 1, 0, {0, 0}, {0, 0, 0, 0}));
  wmf.End();
  ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0);
  EXPECT_EQ(gReader.scannedX, -50);
  EXPECT_EQ(gReader.scannedY, 0);
  EXPECT_EQ(gReader.scannedWidth, 450);
  EXPECT_EQ(gReader.scannedHeight, 300);
  // units per inch = trunc(450 * 72 / 400) = 81
  EXPECT_EQ(gReader.unitsPerInch, 81);
}

TEST_F(MetaReaderTest, MappingFollowsTheWindowAndItsSigns) {
  struct Case {
    const char *name;
    int orgX, orgY, extX, extY;
    int x, y;
    int16_t h, v, length;
  } cases[] = {
      {"plain", 0, 0, 200, 400, 50, 100, 25, 25, 25},
      {"negative y extent: the origin maps to the top", 0, 400, 200, -400, 50, 400, 25, 0, 25},
      {"negative x extent", 200, 0, -200, 400, 150, 0, 25, 0, 25},
      // A window of no width maps that axis one to one.
      {"zero extents", 10, 10, 0, 0, 15, 30, 5, 20, 100},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf(0, 0, 144, 72, 72);
    wmf.SetWindowOrg(c.orgX, c.orgY).SetWindowExt(c.extX, c.extY).LineTo(c.x, c.y).End();
    ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0) << c.name;
    ASSERT_EQ(gSeen.size(), 1u) << c.name;
    EXPECT_EQ(gSeen[0].h, c.h) << c.name;
    EXPECT_EQ(gSeen[0].v, c.v) << c.name;
    EXPECT_EQ(gSeen[0].length, c.length) << c.name;
  }
}

// Every case starts from a 200 x 400 window over the 100 x 100 frame, where
// the point (50, 100) lands at (25, 25), and ends with a line to (x, y).
TEST_F(MetaReaderTest, SavedStatesAndMappingChanges) {
  const auto save = [](WmfBuilder &w) { w.Record(0x001E, {}); };
  const auto restore = [](WmfBuilder &w, int level) { w.Record(0x0127, {level}); };
  struct Case {
    const char *name;
    std::function<void(WmfBuilder &)> records;
    int x, y;
    int16_t h, v;
  } cases[] = {
      {"RestoreDC(-1) brings back the window saved",
       [&](WmfBuilder &w) { save(w), w.SetWindowExt(100, 200), restore(w, -1); }, 50, 100, 25, 25},
      {"RestoreDC(1) goes back over two saves",
       [&](WmfBuilder &w) { save(w), w.SetWindowOrg(50, 0), save(w), w.SetWindowOrg(100, 0), restore(w, 1); }, 50,
       100, 25, 25},
      {"RestoreDC(-2) from one save level is ignored",
       [&](WmfBuilder &w) { save(w), w.SetWindowOrg(50, 100), restore(w, -2); }, 100, 200, 25, 25},
      {"RestoreDC(2) names a save never made",
       [&](WmfBuilder &w) { save(w), w.SetWindowOrg(50, 100), restore(w, 2); }, 100, 200, 25, 25},
      {"saves beyond the bound keep nothing and pair with their restores",
       [&](WmfBuilder &w) {
         save(w), w.SetWindowOrg(50, 100);
         for (int i = 0; i < 299; ++i) save(w);
         for (int i = 0; i < 300; ++i) restore(w, -1);
       },
       50, 100, 25, 25},
      {"OffsetWindowOrg moves the window",
       [](WmfBuilder &w) { w.Record(0x020F, {100, 50}); }, 100, 200, 25, 25},
      {"ScaleWindowExt halves it", [](WmfBuilder &w) { w.Record(0x0410, {2, 1, 2, 1}); }, 25, 50, 25, 25},
      {"the viewport origin moves the drawing in device units",
       [](WmfBuilder &w) { w.Record(0x0103, {8}).Record(0x020D, {0, 100}); }, 50, 100, 75, 25},
      {"OffsetViewportOrg adds to it",
       [](WmfBuilder &w) { w.Record(0x0103, {8}).Record(0x020D, {0, 50}).Record(0x0211, {0, 50}); }, 50, 100, 75,
       25},
      {"a viewport half the window draws at half size",
       [](WmfBuilder &w) { w.Record(0x0103, {8}).Record(0x020E, {200, 100}); }, 50, 100, 12, 12},
      {"ScaleViewportExt doubles it back",
       [](WmfBuilder &w) { w.Record(0x0103, {8}).Record(0x020E, {200, 100}).Record(0x0412, {1, 2, 1, 2}); }, 50,
       100, 25, 25},
      {"a viewport restored with its state",
       [&](WmfBuilder &w) { w.Record(0x0103, {8}), save(w), w.Record(0x020D, {0, 100}), restore(w, -1); }, 50, 100,
       25, 25},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf(0, 0, 200, 400, 72);
    wmf.SetWindowOrg(0, 0).SetWindowExt(200, 400);
    c.records(wmf);
    wmf.LineTo(c.x, c.y).End();
    ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0) << c.name;
    ASSERT_EQ(gSeen.size(), 1u) << c.name;
    EXPECT_EQ(gSeen[0].h, c.h) << c.name;
    EXPECT_EQ(gSeen[0].v, c.v) << c.name;
  }
}

// CreatePatternBrush, CreateBrush, CreateBitmap and CreateBitmapIndirect
// take a slot each, so the pen after them is in slot 4.
TEST_F(MetaReaderTest, OlderObjectRecordsTakeASlot) {
  WmfBuilder wmf(0, 0, 100, 100, 72);
  wmf.Record(0x01F9, {1, 8, 8, 2, 1, 1, 0, 0}).Record(0x00F8, {}).Record(0x06FE, {8, 8, 1, 1, 0});
  wmf.Record(0x02FD, {0, 8, 8, 2, 1, 1, 0, 0}).Pen(0, 7, 0).Select(4).LineTo(1, 1);
  wmf.Select(0).LineTo(2, 2).End();  // the pattern brush leaves the pen alone
  ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].pen, 7);
  EXPECT_EQ(gSeen[1].pen, 7);
}

TEST_F(MetaReaderTest, InitialWindowDependsOnTheVariant) {
  // A window origin alone keeps the initial extent: the header's right and
  // bottom for PICT, 1 x 1 for the WPG exports.
  WmfBuilder wmf(10, 20, 110, 220, 72);
  wmf.SetWindowOrg(0, 0).LineTo(55, 110).LineTo(1, 1).End();
  ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].h, 50);
  EXPECT_EQ(gSeen[0].v, 50);
  ASSERT_EQ(Read(wmf, MetaVariant::Wpg), 0);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[1].h, 100);
  EXPECT_EQ(gSeen[1].v, 100);
}

TEST_F(MetaReaderTest, ObjectsAndFontNames) {
  WmfBuilder wmf(0, 0, 100, 100, 72);
  wmf.Pen(0, 1, 0).Select(0).Font(10, 400, false, 0, std::string(40, 'F')).Font(10, 400, false, 0, "Ab");
  wmf.LineTo(1, 1).Delete(0).LineTo(2, 2);
  // Fill the table: the 17th object is dropped, and its block with it.
  for (int i = 0; i < 20; ++i) wmf.Brush(0, 0);
  wmf.End();
  ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0);
  ASSERT_EQ(gFaces.size(), 2u);
  EXPECT_EQ(gFaces[0], std::string(32, 'F'));
  EXPECT_EQ(gFaces[1].substr(0, 2), "Ab");
  EXPECT_FALSE(gHavePen);  // the selected pen was deleted before the last line
}

TEST_F(MetaReaderTest, ObjectTableIsAsLargeAsTheHeaderDeclares) {
  // Pens whose width is their creation number, so the selected one shows
  // which object a slot holds.
  struct Case {
    const char *name;
    uint16_t declared;
    int created;
    std::vector<int> deleted;  // slots deleted after the pens are made
    int extra;                 // pens made after the deletions
    int selected;
    int width;  // of the selected pen, -1 for none
  } cases[] = {
      {"40 declared, the 40th selected", 40, 40, {}, 0, 39, 39},
      {"the 41st of 40 is dropped", 40, 41, {}, 0, 40, -1},
      {"fewer than 16 declared still gives 16", 2, 16, {}, 0, 15, 15},
      {"17th of 16 is dropped", 16, 17, {}, 0, 16, -1},
      {"a freed slot is the next one used", 600, 520, {300, 7}, 2, 7, 520},
      {"the next freed slot after that", 600, 520, {300, 7}, 2, 300, 521},
      {"slots past 32767 are reached", 65535, 1, {}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf(0, 0, 100, 100, 72);
    wmf.DeclareObjects(c.declared);
    for (int i = 0; i < c.created; ++i) wmf.Pen(0, i, 0);
    for (int slot : c.deleted) wmf.Delete(slot);
    for (int i = 0; i < c.extra; ++i) wmf.Pen(0, c.created + i, 0);
    wmf.Select(c.selected).LineTo(1, 1).End();
    gPenWidth = -2;
    ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0) << c.name;
    EXPECT_EQ(gPenWidth, c.width) << c.name;
  }
  // An object in a slot above 32767: its index is an unsigned word.
  WmfBuilder wmf(0, 0, 100, 100, 72);
  wmf.DeclareObjects(40000);
  for (int i = 0; i < 33000; ++i) wmf.Brush(0, 0);
  wmf.Pen(0, 77, 0).Select(33000).LineTo(1, 1).Delete(33000).LineTo(2, 2).Select(33000).LineTo(3, 3).End();
  ASSERT_EQ(Read(wmf, MetaVariant::Wpg), 0);
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0].pen, 77);
  EXPECT_EQ(gSeen[1].pen, -1);
  EXPECT_EQ(gSeen[2].pen, -1);
}

TEST_F(MetaReaderTest, TextAtTheCurrentPosition) {
  // Each text is three characters, 30 units by the recorder's estimate.
  struct Case {
    const char *name;
    int align;
    int extX;  // window x extent
    std::vector<std::pair<int, int>> starts, afters;
  } cases[] = {
      {"without the flag the record's point, position untouched", 0, 144, {{7, 9}, {7, 9}}, {{100, 50}, {100, 50}}},
      {"left: each text after the one before", 1, 144, {{100, 50}, {130, 50}}, {{130, 50}, {160, 50}}},
      {"baseline left keeps the vertical bits apart", 1 | 24, 144, {{100, 50}, {130, 50}}, {{130, 50}, {160, 50}}},
      {"right: the position moves back", 1 | 2, 144, {{100, 50}, {70, 50}}, {{70, 50}, {40, 50}}},
      {"centred: the position stays", 1 | 6, 144, {{100, 50}, {100, 50}}, {{100, 50}, {100, 50}}},
      {"x axis turned round: left text runs to smaller x", 1, -144, {{100, 50}, {70, 50}}, {{70, 50}, {40, 50}}},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf(0, 0, 144, 72, 72);
    wmf.SetWindowOrg(c.extX < 0 ? 144 : 0, 0).SetWindowExt(c.extX, 72);
    wmf.SetTextAlign(c.align).MoveTo(100, 50).TextOut(7, 9, "abc").TextOut(7, 9, "abc").End();
    ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0) << c.name;
    ASSERT_EQ(gTexts.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(std::make_pair(int(gTexts[i].at.x), int(gTexts[i].at.y)), c.starts[i]) << c.name << " " << i;
      EXPECT_EQ(std::make_pair(int(gTexts[i].after.x), int(gTexts[i].after.y)), c.afters[i]) << c.name << " " << i;
    }
  }
}

TEST_F(MetaReaderTest, PolyPolygonIsJoinedThroughTheFirstPoints) {
  using Outline = std::vector<std::pair<int, int>>;
  struct Case {
    const char *name;
    std::vector<int> words;  // the record's parameters
    Outline outline;
  } cases[] = {
      {"one polygon is itself, closed", {1, 3, 0, 0, 10, 0, 0, 10}, {{0, 0}, {10, 0}, {0, 10}, {0, 0}}},
      {"a square with a square hole",
       {2, 4, 4, 0, 0, 30, 0, 30, 30, 0, 30, 10, 10, 20, 10, 20, 20, 10, 20},
       {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 0}}},
      {"three, with an empty one and a negative count between",
       {5, 2, 0, -4, 1, 1, 1, 1, 2, 2, 5, 5, 9, 9},
       {{1, 1}, {2, 2}, {1, 1}, {5, 5}, {5, 5}, {9, 9}, {9, 9}, {5, 5}, {1, 1}}},
      {"no polygons", {0}, {}},
  };
  for (const auto &c : cases) {
    WmfBuilder wmf(0, 0, 144, 72, 72);
    wmf.Record(0x0538, c.words).LineTo(3, 3).End();
    ASSERT_EQ(Read(wmf, MetaVariant::Wpg), 0) << c.name;
    ASSERT_EQ(gOutlines.size(), 1u) << c.name;
    EXPECT_EQ(gOutlines[0], c.outline) << c.name;
    EXPECT_EQ(gSeen.size(), 1u) << c.name;  // the record after it is read in step
  }
  // Too many points for one block: not held, and the input stays where
  // the record's parameters start, so the record can still be skipped.
  std::vector<int> words{2, 10000, 10000};
  words.resize(3 + 40000, 1);
  WmfBuilder wmf(0, 0, 144, 72, 72);
  wmf.Record(0x0538, words).LineTo(3, 3).End();
  ASSERT_EQ(Read(wmf, MetaVariant::Pict), 0);
  EXPECT_TRUE(gOutlines.empty());
  EXPECT_EQ(gSeen.size(), 1u);
}

TEST_F(MetaReaderTest, BadKeyAndShortFiles) {
  WmfBuilder bad(0, 0, 1, 1, 72);
  std::vector<uint8_t> bytes = bad.bytes();
  bytes[3] = 0;
  WmfBuilder raw(0, 0, 1, 1, 72);
  EXPECT_EQ(Read(raw, MetaVariant::Pict), -39);  // no records at all
  WriteFile(path_, bytes);
  gVariant = MetaVariant::Wpg;
  HGLOBAL in = FileNew(path_.c_str());
  int32_t option = 0, second = 0;
  EXPECT_EQ(RunConversion(kHooks, in, 0, &option, &second), -208);
  BlockFree(in);
}

// A size field is an unsigned count of words; one that no file can hold ends
// the reading as a file cut short would, whatever record it belongs to and
// whether the bounds pre-scan or the record loop meets it first.
TEST_F(MetaReaderTest, RecordSizesNoFileCanHoldEndTheFile) {
  const uint16_t functions[] = {0x0213 /* LineTo */, 0x00F7 /* CreatePalette */, 0x0F43 /* StretchDIB */,
                                0x0B41 /* DIBStretchBlt */, 0x0999 /* unknown */};
  const uint32_t sizes[] = {0x80000000u, 0xFFFFFFFFu, 0x40000000u};
  for (uint16_t function : functions) {
    for (uint32_t size : sizes) {
      for (bool windowFirst : {false, true}) {
        WmfBuilder wmf(0, 0, 100, 100, 72);
        // With the window records first the pre-scan stops before the record.
        if (windowFirst) wmf.SetWindowOrg(0, 0).SetWindowExt(100, 100);
        const size_t at = wmf.bytes().size();
        wmf.Record(function, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).End();
        std::vector<uint8_t> bytes = wmf.bytes();
        PutLE32(size, bytes.data() + at);
        WriteFile(path_, bytes);
        gVariant = MetaVariant::Pict;
        HGLOBAL in = FileNew(path_.c_str());
        int32_t option = 0, second = 0;
        EXPECT_EQ(RunConversion(kHooks, in, 0, &option, &second), -39)
            << std::hex << function << " of size " << size << (windowFirst ? " after the window" : "");
        BlockFree(in);
      }
    }
  }
}

// A frame map gives MapX and MapY of each coordinate bit for bit: axes
// mapped one to one (equal extents, a window of no width), scaled up and
// down by extents that do not divide evenly, turned either way, and points
// far enough out to stop at the 16-bit ends.
TEST(MetaReaderMapping, FrameMapAsMapXAndMapY) {
  struct Case {
    int16_t left, top, right, bottom, xSign, ySign;
    OutputFrame frame;
  };
  const Case cases[] = {
      {0, 0, 1000, 800, 1, 1, {0, 0, 800, 1000}},
      {-100, 50, 1900, 1550, 1, -1, {0, 0, 1080, 1440}},
      {1900, 1550, -100, 50, -1, 1, {17, -3, 1097, 2883}},
      {5, 5, 5, 5, 1, 1, {0, 0, 49, 49}},
      {0, 0, 49, 49, 1, -1, {0, 0, 49, 49}},
      {0, 0, 49, 3, -1, -1, {-20, 10, 30000, 31000}},
      {-32768, -32768, 32767, 32767, 1, 1, {0, 0, 7, 11}},
  };
  const int16_t values[] = {-32768, -30001, -101, -100, -1, 0, 1, 3, 7, 49, 999, 1550, 1900, 12345, 32767};
  MetaReader &r = gReader;
  for (const Case &c : cases) {
    r.boundsLeft = c.left, r.boundsTop = c.top, r.boundsRight = c.right, r.boundsBottom = c.bottom;
    r.xSign = c.xSign, r.ySign = c.ySign;
    r.frame = c.frame;
    const MetaReader::FrameMap map(r);
    for (int16_t x : values) {
      for (int16_t y : values) {
        int16_t h, v;
        map.Point(x, y, h, v);
        ASSERT_EQ(h, r.MapX(x)) << c.left << ".." << c.right << " at " << x;
        ASSERT_EQ(v, r.MapY(y)) << c.top << ".." << c.bottom << " at " << y;
      }
    }
  }
}

}  // namespace
