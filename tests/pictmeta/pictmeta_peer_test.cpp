// Independent readers: every metafile this filter writes must be read by
// libwmf's wmf2svg and by LibreOffice, and LibreOffice must draw the source
// PICT and the metafile alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "peer_pictures.h"
#include "picture_format.h"
#include "pictmeta_fixture.h"

namespace {

namespace fs = std::filesystem;

// The pictures LibreOffice draws from all the files given (in the test's
// folder), in one start.
void RenderAll(const std::string &dir, const std::vector<std::string> &files) {
  std::vector<std::string> paths;
  for (const auto &f : files) paths.push_back(dir + "/" + f);
  CommandResult r = RenderWithLibreOffice(dir, paths);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Both renderings are blurred a little first, so that the one-pixel edges
// where QuickDraw and metafile playback round differently (and the pen that
// QuickDraw hangs inside a frame while playback centres it) fade below the
// fuzz, while a shape out of place, of the wrong colour or missing does not.
std::string Blurred(const std::string &png) {
  std::string soft = png + ".soft.png";
  RunCommand({"convert", png, "-blur", "0x2", soft});
  return soft;
}

// Pixels that differ by more than the fuzz between two renderings.
double RenderingsDiffer(const std::string &a, const std::string &b) {
  return DifferentPixels(Blurred(a), Blurred(b), 25);
}

// Pixels that are not white.
double InkPixels(const std::string &png) {
  RunCommand({"convert", png, "-fill", "white", "-colorize", "100%", png + ".white.png"});
  return DifferentPixels(png, png + ".white.png", 10);
}

bool DrawsSomething(const WmfFile &f) {
  for (const auto &r : f.records) {
    switch (r.function) {
      case 0x0324: case 0x0325: case 0x041B: case 0x0418: case 0x061C:
      case 0x0817: case 0x081A: case 0x0830: case 0x0521: case 0x0F43:
        return true;
      default: break;
    }
  }
  return false;
}

// wmf2svg refuses a metafile with nothing drawn ("bounding box has null or
// negative size"): it measures the picture by what it draws.
void ExpectWmf2SvgReads(const std::string &wmf, const WmfFile &parsed) {
  CommandResult r = RunCommand({"wmf2svg", "-o", wmf + ".svg", wmf});
  const int status = r.status;
  const std::string said = r.out + r.err;
  if (DrawsSomething(parsed)) {
    EXPECT_EQ(status, 0) << wmf << ": " << said;
    EXPECT_EQ(said.find("ERROR"), std::string::npos) << wmf << ": " << said;
  } else {
    EXPECT_TRUE(status == 0 || said.find("bounding box has null") != std::string::npos) << wmf << ": " << said;
  }
}

class PictMetaPeerTest : public PictMetaTest {};

// Every picture is 200 x 200 points.  LibreOffice sizes a picture by its
// resolution only when the header gives one; at 72 dpi the frame is the
// same as without.
PictBuilder Canvas() {
  PictBuilder p;
  p.SetFrame(0, 0, 200, 200);
  p.ExtendedHeader(72, 0, 0, 200, 200);
  return p;
}

PictBuilder Shapes() {
  PictBuilder p = Canvas();
  p.Op(0x1A).Words({0xFFFF, 0, 0}).Op(0x31).Rect(10, 10, 60, 90);
  p.Op(0x1A).Words({0, 0, 0xFFFF}).Op(0x51).Rect(70, 10, 130, 90);
  // LibreOffice's own PICT reader draws round rectangles square, so the
  // round rectangle stays out of the comparison.
  p.Op(0x1A).Words({0, 0x8000, 0}).Op(0x31).Rect(10, 100, 60, 190);
  p.Op(0x1A).Words({0, 0, 0}).Op(0x07).Words({3, 3}).Op(0x30).Rect(70, 100, 130, 190);
  p.Op(0x1A).Words({0xFFFF, 0x8000, 0}).Op(0x31).Rect(150, 20, 190, 180);
  return p.End(), p;
}

PictBuilder Polygons() {
  PictBuilder p = Canvas();
  p.Op(0x1A).Words({0x8000, 0, 0x8000});
  p.Op(0x71).Word(10 + 4 * 4).Rect(10, 10, 150, 190).Words({10, 100, 150, 190, 150, 10, 10, 100});
  p.Op(0x1A).Words({0, 0, 0}).Op(0x07).Words({4, 4});
  p.Op(0x20).Words({170, 10, 170, 190});
  p.Op(0x22).Words({180, 10}).Byte(100).Byte(10);
  return p.End(), p;
}

PictBuilder Arcs() {
  PictBuilder p = Canvas();
  p.Op(0x1A).Words({0xFFFF, 0, 0}).Op(0x61).Rect(10, 10, 190, 190).Words({0, 90});
  p.Op(0x1A).Words({0, 0, 0xFFFF}).Op(0x69).Words({180, 60});
  p.Op(0x1A).Words({0, 0, 0}).Op(0x07).Words({3, 3}).Op(0x60).Rect(40, 40, 160, 160).Words({270, 120});
  return p.End(), p;
}

// Four coloured quadrants and a black band along the top: a flipped,
// mirrored or miscoloured bitmap shows.
PictBuilder Bitmap8() {
  PictBuilder p = Canvas();
  const int w = 80, h = 60;
  p.Op(0x98).Word(0x8000 | w).Rect(0, 0, h, w);
  p.Words({0, 0}).Long(0).Long(0x480000).Long(0x480000).Words({0, 8, 1, 8}).Long(0).Long(0).Long(0);
  p.Long(0).Word(0).Word(4);
  p.Words({0, 0xFFFF, 0xFFFF, 0xFFFF, 1, 0xFFFF, 0, 0, 2, 0, 0xFFFF, 0, 3, 0, 0, 0xFFFF, 4, 0, 0, 0});
  p.Rect(0, 0, h, w).Rect(20, 30, 20 + 2 * h, 30 + 2 * w).Word(0);
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row(w);
    for (int x = 0; x < w; ++x) {
      bool right = x >= w / 2, lowerLeft = y >= h / 2 && !right;
      row[static_cast<size_t>(x)] = y < 8 ? 4 : static_cast<uint8_t>(1 + right + 2 * lowerLeft);
    }
    std::vector<uint8_t> packed = PackBitsRow(row);
    p.Byte(static_cast<int>(packed.size())).Bytes(packed);
  }
  return p.End(), p;
}

// A 1-bit map with only its top-left quarter black.
PictBuilder Bitmap1() {
  PictBuilder p = Canvas();
  p.Op(0x90).Word(4).Rect(0, 0, 32, 32).Rect(0, 0, 32, 32).Rect(20, 20, 180, 180).Word(0);
  for (int y = 0; y < 32; ++y) {
    uint8_t ink = y < 16 ? 0xFF : 0;
    p.Bytes({ink, ink, 0, 0});
  }
  return p.End(), p;
}

// Pattern fills in colour: both readers show a two-colour pattern as the
// grey (or tint) it averages to, and a pattern drawn solid shows.
PictBuilder Patterns() {
  PictBuilder p = Canvas();
  p.Op(0x0A).Bytes({0x81, 0x42, 0x24, 0x18, 0x10, 0x20, 0x40, 0x80}).Op(0x34).Rect(10, 10, 90, 190);
  p.Op(0x1A).Words({0, 0, 0xFFFF}).Op(0x09).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
  p.Op(0x51).Rect(100, 10, 190, 190);
  return p.End(), p;
}

// A picture at twice the screen resolution must come out the same size.
PictBuilder HighResolution() {
  PictBuilder p;
  p.SetFrame(0, 0, 200, 200);
  p.ExtendedHeader(144, 0, 0, 400, 400);
  p.Op(0x1A).Words({0, 0x8000, 0xFFFF}).Op(0x31).Rect(0, 0, 400, 400);
  p.Op(0x1A).Words({0xFFFF, 0xFFFF, 0}).Op(0x51).Rect(50, 100, 350, 300);
  return p.End(), p;
}

TEST_F(PictMetaPeerTest, LibreOfficeDrawsPictAndMetafileAlike) {
  const std::map<std::string, PictBuilder> pictures = {
      {"shapes", Shapes()}, {"polygons", Polygons()}, {"arcs", Arcs()},
      {"bitmap8", Bitmap8()}, {"bitmap1", Bitmap1()}, {"highres", HighResolution()},
      {"patterns", Patterns()},
  };
  std::vector<std::string> files;
  for (const auto &[name, pict] : pictures) {
    SCOPED_TRACE(name);
    std::string in = PathOf(name + ".pict"), out = PathOf(name + "_wmf.wmf");
    pict.Write(in);
    Conversion c = ConvertFile(in, out);
    ASSERT_EQ(c.result, 0);
    ExpectWmf2SvgReads(out, c.wmf);
    files.push_back(name + ".pict");
    files.push_back(name + "_wmf.wmf");
  }
  RenderAll(dir_.path(), files);
  auto png = [this](const std::string &stem) { return PathOf("png/" + stem + ".png"); };
  for (const auto &[name, pict] : pictures) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(png(name))) << "LibreOffice could not read the PICT";
    ASSERT_TRUE(fs::exists(png(name + "_wmf"))) << "LibreOffice could not read the metafile";
    double ink = InkPixels(png(name));
    double diff = RenderingsDiffer(png(name), png(name + "_wmf"));
    ASSERT_GT(ink, 5000);
    std::printf("%s: %.0f of %.0f ink pixels differ\n", name.c_str(), diff, ink);
    EXPECT_LT(diff, ink / 5);
  }
  // The threshold does see a wrong picture.
  double ink = InkPixels(png("shapes"));
  double wrong = RenderingsDiffer(png("shapes"), png("arcs_wmf"));
  std::printf("shapes against arcs: %.0f of %.0f ink pixels differ\n", wrong, ink);
  EXPECT_GT(wrong, ink / 5);
}

TEST_F(PictMetaPeerTest, CorpusMetafilesAreReadByBothPeers) {
  std::vector<std::string> written;
  for (const auto &e : fs::directory_iterator(KEEL_CORPUS "/pict")) {
    if (!e.is_regular_file()) continue;
    std::string in = e.path().string();
    std::string error;
    auto format = DetectFormat(in, &error);
    std::string name = "c" + std::to_string(written.size()) + ".wmf";
    Conversion c = ConvertFile(in, PathOf(name), format && format->headerless);
    if (c.result != 0) continue;
    SCOPED_TRACE(in);
    ExpectWmf2SvgReads(PathOf(name), c.wmf);
    written.push_back(name);
  }
  ASSERT_GT(written.size(), 20u);
  RenderAll(dir_.path(), written);
  for (const auto &name : written)
    EXPECT_TRUE(fs::exists(PathOf("png/" + fs::path(name).stem().string() + ".png"))) << name;
}

}  // namespace
