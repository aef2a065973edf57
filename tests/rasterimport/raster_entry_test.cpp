// Both raster filters through their other ways in: the embedded-picture
// entry point writes the same metafile, and a cancel from the progress
// callback ends the conversion with the callback's code and no output.
#include <gtest/gtest.h>

#include <filesystem>

#include "raster_builders.h"

namespace {

struct Input {
  const char *filter;
  Bytes bytes;
};

std::vector<Input> Inputs() {
  Pcx pcx;
  pcx.width = 700, pcx.height = 30, pcx.lineBytes = 700;
  for (int row = 0; row < 30; ++row)
    for (int i = 0; i < 700; ++i) pcx.data.push_back(static_cast<uint8_t>((row + i) % 0xC0));
  pcx.trailer = true;
  Bmp bmp;
  bmp.bits = 24, bmp.width = 300, bmp.height = 20;
  bmp.FillRows();
  return {{"pcxmeta", pcx.Build()}, {"bmpmeta", bmp.Build()}};
}

// Cancels once a tenth of the input is read: among the rows, after the
// output was begun.
int gCalls = 0;
int16_t CancelAtATenth(FilterParams *, int16_t percentage) {
  ++gCalls;
  return percentage >= 10 ? 77 : 0;
}

TEST_F(RasterTest, EmbeddedEntryWritesTheSameMetafile) {
  for (const Input &in : Inputs()) {
    SCOPED_TRACE(in.filter);
    FilterLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(KEEL_LIB_DIR, in.filter, &error)) << error;
    WriteFile(PathOf("in.img"), in.bytes);
    ASSERT_EQ(library.Convert(PathOf("in.img"), PathOf("named.wmf")), 0);
    ASSERT_EQ(library.ConvertEmbedded(PathOf("in.img"), PathOf("embedded.wmf")), 0);
    EXPECT_EQ(ReadFile(PathOf("named.wmf")), ReadFile(PathOf("embedded.wmf")));
  }
}

TEST_F(RasterTest, CancelFromTheCallbackEndsWithItsCode) {
  for (const Input &in : Inputs()) {
    SCOPED_TRACE(in.filter);
    FilterLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(KEEL_LIB_DIR, in.filter, &error)) << error;
    WriteFile(PathOf("in.img"), in.bytes);
    WriteFile(PathOf("out.wmf"), {1, 2, 3});  // what was there is gone: the output was begun
    gCalls = 0;
    const uint32_t blocks = KernelLiveBlocks();
    EXPECT_EQ(library.Convert(PathOf("in.img"), PathOf("out.wmf"), CancelAtATenth), 77);
    EXPECT_EQ(KernelLiveBlocks(), blocks);
    EXPECT_GT(gCalls, 2);
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.wmf")));
  }
}

}  // namespace
