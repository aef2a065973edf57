// Independent readers: libwpg's wpg2svg reads every WPG the tests build,
// libwmf's wmf2svg and LibreOffice read every metafile the filter writes
// (wmf2svg drawing every bitmap the right way up),
// and LibreOffice draws the source WPG and the metafile alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "peer_pictures.h"
#include "wpgmeta_fixture.h"

namespace {

namespace fs = std::filesystem;

// Both readers are given the colours: libwpg's default palette is not the
// one the filter starts from, so every picture sets the entries it uses.
const std::vector<std::vector<int>> kColours = {
    {0, 0, 0}, {220, 30, 30}, {30, 160, 30}, {40, 40, 220}, {240, 200, 0}, {0, 180, 200}, {160, 0, 160},
};

WpgBuilder Canvas() {
  WpgBuilder w;
  w.Start(2400, 2400);
  w.ColourMap(0, kColours);
  return w;
}

WpgBuilder Shapes() {
  WpgBuilder w = Canvas();
  w.Pen(1, 0, 24).Fill(1, 1).Rectangle(200, 1300, 900, 800);
  w.Fill(1, 2).Ellipse(1700, 1700, 500, 300);
  w.Pen(1, 3, 12).Fill(1, 4).Polygon({{200, 200}, {1100, 200}, {650, 1100}});
  w.Pen(0, 0, 0).Fill(1, 5).Ellipse(1700, 600, 400, 400);
  return w.End(), w;
}

WpgBuilder Lines() {
  WpgBuilder w = Canvas();
  w.Pen(1, 1, 60).Line(100, 100, 2300, 2300);
  w.Pen(1, 3, 40).Polyline({{100, 2300}, {1200, 1400}, {2300, 2300}});
  w.Pen(1, 6, 80).Line(100, 1200, 2300, 1200);
  w.Pen(1, 2, 50).Fill(0, 0).Rectangle(300, 300, 1800, 600);
  return w.End(), w;
}

// libwpg draws one segment fewer of a curved polyline than it has and no
// closed curve at all, so curves have no drawing to be held against; the
// metafile's drawing must still show them.
WpgBuilder Curves() {
  WpgBuilder w = Canvas();
  w.Pen(1, 3, 40).Curve({{100, 1200}, {500, 2300}, {1900, 2300}, {2300, 1200}});
  w.Pen(1, 0, 12).Fill(1, 6).ClosedCurve({{400, 200}, {400, 1000}, {2000, 1000}, {2000, 200}, {1600, 500},
                                          {800, 500}, {400, 200}});
  return w.End(), w;
}

// Four coloured quadrants and a black band along the top, as a bitmap and
// as rectangles: libwpg does not place bitmaps, so the bitmap's metafile is
// held against the rectangles' drawing.  A flipped, mirrored or miscoloured
// bitmap shows.
constexpr int kBitmapX = 400, kBitmapY = 400, kBitmapSize = 1600;

WpgBuilder QuadrantsBitmap(int depth) {
  WpgBuilder w = Canvas();
  const int side = 32;
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < side; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < side; ++x) {
      int colour = y < 4 ? 0 : y < side / 2 ? (x < side / 2 ? 1 : 2) : (x < side / 2 ? 3 : 4);
      row.push_back(static_cast<uint8_t>(colour));
    }
    if (depth == 4) {
      std::vector<uint8_t> packed;
      for (size_t i = 0; i < row.size(); i += 2) packed.push_back(static_cast<uint8_t>(row[i] << 4 | row[i + 1]));
      row = packed;
    }
    rows.push_back(row);
  }
  w.Bitmap2(kBitmapX, kBitmapY, kBitmapX + kBitmapSize, kBitmapY + kBitmapSize, side, side, depth, rows);
  return w.End(), w;
}

WpgBuilder QuadrantsDrawn() {
  WpgBuilder w = Canvas();
  const int half = kBitmapSize / 2, band = kBitmapSize / 8;
  w.Pen(0, 0, 0);
  w.Fill(1, 3).Rectangle(kBitmapX, kBitmapY, half, half);
  w.Fill(1, 4).Rectangle(kBitmapX + half, kBitmapY, half, half);
  w.Fill(1, 1).Rectangle(kBitmapX, kBitmapY + half, half, half - band);
  w.Fill(1, 2).Rectangle(kBitmapX + half, kBitmapY + half, half, half - band);
  w.Fill(1, 0).Rectangle(kBitmapX, kBitmapY + kBitmapSize - band, kBitmapSize, band);
  return w.End(), w;
}

// What wmf2svg says about a metafile: it must read it without complaint.
Wmf2svgDrawing ExpectWmf2SvgReads(const std::string &wmf) {
  Wmf2svgDrawing d = DrawWithWmf2svg(wmf, wmf);
  EXPECT_TRUE(d.clean()) << wmf << ": " << d.run.out << d.run.err;
  return d;
}

// wmf2svg must draw the quadrants bitmap as it is: black band on top, the
// colours of each quadrant in their place.
void ExpectQuadrantsDrawn(const Wmf2svgDrawing &d) {
  ASSERT_EQ(d.images.size(), 1u) << "wmf2svg drew no bitmap";
  const Bytes rgb = MagickPixels(d.images[0]);
  const int side = 32;
  ASSERT_EQ(rgb.size(), size_t{side} * side * 3);
  auto colour = [&](int x, int y) {
    const uint8_t *p = rgb.data() + 3 * (static_cast<size_t>(y) * side + static_cast<size_t>(x));
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(colour(0, 0), kColours[0]);
  EXPECT_EQ(colour(side - 1, 0), kColours[0]);
  EXPECT_EQ(colour(0, side / 4), kColours[1]);
  EXPECT_EQ(colour(side - 1, side / 4), kColours[2]);
  EXPECT_EQ(colour(0, side - 1), kColours[3]);
  EXPECT_EQ(colour(side - 1, side - 1), kColours[4]);
}

void ExpectWpg2SvgReads(const std::string &wpg) {
  CommandResult r = RunCommand({"wpg2svg", wpg});
  EXPECT_EQ(r.status, 0) << wpg << ": " << r.err;
  EXPECT_NE(r.out.find("<svg"), std::string::npos) << wpg;
}

class WpgMetaPeerTest : public WpgMetaTest {};

TEST_F(WpgMetaPeerTest, LibreOfficeDrawsWpgAndMetafileAlike) {
  ASSERT_TRUE(ProgramsOnPath({"wpg2svg", "wmf2svg", "soffice", "convert", "compare", "identify"}));
  // Each metafile's drawing is held against the drawing of a WPG, if any.
  struct Picture {
    WpgBuilder converted;
    std::string reference;
  };
  const std::map<std::string, Picture> pictures = {
      {"shapes", {Shapes(), "shapes"}},
      {"lines", {Lines(), "lines"}},
      {"curves", {Curves(), ""}},
      {"drawn", {QuadrantsDrawn(), "drawn"}},
      {"bitmap8", {QuadrantsBitmap(8), "drawn"}},
      {"bitmap4", {QuadrantsBitmap(4), "drawn"}},
  };
  std::vector<std::string> files;
  for (const auto &[name, picture] : pictures) {
    SCOPED_TRACE(name);
    std::string in = PathOf(name + ".wpg"), out = PathOf(name + "_wmf.wmf");
    picture.converted.Write(in);
    ExpectWpg2SvgReads(in);
    WpgConversion c = ConvertFile(in, out);
    ASSERT_EQ(c.result, 0);
    const Wmf2svgDrawing drawn = ExpectWmf2SvgReads(out);
    if (name.rfind("bitmap", 0) == 0) ExpectQuadrantsDrawn(drawn);
    files.push_back(in);
    files.push_back(out);
  }
  CommandResult r = RenderWithLibreOffice(dir_.path(), files);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto png = [this](const std::string &stem) { return PathOf("png/" + stem + ".png"); };
  for (const auto &[name, picture] : pictures) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(png(name))) << "LibreOffice could not read the WPG";
    ASSERT_TRUE(fs::exists(png(name + "_wmf"))) << "LibreOffice could not read the metafile";
    if (picture.reference.empty()) {
      EXPECT_GT(InkPixels(CutToSizeOf(png(name + "_wmf"), png(name))), 2000);
      continue;
    }
    std::string reference = png(picture.reference);
    std::string drawn = CutToSizeOf(png(name + "_wmf"), reference);
    double ink = InkPixels(reference);
    double diff = RenderingsDiffer(reference, drawn);
    ASSERT_GT(ink, 5000);
    std::printf("%s: %.0f of %.0f ink pixels differ\n", name.c_str(), diff, ink);
    EXPECT_LT(diff, ink / 10);
  }
  // The threshold does see a wrong picture.
  double ink = InkPixels(png("shapes"));
  double wrong = RenderingsDiffer(png("shapes"), CutToSizeOf(png("lines_wmf"), png("shapes")));
  std::printf("shapes against lines: %.0f of %.0f ink pixels differ\n", wrong, ink);
  EXPECT_GT(wrong, ink / 10);
}

TEST_F(WpgMetaPeerTest, CorpusMetafilesAreReadByBothPeers) {
  std::vector<std::string> written;
  for (const auto &e : fs::recursive_directory_iterator(KEEL_CORPUS "/wpg")) {
    if (!e.is_regular_file()) continue;
    std::string name = "c" + std::to_string(written.size()) + ".wmf";
    WpgConversion c = ConvertFile(e.path().string(), PathOf(name));
    if (c.result != 0) continue;
    SCOPED_TRACE(e.path().string());
    // wmf2svg measures a picture by what it draws and refuses an empty one;
    // it must draw every bitmap.
    if (!c.Drawing().empty()) {
      const Wmf2svgDrawing drawn = ExpectWmf2SvgReads(PathOf(name));
      EXPECT_EQ(drawn.images.size(), c.wmf.All(metarecord::kStretchDib).size());
    }
    written.push_back(PathOf(name));
  }
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(UndrawnByLibreOffice(dir_.path(), written), std::vector<std::string>{});
}

}  // namespace
