// Both WPG 2.0 filters against independent readers: libwpg's wpg2svg reads
// every WPG 2.0 file metawpg2 writes and libwmf's wmf2svg every metafile
// wpg2meta writes, and LibreOffice draws each converted picture as it draws
// the picture it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "export_pictures.h"
#include "peer_pictures.h"
#include "wmf_builder.h"
#include "wpg2_fixture.h"

namespace fs = std::filesystem;

namespace {

class Wpg2PeerTest : public Wpg2FilterTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(toWpg_.Load(KEEL_LIB_DIR, "metawpg2", &error)) << error;
    ASSERT_TRUE(toWmf_.Load(KEEL_LIB_DIR, "wpg2meta", &error)) << error;
  }
  void SetUp() override {
    if (std::getenv("WPG2_KEEP_FILES") != nullptr) dir_.Keep();
  }
  int16_t Convert(const FilterLibrary &lib, const std::string &in, const std::string &out) {
    fs::remove(out);
    return lib.Convert(PathOf(in), PathOf(out));
  }
  std::string Png(const std::string &stem) const { return PathOf("png/" + stem + ".png"); }
  void RenderAll(const std::vector<std::string> &names) {
    std::vector<std::string> paths;
    for (const auto &n : names) paths.push_back(PathOf(n));
    CommandResult r = RenderWithLibreOffice(dir_.path(), paths);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  inline static FilterLibrary toWpg_, toWmf_;
};

// The drawing elements of wpg2svg's rendering of a WPG file; -1 when it
// could not read the file.
int Wpg2svgElements(const std::string &wpg) {
  CommandResult r = RunCommand({"wpg2svg", wpg});
  if (r.status != 0) return -1;
  int n = 0;
  for (const char *tag : {"<rect", "<ellipse", "<polygon", "<polyline", "<path", "<line", "<image", "<text"})
    for (size_t at = r.out.find(tag); at != std::string::npos; at = r.out.find(tag, at + 1)) ++n;
  return n;
}

// How far two drawings of one picture differ once both are cut to their
// ink and the second is brought to the size of the first: LibreOffice puts
// a metafile somewhere on a page, a WPG file on a page of its own size.
double TrimmedDiffer(const std::string &reference, const std::string &other) {
  const std::string a = reference + ".trim.png", b = other + ".trim.png";
  RunCommand({"convert", reference, "-trim", "+repage", a});
  const std::string size = RunCommand({"identify", "-format", "%wx%h", a}).out;
  RunCommand({"convert", other, "-trim", "+repage", "-resize", size + "!", b});
  return RenderingsDiffer(a, b);
}

// The pixels of a drawing within 15% of one colour.
double ColourPixels(const std::string &png, const std::string &colour) {
  const std::string mask = png + ".mask.png";
  RunCommand({"convert", png, "-fuzz", "15%", "-fill", "white", "+opaque", colour, "-fill", "black", "-opaque",
              colour, mask});
  return InkPixels(mask);
}

// 4 x 2 inches at 1200 units to the inch; pens 24 units (two pixels) wide.
WmfBuilder Sheet() { return WmfBuilder(0, 0, 4800, 2400, 1200); }

WmfBuilder Shapes() {
  WmfBuilder w = Sheet();
  w.Pen(0, 24, 0x800000).Select(0).Brush(0, 0x0000FF).Select(1);
  w.Rectangle(100, 100, 1100, 900).RoundRect(1300, 100, 2300, 900, 300, 300);
  w.Brush(0, 0x00C000).Select(2).Ellipse(2500, 100, 3500, 900);
  w.Brush(0, 0xFF0000).Select(3).Points(0x0324, {{3700, 900}, {4200, 100}, {4700, 900}});
  w.Brush(0, 0x00FFFF).Select(4).Pie(100, 1100, 1100, 2100, 1100, 1600, 600, 1100);  // a quarter
  w.Pie(1300, 1100, 2300, 2100, 2300, 1600, 1800, 2100);                            // three quarters
  w.ArcLike(0x0830, 2500, 1100, 3500, 2100, 3500, 1600, 3000, 1100);
  w.Pen(0, 48, 0x0000FF).Select(5).MoveTo(3700, 1100).LineTo(4700, 2100).LineTo(4700, 1100);
  return w.End(), w;
}

WmfBuilder Outlines() {
  // Hollow shapes: only the pens' colours show.
  WmfBuilder w = Sheet();
  // A pen made and not selected (slot 2) changes nothing, in LibreOffice's
  // drawing of the metafile as in GDI.
  w.Brush(1, 0).Select(0).Pen(0, 60, 0x00A000).Select(1).Pen(0, 60, 0x000000).Rectangle(200, 200, 2200, 2200);
  w.Pen(0, 60, 0xC000C0).Select(3).Ellipse(2600, 200, 4600, 2200);
  w.Pen(0, 60, 0x0080FF).Select(4).ArcLike(0x0817, 600, 600, 1800, 1800, 1800, 1200, 1200, 600);
  w.ArcLike(0x0817, 3000, 600, 4200, 1800, 4200, 1200, 3600, 1800);
  return w.End(), w;
}

WmfBuilder Bitmaps() {
  WmfBuilder w = Sheet();
  const std::vector<uint32_t> colours = BarColours();
  std::vector<uint8_t> rows;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) rows.push_back(uint8_t(y < 2 ? 4 : 1 + (x / 4 + (y < 5 ? 0 : 2)) % 4));
  w.StretchDib(200, 200, 2200, 2000, 0, 0, 16, 8, WmfBuilder::Dib(16, 8, 8, 0, colours, rows));
  std::vector<uint8_t> bits;
  for (int y = 0; y < 32; ++y) {
    const uint8_t ink = y < 16 ? 0x00 : 0xFF;  // stored bottom row first: the top half is colour 1
    bits.insert(bits.end(), {ink, ink, 0, 0});
  }
  w.StretchDib(2600, 200, 2000, 2000, 0, 0, 16, 32, WmfBuilder::Dib(16, 32, 1, 0, {0x000000, 0xFF8000}, bits));
  return w.End(), w;
}

// A photograph of many colours, with a grid drawn over it.
WmfBuilder Photo() {
  WmfBuilder w = FramedCanvas(0xE0F0FF);
  PutPhotoUnderGrid(w);
  return w.End(), w;
}

// 16, 24 and 32 bits keep every colour: ImageMagick, reading the WPG file,
// finds the source's pixels.
TEST_F(Wpg2PeerTest, ImageMagickFindsEveryColourOfADirectBitmap) {
  constexpr int kWidth = 64, kHeight = 32;
  Bytes expected;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = PhotoColour(x, y, kWidth, kHeight);
      expected.insert(expected.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  WmfBuilder w = Sheet();
  w.StretchDib(200, 200, 4000, 2000, 0, 0, kWidth, kHeight, PhotoDib(kWidth, kHeight)).End();
  w.WriteTo(PathOf("photo24.wmf"));
  ASSERT_EQ(Convert(toWpg_, "photo24.wmf", "photo24.wpg"), 0);
  const Bytes got = MagickPixels(PathOf("photo24.wpg"));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(Wpg2PeerTest, LibreOfficeDrawsMetawpg2OutputLikeItsSource) {
  const std::map<std::string, WmfBuilder> pictures = {
      {"shapes", Shapes()}, {"outlines", Outlines()}, {"bitmaps", Bitmaps()}, {"photo", Photo()},
      {"state", DrawingState(FramedCanvas(0xE0F0FF)).End()}};
  std::vector<std::string> files;
  for (const auto &[name, wmf] : pictures) {
    SCOPED_TRACE(name);
    wmf.WriteTo(PathOf(name + ".wmf"));
    ASSERT_EQ(Convert(toWpg_, name + ".wmf", name + "_wpg.wpg"), 0);
    EXPECT_GT(Wpg2svgElements(PathOf(name + "_wpg.wpg")), 1) << "wpg2svg did not read it";
    files.push_back(name + ".wmf");
    files.push_back(name + "_wpg.wpg");
  }
  RenderAll(files);
  for (const auto &[name, wmf] : pictures) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(Png(name))) << "LibreOffice could not read the metafile";
    ASSERT_TRUE(fs::exists(Png(name + "_wpg"))) << "LibreOffice could not read the WPG file";
    const double ink = InkPixels(Png(name + "_wpg"));
    const double diff = TrimmedDiffer(Png(name + "_wpg"), Png(name));
    std::printf("%s: %.0f of %.0f ink pixels differ\n", name.c_str(), diff, ink);
    ASSERT_GT(ink, 5000);
    if (name != "outlines") {
      EXPECT_LT(diff, ink / 10);
      continue;
    }
    // Outlines alone are thin, and the two readers cap lines differently:
    // what counts is that each pen's colour reaches the picture.
    for (const char *colour : {"#00A000", "#C000C0", "#FF8000"}) {
      const double want = ColourPixels(Png(name), colour), got = ColourPixels(Png(name + "_wpg"), colour);
      std::printf("  %s: %.0f pixels, %.0f in the source\n", colour, got, want);
      EXPECT_GT(want, 500) << colour;
      EXPECT_GT(got, want / 2) << colour;
    }
  }
  // The bound does see a wrong picture.
  EXPECT_GT(TrimmedDiffer(Png("outlines_wpg"), Png("shapes")), InkPixels(Png("outlines_wpg")) / 10);
}

constexpr int kFrame = 0x8000, kClosed = 0x4000, kFilled = 0x2000;

Wpg2Builder Page() {
  Wpg2Builder w;
  w.Start(0, 0, 4800, 2400);
  w.PenSize(24, 24);
  return w;
}

Wpg2Builder WpgShapes() {
  Wpg2Builder w = Page();
  w.PenColour(0x800000).Record(0x27, Le{}.Rgb(0xFFFFFF)).BrushColour(0xFF0000);
  w.Rectangle(Le{}.W(kFrame | kClosed | kFilled), 100, 1500, 1100, 2300);
  w.BrushColour(0x00C000).Arc(kFrame | kClosed | kFilled, 1800, 1900, 500, 400, 500, 0, 500, 0);
  w.BrushColour(0x0000FF).Polyline(kFrame | kClosed | kFilled, {{2500, 1500}, {3000, 2300}, {3500, 1500}});
  // A closed curve through four nodes, roughly a circle.
  const int cx = 4200, cy = 1900, r = 400, k = 220;
  w.BrushColour(0xFFFF00).Record(0x17, Le{}.W(kFrame | kClosed | kFilled).W(4).Ws({
      cx + k, cy - r, cx, cy - r, cx - k, cy - r,    // bottom: in, node, out
      cx - r, cy - k, cx - r, cy, cx - r, cy + k,    // left
      cx - k, cy + r, cx, cy + r, cx + k, cy + r,    // top
      cx + r, cy + k, cx + r, cy, cx + r, cy - k})); // right
  // Three quarters of a circle, clockwise from 3 o'clock round to 12.
  w.PenColour(0x0080FF).Record(0x27, Le{}.Rgb(0xFFFFFF)).Arc(kFrame, 600, 700, 400, 400, 400, 0, 0, 400);
  w.PenColour(0xC000C0).Record(0x27, Le{}.Rgb(0xFFFFFF)).Polyline(kFrame, {{1300, 300}, {2300, 1100}, {2300, 300}});
  return w.End(), w;
}

// Shapes placed by their object transforms, as real clip art has them.
Wpg2Builder WpgTransforms() {
  Wpg2Builder w = Page();
  w.PenColour(0x000000).Record(0x27, Le{}.Rgb(0xFFFFFF));
  // A bitmap whose first corner is the origin, moved to (300, 1300).
  w.Record(0x1B, Le{}.W(0x0002).Ws({0, 300, 0, 0, 1300, 0}).Ws({0, 0, 1000, 800, 0, 0}), 2);
  w.Record(0x0C, Le{}.W(0).W(2).Rgb(0xFF8000).Rgb(0x0000C0));
  Le rows;
  rows.W(16).W(8).B(1).B(0);
  for (int y = 0; y < 8; ++y) rows.B(y < 4 ? 0xFF : 0x00).B(y < 4 ? 0x00 : 0xFF);
  w.Record(0x0E, rows);
  // A triangle turned 30 degrees about the origin, then moved to (2000, 300).
  const double c = std::cos(3.1415926535 / 6), s = std::sin(3.1415926535 / 6);
  w.BrushColour(0x00A000);
  w.Record(0x15, Le{}.W(kFrame | kClosed | kFilled | 0x0012).W(30).W(0).Fixed(c).Fixed(c).Fixed(-s).Fixed(s)
                     .Ws({0, 2000, 0, 0, 300, 0}).W(3).Ws({0, 0, 1000, 0, 500, 800}));
  // A curve drawn at half size and moved to (3400, 1200).
  w.BrushColour(0xFF00FF);
  w.Record(0x17, Le{}.W(kFrame | kClosed | kFilled | 0x000A).Fixed(0.5).Fixed(0.5).Ws({0, 3400, 0, 0, 1200, 0}).W(3)
                     .Ws({0, 0, 0, 0, 1000, 0, 2000, 600, 2000, 1200, 2000, 1800, 1000, 2000, 0, 2000, 0, 1000}));
  // A rectangle at half size, moved to (3400, 200).
  w.BrushColour(0x0000FF);
  w.Rectangle(Le{}.W(kFrame | kClosed | kFilled | 0x000A).Fixed(0.5).Fixed(0.5).Ws({0, 3400, 0, 0, 200, 0}),
              0, 0, 2000, 1600);
  return w.End(), w;
}

TEST_F(Wpg2PeerTest, LibreOfficeDrawsWpg2metaOutputLikeItsSource) {
  const std::map<std::string, Wpg2Builder> pictures = {{"wpgshapes", WpgShapes()}, {"transforms", WpgTransforms()}};
  std::vector<std::string> files;
  for (const auto &[name, wpg] : pictures) {
    SCOPED_TRACE(name);
    wpg.WriteTo(PathOf(name + ".wpg"));
    ASSERT_EQ(Convert(toWmf_, name + ".wpg", name + "_wmf.wmf"), 0);
    CommandResult r = RunCommand({"wmf2svg", "-o", PathOf(name + "_wmf.svg"), PathOf(name + "_wmf.wmf")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("ERROR"), std::string::npos) << r.out << r.err;
    files.push_back(name + ".wpg");
    files.push_back(name + "_wmf.wmf");
  }
  RenderAll(files);
  for (const auto &[name, wpg] : pictures) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(Png(name))) << "LibreOffice could not read the WPG file";
    ASSERT_TRUE(fs::exists(Png(name + "_wmf"))) << "LibreOffice could not read the metafile";
    const double ink = InkPixels(Png(name));
    const double diff = TrimmedDiffer(Png(name), Png(name + "_wmf"));
    std::printf("%s: %.0f of %.0f ink pixels differ\n", name.c_str(), diff, ink);
    ASSERT_GT(ink, 5000);
    EXPECT_LT(diff, ink / 10);
  }
}

// Real pictures of many kinds: every one that has something drawn is read
// by both peers, and those made of shapes, bitmaps and plain text come out
// of LibreOffice as their source does.
TEST_F(Wpg2PeerTest, CorpusMetafilesAreReadByBothPeersAsWpg2) {
  const std::vector<std::string> compared = {
      "imagemagick__PerlMagick__t__wmf__clock", "imagemagick__PerlMagick__t__wmf__wizard",
      "libwmf__examples__2doorvan",             "libwmf__examples__anim0002",
      "libwmf__examples__arrow01",              "pillow__Tests__images__drawing",
      "poi__test-data__slideshow__santa",       "twelvemonkeys__imageio__imageio-batik__wmf__test",
  };
  std::vector<std::string> written;
  std::map<std::string, std::string> sources;  // stem of the WPG file -> source copy
  for (const auto &e : fs::directory_iterator(fs::path(KEEL_CORPUS) / "wmf")) {
    const std::string stem = "c" + std::to_string(written.size());
    if (toWpg_.Convert(e.path().string(), PathOf(stem + ".wpg")) != 0) continue;
    const int elements = Wpg2svgElements(PathOf(stem + ".wpg"));
    EXPECT_GE(elements, 0) << e.path();
    // LibreOffice makes no picture of a file with nothing drawn in it.
    if (elements <= 0) continue;
    written.push_back(stem + ".wpg");
    if (std::find(compared.begin(), compared.end(), e.path().stem().string()) != compared.end()) {
      fs::copy_file(e.path(), PathOf(stem + "_source.wmf"));
      written.push_back(stem + "_source.wmf");
      sources[stem] = stem + "_source";
    }
  }
  ASSERT_GT(written.size(), 30u);
  ASSERT_EQ(sources.size(), compared.size());
  RenderAll(written);
  for (const auto &name : written)
    EXPECT_TRUE(fs::exists(Png(fs::path(name).stem().string()))) << name;
  for (const auto &[stem, source] : sources) {
    const double ink = InkPixels(Png(stem));
    const double diff = TrimmedDiffer(Png(stem), Png(source));
    std::printf("%s: %.0f of %.0f ink pixels differ\n", stem.c_str(), diff, ink);
    EXPECT_LT(diff, ink / 10) << stem;
  }
}

// Two squares with a square hole each, as one PolyPolygon, the holes wound
// the other way round as writers wind them; `holes` false draws the same
// squares whole.
WmfBuilder Holes(bool holes) {
  WmfBuilder w = Sheet();
  w.Pen(0, 24, 0x000000).Select(0).Brush(0, 0x0000FF).Select(1);
  std::vector<std::vector<std::pair<int, int>>> parts;
  for (int left : {200, 2600}) {
    parts.push_back({{left, 200}, {left + 2000, 200}, {left + 2000, 2200}, {left, 2200}});
    if (holes) parts.push_back({{left + 500, 700}, {left + 500, 1700}, {left + 1500, 1700}, {left + 1500, 700}});
  }
  w.PolyPolygon(parts);
  return w.End(), w;
}

TEST_F(Wpg2PeerTest, PolyPolygonHolesStayOpen) {
  std::vector<std::string> files;
  for (const auto &[name, wmf] : std::map<std::string, WmfBuilder>{{"holes", Holes(true)}, {"whole", Holes(false)}}) {
    wmf.WriteTo(PathOf(name + ".wmf"));
    ASSERT_EQ(Convert(toWpg_, name + ".wmf", name + "_wpg.wpg"), 0);
    files.push_back(name + ".wmf");
    files.push_back(name + "_wpg.wpg");
  }
  RenderAll(files);
  const double ink = InkPixels(Png("holes"));
  ASSERT_GT(ink, 5000);
  EXPECT_LT(TrimmedDiffer(Png("holes_wpg"), Png("holes")), ink / 10) << "in LibreOffice";
  ASSERT_EQ(DrawWithWpg2svg(PathOf("holes_wpg.wpg"), PathOf("holes_libwpg")).status, 0);
  EXPECT_LT(TrimmedDiffer(PathOf("holes_libwpg.png"), Png("holes")), ink / 10) << "in libwpg";
  // The bound does see holes filled in.
  EXPECT_GT(TrimmedDiffer(Png("whole_wpg"), Png("holes")), ink / 10);
}

// Equation-editor pictures set every glyph by ExtTextOut at the current
// position; LibreOffice sets the text in faces of its own, so only where it
// lands is compared.  libwpg puts a text line's point at its baseline, not
// its top, and so cuts the top line off: it is only held to reading them.
// The equations' window is not their frame: drawn onto it, as a viewer of
// the metafile does, their text fills the frame to its right edge.
// LibreOffice sets a WPG's text lines in an upright face a little to the
// right of their points and cuts what then runs past the page, so the
// direct rendering is held to the line of text it shows, and the layout
// to the kit's own reading of the WPG back into a metafile.
TEST_F(Wpg2PeerTest, EquationTextStandsWhereItsSourceHasIt) {
  const fs::path corpus = fs::path(KEEL_CORPUS) / "wmf";
  const std::vector<std::string> real = {"poi__test-data__slideshow__64716_image1",
                                         "wmfemfviewer__test_files__media__image201",
                                         "wmfemfviewer__test_files__media__image60"};
  std::vector<std::string> files, names;
  for (const auto &name : real) {
    if (!fs::exists(corpus / (name + ".wmf"))) continue;
    fs::copy_file(corpus / (name + ".wmf"), PathOf(name + ".wmf"));
    ASSERT_EQ(Convert(toWpg_, name + ".wmf", name + "_wpg.wpg"), 0) << name;
    EXPECT_GT(Wpg2svgElements(PathOf(name + "_wpg.wpg")), 1) << name << ": wpg2svg did not read it";
    ASSERT_EQ(Convert(toWmf_, name + "_wpg.wpg", name + "_back.wmf"), 0) << name;
    files.push_back(name + ".wmf");
    files.push_back(name + "_wpg.wpg");
    files.push_back(name + "_back.wmf");
    names.push_back(name);
  }
  if (names.empty()) GTEST_SKIP() << "no corpus";
  RenderAll(files);
  for (const auto &name : names) {
    SCOPED_TRACE(name);
    const InkLayout source = InkLayoutOf(Png(name)), wpg = InkLayoutOf(Png(name + "_wpg")),
                    back = InkLayoutOf(Png(name + "_back"));
    std::printf("%s: aspect %.2f (read back %.2f) of %.2f, %d cells differ (read back %d)\n", name.c_str(),
                wpg.aspect, back.aspect, source.aspect, LayoutCellsDiffer(source, wpg),
                LayoutCellsDiffer(source, back));
    ASSERT_GT(source.aspect, 1.5);  // a line of text, wider than tall
    EXPECT_NEAR(wpg.aspect / source.aspect, 1.0, 0.35);
    EXPECT_NEAR(back.aspect / source.aspect, 1.0, 0.2);
    EXPECT_LE(LayoutCellsDiffer(source, back), 12);
  }
}

}  // namespace
