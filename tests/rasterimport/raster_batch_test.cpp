// keelconv as a user runs it on raster pictures: one file, and a batch of
// mixed PCX and BMP files converted in parallel, one of them broken.
#include <gtest/gtest.h>

#include <filesystem>

#include "raster_builders.h"

namespace {

namespace fs = std::filesystem;

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";

// The 24 data bytes, 3 rows of 4 planes of 2 bytes, run from 0x10 to 0x27. They stay below 0xC0,
// so each stands for itself and needs no escaping as Literal() would add.
Pcx PlanarPcx() {
  Pcx p;
  p.bits = 1, p.planes = 4, p.width = 16, p.height = 3, p.lineBytes = 2;
  for (int i = 0; i < 3 * 4 * 2; ++i) p.data.push_back(static_cast<uint8_t>(0x10 + i));
  return p;
}

Pcx PalettePcx() {
  Pcx p;
  p.width = 30, p.height = 20, p.lineBytes = 30;
  // 0xDE is 0xC0 + 30: one run fills a whole 30-byte row with the row's number.
  for (int row = 0; row < 20; ++row) Append(p.data, {0xDE, static_cast<uint8_t>(row)});
  p.trailer = true;
  return p;
}

Bmp TrueColourBmp() {
  Bmp b;
  b.bits = 24, b.width = 33, b.height = 7;
  // Must follow the sizes, which FillRows() reads: 33 * 3 = 99 bytes pad to a stride of 100, so
  // 700 bytes in all.
  b.FillRows();
  return b;
}

Bmp RunLengthBmp() {
  Bmp b;
  b.compression = 1, b.width = 8, b.height = 2;
  b.GreyTable(256);
  // Eight pixels of index 3, end of row, four of index 9, end of bitmap; the second row stops
  // halfway.
  b.rows = {8, 3, 0, 0, 4, 9, 0, 1};
  return b;
}

class RasterKeelconv : public RasterTest {
 protected:
  // Every output of the batch is a sound metafile of the picture's size.
  void ExpectConverted(const std::string &path, int width, int height) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(FileExists(path));
    RasterConversion c;
    // ExpectSound() asserts this first. A failed assertion leaves only the helper, so the test
    // goes on to its other outputs.
    c.outputExists = true;
    c.wmf = ParseWmf(ReadFile(path));
    c.dib = FindDib(c.wmf);
    ExpectSound(c);
    EXPECT_EQ(c.wmf.right(), width);
    EXPECT_EQ(c.wmf.bottom(), height);
  }
};

TEST_F(RasterKeelconv, ConvertsOneFileByItsExtension) {
  WriteFile(PathOf("picture.pcx"), PalettePcx().Build());
  CommandResult r = RunCommand({kKeelconv, PathOf("picture.pcx"), PathOf("picture.wmf")});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectConverted(PathOf("picture.wmf"), 30, 20);
}

TEST_F(RasterKeelconv, ConvertsAMixedBatchAndNamesTheFileThatFails) {
  fs::create_directories(PathOf("in"));
  fs::create_directories(PathOf("out"));
  WriteFile(PathOf("in/planar.pcx"), PlanarPcx().Build());
  WriteFile(PathOf("in/palette.pcx"), PalettePcx().Build());
  WriteFile(PathOf("in/colour.bmp"), TrueColourBmp().Build());
  WriteFile(PathOf("in/runs.bmp"), RunLengthBmp().Build());
  Bytes broken = TrueColourBmp().Build();
  // The header still promises 7 rows, but the last has only 90 of its 100 bytes.
  broken.resize(broken.size() - 10);
  WriteFile(PathOf("in/broken.bmp"), broken);

  std::vector<std::string> args = {kKeelconv, "--to", "wmf", "-o", PathOf("out"), "-j", "3"};
  // The broken file sits in the middle, so files queued behind it must still convert.
  for (const char *name : {"planar.pcx", "colour.bmp", "broken.bmp", "palette.pcx", "runs.bmp"})
    args.push_back(PathOf(std::string("in/") + name));
  CommandResult r = RunCommand(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken.bmp"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-39"), std::string::npos) << r.err;
  ExpectConverted(PathOf("out/planar.wmf"), 16, 3);
  ExpectConverted(PathOf("out/palette.wmf"), 30, 20);
  ExpectConverted(PathOf("out/colour.wmf"), 33, 7);
  ExpectConverted(PathOf("out/runs.wmf"), 8, 2);
  EXPECT_FALSE(FileExists(PathOf("out/broken.wmf")));
  // Five inputs less the broken one; a partial output under another name would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(PathOf("out")), fs::directory_iterator{}), 4);
}

}  // namespace
