// metawpg against independent readers: LibreOffice renders the source
// metafile and the WPG made from it, libwpg (wpg2svg) reads the WPG as
// well, and the pictures must agree within a small tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../metaread/export_pictures.h"
#include "peer_pictures.h"
#include "wpg_cases.h"

namespace fs = std::filesystem;

namespace {

// Colours are those of the WPG palette, which the filter matches exactly.
WmfBuilder Canvas() { return FramedCanvas(0xB5FFFF); }

WmfBuilder Shapes(int shift, uint32_t ellipseColour = 0x00AA00) {
  WmfBuilder w = Canvas();
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, 0x0000FF).Select(1);
  w.Rectangle(10 + shift, 10, 90 + shift, 60);
  w.Brush(0, ellipseColour).Select(2).Ellipse(110, 10, 190, 70);
  w.Brush(0, 0xFF0000).Select(3).Points(0x0324, {{200, 130}, {240, 20}, {280, 130}});
  w.Brush(0, 0x00FFFF).Select(4).RoundRect(20, 80, 100, 135, 10, 10);
  w.Pen(0, 1, 0x0000FF).Select(5).MoveTo(110, 90).LineTo(190, 130).LineTo(190, 90);
  w.Points(0x0325, {{110, 135}, {150, 100}, {180, 135}});
  return w;
}

WmfBuilder Bitmap8() {
  WmfBuilder w = Canvas();
  PutColourBars(w);
  return w;
}

WmfBuilder Bitmap4() {
  WmfBuilder w = Canvas();
  Bytes rows;
  for (int y = 0; y < 4; ++y) rows.insert(rows.end(), {uint8_t(0x11 * (y + 1)), uint8_t(0x11 * ((y + 2) % 4 + 1)), 0, 0});
  w.StretchDib(40, 20, 200, 100, 0, 0, 4, 4,
               WmfBuilder::Dib(4, 4, 4, 0, {0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, rows));
  return w;
}

WmfBuilder Bitmap1() {
  WmfBuilder w = Canvas();
  Bytes rows;
  for (int r = 0; r < 16; ++r) rows.insert(rows.end(), {uint8_t(r & 8 ? 0xFF : 0x00), uint8_t(r & 8 ? 0 : 0xFF), 0, 0});
  w.StretchDib(40, 20, 200, 100, 0, 0, 16, 16, WmfBuilder::Dib(16, 16, 1, 0, {0x000000, 0xFFFFFF}, rows));
  return w;
}

// Two squares with a square hole each, as one PolyPolygon; `holes` false
// draws the same squares whole, for the comparison to tell them apart.
WmfBuilder Holes(bool holes) {
  WmfBuilder w = Canvas();
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, 0xFF0000).Select(1);
  std::vector<std::vector<std::pair<int, int>>> parts;
  for (int left : {20, 160}) {
    parts.push_back({{left, 15}, {left + 110, 15}, {left + 110, 125}, {left, 125}});
    // Wound the other way round, as writers wind holes: readers that fill
    // by the winding rule leave it open too.
    if (holes) parts.push_back({{left + 25, 40}, {left + 25, 100}, {left + 85, 100}, {left + 85, 40}});
  }
  w.PolyPolygon(parts);
  return w;
}

// A picture sent as three strips of one image, top first.
WmfBuilder Strips() {
  WmfBuilder w = Canvas();
  for (int s = 0; s < 3; ++s) {
    Bytes rows(16 * 2, uint8_t(s + 1));
    w.StretchDib(20, 20 + 30 * s, 248, 30, 0, 0, 16, 2, WmfBuilder::Dib(16, 2, 8, 0, BarColours(), rows));
  }
  return w;
}

// A photograph of many colours with a grid drawn over it (or without).
WmfBuilder Photo(bool grid) {
  WmfBuilder w = Canvas();
  if (grid) {
    PutPhotoUnderGrid(w);
  } else {
    w.StretchDib(20, 20, 248, 104, 0, 0, 64, 32, PhotoDib(64, 32));
  }
  return w;
}

// Colour bars as a 24-bit DIBStretchBlt, and a blue box drawn after it in
// a colour named by the palette the bitmap's colours replaced.
WmfBuilder Blit() {
  WmfBuilder w = Canvas();
  const uint32_t bars[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  Bytes rows;
  for (int y = 7; y >= 0; --y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t c = bars[(x / 4 + (y < 4 ? 0 : 2)) % 4];
      rows.insert(rows.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  w.DibStretchBlt(20, 20, 200, 104, 0, 0, 16, 8, WmfBuilder::Dib(16, 8, 24, 0, {}, rows));
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, 0xFF0000).Select(1).Rectangle(230, 40, 270, 100);
  return w;
}

class MetawpgPeerTest : public MetawpgFixture {
 protected:
  void SetUp() override {
    if (!ProgramsOnPath({"soffice", "convert", "compare", "wpg2svg"}))
      GTEST_SKIP() << "LibreOffice, ImageMagick or wpg2svg not installed";
  }

  // The source and its WPG, under different stems: LibreOffice names each
  // PNG after its input's stem.
  void Add(const std::string &name, const WmfBuilder &wmf) {
    wmf.WriteTo(Path(name + ".wmf"));
    ASSERT_EQ(lib_.Convert(Path(name + ".wmf"), Path(name + "-wpg.wpg")), 0) << name;
    files_.push_back(name + ".wmf");
    files_.push_back(name + "-wpg.wpg");
  }

  // The corpus files that are there, copied and converted; their names
  // without the extension.  The WPG goes to LibreOffice too when `render`.
  std::vector<std::string> AddCorpus(const std::vector<std::string> &files, bool render) {
    const fs::path corpus = fs::path(KEEL_CORPUS) / "wmf";
    std::vector<std::string> names;
    for (const std::string &f : files) {
      if (!fs::exists(corpus / f)) continue;
      const std::string name = fs::path(f).stem().string();
      fs::copy_file(corpus / f, Path(name + ".wmf"));
      EXPECT_EQ(lib_.Convert(Path(name + ".wmf"), Path(name + "-wpg.wpg")), 0) << name;
      files_.push_back(name + ".wmf");
      if (render) files_.push_back(name + "-wpg.wpg");
      names.push_back(name);
    }
    return names;
  }

  void RenderAll() {
    std::vector<std::string> paths;
    for (const auto &f : files_) paths.push_back(Path(f));
    CommandResult r = RenderWithLibreOffice(dir_.path(), paths);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // A rendering (a path) normalised beside itself.
  std::string Normalised(const std::string &png) {
    const std::string out = png + ".norm.png";
    EXPECT_EQ(NormaliseRendering(png, out).status, 0) << png;
    return out;
  }

  std::vector<std::string> files_;
};

constexpr double kTolerance = 0.04;

TEST_F(MetawpgPeerTest, BothReadersSeeTheSourcePicture) {
  const struct {
    const char *name;
    WmfBuilder wmf;
  } pictures[] = {
      {"shapes", Shapes(0)},       {"moved", Shapes(60)},      {"recoloured", Shapes(0, 0xFF00FF)},
      {"bitmap8", Bitmap8()},      {"bitmap4", Bitmap4()},     {"bitmap1", Bitmap1()},
      {"strips", Strips()},        {"blank", Canvas()},        {"holes", Holes(true)},
      {"no holes", Holes(false)},  {"photo", Photo(true)},     {"bare photo", Photo(false)},
      {"blit", Blit()},            {"state", DrawingState(Canvas())},
  };
  for (const auto &p : pictures) {
    WmfBuilder w = p.wmf;
    w.End();
    Add(p.name, w);
  }
  RenderAll();

  std::vector<std::string> names;
  for (const auto &p : pictures) names.push_back(p.name);
  for (const auto &name : names) {
    const std::string source = Normalised(Path("png/" + name + ".png"));
    const std::string office = Normalised(Path("png/" + name + "-wpg.png"));
    if (name == "bitmap4") {
      // A type 1 bitmap carries no position: each reader puts it where it
      // chooses, so it is only held to being read.
      ASSERT_TRUE(fs::exists(Path("png/" + name + "-wpg.png")));
      ASSERT_EQ(DrawWithWpg2svg(Path(name + "-wpg.wpg"), Path(name + "-libwpg")).status, 0);
      continue;
    }
    EXPECT_LT(NormalisedDifference(source, office), kTolerance) << name << " in LibreOffice";
    CommandResult r = DrawWithWpg2svg(Path(name + "-wpg.wpg"), Path(name + "-libwpg"));
    ASSERT_EQ(r.status, 0) << name << r.err;
    EXPECT_LT(NormalisedDifference(source, Normalised(Path(name + "-libwpg.png"))), kTolerance) << name << " in libwpg";
  }
  // The comparison can tell: a moved rectangle, a changed colour and a
  // lost bitmap are each well over the limit.
  const std::string shapes = Normalised(Path("png/shapes.png"));
  EXPECT_GT(NormalisedDifference(shapes, Normalised(Path("png/moved-wpg.png"))), kTolerance);
  EXPECT_GT(NormalisedDifference(shapes, Normalised(Path("png/recoloured-wpg.png"))), kTolerance);
  EXPECT_GT(NormalisedDifference(Normalised(Path("png/bitmap8.png")), Normalised(Path("png/blank-wpg.png"))), kTolerance);
  EXPECT_GT(NormalisedDifference(Normalised(Path("png/holes.png")), Normalised(Path("png/no holes-wpg.png"))), kTolerance);
  EXPECT_GT(NormalisedDifference(Normalised(Path("png/photo.png")), Normalised(Path("png/bare photo-wpg.png"))), kTolerance);
}

// Equation-editor pictures set every glyph by ExtTextOut at the current
// position.  LibreOffice draws WPG text far larger than the picture it
// stands in, so libwpg alone is held to where the text lands.
TEST_F(MetawpgPeerTest, EquationTextStandsWhereItsSourceHasIt) {
  const std::vector<std::string> real = {"poi__test-data__slideshow__64716_image1.wmf",
                                         "wmfemfviewer__test_files__media__image201.wmf",
                                         "wmfemfviewer__test_files__media__image60.wmf"};
  const std::vector<std::string> names = AddCorpus(real, false);
  if (names.empty()) GTEST_SKIP() << "no corpus";
  RenderAll();
  for (const auto &name : names) {
    ASSERT_EQ(DrawWithWpg2svg(Path(name + "-wpg.wpg"), Path(name + "-libwpg")).status, 0) << name;
    const InkLayout source = InkLayoutOf(Path("png/" + name + ".png"));
    const InkLayout wpg = InkLayoutOf(Path(name + "-libwpg.png"));
    ASSERT_GT(source.aspect, 1.5) << name;  // a line of text, wider than tall
    EXPECT_NEAR(wpg.aspect / source.aspect, 1.0, 0.35) << name;
    EXPECT_LE(LayoutCellsDiffer(source, wpg), 12) << name;
  }
}

TEST_F(MetawpgPeerTest, RealMetafilesLookTheSame) {
  // Files without arcs: libwpg draws every WPG ellipse whole, whatever
  // its start and end angles.
  const std::vector<std::string> real = {"libwmf__examples__2doorvan.wmf", "poi__test-data__slideshow__santa.wmf"};
  const std::vector<std::string> names = AddCorpus(real, true);
  if (names.empty()) GTEST_SKIP() << "no corpus";
  RenderAll();
  for (const auto &name : names) {
    EXPECT_LT(NormalisedDifference(Normalised(Path("png/" + name + ".png")), Normalised(Path("png/" + name + "-wpg.png"))),
              kTolerance)
        << name;
  }
}

TEST_F(MetawpgPeerTest, EveryTestPictureIsReadByBothPeers) {
  // The byte-exact cases, each as a picture of its own: every WPG the
  // filter writes there must be one that both readers accept.
  std::vector<std::string> names;
  auto add = [&](const char *what, const Draw &records) {
    const std::string name = "case" + std::to_string(names.size());
    WmfBuilder w = Inch();
    w.MoveTo(0, 0);
    records(w);
    w.LineTo(5, 5).End();
    w.WriteTo(Path(name + ".wmf"));
    ASSERT_EQ(lib_.Convert(Path(name + ".wmf"), Path(name + "-wpg.wpg")), 0) << what;
    files_.push_back(name + "-wpg.wpg");
    names.push_back(what);
  };
  for (const auto &c : Cases()) add(c.name, c.records);
  for (const auto &c : BitmapCases()) add(c.name, c.records);
  RenderAll();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = "case" + std::to_string(i);
    EXPECT_TRUE(fs::exists(Path("png/" + name + "-wpg.png"))) << names[i] << " in LibreOffice";
    const CommandResult r = DrawWithWpg2svg(Path(name + "-wpg.wpg"), Path(name + "-libwpg"));
    EXPECT_EQ(r.status, 0) << names[i] << " in libwpg: " << r.err;
    EXPECT_NE(r.out.find("</svg>"), std::string::npos) << names[i];
  }
}

}  // namespace

namespace {

// The pixels of each bitmap as ImageMagick decodes the WPG file, beside the
// source's: the same where the image has 256 colours or fewer, close to
// them where it has more.  (ImageMagick reads a WPG file as its bitmaps and
// stops at a Colour Map after one, so each bitmap here is drawn last.)
TEST_F(MetawpgPeerTest, ImageMagickFindsEachBitmapsOwnColours) {
  struct Case {
    const char *name;
    int width, height;
    Bytes dib;
    std::function<uint32_t(int, int)> colour;  // the source's, 0xRRGGBB
    double tolerance;                          // mean difference of a component
  };
  const uint32_t five[5] = {0x0000FF, 0xFF0000, 0x123456, 0xFEFEFE, 0x00FF00};
  auto fivePixel = [&](int x, int y) { return five[(x + 2 * y) % 5]; };
  Bytes rows24;
  for (int y = 5; y >= 0; --y) {
    for (int x = 0; x < 9; ++x) {
      const uint32_t c = fivePixel(x, y);
      rows24.insert(rows24.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    while (rows24.size() % 4) rows24.push_back(0);
  }
  std::vector<uint32_t> table;
  for (int i = 0; i < 32; ++i) table.push_back(uint32_t(i * 8) << 16 | uint32_t(255 - i * 8) << 8 | 40);
  table[5] = 0x0000FF;
  Bytes rows8;
  for (int y = 3; y >= 0; --y)
    for (int x = 0; x < 8; ++x) rows8.push_back(uint8_t(x + 8 * y));
  const Case cases[] = {
      {"24 bits of five colours", 9, 6, WmfBuilder::Dib(9, 6, 24, 0, {}, rows24), fivePixel, 0},
      {"8 bits of 32 colours", 8, 4, WmfBuilder::Dib(8, 4, 8, 0, table, rows8, 32),
       [&](int x, int y) { return table[size_t(x + 8 * y)]; }, 0},
      {"a photograph", 64, 32, PhotoDib(64, 32), [](int x, int y) { return PhotoColour(x, y, 64, 32); }, 4},
  };
  for (const auto &c : cases) {
    WmfBuilder w = Canvas();
    w.StretchDib(20, 20, 248, 104, 0, 0, c.width, c.height, c.dib).End();
    w.WriteTo(Path("pixels.wmf"));
    ASSERT_EQ(lib_.Convert(Path("pixels.wmf"), Path("pixels.wpg")), 0) << c.name;
    const Bytes got = MagickPixels(Path("pixels.wpg"));
    ASSERT_EQ(got.size(), size_t(3 * c.width * c.height)) << c.name;
    double difference = 0;
    int exact = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint32_t want = c.colour(x, y);
        const uint8_t *p = &got[3 * size_t(y * c.width + x)];
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(int(p[k]) - int(uint8_t(want >> (16 - 8 * k))));
        difference += d;
        exact += d == 0;
      }
    if (c.tolerance == 0) {
      EXPECT_EQ(exact, c.width * c.height) << c.name;
    } else {
      EXPECT_LT(difference / (3.0 * c.width * c.height), c.tolerance) << c.name;
    }
  }
}

}  // namespace
