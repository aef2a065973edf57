// Standard metafiles against an independent reader: LibreOffice draws the
// metafile as it is and the PICT keelconv made from it, and the two
// drawings must agree.
#include <gtest/gtest.h>

#include <filesystem>

#include "peer_pictures.h"
#include "test_support.h"
#include "wmf_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";

Bytes Standard(const WmfBuilder &w, uint8_t type) {
  Bytes b = w.bytes();
  b.erase(b.begin(), b.begin() + 22);
  b[0] = type;
  return b;
}

// A framed background over the whole picture, so that trimming each
// rendering finds the same box, and shapes in distinct places and colours.
// LibreOffice places a metafile without the placeable header only by its
// window, so both have one (the box from drawing records alone is held to
// its bounds in the host's own tests).
WmfBuilder Shapes(int x, int y) {
  WmfBuilder w(0, 0, 0, 0, 0);
  w.SetWindowOrg(x, y).SetWindowExt(288, 144);
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, 0xE0F0FF).Select(1).Rectangle(x, y, x + 288, y + 144);
  w.Brush(0, 0x0000FF).Select(2).Rectangle(x + 10, y + 10, x + 90, y + 60);
  w.Brush(0, 0x00C000).Select(3).Ellipse(x + 110, y + 10, x + 190, y + 70);
  w.Brush(0, 0xFF0000).Select(4).Points(0x0324, {{x + 200, y + 130}, {x + 240, y + 20}, {x + 280, y + 130}});
  return w;
}

std::string Normalised(const std::string &dir, const std::string &png) {
  const std::string out = dir + "/" + png + ".norm.png";
  CommandResult r = NormaliseRendering(dir + "/png/" + png, out);
  EXPECT_EQ(r.status, 0) << png << r.err;
  return out;
}

}  // namespace

TEST(KeelconvPeer, AStandardMetafileIsDrawnLikeItsSource) {
  if (!ProgramsOnPath({"soffice", "convert", "compare"})) GTEST_SKIP() << "LibreOffice or ImageMagick not installed";
  TempDir dir;
  struct Case {
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"memory", Standard(Shapes(0, 0).End(), 1)},
      {"disk", Standard(Shapes(-100, 50).End(), 2)},
  };
  std::vector<std::string> files;
  for (const auto &c : cases) {
    WriteFile(dir / (c.name + "-in.wmf"), c.bytes);
    auto r = RunCommand({kKeelconv, "-q", dir / (c.name + "-in.wmf"), dir / (c.name + "-pict.pct")});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    // LibreOffice takes only type 1 from a file without the placeable
    // header; the two types differ in nothing else.
    Bytes source = c.bytes;
    source[0] = 1;
    WriteFile(dir / (c.name + ".wmf"), source);
    files.push_back(dir / (c.name + ".wmf"));
    files.push_back(dir / (c.name + "-pict.pct"));
  }
  CommandResult rendered = RenderWithLibreOffice(dir.path(), files);
  ASSERT_EQ(rendered.status, 0) << rendered.out << rendered.err;
  for (const auto &c : cases) {
    const std::string source = Normalised(dir.path(), c.name + ".png");
    const std::string ours = Normalised(dir.path(), c.name + "-pict.png");
    EXPECT_LT(NormalisedDifference(source, ours), 0.04) << c.name;
  }
}
