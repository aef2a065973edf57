// metasvg against independent readers: librsvg (rsvg-convert) and
// LibreOffice both read every SVG the filter makes of the test cases and of
// the sample metafiles, and draw it as LibreOffice draws the metafile
// itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../metaread/export_pictures.h"
#include "metasvg_fixture.h"
#include "peer_pictures.h"
#include "svg_cases.h"

namespace fs = std::filesystem;

namespace {

WmfBuilder Canvas() { return FramedCanvas(0xE0F0FF); }

WmfBuilder Shapes(int shift) {
  WmfBuilder w = Canvas();
  PutShapes(w, shift, 3);
  return w;
}

WmfBuilder PatternsAndArcs() {
  WmfBuilder w = Canvas();
  PutPatternsAndArcs(w);
  return w;
}

WmfBuilder Bitmaps() {
  WmfBuilder w = Canvas();
  PutColourBars(w);
  std::vector<uint8_t> mono;
  for (int r = 0; r < 16; ++r) mono.insert(mono.end(), {uint8_t(r & 8 ? 0xFF : 0x00), uint8_t(r & 8 ? 0 : 0xFF), 0, 0});
  w.StretchDib(10, 10, 60, 60, 0, 0, 16, 16, WmfBuilder::Dib(16, 16, 1, 0, {0xFF0000, 0x0000FF}, mono));
  std::vector<uint8_t> bgr;  // 4 x 4, 24 bits: red, green, blue and yellow quarters
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t c = y >= 2 ? (x >= 2 ? 0x00FF00 : 0xFF0000) : (x >= 2 ? 0xFFFF00 : 0x0000FF);
      bgr.insert(bgr.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  w.StretchDib(210, 70, 70, -60, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 24, 0, {}, bgr));
  return w;
}

// A square with a square hole and a frame with two windows.
WmfBuilder Holes() {
  WmfBuilder w = Canvas();
  w.Pen(5, 0, 0).Select(0).Brush(0, 0x0000C0).Select(1);
  w.PolyPolygon({{{10, 10}, {130, 10}, {130, 130}, {10, 130}}, {{40, 40}, {100, 40}, {100, 100}, {40, 100}}});
  w.PolyPolygon({{{150, 20}, {280, 20}, {280, 120}, {150, 120}},
                 {{165, 40}, {205, 40}, {205, 100}, {165, 100}},
                 {{225, 40}, {265, 40}, {265, 100}, {225, 100}}});
  return w;
}

WmfBuilder Dashes() {
  WmfBuilder w = Canvas();
  for (int style = 0; style < 5; ++style) {
    w.Pen(style, style == 0 ? 6 : 1, 0x000000).Select(0);
    w.MoveTo(20, 20 + 25 * style).LineTo(268, 20 + 25 * style);
    w.Delete(0);
  }
  return w;
}

// Text in two faces, an accent, and a word turned upright by its
// escapement.
WmfBuilder Text() {
  WmfBuilder w = Canvas();
  w.Record(0x0102, {1});
  w.Font(-36, 700, true, 0x12, "Times New Roman").Select(0).SetTextColor(0x008000).SetTextAlign(24);
  w.TextOut(20, 60, "Caf\xE9 noir");
  w.RecordBytes(0x02FB, {224, 255, 0, 0, 0x84, 0x03, 0, 0, 0x90, 1, 0, 0, 0, 0, 0, 0, 0, 0x22, 'A', 'r', 'i', 'a', 'l', 0});
  w.Select(1).SetTextColor(0xC00000).TextOut(250, 130, "upward");
  return w;
}

class MetasvgPeerTest : public MetasvgFixture {
 protected:
  void SetUp() override {
    if (!ProgramsOnPath({"soffice", "rsvg-convert", "convert", "compare"}))
      GTEST_SKIP() << "LibreOffice, librsvg or ImageMagick not installed";
  }

  // rsvg-convert draws the SVG as STEM-rsvg.png; false when it refuses it.
  bool DrawnByRsvg(const std::string &stem) {
    const CommandResult r = RunCommand({"rsvg-convert", "-b", "white", "-o", Path(stem + "-rsvg.png"), Path(stem + ".svg")});
    EXPECT_EQ(r.status, 0) << stem << ": " << r.err;
    return r.status == 0 && fs::exists(Path(stem + "-rsvg.png"));
  }

  std::string Normalised(const std::string &png) {
    const std::string out = png + ".norm.png";
    EXPECT_EQ(NormaliseRendering(png, out).status, 0) << png;
    return out;
  }
};

TEST_F(MetasvgPeerTest, BothReadersTakeEverySvgOfTheCasesAndTheSamples) {
  std::vector<std::string> svgs;
  auto add = [&](const WmfBuilder &wmf) {
    const std::string stem = "case" + std::to_string(svgs.size());
    ConvertToText(wmf, stem);
    svgs.push_back(stem);
  };
  for (const ShapeCase &c : ShapeCases()) {
    WmfBuilder w = Picture();
    c.records(w);
    add(w.End());
  }
  for (const TextCase &c : TextCases()) {
    WmfBuilder w = Picture();
    c.records(w);
    add(w.End());
  }
  for (const WmfBuilder &w : {Shapes(0), PatternsAndArcs(), Bitmaps(), Holes(), Dashes(), Text(), DrawingState(Canvas())})
    add(WmfBuilder(w).End());
  // The samples through keelconv, which also makes a placeable copy of a
  // metafile that has none.
  int samples = 0;
  for (const auto &e : fs::directory_iterator(fs::path(KEEL_CORPUS) / "wmf")) {
    if (e.path().extension() != ".wmf") continue;
    const std::string stem = e.path().stem().string();
    ++samples;
    const CommandResult r = RunCommand({std::string(KEEL_BIN_DIR) + "/keelconv", "-q", e.path(), Path(stem + ".svg")});
    if (r.status != 0) continue;  // what no export converts (a file cut short) is the filters' tests' business
    svgs.push_back(stem);
  }
  ASSERT_GT(samples, 20);
  std::vector<std::string> paths;
  for (const std::string &stem : svgs) {
    std::string error;
    auto root = ParseXml(ReadText(Path(stem + ".svg")), &error);
    EXPECT_NE(root, nullptr) << stem << ": " << error;
    EXPECT_TRUE(DrawnByRsvg(stem)) << stem;
    // LibreOffice makes no picture at all of a drawing smaller than a
    // point (a damaged header's empty box); librsvg has read it above.
    if (root != nullptr && std::strtod((*root)["width"].c_str(), nullptr) < 1.0) continue;
    paths.push_back(Path(stem + ".svg"));
  }
  EXPECT_EQ(UndrawnByLibreOffice(dir_.path(), paths), std::vector<std::string>{});
}

constexpr double kTolerance = 0.04;

TEST_F(MetasvgPeerTest, TheSvgLooksLikeTheMetafile) {
  struct Picture {
    std::string name;
    std::string wmf;
  };
  std::vector<Picture> pictures;
  auto make = [&](const std::string &name, WmfBuilder w) {
    w.End().WriteTo(Path(name + ".wmf"));
    pictures.push_back({name, Path(name + ".wmf")});
  };
  make("shapes", Shapes(0));
  make("moved", Shapes(60));
  make("patterns", PatternsAndArcs());
  make("bitmaps", Bitmaps());
  make("holes", Holes());
  make("dashes", Dashes());
  make("text", Text());
  make("state", DrawingState(Canvas()));
  for (const char *r : {"libwmf__examples__2doorvan.wmf", "imagemagick__PerlMagick__t__wmf__clock.wmf",
                        "libwmf__examples__fjftest.wmf", "poi__test-data__slideshow__santa.wmf",
                        "imagemagick__PerlMagick__t__wmf__wizard.wmf"}) {
    const fs::path p = fs::path(KEEL_CORPUS) / "wmf" / r;
    if (!fs::exists(p)) continue;
    const std::string name = fs::path(r).stem().string();
    fs::copy_file(p, Path(name + ".wmf"), fs::copy_options::overwrite_existing);
    pictures.push_back({name, Path(name + ".wmf")});
  }
  std::vector<std::string> files;
  for (const Picture &p : pictures) {
    // Different stems: LibreOffice names each PNG after its input's stem.
    ASSERT_EQ(lib_.Convert(p.wmf, Path(p.name + "-svg.svg")), 0) << p.name;
    ASSERT_TRUE(DrawnByRsvg(p.name + "-svg")) << p.name;
    files.push_back(p.wmf);
    files.push_back(Path(p.name + "-svg.svg"));
  }
  const CommandResult r = RenderWithLibreOffice(dir_.path(), files);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  for (const Picture &p : pictures) {
    const std::string source = Normalised(Path("png/" + p.name + ".png"));
    const std::string byLibreOffice = Normalised(Path("png/" + p.name + "-svg.png"));
    const std::string byRsvg = Normalised(Path(p.name + "-svg-rsvg.png"));
    // Text is set in whatever faces each renderer finds for the names:
    // it is held to lying where the metafile's does.
    const double tolerance = p.name == "text" ? 0.15 : kTolerance;
    EXPECT_LT(NormalisedDifference(source, byLibreOffice), tolerance) << p.name << " drawn by LibreOffice";
    EXPECT_LT(NormalisedDifference(source, byRsvg), tolerance) << p.name << " drawn by librsvg";
  }
  // The comparison can tell: one rectangle moved is well over the limit.
  EXPECT_GT(NormalisedDifference(Normalised(Path("png/shapes.png")), Normalised(Path("moved-svg-rsvg.png"))), kTolerance);
}

}  // namespace
