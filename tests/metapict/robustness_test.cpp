// metapict on bad, truncated and real-world input: every conversion ends
// with a result code, leaves no partial output and frees every block.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../metaread/export_checks.h"
#include "../metaread/wmf_builder.h"
#include "kernel.h"
#include "metapict_fixture.h"
#include "pict_bytes.h"

namespace fs = std::filesystem;

namespace {

class MetapictInputTest : public MetapictFixture {
 protected:
  // Converts, checks that no block leaked and that the output exists only
  // on success; returns the result.
  int16_t ConvertChecked(const std::string &in, const std::string &out, ProgressProc progress = nullptr) {
    return ConvertLeavingNoBlock(lib_, in, out, progress);
  }
};

// A valid PICT 2 as this filter writes it: the leading block, picSize and
// frame, the version opcode, and OpEndPic at the end.  The shortest is an
// empty one in the extended header, which has no clip region.
void ExpectPictShape(const std::vector<uint8_t> &pict, const std::string &what) {
  ASSERT_GE(pict.size(), 556u) << what;
  EXPECT_EQ(pict.size() % 2, 0u) << what;
  EXPECT_EQ((Be{}.W(0x0011).W(0x02FF).W(0x0C00).b), std::vector<uint8_t>(pict.begin() + 522, pict.begin() + 528))
      << what;
  EXPECT_EQ(pict[pict.size() - 2], 0x00) << what;
  EXPECT_EQ(pict[pict.size() - 1], 0xFF) << what;
  EXPECT_EQ((pict[512] << 8 | pict[513]), int((pict.size() - 512) & 0xFFFF)) << what;
}

WmfBuilder Picture() { return WmfBuilder(0, 0, 144, 72, 72); }

TEST_F(MetapictInputTest, BadInputEndsWithAResultCodeAndNoOutput) {
  std::vector<uint8_t> good;
  {
    WmfBuilder w = Picture();
    w.Pen(0, 1, 0).Select(0).Rectangle(1, 1, 9, 9).TextOut(1, 1, "abc").End();
    good = w.bytes();
  }
  struct Case {
    const char *name;
    std::function<std::vector<uint8_t>()> bytes;
    int16_t result;
  } cases[] = {
      {"empty file", [] { return std::vector<uint8_t>{}; }, -39},
      {"wrong key", [&] { auto b = good; b[0] ^= 1; return b; }, -208},
      {"header cut short", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 30); }, -39},
      {"no end record", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 6); }, -39},
      {"cut inside a record", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 14); }, -39},
      {"skipped records of size 0, 1 and 2 take their 6 bytes",
       [] {
         WmfBuilder w = Picture();
         w.Long(0).Word(0x0626).Long(1).Word(0x001E).Long(2).Word(0x0035).Rectangle(1, 1, 2, 2).End();
         return w.bytes();
       },
       0},
      {"skip size far beyond the file",
       [] {
         WmfBuilder w = Picture();
         w.Long(0x7FFFFFFF).Word(0x0626).End();
         return w.bytes();
       },
       -39},
      {"polygon count far beyond the file",
       [] {
         WmfBuilder w = Picture();
         w.Record(0x0324, {32000, 1, 1}).End();
         return w.bytes();
       },
       -39},
      {"bitmap rows beyond the file",
       [] {
         WmfBuilder w = Picture();
         w.StretchDib(0, 0, 8, 8, 0, 0, 8, 8, WmfBuilder::Dib(8, 30000, 8, 0, std::vector<uint32_t>(256), {}));
         return w.bytes();
       },
       -39},
      {"pattern brush colour count beyond the file",
       [] {
         WmfBuilder w = Picture();
         w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {}, {}, 0x7FFFFFFF)).End();
         return w.bytes();
       },
       -39},
      {"zero and negative extents and units per inch 0",
       [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         w.SetWindowOrg(0, 0).SetWindowExt(0, -5).Rectangle(1, 1, 9, 9).Ellipse(0, 0, 0, 0);
         w.ArcLike(0x081A, 0, 0, 0, 0, 0, 0, 0, 0).TextOut(0, 0, "x").End();
         return w.bytes();
       },
       0},
      {"placeable box with x + width = 0",
       [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         w.SetWindowOrg(-100, 0).SetWindowExt(100, 100).Rectangle(1, 1, 9, 9).End();
         return w.bytes();
       },
       0},
      {"bitmaps of every bit count and compression",
       [] {
         WmfBuilder w = Picture();
         for (int bits : {0, 1, 2, 4, 8, 16, 24, 32, -1, 1000})
           for (uint32_t compression : {0u, 1u, 2u, 3u, 0xFFFFFFFFu})
             w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4,
                          WmfBuilder::Dib(4, 4, bits, compression, std::vector<uint32_t>(16, 0x808080),
                                          std::vector<uint8_t>(64, 0x5A)));
         w.Record(0x0B41, {0x20, 0xCC});  // a blit without a bitmap
         w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4, WmfBuilder::Dib(-4, 2, 8, 0, {}, {}));
         w.End();
         return w.bytes();
       },
       0},
      {"seventeen objects and deletes of free slots",
       [] {
         WmfBuilder w = Picture();
         for (int i = 0; i < 17; ++i) w.Brush(0, uint32_t(i));
         w.Record(0x00F7, {0x300, 0}).Delete(3).Delete(3).Delete(99).Select(-1).Select(40).Select(3);
         w.Rectangle(1, 1, 5, 5).End();
         return w.bytes();
       },
       0},
      {"selected objects deleted and slots reused",
       [] {
         WmfBuilder w = Picture();
         w.Pen(0, 2, 0).Select(0).Font(10, 400, false, 0, "Arial").Select(1).Delete(0).Delete(1);
         w.Brush(0, 0x00FF00).LineTo(5, 5).TextOut(1, 1, "x").End();
         return w.bytes();
       },
       0},
  };
  for (const auto &c : cases) {
    WriteFile(Path("in.wmf"), c.bytes());
    fs::remove(Path("out.pct"));
    int16_t r = ConvertChecked(Path("in.wmf"), Path("out.pct"));
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(fs::exists(Path("out.pct")), r == 0) << c.name;
    if (r == 0) ExpectPictShape(ReadFile(Path("out.pct")), c.name);
  }
}

TEST_F(MetapictInputTest, RejectedInputLeavesAnExistingOutputAlone) {
  WriteFile(Path("in.wmf"), {1, 2, 3, 4, 5, 6, 7, 8});
  WriteFile(Path("out.pct"), {'o', 'l', 'd'});
  EXPECT_EQ(ConvertChecked(Path("in.wmf"), Path("out.pct")), -208);
  EXPECT_EQ(ReadFile(Path("out.pct")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Missing input: -43, and the old file is still there.
  EXPECT_EQ(lib_.Convert(Path("missing.wmf"), Path("out.pct")), -43);
  EXPECT_EQ(ReadFile(Path("out.pct")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(MetapictInputTest, FailureAfterOpeningTheOutputRemovesIt) {
  WmfBuilder w = Picture();
  w.Rectangle(1, 1, 9, 9);  // no end record
  w.WriteTo(Path("in.wmf"));
  WriteFile(Path("out.pct"), {'o', 'l', 'd'});
  EXPECT_EQ(ConvertChecked(Path("in.wmf"), Path("out.pct")), -39);
  EXPECT_FALSE(fs::exists(Path("out.pct")));
}

int16_t gAbortAt = -1;  // percentage at or after which the callback aborts
std::vector<int16_t> gSeen;
int16_t Progress(FilterParams *, int16_t percentage) {
  gSeen.push_back(percentage);
  return (gAbortAt >= 0 && percentage >= gAbortAt) ? 77 : 0;
}

TEST_F(MetapictInputTest, ProgressRunsToTheEndAndCanAbort) {
  // A bitmap read backwards reports its logical position: the percentages
  // still never go back.
  WmfBuilder w = Picture();
  for (int i = 0; i < 300; ++i) w.MoveTo(i, 0).LineTo(i, 10);
  std::vector<uint8_t> rows(64 * 64, 3);
  w.StretchDib(0, 0, 64, 64, 0, 0, 64, 64, WmfBuilder::Dib(64, 64, 8, 0, std::vector<uint32_t>(256), rows));
  for (int i = 0; i < 300; ++i) w.MoveTo(i, 0).LineTo(i, 10);
  w.End();
  w.WriteTo(Path("in.wmf"));

  gAbortAt = -1;
  gSeen.clear();
  ASSERT_EQ(ConvertChecked(Path("in.wmf"), Path("out.pct"), Progress), 0);
  ASSERT_GT(gSeen.size(), 10u);
  EXPECT_EQ(gSeen.front(), 0);
  EXPECT_TRUE(std::is_sorted(gSeen.begin(), gSeen.end()));
  EXPECT_GE(gSeen.back(), 95);

  for (int16_t at : {int16_t{0}, int16_t{50}}) {
    gAbortAt = at;
    WriteFile(Path("out.pct"), {'o', 'l', 'd'});
    EXPECT_EQ(ConvertChecked(Path("in.wmf"), Path("out.pct"), Progress), 77);
    // Aborted at the first call, inside the input checks, the old file
    // stays; aborted later, the output is gone.
    EXPECT_EQ(fs::exists(Path("out.pct")), at == 0) << at;
  }
  gAbortAt = -1;
}

TEST_F(MetapictInputTest, AbortInsideARunLengthBitmapLeavesNoScratchFile) {
  // The decoded rows of a run-length bitmap go through a scratch file in
  // the temporary folder: an abort while the codes are read removes it.
  std::vector<uint8_t> codes;
  for (int y = 0; y < 2000; ++y) {
    for (int x = 0; x < 200; x += 2) codes.insert(codes.end(), {2, uint8_t(x + y)});
    codes.insert(codes.end(), {0, 0});
  }
  WmfBuilder w = Picture();
  w.StretchDib(0, 0, 8, 8, 0, 0, 200, 2000, WmfBuilder::Dib(200, 2000, 8, 1, std::vector<uint32_t>(256), codes));
  w.End();
  w.WriteTo(Path("in.wmf"));
  TempDir scratch;
  const char *old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", scratch.path().c_str(), 1);
  gAbortAt = 50;
  EXPECT_EQ(ConvertChecked(Path("in.wmf"), Path("out.pct"), Progress), 77);
  gAbortAt = -1;
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  // Converted to the end, the scratch file is gone too.
  EXPECT_EQ(ConvertChecked(Path("in.wmf"), Path("out.pct"), Progress), 0);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

TEST_F(MetapictInputTest, EveryAllocationFailureEndsWithNoMemory) {
  WmfBuilder w = Picture();
  w.Pen(0, 1, 0).Brush(0, 1).Font(10, 400, false, 0, "Arial").Select(0).Select(1);
  w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0, 0xFFFFFF}, std::vector<uint8_t>(32, 0x55))).Select(3);
  w.Points(0x0324, {{1, 1}, {5, 5}, {1, 5}}).Record(0x0538, {1, 2, 1, 1, 2, 2});
  w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 8, 0, std::vector<uint32_t>(256), std::vector<uint8_t>(16)));
  w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 8, 1, std::vector<uint32_t>(256), {4, 1, 0, 1}));
  w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 24, 0, {}, std::vector<uint8_t>(48, 9)));
  w.Rectangle(0, 0, 9, 9).End();
  w.WriteTo(Path("in.wmf"));
  const int failures = FailEachAllocationInTurn([&] { return ConvertChecked(Path("in.wmf"), Path("out.pct")); });
  // Working areas, state, six objects, polygons, counts, the row buffer.
  EXPECT_GE(failures, 10);
}

TEST_F(MetapictInputTest, CorpusSweep) {
  const fs::path corpus = fs::path(KEEL_CORPUS) / "wmf";
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  int converted = 0;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    const std::string out = Path("out.pct");
    fs::remove(out);
    int16_t r = ConvertChecked(entry.path().string(), out);
    const std::string name = entry.path().filename().string();
    if (r == 0) {
      ++converted;
      ExpectPictShape(ReadFile(out), name);
    } else {
      EXPECT_TRUE(r == -208 || r == -39) << name << ": " << r;
    }
  }
  EXPECT_GT(converted, 0);
}

}  // namespace
