// metapict against an independent reader: LibreOffice renders the source
// metafile and the PICT the filter made from it, and the two pictures must
// agree pixel for pixel within a small tolerance.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../metaread/export_pictures.h"
#include "../metaread/wmf_builder.h"
#include "drawing_cases.h"
#include "metapict_fixture.h"
#include "peer_pictures.h"

namespace fs = std::filesystem;

namespace {

WmfBuilder Canvas() { return FramedCanvas(0xE0F0FF); }

WmfBuilder Shapes(int shift) {
  WmfBuilder w = Canvas();
  // Thin pens: QuickDraw draws a pen inside the shape, a metafile centres
  // it on the outline, which thick pens would show.
  PutShapes(w, shift, 1);
  return w;
}

WmfBuilder Bitmap() {
  WmfBuilder w = Canvas();
  PutColourBars(w);
  return w;
}

WmfBuilder PatternsAndArcs() {
  WmfBuilder w = Canvas();
  PutPatternsAndArcs(w);
  return w;
}

WmfBuilder Bitmaps() {
  WmfBuilder w = Canvas();
  std::vector<uint8_t> mono;
  for (int r = 0; r < 16; ++r) mono.insert(mono.end(), {uint8_t(r & 8 ? 0xFF : 0x00), uint8_t(r & 8 ? 0 : 0xFF), 0, 0});
  w.StretchDib(10, 10, 80, 80, 0, 0, 16, 16, WmfBuilder::Dib(16, 16, 1, 0, {0xFF0000, 0x0000FF}, mono));
  std::vector<uint8_t> nibbles;
  for (int r = 0; r < 4; ++r) nibbles.insert(nibbles.end(), {uint8_t(r * 0x11), uint8_t(r * 0x11 + 0x11), 0, 0});
  w.StretchDib(100, 10, 80, 80, 0, 0, 4, 4,
               WmfBuilder::Dib(4, 4, 4, 0, {0x000000, 0xFF8000, 0x00FF80, 0x8000FF, 0xFFFFFF}, nibbles, 5));
  // Drawn upside down by a destination of negative height.
  std::vector<uint8_t> bars;
  for (int r = 0; r < 4; ++r) bars.insert(bars.end(), {uint8_t(r), uint8_t(r), uint8_t(r), uint8_t(r)});
  std::vector<uint32_t> grey(256);
  grey[0] = 0xFF0000, grey[1] = 0x00FF00, grey[2] = 0x0000FF, grey[3] = 0x000000;
  w.StretchDib(190, 90, 80, -80, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 8, 0, grey, bars));
  return w;
}

// A square with a square hole and a frame with two windows: the holes
// must stay open.
WmfBuilder Holes() {
  WmfBuilder w = Canvas();
  w.Pen(5, 0, 0).Select(0).Brush(0, 0x0000C0).Select(1);
  w.Record(0x0538, {2, 4, 4, 10, 10, 130, 10, 130, 130, 10, 130, 40, 40, 100, 40, 100, 100, 40, 100});
  w.Record(0x0538, {3, 4, 4, 4, 150, 20, 280, 20, 280, 120, 150, 120, 165, 40, 205, 40, 205, 100, 165, 100,
                    225, 40, 265, 40, 265, 100, 225, 100});
  return w;
}

// Direct-colour and run-length bitmaps side by side.
WmfBuilder DirectBitmaps() {
  WmfBuilder w = Canvas();
  std::vector<uint8_t> bgr;  // 4 x 4, 24 bits: red, green, blue and yellow quarters
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool top = y >= 2, right = x >= 2;  // rows bottom-up
      const uint32_t c = top ? (right ? 0x00FF00 : 0xFF0000) : (right ? 0xFFFF00 : 0x0000FF);
      bgr.insert(bgr.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  }
  w.StretchDib(10, 10, 80, 80, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 24, 0, {}, bgr));
  std::vector<uint8_t> bgrx;  // 2 x 2, 32 bits
  for (uint32_t c : {0xFF00FFu, 0x00FFFFu, 0x808080u, 0x000000u})
    bgrx.insert(bgrx.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
  w.StretchDib(100, 10, 80, 80, 0, 0, 2, 2, WmfBuilder::Dib(2, 2, 32, 0, {}, bgrx));
  // 8 x 4 run-length coded: a bar of each of four colours, one a row.
  std::vector<uint8_t> codes;
  for (int r = 0; r < 4; ++r) codes.insert(codes.end(), {8, uint8_t(r), 0, 0});
  codes.insert(codes.end(), {0, 1});
  w.StretchDib(190, 10, 80, 80, 0, 0, 8, 4,
               WmfBuilder::Dib(8, 4, 8, 1, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF8000}, codes, 4));
  return w;
}

// An 8-bit pattern brush of two colours.
WmfBuilder ColourPattern() {
  WmfBuilder w = Canvas();
  std::vector<uint8_t> rows;
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x) rows.push_back(uint8_t(((r / 4) + (x / 4)) & 1));
  w.Pen(5, 0, 0).Select(0).PatternBrush(WmfBuilder::Dib(8, 8, 8, 0, {0xFF4000, 0x0040FF}, rows, 2)).Select(1);
  w.Rectangle(20, 20, 268, 124);
  return w;
}

// Equation-editor text: runs placed at the current position.
WmfBuilder UpdateCpText() {
  WmfBuilder w = Canvas();
  w.Record(0x0102, {1});
  w.Font(-64, 400, false, 0x12, "Times New Roman").Select(0).SetTextAlign(1 | 24).MoveTo(20, 100);
  w.TextOut(0, 0, "x").TextOut(0, 0, "=").TextOut(0, 0, "2\xE9").TextOut(0, 0, "+").TextOut(0, 0, "y");
  return w;
}

WmfBuilder Text() {
  WmfBuilder w = Canvas();
  // Transparent text: PICT text has no background box.
  w.Record(0x0102, {1});
  w.Font(-48, 700, false, 0x20, "Arial").Select(0).SetTextColor(0x0000C0).TextOut(20, 20, "Keel");
  w.SetTextAlign(8).TextOut(150, 130, "haven");
  return w;
}

class MetapictPeerTest : public MetapictFixture {
 protected:
  void SetUp() override {
    if (!ProgramsOnPath({"soffice", "convert", "compare"}))
      GTEST_SKIP() << "LibreOffice or ImageMagick not installed";
  }

  void Add(const std::string &name, const std::string &wmf) {
    fs::copy_file(wmf, Path(name + ".wmf"), fs::copy_options::overwrite_existing);
    // Different stems: LibreOffice names each PNG after its input's stem.
    ASSERT_EQ(lib_.Convert(Path(name + ".wmf"), Path(name + "-pict.pct")), 0) << name;
    files_.push_back(name + ".wmf");
    files_.push_back(name + "-pict.pct");
  }

  void RenderAll() {
    std::vector<std::string> paths;
    for (const auto &f : files_) paths.push_back(Path(f));
    CommandResult r = RenderWithLibreOffice(dir_.path(), paths);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // The rendered page png/PNG normalised into the scratch folder.
  std::string Normalised(const std::string &png) {
    const std::string out = Path(png + ".norm.png");
    EXPECT_EQ(NormaliseRendering(Path("png/" + png), out).status, 0) << png;
    return out;
  }

  std::vector<std::string> files_;
};

constexpr double kTolerance = 0.04;

TEST_F(MetapictPeerTest, LibreOfficeSeesTheSamePicture) {
  Shapes(0).End().WriteTo(Path("shapes-src.wmf"));
  Shapes(60).End().WriteTo(Path("moved-src.wmf"));
  Bitmap().End().WriteTo(Path("bitmap-src.wmf"));
  PatternsAndArcs().End().WriteTo(Path("patterns-src.wmf"));
  Bitmaps().End().WriteTo(Path("bitmaps-src.wmf"));
  Text().End().WriteTo(Path("text-src.wmf"));
  Canvas().End().WriteTo(Path("blank-src.wmf"));
  Holes().End().WriteTo(Path("holes-src.wmf"));
  DirectBitmaps().End().WriteTo(Path("direct-src.wmf"));
  ColourPattern().End().WriteTo(Path("colourpattern-src.wmf"));
  UpdateCpText().End().WriteTo(Path("updatecp-src.wmf"));
  DrawingState(Canvas()).End().WriteTo(Path("state-src.wmf"));
  Add("shapes", Path("shapes-src.wmf"));
  Add("moved", Path("moved-src.wmf"));
  Add("bitmap", Path("bitmap-src.wmf"));
  Add("patterns", Path("patterns-src.wmf"));
  Add("bitmaps", Path("bitmaps-src.wmf"));
  Add("text", Path("text-src.wmf"));
  Add("blank", Path("blank-src.wmf"));
  Add("holes", Path("holes-src.wmf"));
  Add("direct", Path("direct-src.wmf"));
  Add("colourpattern", Path("colourpattern-src.wmf"));
  Add("updatecp", Path("updatecp-src.wmf"));
  Add("state", Path("state-src.wmf"));
  const fs::path corpus = fs::path(KEEL_CORPUS) / "wmf";
  const char *real[] = {"libwmf__examples__2doorvan.wmf", "imagemagick__PerlMagick__t__wmf__clock.wmf",
                        "libwmf__examples__fjftest.wmf", "poi__test-data__slideshow__santa.wmf",
                        "libwmf__examples__cell.wmf", "libwmf__examples__fulltest.wmf"};
  for (const char *r : real)
    if (fs::exists(corpus / r)) Add(fs::path(r).stem().string(), (corpus / r).string());
  RenderAll();

  for (size_t i = 0; i < files_.size(); i += 2) {
    const std::string name = fs::path(files_[i]).stem().string();
    if (name == "text" || name == "updatecp") continue;
    const double d = NormalisedDifference(Normalised(name + ".png"), Normalised(name + "-pict.png"));
    EXPECT_LT(d, kTolerance) << name;
  }
  // Text is placed by an estimate (the baseline one text size below the
  // top) and LibreOffice draws PICT text somewhat larger than metafile
  // text of the same size, so text is only held to being there, in about
  // the place and size it belongs.
  const double text = NormalisedDifference(Normalised("text.png"), Normalised("text-pict.png"));
  const double none = NormalisedDifference(Normalised("blank-pict.png"), Normalised("text-pict.png"));
  EXPECT_GT(none, 0.08);
  EXPECT_LT(text, 0.25);
  // Text at the current position: the runs follow each other instead of
  // piling up at the origin.
  EXPECT_GT(NormalisedDifference(Normalised("blank-pict.png"), Normalised("updatecp-pict.png")), 0.05);
  EXPECT_LT(NormalisedDifference(Normalised("updatecp.png"), Normalised("updatecp-pict.png")), 0.1);
  // The comparison can tell: one rectangle moved is well over the limit.
  EXPECT_GT(NormalisedDifference(Normalised("shapes.png"), Normalised("moved-pict.png")), kTolerance);
}

// A 3 x 1.5 inch picture at 1440 units per inch, framed with a cosmetic
// pen, with a band of lines `width` units wide (10: half a point).
WmfBuilder FineLines(int width) {
  WmfBuilder w(0, 0, 4320, 2160, 1440);
  w.Pen(0, 0, 0x000000).Select(0).Brush(0, 0xFFFFFF).Select(1).Rectangle(0, 0, 4320, 2160);
  w.Pen(0, width, 0x000000).Select(2);
  for (int i = 0; i < 12; ++i) w.MoveTo(400, 300 + 120 * i).LineTo(3900, 300 + 120 * i);
  return w;
}

// A 5 x 2.5 inch picture whose window is a tenth of its box, and which
// moves to a point far outside it: at 1440 per inch that point would not
// fit 16 bits, so the PICT is written at a lower resolution.
WmfBuilder Magnified() {
  WmfBuilder w(0, 0, 7200, 3600, 1440);
  w.SetWindowOrg(0, 0).SetWindowExt(720, 360).MoveTo(3300, 0);
  w.Pen(0, 0, 0x000000).Select(0).Brush(0, 0xE0F0FF).Select(1).Rectangle(0, 0, 720, 360);
  w.Brush(0, 0x0000C0).Select(2).Ellipse(100, 60, 620, 300);
  return w;
}

TEST_F(MetapictPeerTest, PictureKeepsItsSizeInInchesAndItsThinLines) {
  // LibreOffice sizes a PICT by its resolution only in the extended
  // header; one in the fixed header it takes at an inch a unit and fits to
  // its page, so only ImageMagick can tell the size of those.  It sizes a
  // metafile by its window, which is the placeable box only in some.
  struct Picture {
    std::string name;
    WmfBuilder wmf;
    double inchesWide, inchesHigh;
    int32_t pictDpi;
    bool extended, windowIsBox;
  } pictures[] = {{"fine", FineLines(10), 3.0, 1.5, 0, true, true},
                  {"thick", FineLines(20), 3.0, 1.5, 0, true, true},
                  {"magnified", Magnified(), 5.0, 2.5, 0, true, false},
                  {"fine72", FineLines(10), 3.0, 1.5, 72, false, true},
                  {"canvas", Canvas(), 4.0, 2.0, 0, false, true}};
  for (auto &p : pictures) {
    p.wmf.End().WriteTo(Path(p.name + ".wmf"));
    ASSERT_EQ(lib_.Convert(Path(p.name + ".wmf"), Path(p.name + "-pict.pct"), nullptr, 0, p.pictDpi), 0) << p.name;
    files_.push_back(p.name + ".wmf");
    files_.push_back(p.name + "-pict.pct");
  }
  RenderAll();
  for (const auto &p : pictures) {
    // ImageMagick knows no resolution in a PICT: it sizes its canvas by
    // picFrame at 72 per inch, which is what the size must come out as.
    CommandResult im = RunCommand({"identify", "-format", "%x %y %w %h", Path(p.name + "-pict.pct")});
    double xRes = 0, yRes = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(im.out.c_str(), "%lf %lf %lf %lf", &xRes, &yRes, &w, &h), 4) << p.name << im.err;
    EXPECT_NEAR(w / xRes, p.inchesWide, 1.0 / 72) << p.name;
    EXPECT_NEAR(h / yRes, p.inchesHigh, 1.0 / 72) << p.name;
    // LibreOffice draws on a page at 96 pixels per inch: the framed
    // picture's ink is its size.
    const PixelSize source = TrimmedSize(Path("png/" + p.name + ".png"));
    const PixelSize pict = TrimmedSize(Path("png/" + p.name + "-pict.png"));
    if (p.windowIsBox) {
      EXPECT_NEAR(source.width, p.inchesWide * 96, 3) << p.name;
      EXPECT_NEAR(source.height, p.inchesHigh * 96, 3) << p.name;
    }
    if (p.extended) {
      EXPECT_NEAR(pict.width, p.inchesWide * 96, 3) << p.name;
      EXPECT_NEAR(pict.height, p.inchesHigh * 96, 3) << p.name;
    }
  }
  // The half-point lines hold about the ink they hold in the metafile,
  // and lines of a point hold clearly more: the measure can tell.
  const double source = InkAmount(Path("png/fine.png"));
  const double fine = InkAmount(Path("png/fine-pict.png"));
  EXPECT_NEAR(fine, source, 0.25 * source);
  EXPECT_GT(InkAmount(Path("png/thick-pict.png")), 1.4 * fine);
}

TEST_F(MetapictPeerTest, LibreOfficeLoadsEveryTestPicture) {
  // The byte-exact cases, each as a picture of its own: every one must be
  // a PICT that an independent reader accepts.
  std::vector<std::string> names;
  for (const auto *cases : {&ShapeCases(), &TextCases()}) {
    for (const auto &c : *cases) {
      const std::string name = "case" + std::to_string(names.size());
      WmfBuilder wmf = Picture();
      c.records(wmf);
      wmf.End().WriteTo(Path(name + ".wmf"));
      ASSERT_EQ(lib_.Convert(Path(name + ".wmf"), Path(name + "-pict.pct")), 0) << c.name;
      files_.push_back(name + "-pict.pct");
      names.push_back(c.name);
    }
  }
  RenderAll();
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_TRUE(fs::exists(Path("png/case" + std::to_string(i) + "-pict.png"))) << names[i];
}

}  // namespace

namespace {

// A 24-bit image 6000 pixels wide, more than one PixMap's rows hold: the
// PICT carries it as bands, and ImageMagick, drawing the PICT, finds every
// pixel of the source where it was.
TEST_F(MetapictPeerTest, ImageMagickDrawsEveryPixelOfAWideBitmap) {
  constexpr int kWidth = 6000, kHeight = 4;
  Bytes expected, rows;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      expected.insert(expected.end(), {uint8_t(x * 7 + y), uint8_t(x >> 5), uint8_t(x * 3 + y * 50)});
  for (int y = kHeight - 1; y >= 0; --y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t *p = &expected[3 * size_t(y * kWidth + x)];
      rows.insert(rows.end(), {p[2], p[1], p[0]});
    }
  WmfBuilder w(0, 0, kWidth, kHeight, 72);
  w.StretchDib(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, WmfBuilder::Dib(kWidth, kHeight, 24, 0, {}, rows)).End();
  w.WriteTo(Path("wide.wmf"));
  ASSERT_EQ(lib_.Convert(Path("wide.wmf"), Path("wide.pct")), 0);
  const Bytes drawn = MagickPixels(Path("wide.pct"));
  ASSERT_EQ(drawn.size(), expected.size());
  EXPECT_TRUE(drawn == expected);
}

}  // namespace
