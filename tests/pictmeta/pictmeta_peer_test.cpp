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
#include "image_codec.h"
#include "quicktime_pictures.h"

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
// negative size"): it measures the picture by what it draws.  `mustDraw`
// holds it to drawing something.
void ExpectWmf2SvgReads(const std::string &wmf, const WmfFile &parsed, bool mustDraw = false) {
  if (mustDraw) {
    EXPECT_TRUE(DrawsSomething(parsed)) << wmf << " draws nothing";
  }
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

class PictMetaPeerTest : public PictMetaTest {
 protected:
  // Writes the picture to NAME.pict, converts it to NAME_wmf.wmf, which
  // must succeed, and has wmf2svg read the metafile.  Called through
  // ASSERT_NO_FATAL_FAILURE, so that a failed conversion ends the test.
  void ConvertAndRead(const std::string &name, const PictBuilder &pict, bool mustDraw, Conversion &c) {
    const std::string in = PathOf(name + ".pict"), out = PathOf(name + "_wmf.wmf");
    pict.Write(in);
    c = ConvertFile(in, out);
    ASSERT_EQ(c.result, 0);
    ExpectWmf2SvgReads(out, c.wmf, mustDraw);
  }
};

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
    Conversion c;
    ASSERT_NO_FATAL_FAILURE(ConvertAndRead(name, pict, false, c));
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
    // Every picture of the corpus shows something: photos included.
    ExpectWmf2SvgReads(PathOf(name), c.wmf, true);
    written.push_back(PathOf(name));
  }
  ASSERT_GT(written.size(), 20u);
  EXPECT_EQ(UndrawnByLibreOffice(dir_.path(), written), std::vector<std::string>{});
}

// ---- Pixel maps of 16 and 32 bits, compared with ImageMagick's decoding.

// The n-th 24-bit StretchDIB of a metafile as a PPM (its rows are stored
// bottom-up), or false when there is none such.
bool WriteNthDibAsPpm(const WmfFile &f, const std::string &path, size_t n) {
  std::vector<WmfRecord> dibs = f.All(metarecord::kStretchDib);
  if (dibs.size() <= n) return false;
  const WmfRecord &d = dibs[n];
  const auto width = static_cast<int32_t>(d.Long(13)), height = static_cast<int32_t>(d.Long(15));
  if (d.Word(18) != 24 || width <= 0 || height <= 0) return false;
  const size_t row = static_cast<size_t>((3 * width + 3) & ~3);
  if (d.params.size() < 62 + row * static_cast<size_t>(height)) return false;
  std::string head = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  Bytes out(head.begin(), head.end());
  for (int32_t y = height - 1; y >= 0; --y) {
    const uint8_t *p = d.params.data() + 62 + row * static_cast<size_t>(y);
    for (int32_t x = 0; x < width; ++x) out.insert(out.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
  }
  WriteFile(path, out);
  return true;
}

// The one 24-bit StretchDIB of a metafile, or false when there is not
// exactly one.
bool WriteDibAsPpm(const WmfFile &f, const std::string &path) {
  return f.All(metarecord::kStretchDib).size() == 1 && WriteNthDibAsPpm(f, path, 0);
}

// A direct pixel map filling the 40 x 24 frame: four quadrants of colour
// and a gradient band, so that swapped components, flipped rows or a shift
// all show.
PictBuilder DirectPicture(int opcode, int pixelSize, int packType) {
  const int w = 40, h = 24;
  PictBuilder p;
  p.SetFrame(0, 0, h, w);
  p.ExtendedHeader(72, 0, 0, h, w);
  const int rowBytes = w * pixelSize / 8;
  p.Op(opcode).Long(0xFF).Word(0x8000 | rowBytes).Rect(0, 0, h, w);
  p.Words({0, packType}).Long(0).Long(0x480000).Long(0x480000);
  p.Words({16, pixelSize, 3, pixelSize == 16 ? 5 : 8}).Long(0).Long(0).Long(0);
  p.Rect(0, 0, h, w).Rect(0, 0, h, w).Word(0x40);
  if (opcode == 0x9B) p.Word(10).Rect(0, 0, h, w);
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> rgb;
    for (int x = 0; x < w; ++x) {
      bool right = x >= w / 2, low = y >= h / 2;
      uint8_t r = right ? 0xF8 : 0x10, g = low ? 0xC0 : 0x20, b = static_cast<uint8_t>(x * 6);
      if (y < 3) r = g = b = static_cast<uint8_t>(y * 0x50);
      rgb.insert(rgb.end(), {r, g, b});
    }
    if (pixelSize == 16) {
      std::vector<uint8_t> words;
      for (int x = 0; x < w; ++x) {
        int v = (rgb[3 * x] >> 3) << 10 | (rgb[3 * x + 1] >> 3) << 5 | rgb[3 * x + 2] >> 3;
        words.insert(words.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      }
      // Type 3 packs 16-bit items; these rows are written as literal runs.
      std::vector<uint8_t> packed;
      for (int x = 0; x < w; x += 20) {
        packed.push_back(19);
        packed.insert(packed.end(), words.begin() + 2 * x, words.begin() + 2 * (x + 20));
      }
      p.Byte(static_cast<int>(packed.size())).Bytes(packed);
    } else {
      std::vector<uint8_t> planes;
      for (int c = 0; c < 3; ++c)
        for (int x = 0; x < w; ++x) planes.push_back(rgb[static_cast<size_t>(3 * x + c)]);
      std::vector<uint8_t> packed = PackBitsRow(planes);
      p.Byte(static_cast<int>(packed.size())).Bytes(packed);
    }
  }
  return p.End(), p;
}

TEST_F(PictMetaPeerTest, DirectPixelsEqualImageMagicksDecoding) {
  const std::map<std::string, PictBuilder> pictures = {
      {"direct32", DirectPicture(0x9A, 32, 4)},
      {"direct16", DirectPicture(0x9A, 16, 3)},
      {"directRgn", DirectPicture(0x9B, 32, 4)},
  };
  std::vector<std::string> files;
  for (const auto &[name, pict] : pictures) {
    SCOPED_TRACE(name);
    Conversion c;
    ASSERT_NO_FATAL_FAILURE(ConvertAndRead(name, pict, true, c));
    ASSERT_TRUE(WriteDibAsPpm(c.wmf, PathOf(name + ".ppm")));
    EXPECT_EQ(DifferentPixels(PathOf(name + ".ppm"), PathOf(name + ".pict"), 0), 0);
    files.push_back(name + "_wmf.wmf");
  }
  RenderAll(dir_.path(), files);
  for (const auto &f : files) EXPECT_GT(InkPixels(PathOf("png/" + fs::path(f).stem().string() + ".png")), 500) << f;

  // The corpus pictures that are one direct pixel map and that ImageMagick
  // reads.  It misplaces the pixels of a picture whose frame does not start
  // at the origin (the photos of dialogs come out black), so those are
  // left out.
  int compared = 0;
  for (const auto &e : fs::directory_iterator(KEEL_CORPUS "/pict")) {
    if (!e.is_regular_file()) continue;
    std::string in = e.path().string();
    std::string error;
    auto format = DetectFormat(in, &error);
    Conversion c = ConvertFile(in, PathOf("corpus.wmf"), format && format->headerless);
    if (c.result != 0 || !WriteDibAsPpm(c.wmf, PathOf("corpus.ppm"))) continue;
    if (c.wmf.left() != 0 || c.wmf.top() != 0) continue;
    if (RunCommand({"convert", in, PathOf("corpus_im.ppm")}).status != 0) continue;
    SCOPED_TRACE(in);
    EXPECT_EQ(DifferentPixels(PathOf("corpus.ppm"), PathOf("corpus_im.ppm"), 0), 0);
    ++compared;
  }
  EXPECT_GT(compared, 5);
}

// ---- QuickTime images, held against ffmpeg's decoding of the same image
// description and data in a QuickTime movie, and against what LibreOffice
// draws of the metafile: the image, and nothing of the sentence QuickTime
// leaves for readers without the codec.
TEST_F(PictMetaPeerTest, QuickTimeImagesEqualFfmpegsDecoding) {
  if (!ProgramsOnPath({"ffmpeg", "convert"})) GTEST_SKIP() << "ffmpeg or ImageMagick missing";
  struct Picture {
    std::string name;
    Bytes file;
    int fuzzPercent = 0;
    bool fromCorpus = false;
  };
  std::vector<Picture> pictures;
  // Over white, ImageMagick's rounding may differ from the filter's by one.
  for (const QtPayload &p : QtPayloads()) pictures.push_back({p.name, QtPicture(p).Build(), 1});
  for (const auto &e : fs::directory_iterator(KEEL_CORPUS "/pict")) {
    if (!e.is_regular_file()) continue;
    Bytes file = ReadFile(e.path());
    Bytes description, data;
    int width, height;
    uint32_t codec;
    if (QtExtract(file, &description, &data, &width, &height, &codec))
      pictures.push_back({e.path().stem().string(), file, 0, true});
  }
  std::vector<std::string> rendered;
  int corpus = 0;
  for (const Picture &p : pictures) {
    SCOPED_TRACE(p.name);
    const std::string in = PathOf(p.name + ".pict"), out = PathOf(p.name + "_wmf.wmf");
    WriteFile(in, p.file);
    Conversion c = ConvertFile(in, out);
    ASSERT_EQ(c.result, 0);
    EXPECT_TRUE(c.wmf.All(0x0521).empty()) << "the sentence for readers without the codec was drawn";
    // The first image; a picture may hold several (bands of one photo).
    ASSERT_TRUE(WriteNthDibAsPpm(c.wmf, PathOf(p.name + ".ppm"), 0));
    Bytes description, data;
    int width, height;
    uint32_t codec;
    ASSERT_TRUE(QtExtract(p.file, &description, &data, &width, &height, &codec));
    // ffmpeg decodes JPEG with a decoder of its own, which rounds apart
    // from libjpeg's; ImageMagick's reading through libjpeg is the peer.
    CommandResult peer;
    if (codec == imagecodec::FourCC("jpeg")) {
      WriteFile(PathOf(p.name + ".jpg"), data);
      peer = RunCommand({"convert", PathOf(p.name + ".jpg"), PathOf(p.name + "_ff.png")});
    } else {
      WriteFile(PathOf(p.name + ".mov"), QtMovie(description, data, width, height));
      peer = RunCommand({"ffmpeg", "-v", "error", "-y", "-i", PathOf(p.name + ".mov"), "-frames:v", "1",
                         PathOf(p.name + "_ff.png")});
    }
    ASSERT_EQ(peer.status, 0) << peer.err;
    // Over white, as the bitmap shows what the image covers.
    ASSERT_EQ(RunCommand({"convert", PathOf(p.name + "_ff.png"), "-background", "white", "-alpha", "remove",
                          PathOf(p.name + "_ff.ppm")})
                  .status,
              0);
    EXPECT_EQ(DifferentPixels(PathOf(p.name + ".ppm"), PathOf(p.name + "_ff.ppm"), p.fuzzPercent), 0);
    if (!p.fromCorpus) continue;
    rendered.push_back(p.name + "_wmf.wmf");
    ++corpus;
    // What the whole picture should look like: the one image, or, for a
    // picture of several, ImageMagick's reading of the picture (which
    // knows JPEG bands).
    if (c.wmf.All(metarecord::kStretchDib).size() > 1) {
      ASSERT_EQ(RunCommand({"convert", in, PathOf(p.name + "_ff.png")}).status, 0);
    }
  }
  EXPECT_GE(corpus, 9);
  RenderAll(dir_.path(), rendered);
  for (const std::string &f : rendered) {
    const std::string name = f.substr(0, f.size() - 8);
    SCOPED_TRACE(name);
    ASSERT_EQ(NormaliseRendering(PathOf("png/" + name + "_wmf.png"), PathOf(name + "_lo48.png")).status, 0);
    ASSERT_EQ(NormaliseRendering(PathOf(name + "_ff.png"), PathOf(name + "_ff48.png")).status, 0);
    EXPECT_LT(NormalisedDifference(PathOf(name + "_lo48.png"), PathOf(name + "_ff48.png")), 0.05);
  }
}

// ---- The drawing fixes, held against what LibreOffice draws of a picture
// that shows the intended result directly.

// Helvetica text of the given size at the bottom left of the canvas.
PictBuilder Text(int size, const std::string &text) {
  PictBuilder p = Canvas();
  p.Op(0x03).Word(21).Op(0x0D).Word(size);
  p.Op(0x28).Words({150, 20}).Str(text);
  return p.End(), p;
}

// A black box with a rectangle inverted across its right edge: inside the
// box it turns white, outside black.
PictBuilder Inverted() {
  PictBuilder p = Canvas();
  p.Op(0x31).Rect(20, 20, 180, 100);
  p.Op(0x33).Rect(60, 60, 140, 160);
  return p.End(), p;
}
PictBuilder InvertedAsPainted() {
  PictBuilder p = Canvas();
  p.Op(0x31).Rect(20, 20, 180, 100);
  p.Op(0x1A).Words({0xFFFF, 0xFFFF, 0xFFFF}).Op(0x31).Rect(60, 60, 140, 100);
  p.Op(0x1A).Words({0, 0, 0}).Op(0x31).Rect(60, 100, 140, 160);
  return p.End(), p;
}

// Frames drawn with a pen of size 0 leave nothing.
PictBuilder ZeroPenFrames() {
  PictBuilder p = Canvas();
  p.Op(0x31).Rect(20, 20, 100, 100);
  p.Op(0x07).Words({0, 0}).Op(0x30).Rect(120, 120, 180, 180).Op(0x50).Rect(120, 20, 180, 80);
  return p.End(), p;
}
PictBuilder ZeroPenFramesAsPainted() {
  PictBuilder p = Canvas();
  p.Op(0x31).Rect(20, 20, 100, 100);
  return p.End(), p;
}

// The rows of a rendering between the first and the last that are not
// white: the first one and their number.
struct InkRows {
  int top = -1, height = -1;
};
InkRows InkRowsOf(const std::string &png) {
  CommandResult r = RunCommand({"convert", png, "-trim", "-format", "%Y %h", "info:"});
  InkRows rows;
  if (r.status == 0 && std::sscanf(r.out.c_str(), "%d %d", &rows.top, &rows.height) != 2) rows = InkRows{};
  return rows;
}

TEST_F(PictMetaPeerTest, TextInvertAndZeroPenDrawAsIntended) {
  struct Case {
    const char *name;
    PictBuilder picture, intended;  // the intended result, drawn plainly
  };
  const Case cases[] = {
      {"inverted", Inverted(), InvertedAsPainted()},
      {"zeropen", ZeroPenFrames(), ZeroPenFramesAsPainted()},
  };
  std::vector<std::string> files;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    k.intended.Write(PathOf(std::string(k.name) + "_intended.pict"));
    Conversion c;
    ASSERT_NO_FATAL_FAILURE(ConvertAndRead(k.name, k.picture, true, c));
    files.insert(files.end(), {std::string(k.name) + "_wmf.wmf", std::string(k.name) + "_intended.pict"});
  }
  // Text with Mac OS Roman characters and a Symbol string, and text of
  // three sizes: LibreOffice's own PICT reader draws the size right.
  const std::map<std::string, PictBuilder> texts = {
      {"text24", Text(24, "HIH")}, {"text48", Text(48, "HIH")}, {"text96", Text(96, "HIH")},
      {"roman", Text(24, "Caf\x8E \xAA \xA5")},
  };
  for (const auto &[name, pict] : texts) {
    SCOPED_TRACE(name);
    Conversion c;
    ASSERT_NO_FATAL_FAILURE(ConvertAndRead(name, pict, true, c));
    files.insert(files.end(), {name + ".pict", name + "_wmf.wmf"});
  }
  RenderAll(dir_.path(), files);
  auto png = [this](const std::string &stem) { return PathOf("png/" + stem + ".png"); };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::string name = k.name;
    double ink = InkPixels(png(name + "_intended"));
    double diff = RenderingsDiffer(png(name + "_intended"), png(name + "_wmf"));
    std::printf("%s: %.0f of %.0f ink pixels differ\n", k.name, diff, ink);
    ASSERT_GT(ink, 1000);
    EXPECT_LT(diff, ink / 20);
  }
  // The same size, and the same baseline: QuickDraw's text stands on its
  // pen location.
  for (const char *name : {"text24", "text48", "text96"}) {
    SCOPED_TRACE(name);
    InkRows source = InkRowsOf(png(name)), converted = InkRowsOf(png(std::string(name) + "_wmf"));
    std::printf("%s: ink rows %d + %d from the PICT, %d + %d from the metafile\n", name, source.top,
                source.height, converted.top, converted.height);
    ASSERT_GT(source.height, 5);
    EXPECT_NEAR(converted.height, source.height, source.height / 16 + 1);
    EXPECT_NEAR(converted.top + converted.height, source.top + source.height, source.height / 16 + 1);
  }
  EXPECT_GT(InkPixels(png("roman_wmf")), 100);
}

}  // namespace
