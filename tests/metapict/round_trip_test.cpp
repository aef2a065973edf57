// Metafile to PICT with metapict and back with pictmeta: at the metafile's
// own resolution the picture comes back in the units it left in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../metaread/wmf_builder.h"
#include "../metawrite/wmf_records.h"
#include "metapict_fixture.h"

namespace fs = std::filesystem;

namespace {

class PictRoundTripTest : public MetapictFixture {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(KEEL_LIB_DIR) / "libpictmeta.so")) GTEST_SKIP() << "the PICT import filter is not built";
    std::string error;
    ASSERT_TRUE(back_.Load(KEEL_LIB_DIR, "pictmeta", &error)) << error;
  }
  WmfFile RoundTrip(const WmfBuilder &wmf, int32_t pictDpi = 0) {
    wmf.WriteTo(Path("in.wmf"));
    EXPECT_EQ(lib_.Convert(Path("in.wmf"), Path("mid.pct"), nullptr, 0, pictDpi), 0);
    EXPECT_EQ(back_.Convert(Path("mid.pct"), Path("back.wmf")), 0);
    return ParseWmf(ReadFile(Path("back.wmf")));
  }
  FilterLibrary back_;
};

// A box record's corners as x0, y0, x1, y1 with x0 <= x1 and y0 <= y1
// (pictmeta writes the corners in QuickDraw order).
std::vector<int> Corners(const WmfRecord &r) {
  const int y0 = r.Word(0), x0 = r.Word(1), y1 = r.Word(2), x1 = r.Word(3);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

TEST_F(PictRoundTripTest, CoordinatesComeBackExactlyAtTheOwnResolution) {
  // Odd coordinates that a 72-per-inch grid would move: 1/1440 inch apart.
  WmfBuilder w(0, 0, 2881, 1447, 1440);
  w.Pen(0, 7, 0x000080).Select(0).Brush(0, 0x00FF00).Select(1).Rectangle(101, 203, 997, 899);
  w.Ellipse(1103, 211, 2017, 893);
  w.Points(0x0324, {{2101, 1301}, {2503, 1013}, {2797, 1399}});
  w.End();

  const WmfFile at1440 = RoundTrip(w);
  ASSERT_TRUE(at1440.wellFormed);
  EXPECT_EQ(at1440.unitsPerInch(), 1440);
  EXPECT_EQ((std::vector<int>{at1440.left(), at1440.top(), at1440.right(), at1440.bottom()}),
            (std::vector<int>{0, 0, 2881, 1447}));
  // Each shape is painted and then framed: two records of it come back.
  ASSERT_EQ(at1440.All(0x041B).size(), 2u);
  for (const auto &r : at1440.All(0x041B)) EXPECT_EQ(Corners(r), (std::vector<int>{101, 203, 997, 899}));
  ASSERT_EQ(at1440.All(0x0418).size(), 2u);
  for (const auto &r : at1440.All(0x0418)) EXPECT_EQ(Corners(r), (std::vector<int>{1103, 211, 2017, 893}));
  // The polygon comes back closed: its first point once more at the end.
  const std::vector<int> polygon{4, 2101, 1301, 2503, 1013, 2797, 1399, 2101, 1301};
  ASSERT_EQ(at1440.All(0x0324).size(), 1u);
  EXPECT_EQ(at1440.All(0x0324)[0].Words(), polygon);
  ASSERT_EQ(at1440.All(0x0325).size(), 1u);
  EXPECT_EQ(at1440.All(0x0325)[0].Words(), polygon);

  // The fixed 72-per-inch form cannot hold them.
  const WmfFile at72 = RoundTrip(w, 72);
  ASSERT_TRUE(at72.wellFormed);
  EXPECT_EQ(at72.unitsPerInch(), 72);
  ASSERT_FALSE(at72.All(0x041B).empty());
  EXPECT_EQ(Corners(at72.All(0x041B)[0]), (std::vector<int>{5, 10, 49, 44}));
}

}  // namespace
