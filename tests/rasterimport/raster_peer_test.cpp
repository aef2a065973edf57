// Pixels exact: for every PCX and BMP of the corpus that ImageMagick
// decodes, the bitmap inside the metafile, decoded back, holds ImageMagick's
// pixels, and libwmf's wmf2svg draws those same pixels from the metafile.  Where ImageMagick is known to misread a file, the test says why
// and compares with another independent reading instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "peer_pictures.h"
#include "raster_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> CorpusFiles(const std::string &folder) {
  std::vector<std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(std::string(KEEL_CORPUS) + "/" + folder))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A binary PPM as netpbm writes it, its pixels as 8-bit RGB.
Bytes PpmPixels(const std::string &ppm) {
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return {};
  in.get();
  const size_t at = static_cast<size_t>(in.tellg());
  if (ppm.size() < at + static_cast<size_t>(w) * h * 3) return {};
  return Bytes(ppm.begin() + static_cast<long>(at), ppm.begin() + static_cast<long>(at) + 3L * w * h);
}

Bytes NetpbmPcxPixels(const std::string &file) {
  CommandResult r = RunCommand({"pcxtoppm", file});
  return r.status == 0 ? PpmPixels(r.out) : Bytes{};
}

// Files ImageMagick reads wrongly, and the reading the test holds them to.
struct KnownMisreading {
  const char *name;  // the file's name ends so
  const char *why;
  std::string (*reference)(const std::string &file, const TempDir &dir);
};

// The file without the zeros between its image data and its 256-colour
// palette: ImageMagick looks for the palette right behind the data, where
// this file has padding; the palette 769 bytes before the end is the same.
std::string WithoutPaletteGap(const std::string &file, const TempDir &dir) {
  Bytes b = ReadFile(file);
  size_t marker = b.size() - 769, start = marker;
  while (start > 128 && b[start - 1] == 0) --start;
  b.erase(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(marker));
  WriteFile(dir / "reference.pcx", b);
  return dir / "reference.pcx";
}

// The same picture with the 40-byte header, beside it in the corpus.
std::string SameWithWindowsHeader(const std::string &file, const TempDir &) {
  return fs::path(file).parent_path() / "twelvemonkeys__imageio__imageio-bmp__bmpsuite__g__pal8.bmp";
}

// The CGA picture with the colours its own text names written into the
// header as four colours: ImageMagick and netpbm read the CGA's colour
// register stored there as colours of its own.
std::string WithCgaColoursSpelledOut(const std::string &file, const TempDir &dir) {
  Bytes b = ReadFile(file);
  const bool cyanDim = file.find("CGA_TST1") != std::string::npos;  // cyan, magenta, light grey on cyan
  const Bytes colours = cyanDim ? Bytes{0, 0xAA, 0xAA, 0, 0xAA, 0xAA, 0xAA, 0, 0xAA, 0xAA, 0xAA, 0xAA}
                                // light green, light red, yellow on dark blue
                                : Bytes{0, 0, 0xAA, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0x55, 0xFF, 0xFF, 0x55};
  std::copy(colours.begin(), colours.end(), b.begin() + 16);
  WriteFile(dir / "reference.pcx", b);
  return dir / "reference.pcx";
}

const KnownMisreading kMisreadings[] = {
    {"ccbug_463951.pcx", "image data padded before the 256-colour palette", WithoutPaletteGap},
    {"CGA_TST1.PCX", "the CGA's colour register in the header", WithCgaColoursSpelledOut},
    {"CGA_RGBI.PCX", "the CGA's colour register in the header", WithCgaColoursSpelledOut},
    {"pal8os2v2.bmp", "colour table behind a 64-byte OS/2 header", SameWithWindowsHeader},
};

const KnownMisreading *MisreadingOf(const std::string &file) {
  for (const auto &m : kMisreadings) {
    const std::string n = m.name;
    if (file.size() >= n.size() && file.compare(file.size() - n.size(), n.size(), n) == 0) return &m;
  }
  return nullptr;
}

// Pixels (indices, top row first) that ImageMagick fills with pixels of a
// run-length row reaching past the width: it decodes into one buffer
// without row ends, so they land at the start of the next row, where this
// filter leaves index 0 (what a jump skips) or the next row's own pixels.
std::set<size_t> WrappedPixels(const Bytes &b) {
  std::set<size_t> wrapped;
  if (b.size() < 54) return wrapped;
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24; };
  const uint32_t compression = u32(30), offset = u32(10);
  const int w = static_cast<int>(u32(18)), h = std::abs(static_cast<int32_t>(u32(22)));
  if ((compression != 1 && compression != 2) || w <= 0 || h <= 0) return wrapped;
  const bool topDown = static_cast<int32_t>(u32(22)) < 0;
  int x = 0, row = 0;
  auto put = [&](int count) {
    for (int i = 0; i < count; ++i, ++x)
      if (x >= w && row + 1 < h) {
        const int y = topDown ? row + 1 : h - 2 - row;
        wrapped.insert(static_cast<size_t>(y) * w + static_cast<size_t>(x - w));
      }
  };
  for (size_t p = offset; p + 1 < b.size() && row < h;) {
    const int n = b[p], v = b[p + 1];
    p += 2;
    if (n > 0) {
      put(n);
    } else if (v == 0) {
      ++row, x = 0;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (p + 1 >= b.size()) break;
      x += b[p], row += b[p + 1];
      p += 2;
    } else {
      put(v);
      const size_t bytes = compression == 1 ? static_cast<size_t>(v) : static_cast<size_t>(v + 1) / 2;
      p += bytes + (bytes & 1);
    }
  }
  return wrapped;
}

struct BmpLayout {
  uint32_t compression = 0;
  uint32_t masks[3] = {};
  std::set<size_t> wrapped;  // pixels ImageMagick fills from the row before
};

BmpLayout LayoutOf(const Bytes &b) {
  BmpLayout l;
  if (b.size() < 66) return l;
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24; };
  const uint32_t header = u32(14);
  if (header < 40) return l;
  l.compression = u32(30);
  if (l.compression == 3 || l.compression == 6)
    for (int i = 0; i < 3; ++i) l.masks[i] = u32(54 + 4 * i);
  l.wrapped = WrappedPixels(b);
  return l;
}

int FieldWidth(uint32_t mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) mask >>= 1;
  int w = 0;
  for (; mask != 0; mask >>= 1) ++w;
  return w;
}

// Bit-field channels other than 5, 6 and 8 bits wide are widened by
// ImageMagick without repeating their bits (a full 4-bit field reads 240)
// and, when wider than 8 bits, truncated rather than rounded.  For those
// channels the field's own bits are compared: the top `width` bits of a
// narrow one, and a wide one to within one step.
bool SamePixels(const Bytes &ours, const Bytes &theirs, const BmpLayout &layout, std::string *why) {
  if (ours.size() != theirs.size()) {
    *why = "sizes differ: " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
    return false;
  }
  int width[3];
  for (int c = 0; c < 3; ++c) width[c] = FieldWidth(layout.masks[c]);
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int w = width[i % 3];
    bool same = ours[i] == theirs[i];
    if (!same && w != 0 && w != 5 && w != 6 && w != 8) {
      same = w < 8 ? (ours[i] >> (8 - w)) == (theirs[i] >> (8 - w)) : std::abs(ours[i] - theirs[i]) <= 1;
    }
    if (!same && layout.wrapped.count(i / 3)) same = true;
    if (!same && differ++ == 0) first = i;
  }
  if (differ == 0) return true;
  *why = std::to_string(differ) + " bytes differ, the first at pixel " + std::to_string(first / 3);
  return false;
}

class RasterPeer : public RasterTest {
 protected:
  void SetUp() override {
    if (!ProgramsOnPath({"convert", "pcxtoppm", "wmf2svg"})) GTEST_SKIP() << "ImageMagick, netpbm or libwmf missing";
  }

  // libwmf draws the metafile just written as well: one bitmap holding the
  // pixels of the DIB, the right way up.  It draws nothing for a negative
  // destination height or a top-down DIB, and greys for the indices of a
  // DIB whose header counts no colours.  It widens 5-bit channels without
  // repeating their bits, so 16-bit pixels may lie up to 7 below.
  void ExpectWmf2svgDraws(const RgbPicture &ours, int bitCount) {
    const Wmf2svgDrawing d = DrawWithWmf2svg(PathOf("out.wmf"), PathOf("out"));
    EXPECT_TRUE(d.clean()) << "wmf2svg: " << d.run.out << d.run.err;
    ASSERT_EQ(d.images.size(), 1u) << "wmf2svg drew no bitmap";
    const Bytes drawn = MagickPixels(d.images[0]);
    fs::remove(d.images[0]);
    ASSERT_EQ(drawn.size(), ours.rgb.size());
    const int slack = bitCount == 16 ? 7 : 0;
    size_t differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differ += std::abs(drawn[i] - ours.rgb[i]) > slack;
    EXPECT_EQ(differ, 0u) << "bytes wmf2svg drew otherwise";
  }

  void CheckFolder(const std::string &folder, const std::string &filter) {
    int compared = 0;
    for (const std::string &file : CorpusFiles(folder)) {
      SCOPED_TRACE(file);
      const Bytes magick = MagickPixels(file);
      if (magick.empty()) continue;  // not a picture for ImageMagick either
      RasterConversion c = ConvertFile(filter, file);
      const Bytes source = ReadFile(file);
      const BmpLayout layout = filter == "bmpmeta" ? LayoutOf(source) : BmpLayout{};
      if (c.result != 0) {
        // Files ImageMagick reads that these filters refuse by rule.
        int16_t refusal = kNoErr;
        if (filter == "pcxmeta" && source.size() > 2 && source[2] != 1) refusal = kBadSignature;  // not run-length
        if (filter == "bmpmeta" && (source.size() < 10 || source[0] != 'B' || source[1] != 'M' ||
                                    source[6] || source[7] || source[8] || source[9]))
          refusal = kBadHeader;  // no file header, or reserved words set
        EXPECT_NE(refusal, kNoErr) << "refused with " << c.result;
        EXPECT_EQ(c.result, refusal);
        continue;
      }
      const RgbPicture ours = DecodeDib(c.dib);
      ASSERT_FALSE(ours.rgb.empty()) << "the DIB does not decode";
      ++compared;
      ExpectWmf2svgDraws(ours, c.dib.bitCount());
      std::string why;
      if (const KnownMisreading *m = MisreadingOf(file)) {
        const Bytes reference = MagickPixels(m->reference(file, dir_));
        EXPECT_TRUE(SamePixels(ours.rgb, reference, layout, &why)) << m->why << ": " << why;
        continue;
      }
      if (SamePixels(ours.rgb, magick, layout, &why)) continue;
      // ImageMagick draws a 1-bit PCX in black for 1 and white for 0,
      // whatever the header's colours; netpbm takes the header's two
      // colours when they differ, and so does this filter.
      const Bytes netpbm = filter == "pcxmeta" ? NetpbmPcxPixels(file) : Bytes{};
      std::string netpbmWhy = "not read by netpbm";
      EXPECT_TRUE(!netpbm.empty() && SamePixels(ours.rgb, netpbm, layout, &netpbmWhy))
          << "ImageMagick: " << why << "; netpbm: " << netpbmWhy;
    }
    EXPECT_GT(compared, 10);
  }
};

TEST_F(RasterPeer, PcxPixelsMatchImageMagick) { CheckFolder("pcx", "pcxmeta"); }
TEST_F(RasterPeer, BmpPixelsMatchImageMagick) { CheckFolder("bmp", "bmpmeta"); }

}  // namespace
