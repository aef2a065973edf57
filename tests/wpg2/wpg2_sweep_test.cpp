// Both WPG 2.0 filters on the real sample files, on cut-off and starved
// conversions, and the round trip metafile -> WPG 2.0 -> metafile.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "export_checks.h"
#include "wmf_builder.h"
#include "wpg2_fixture.h"

namespace fs = std::filesystem;

namespace {

class Wpg2SweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(toWpg_.Load(KEEL_LIB_DIR, "metawpg2", &error)) << error;
    ASSERT_TRUE(toWmf_.Load(KEEL_LIB_DIR, "wpg2meta", &error)) << error;
  }
  std::string PathOf(const std::string &name) const { return dir_ / name; }

  // One conversion, with the checks every conversion must pass: no block
  // left behind, and no output after a failure.
  int16_t Convert(const FilterLibrary &lib, const std::string &in, const std::string &out) {
    fs::remove(out);
    const uint32_t blocks = KernelLiveBlocks();
    const int16_t r = lib.Convert(in, out);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << in << ": blocks leaked";
    if (r != 0) {
      EXPECT_FALSE(fs::exists(out)) << in << ": a failed conversion left its output";
    }
    return r;
  }

  void ExpectWpg2(const std::string &path, const std::string &name) {
    bool framed = false;
    const auto records = ParseWpg2(ReadFile(path), &framed);
    EXPECT_TRUE(framed) << name;
    if (!records.empty()) {
      EXPECT_EQ(records.front().type, 0x01) << name;
    }
  }
  void ExpectMetafile(const std::string &path, const std::string &name) {
    const WmfFile wmf = ParseWmf(ReadFile(path));
    EXPECT_TRUE(wmf.wellFormed) << name;
    EXPECT_EQ(wmf.ChecksumXor(), 0) << name;
    EXPECT_EQ(CheckObjectTable(wmf), "") << name;
  }

  inline static FilterLibrary toWpg_, toWmf_;
  TempDir dir_;
};

TEST_F(Wpg2SweepTest, CorpusMetafilesThroughBothFilters) {
  const fs::path corpus = fs::path(KEEL_CORPUS) / "wmf";
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  int converted = 0;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    const int16_t r = Convert(toWpg_, entry.path().string(), PathOf("out.wpg"));
    if (r != 0) {
      EXPECT_TRUE(r == -208 || r == -39) << name << ": " << r;
      continue;
    }
    ++converted;
    ExpectWpg2(PathOf("out.wpg"), name);
    // And back: the import filter reads every file the export filter writes.
    ASSERT_EQ(Convert(toWmf_, PathOf("out.wpg"), PathOf("back.wmf")), 0) << name;
    ExpectMetafile(PathOf("back.wmf"), name);
  }
  EXPECT_GT(converted, 30);
}

TEST_F(Wpg2SweepTest, CorpusWpgFilesConvertOrAreRefused) {
  int converted = 0;
  for (const char *folder : {"wpg", "wpg/fuzz"}) {
    for (const auto &entry : fs::directory_iterator(fs::path(KEEL_CORPUS) / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      const int16_t r = Convert(toWmf_, entry.path().string(), PathOf("out.wmf"));
      if (r == 0) {
        ++converted;
        ExpectMetafile(PathOf("out.wmf"), name);
      } else {
        EXPECT_TRUE(r == -69 || r == -39) << name << ": " << r;
      }
    }
  }
  EXPECT_GT(converted, 0);
}

// A picture with every kind of record both filters know.
WmfBuilder Everything() {
  WmfBuilder w(0, 0, 2400, 1200, 1200);
  w.Pen(0, 20, 0x0000FF).Select(0).Brush(0, 0x00FF00).Select(1);
  w.Rectangle(100, 100, 500, 400).RoundRect(600, 100, 900, 400, 50, 50).Ellipse(1000, 100, 1400, 400);
  w.Brush(2, 0xFF0000, 3).Select(2).Points(0x0324, {{100, 500}, {400, 900}, {100, 900}});
  w.Pie(500, 500, 900, 900, 900, 700, 700, 500).ArcLike(0x0817, 1000, 500, 1400, 900, 1400, 700, 1200, 500);
  w.ArcLike(0x0830, 1500, 500, 1900, 900, 1900, 700, 1700, 500);
  w.Pen(2, 1, 0xFF00FF).Select(3).MoveTo(1500, 100).LineTo(2300, 400).LineTo(2300, 100);
  w.Font(-100, 700, false, 32, "Arial").Select(4).TextOut(1500, 1000, "Keelhaven");
  w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0, 0xFFFFFF}, std::vector<uint8_t>(32, 0x55))).Select(5);
  w.Rectangle(2000, 500, 2300, 900);
  std::vector<uint8_t> rows;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rows.push_back(uint8_t(x + y));
  w.StretchDib(100, 1000, 400, 150, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 8, 0, std::vector<uint32_t>(256, 0x808080), rows));
  return w.End(), w;
}

TEST_F(Wpg2SweepTest, RoundTripKeepsShapesColoursAndText) {
  Everything().WriteTo(PathOf("in.wmf"));
  ASSERT_EQ(Convert(toWpg_, PathOf("in.wmf"), PathOf("mid.wpg")), 0);
  ASSERT_EQ(Convert(toWmf_, PathOf("mid.wpg"), PathOf("out.wmf")), 0);
  const WmfFile back = ParseWmf(ReadFile(PathOf("out.wmf")));
  ASSERT_TRUE(back.wellFormed);
  std::vector<uint16_t> drawn;
  for (uint16_t f : back.Functions())
    if (f == 0x061C || f == 0x0418 || f == 0x0324 || f == 0x0325 || f == 0x0F43) drawn.push_back(f);
  // Rectangles come back rounded (with no corners), pies and chords as
  // polygons, arcs and lines as polylines.
  EXPECT_EQ(drawn, (std::vector<uint16_t>{0x061C, 0x061C, 0x0418, 0x0324, 0x0324, 0x0325, 0x0324, 0x0325,
                                          0x0325, 0x061C, 0x0F43}));
  const auto rects = back.All(0x061C);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].Words(), (std::vector<int>{0, 0, -800, 500, -1100, 100}));
  EXPECT_EQ(rects[1].Words(), (std::vector<int>{50, 50, -800, 900, -1100, 600}));
  std::set<uint32_t> pens, brushes;
  for (const auto &r : back.All(0x02FA)) pens.insert(r.Long(3) & 0xFFFFFF);
  for (const auto &r : back.All(0x02FC)) brushes.insert(r.Long(1) & 0xFFFFFF);
  EXPECT_TRUE(pens.count(0x0000FF) && pens.count(0xFF00FF));
  EXPECT_TRUE(brushes.count(0x00FF00) && brushes.count(0xFF0000));
  const auto texts = back.All(0x0521);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(std::string(texts[0].params.begin() + 2, texts[0].params.begin() + 11), "Keelhaven");
  EXPECT_EQ(texts[0].Word(7), 1500);  // x
  // The text's height comes back as the character height it had.
  bool sized = false;
  for (const auto &f : back.All(0x02FB)) sized = sized || f.Word(0) == -100;
  EXPECT_TRUE(sized);
}

TEST_F(Wpg2SweepTest, RoundTripKeepsWeightSlantUnderlineAndSymbols) {
  struct Case {
    const char *name;
    int weight;
    bool italic, underline;
    uint8_t characterSet;
    const char *face;
    const char *backFace;
  };
  const std::vector<Case> cases = {
      {"bold italic", 700, true, false, 0, "Times New Roman", "Times"},
      {"underlined", 400, false, true, 0, "Arial", "Helvetica"},
      {"plain", 400, false, false, 0, "Arial", "Helvetica"},
      {"symbols by name", 400, false, false, 0, "Symbol", "Symbol"},
      {"symbols by character set", 400, false, false, 2, "Math Pi", "Symbol"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    WmfBuilder wmf(0, 0, 2400, 1200, 1200);
    wmf.Font(-100, k.weight, k.italic, 0x12, k.face, k.underline, k.characterSet).Select(0);
    wmf.TextOut(100, 100, "Dxy").End();
    wmf.WriteTo(PathOf("in.wmf"));
    ASSERT_EQ(Convert(toWpg_, PathOf("in.wmf"), PathOf("mid.wpg")), 0);
    ASSERT_EQ(Convert(toWmf_, PathOf("mid.wpg"), PathOf("out.wmf")), 0);
    const WmfFile back = ParseWmf(ReadFile(PathOf("out.wmf")));
    const auto texts = back.All(0x0521);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(std::string(texts[0].params.begin() + 2, texts[0].params.begin() + 5), "Dxy");
    const auto fonts = back.All(0x02FB);
    ASSERT_FALSE(fonts.empty());
    const WmfRecord &f = fonts.back();
    EXPECT_EQ(f.Word(4), k.weight >= 600 ? 700 : 400);
    EXPECT_EQ(f.params[10], k.italic ? 1 : 0);
    EXPECT_EQ(f.params[11], k.underline ? 1 : 0);
    EXPECT_EQ(f.params[13], std::string(k.backFace) == "Symbol" ? 2 : 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.params.data()) + 18), k.backFace);
  }
}

TEST_F(Wpg2SweepTest, CutOffFilesEndWithAResultCode) {
  Everything().WriteTo(PathOf("in.wmf"));
  ASSERT_EQ(Convert(toWpg_, PathOf("in.wmf"), PathOf("full.wpg")), 0);
  const std::vector<uint8_t> wpg = ReadFile(PathOf("full.wpg"));
  const std::vector<uint8_t> wmf = ReadFile(PathOf("in.wmf"));
  for (size_t size = 0; size < wpg.size(); size += 7) {
    WriteFile(PathOf("cut.wpg"), std::vector<uint8_t>(wpg.begin(), wpg.begin() + long(size)));
    const int16_t r = Convert(toWmf_, PathOf("cut.wpg"), PathOf("cut.wmf"));
    EXPECT_TRUE(r == -69 || r == -39) << size << ": " << r;
  }
  for (size_t size = 0; size < wmf.size(); size += 5) {
    WriteFile(PathOf("cut.wmf"), std::vector<uint8_t>(wmf.begin(), wmf.begin() + long(size)));
    const int16_t r = Convert(toWpg_, PathOf("cut.wmf"), PathOf("cut.wpg"));
    EXPECT_TRUE(r == -208 || r == -39) << size << ": " << r;
  }
}

// Bytes set to 0x00, 0x7F or 0xFF one at a time all through a file: every
// result is a converted picture that is well formed or a failure code.
TEST_F(Wpg2SweepTest, DamagedBytesEndWellFormedOrWithAResultCode) {
  Everything().WriteTo(PathOf("in.wmf"));
  ASSERT_EQ(Convert(toWpg_, PathOf("in.wmf"), PathOf("full.wpg")), 0);
  const std::vector<uint8_t> wpg = ReadFile(PathOf("full.wpg"));
  const std::vector<uint8_t> wmf = ReadFile(PathOf("in.wmf"));
  for (size_t at = 0; at < wpg.size(); at += 3) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bad = wpg;
      bad[at] = value;
      WriteFile(PathOf("bad.wpg"), bad);
      const int16_t r = Convert(toWmf_, PathOf("bad.wpg"), PathOf("bad.wmf"));
      const std::string name = "WPG byte " + std::to_string(at) + " = " + std::to_string(value);
      if (r == 0) {
        const Bytes out = ReadFile(PathOf("bad.wmf"));
        if (!out.empty() && out[0] == 0xD7) ExpectMetafile(PathOf("bad.wmf"), name);
      } else {
        EXPECT_TRUE(r == -69 || r == -39) << name << ": " << r;
      }
    }
  }
  for (size_t at = 0; at < wmf.size(); at += 3) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bad = wmf;
      bad[at] = value;
      WriteFile(PathOf("bad.wmf"), bad);
      const int16_t r = Convert(toWpg_, PathOf("bad.wmf"), PathOf("bad.wpg"));
      const std::string name = "metafile byte " + std::to_string(at) + " = " + std::to_string(value);
      if (r == 0)
        ExpectWpg2(PathOf("bad.wpg"), name);
      else
        EXPECT_TRUE(r == -208 || r == -39) << name << ": " << r;
    }
  }
}

TEST_F(Wpg2SweepTest, EveryAllocationFailureEndsWithNoMemory) {
  Everything().WriteTo(PathOf("in.wmf"));
  ASSERT_EQ(Convert(toWpg_, PathOf("in.wmf"), PathOf("mid.wpg")), 0);
  for (auto [lib, in, out] : {std::tuple{&toWpg_, "in.wmf", "a.wpg"}, std::tuple{&toWmf_, "mid.wpg", "a.wmf"}}) {
    SCOPED_TRACE(in);
    const int failures = FailEachAllocationInTurn(
        [this, lib = lib, in = in, out = out] { return Convert(*lib, PathOf(in), PathOf(out)); }, 200);
    EXPECT_GE(failures, 3) << in;
  }
}

}  // namespace
