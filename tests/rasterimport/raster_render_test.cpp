// LibreOffice draws the metafiles of both raster filters as their bitmap
// says: upright, the right way round and in its colours.  The pictures are
// built in code for every layout the filters write (planes, palettes,
// top-down and bottom-up rows, run-length and bit-field pixels); each
// drawing, cut from its page and brought back to the picture's size, must
// match the pixels decoded from the record.
#include <gtest/gtest.h>

#include <filesystem>

#include "peer_pictures.h"
#include "raster_builders.h"

namespace {

constexpr int kWidth = 128, kHeight = 96;

// A picture with no white edge (the page is cut at its white margin) and no
// symmetry that would hide a flip: quadrants of four indices and a stripe.
int IndexAt(int x, int y, int colours) {
  int quadrant = (x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0);
  if (x / 8 == y / 8 + 2) quadrant = 4;
  return quadrant % colours;
}
const uint8_t kColours[5][3] = {{200, 20, 20}, {20, 160, 20}, {20, 20, 200}, {220, 200, 0}, {0, 0, 0}};

Bytes PaletteBytes(int entries, bool quads) {
  Bytes p;
  for (int i = 0; i < entries; ++i) {
    const uint8_t *c = kColours[i % 5];
    if (quads) {
      Append(p, {c[2], c[1], c[0], 0});
    } else {
      Append(p, {c[0], c[1], c[2]});
    }
  }
  return p;
}

Bytes Packed(int bits, int y, int colours, int rowBytes) {
  Bytes row(static_cast<size_t>(rowBytes), 0);
  for (int x = 0; x < kWidth; ++x) {
    const int v = IndexAt(x, y, colours), bit = x * bits;
    row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
  }
  return row;
}

Pcx PcxIndexed(int bits) {
  Pcx p;
  p.bits = bits, p.width = kWidth, p.height = kHeight, p.lineBytes = kWidth * bits / 8;
  p.palette16 = PaletteBytes(16, false);
  for (int y = 0; y < kHeight; ++y) Append(p.data, Literal(Packed(bits, y, bits == 1 ? 2 : 5, p.lineBytes)));
  if (bits == 8) {
    p.trailer = true;
    p.palette256 = PaletteBytes(256, false);
  }
  return p;
}

Pcx PcxPlanes() {
  Pcx p;
  p.bits = 1, p.planes = 4, p.width = kWidth, p.height = kHeight, p.lineBytes = kWidth / 8;
  p.palette16 = PaletteBytes(16, false);
  for (int y = 0; y < kHeight; ++y)
    for (int plane = 0; plane < 4; ++plane) {
      Bytes line(static_cast<size_t>(p.lineBytes), 0);
      for (int x = 0; x < kWidth; ++x)
        if ((IndexAt(x, y, 5) >> plane) & 1) line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      Append(p.data, Literal(line));
    }
  return p;
}

Pcx PcxTrueColour() {
  Pcx p;
  p.planes = 3, p.width = kWidth, p.height = kHeight, p.lineBytes = kWidth;
  for (int y = 0; y < kHeight; ++y)
    for (int c = 0; c < 3; ++c) {
      Bytes line;
      for (int x = 0; x < kWidth; ++x) line.push_back(kColours[IndexAt(x, y, 5)][c]);
      Append(p.data, Literal(line));
    }
  return p;
}

Bmp BmpIndexed(bool topDown) {
  Bmp b;
  b.width = kWidth, b.height = topDown ? -kHeight : kHeight;
  b.table = PaletteBytes(256, true);
  for (int row = 0; row < kHeight; ++row) Append(b.rows, Packed(8, topDown ? row : kHeight - 1 - row, 5, kWidth));
  return b;
}

Bmp BmpRunLength() {
  Bmp b = BmpIndexed(false);
  b.compression = 1;
  Bytes rows;
  for (int row = 0; row < kHeight; ++row) {
    const int y = kHeight - 1 - row;
    for (int x = 0; x < kWidth;) {
      const int v = IndexAt(x, y, 5);
      int n = 1;
      while (x + n < kWidth && n < 255 && IndexAt(x + n, y, 5) == v) ++n;
      Append(rows, {static_cast<uint8_t>(n), static_cast<uint8_t>(v)});
      x += n;
    }
    Append(rows, {0, 0});
  }
  Append(rows, {0, 1});
  b.rows = rows;
  return b;
}

Bmp BmpFiveSixFive(bool topDown) {
  Bmp b;
  b.bits = 16, b.compression = 3, b.width = kWidth, b.height = topDown ? -kHeight : kHeight;
  b.masks[0] = 0xF800, b.masks[1] = 0x07E0, b.masks[2] = 0x001F;
  for (int row = 0; row < kHeight; ++row)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t *c = kColours[IndexAt(x, topDown ? row : kHeight - 1 - row, 5)];
      const int v = (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3;
      Append(b.rows, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
  return b;
}

struct Picture {
  std::string name;
  std::string filter;
  Bytes bytes;
};

// The decoded pixels as a PPM that ImageMagick's compare reads.
void WritePpm(const std::string &path, const RgbPicture &p) {
  const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  Bytes b(head.begin(), head.end());
  Append(b, p.rgb);
  WriteFile(path, b);
}

TEST_F(RasterTest, LibreOfficeDrawsTheBitmapUpright) {
  if (!ProgramsOnPath({"soffice", "convert", "compare"})) GTEST_SKIP() << "LibreOffice or ImageMagick missing";
  const std::vector<Picture> pictures = {
      {"pcx1", "pcxmeta", PcxIndexed(1).Build()},     {"pcx4", "pcxmeta", PcxIndexed(4).Build()},
      {"pcx8", "pcxmeta", PcxIndexed(8).Build()},     {"pcxplanes", "pcxmeta", PcxPlanes().Build()},
      {"pcx24", "pcxmeta", PcxTrueColour().Build()},  {"bmp8", "bmpmeta", BmpIndexed(false).Build()},
      {"bmp8topdown", "bmpmeta", BmpIndexed(true).Build()}, {"bmprle", "bmpmeta", BmpRunLength().Build()},
      {"bmp565", "bmpmeta", BmpFiveSixFive(false).Build()}, {"bmp565topdown", "bmpmeta", BmpFiveSixFive(true).Build()},
  };
  std::vector<std::string> metafiles;
  for (const Picture &p : pictures) {
    SCOPED_TRACE(p.name);
    RasterConversion c = Convert(p.filter, p.bytes);
    ASSERT_EQ(c.result, 0);
    const RgbPicture decoded = DecodeDib(c.dib);
    ASSERT_EQ(decoded.width, kWidth);
    ASSERT_EQ(decoded.height, kHeight);
    WritePpm(PathOf(p.name + ".ppm"), decoded);
    std::filesystem::rename(PathOf("out.wmf"), PathOf(p.name + ".wmf"));
    metafiles.push_back(PathOf(p.name + ".wmf"));
  }
  CommandResult r = RenderWithLibreOffice(dir_.path(), metafiles);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const Picture &p : pictures) {
    SCOPED_TRACE(p.name);
    const std::string drawn = PathOf("png/" + p.name + ".png"), cut = PathOf(p.name + ".cut.png");
    ASSERT_TRUE(FileExists(drawn));
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "!";
    ASSERT_EQ(RunCommand({"convert", drawn, "-trim", "+repage", "-resize", size, cut}).status, 0);
    // The edges between the colours blur when the drawing is scaled back,
    // and a mirrored bitmap is drawn a pixel taller or shorter: some 5% of
    // the pixels.  A flip or a wrong colour differs in most of them.
    const double differ = DifferentPixels(cut, PathOf(p.name + ".ppm"), 20);
    EXPECT_LT(differ, kWidth * kHeight / 8) << "of " << kWidth * kHeight;
  }
}

}  // namespace
