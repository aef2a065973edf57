// Metafile to WPG with metawpg and back with wpgmeta: every shape, every
// colour (as the palette matched it) and the text come through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "metawpg_fixture.h"

namespace fs = std::filesystem;

namespace {

struct MetaRecord {
  uint16_t function;
  std::vector<uint8_t> params;
  int Word(size_t i) const { return int16_t(params[2 * i] | params[2 * i + 1] << 8); }
  uint32_t Colour(size_t i) const { return uint32_t(uint16_t(Word(i))) | uint32_t(uint16_t(Word(i + 1))) << 16; }
};

// The records of a placeable metafile, after its two headers.
std::vector<MetaRecord> ParseWmf(const Bytes &f) {
  std::vector<MetaRecord> out;
  size_t p = 22 + 18;
  while (p + 6 <= f.size()) {
    const uint32_t size = f[p] | f[p + 1] << 8 | f[p + 2] << 16 | uint32_t(f[p + 3]) << 24;
    const uint16_t function = uint16_t(f[p + 4] | f[p + 5] << 8);
    if (size < 3 || p + size * 2 > f.size()) break;
    out.push_back({function, Bytes(f.begin() + long(p) + 6, f.begin() + long(p + size * 2))});
    if (function == 0) break;
    p += size * 2;
  }
  return out;
}

class RoundTripTest : public MetawpgFixture {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(KEEL_LIB_DIR) / "libwpgmeta.so")) GTEST_SKIP() << "the WPG import filter is not built";
    std::string error;
    ASSERT_TRUE(back_.Load(KEEL_LIB_DIR, "wpgmeta", &error)) << error;
  }
  FilterLibrary back_;
};

TEST_F(RoundTripTest, ShapesColoursAndTextComeThrough) {
  // Colours of the WPG palette, so that matching keeps them exactly, and
  // one that is not (a pale cream, which becomes white).
  WmfBuilder w(0, 0, 1440, 720, 1440);
  w.Pen(0, 15, 0x0000AA).Select(0);
  w.Brush(0, 0x00FF00).Select(1).Rectangle(20, 20, 300, 200);
  w.Brush(0, 0xFF0000).Select(2).Ellipse(320, 20, 600, 200);
  w.Brush(0, 0x00FFFF).Select(3).Points(0x0324, {{620, 200}, {760, 20}, {900, 200}});
  w.Brush(0, 0xE0F0FF).Select(4).Pie(20, 250, 300, 500, 300, 375, 160, 250);
  w.Points(0x0325, {{320, 250}, {400, 400}, {480, 250}});
  w.MoveTo(500, 250).LineTo(600, 400).LineTo(700, 250);
  w.Font(-96, 400, false, 0x20, "Arial").Select(5).SetTextColor(0x0000FF).TextOut(800, 300, "Keelhaven");
  w.End();
  w.WriteTo(Path("in.wmf"));
  ASSERT_EQ(lib_.Convert(Path("in.wmf"), Path("mid.wpg")), 0);
  ASSERT_EQ(back_.Convert(Path("mid.wpg"), Path("back.wmf")), 0);
  const std::vector<MetaRecord> records = ParseWmf(ReadFile(Path("back.wmf")));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().function, 0);

  std::map<uint16_t, int> shapes;
  std::set<uint32_t> brushes, pens, textColours;
  std::vector<std::string> texts;
  for (const auto &r : records) {
    shapes[r.function]++;
    if (r.function == 0x02FC) brushes.insert(r.Colour(1));
    if (r.function == 0x02FA) pens.insert(r.Colour(3));
    if (r.function == 0x0209) textColours.insert(r.Colour(0));
    if (r.function == 0x0521) texts.emplace_back(r.params.begin() + 2, r.params.begin() + 2 + r.Word(0));
  }
  EXPECT_EQ(shapes[0x041B], 1) << "rectangle";
  EXPECT_EQ(shapes[0x0418], 1) << "ellipse";
  EXPECT_EQ(shapes[0x081A], 1) << "pie";
  EXPECT_EQ(shapes[0x0324], 1) << "polygon";
  EXPECT_EQ(shapes[0x0325] + shapes[0x0213], 3) << "polyline and the two lines";
  for (uint32_t c : {0x00FF00u, 0xFF0000u, 0x00FFFFu, 0xFFFFFFu}) EXPECT_TRUE(brushes.count(c)) << std::hex << c;
  EXPECT_TRUE(pens.count(0x0000AA));
  EXPECT_TRUE(textColours.count(0x0000FF));
  ASSERT_EQ(texts.size(), 1u);
  // An odd text gains a space on the way back to keep the record even.
  EXPECT_EQ(texts[0].substr(0, 9), "Keelhaven");
}

}  // namespace
