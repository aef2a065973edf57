// metasvg through its real exports: metafiles built in code, the SVG read
// back with an XML parser and its elements checked.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../metaread/export_checks.h"
#include "metasvg_fixture.h"
#include "svg_cases.h"

namespace {

class MetasvgTest : public MetasvgFixture {};

TEST_F(MetasvgTest, EachRecordBecomesItsElement) {
  for (const ShapeCase &c : ShapeCases()) {
    WmfBuilder wmf = Picture();
    c.records(wmf);
    auto svg = Convert(wmf.End());
    const auto drawn = svg->Drawn();
    ASSERT_EQ(drawn.size(), 1u) << c.name;
    EXPECT_EQ(drawn[0]->name, c.element) << c.name;
    for (const auto &[name, value] : c.attributes) EXPECT_EQ(drawn[0]->Inherited(name), value) << c.name << ": " << name;
    if (c.attributes.count("stroke-dasharray") == 0) {
      EXPECT_EQ(drawn[0]->Inherited("stroke-dasharray"), "") << c.name;
    }
  }
}

TEST_F(MetasvgTest, NoOperationDrawsNothing) {
  WmfBuilder wmf = Picture();
  wmf.Record(0x0104, {11}).Rectangle(0, 0, 10, 10).LineTo(5, 5).Points(0x0324, {{1, 1}, {2, 2}, {3, 1}});
  EXPECT_TRUE(Convert(wmf.End())->Drawn().empty());
}

TEST_F(MetasvgTest, ShapesStyledAlikeShareAGroupAndTextLeavesIt) {
  WmfBuilder wmf = Picture();
  wmf.Brush(0, kRed).Select(0).Rectangle(0, 0, 10, 10).Ellipse(10, 10, 20, 20);
  wmf.TextOut(0, 40, "t").Rectangle(30, 0, 40, 10);
  wmf.Brush(0, kBlue).Select(1).Rectangle(50, 0, 60, 10);
  auto svg = Convert(wmf.End());
  std::vector<std::string> layout;
  for (const auto &c : svg->children) {
    std::string entry = c->name;
    for (const auto &g : c->children) entry += " " + g->name;
    layout.push_back(entry);
  }
  EXPECT_EQ(layout, (std::vector<std::string>{"g rect ellipse", "text", "g rect", "g rect"}));
  // Text takes none of the shapes' stroke.
  EXPECT_EQ(svg->All("text")[0]->Inherited("stroke"), "");
}

TEST_F(MetasvgTest, DocumentIsInThePicturesUnitsWithItsPhysicalSize) {
  // Two inches by one at 1440 units per inch, drawn through a window of
  // its own: the rectangle spans the window's right half.
  WmfBuilder wmf(0, 0, 2880, 1440, 1440);
  wmf.SetWindowOrg(0, 0).SetWindowExt(100, 50).Rectangle(50, 0, 100, 50);
  auto svg = Convert(wmf.End());
  EXPECT_EQ(svg->name, "svg");
  EXPECT_EQ((*svg)["version"], "1.1");
  EXPECT_EQ((*svg)["width"], "144pt");
  EXPECT_EQ((*svg)["height"], "72pt");
  EXPECT_EQ((*svg)["viewBox"], "0 0 2880 1440");
  const auto rect = svg->All("rect");
  ASSERT_EQ(rect.size(), 1u);
  EXPECT_EQ((*rect[0])["x"], "1440");
  EXPECT_EQ((*rect[0])["width"], "1440");
  EXPECT_EQ((*rect[0])["height"], "1440");
}

TEST_F(MetasvgTest, EmbeddedPictureTakesTheHeadersBoxAsPoints) {
  // The drawing's own box comes from its records; the header's box is the
  // frame it is drawn onto.
  WmfBuilder wmf(0, 0, 288, 144, 1440);
  wmf.SetWindowOrg(0, 0).SetWindowExt(1000, 500).Rectangle(0, 0, 500, 250);
  std::string error;
  auto svg = ParseXml(ConvertToText(wmf.End(), "embedded", nullptr, INT32_MIN), &error);
  ASSERT_NE(svg, nullptr) << error;
  EXPECT_EQ((*svg)["width"], "288pt");
  EXPECT_EQ((*svg)["viewBox"], "0 0 288 144");
  const auto rect = svg->All("rect");
  ASSERT_EQ(rect.size(), 1u);
  EXPECT_EQ((*rect[0])["width"], "144");
  EXPECT_EQ((*rect[0])["height"], "72");
}

TEST_F(MetasvgTest, WindowWithItsYAxisUpKeepsShapesUpright) {
  WmfBuilder wmf = Picture();
  wmf.SetWindowOrg(0, 72).SetWindowExt(144, -72);
  wmf.Rectangle(10, 60, 20, 50).Pie(0, 40, 40, 0, 40, 20, 20, 40);
  auto svg = Convert(wmf.End());
  const auto drawn = svg->Drawn();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ((*drawn[0])["y"], "12");
  EXPECT_EQ((*drawn[0])["height"], "10");
  // The end ray points up the window, that is up the picture too, and the
  // sweep is still counter-clockwise as the picture shows it.
  EXPECT_EQ((*drawn[1])["d"], "M20 52L40 52A20 20 0 0 0 20 32Z");
}

TEST_F(MetasvgTest, PolyPolygonIsOnePathWhoseHoleTheFillRuleLeavesOpen) {
  WmfBuilder wmf = Picture();
  wmf.Brush(0, kRed).Select(0);
  wmf.PolyPolygon({{{0, 0}, {40, 0}, {20, 40}}, {{10, 10}, {30, 10}, {20, 30}}});
  auto svg = Convert(wmf.End());
  const auto paths = svg->All("path");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ((*paths[0])["d"], "M0 0L40 0L20 40ZM10 10L30 10L20 30Z");
  EXPECT_EQ(paths[0]->Inherited("fill-rule"), "evenodd");
  EXPECT_EQ(paths[0]->Inherited("fill"), "#ff0000");
}

TEST_F(MetasvgTest, HatchBrushesArePatternsDefinedOnce) {
  WmfBuilder wmf = Picture();
  wmf.Record(0x0102, {1});  // transparent background: no backing rectangle
  wmf.Brush(2, kRed, 4).Select(0).Rectangle(0, 0, 40, 40).Ellipse(50, 0, 90, 40);
  auto svg = Convert(wmf.End());
  const auto patterns = svg->All("pattern");
  ASSERT_EQ(patterns.size(), 1u);
  const auto drawn = svg->Drawn();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0]->Inherited("fill"), "url(#" + (*patterns[0])["id"] + ")");
  EXPECT_EQ(drawn[1]->Inherited("fill"), drawn[0]->Inherited("fill"));
  // A cross: one horizontal and one vertical line through the middle of
  // an 8-pixel tile (6 points), in the brush's colour.
  const auto lines = patterns[0]->All("path");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ((*lines[0])["d"], "M0 3L6 3M3 0L3 6");
  EXPECT_EQ((*lines[0])["stroke"], "#ff0000");
  EXPECT_TRUE(patterns[0]->All("rect").empty());
}

// The PNG of a data URL, decoded: width, height and 8-bit RGB pixels.
struct Decoded {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
Decoded DecodePng(const std::string &url) {
  const std::string prefix = "data:image/png;base64,";
  Decoded d;
  if (url.rfind(prefix, 0) != 0) return d;
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int n = 0;
  for (char c : url.substr(prefix.size())) {
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char *p = c == '=' ? nullptr : std::strchr(digits, c);
    if (p == nullptr) break;
    bits = bits << 6 | uint32_t(p - digits);
    if (++n == 4) {
      bytes.insert(bytes.end(), {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
      bits = 0, n = 0;
    }
  }
  if (n == 3) bytes.insert(bytes.end(), {uint8_t(bits >> 10), uint8_t(bits >> 2)});
  if (n == 2) bytes.push_back(uint8_t(bits >> 4));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return Decoded{};
  d.width = image.width, d.height = image.height;
  return d;
}

TEST_F(MetasvgTest, BitmapsArePngsTurnedUprightOntoTheirDestination) {
  // 2 x 2 pixels, bottom row first: red, green below; blue, white on top.
  struct Case {
    const char *name;
    std::vector<uint8_t> dib;
  };
  const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const std::vector<Case> cases = {
      {"8 bits", WmfBuilder::Dib(2, 2, 8, 0, palette, {0, 1, 0, 0, 2, 3, 0, 0}, 4)},
      {"4 bits", WmfBuilder::Dib(2, 2, 4, 0, palette, {0x01, 0, 0, 0, 0x23, 0, 0, 0}, 4)},
      {"24 bits", WmfBuilder::Dib(2, 2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0})},
      {"8 bits run-length coded", WmfBuilder::Dib(2, 2, 8, 1, palette, {1, 1, 0, 0, 1, 2, 1, 3, 0, 1}, 4)},
  };
  for (const Case &c : cases) {
    WmfBuilder wmf = Picture();
    wmf.StretchDib(10, 20, 40, 30, 0, 0, 2, 2, c.dib);
    auto svg = Convert(wmf.End());
    const auto images = svg->All("image");
    ASSERT_EQ(images.size(), 1u) << c.name;
    const XmlElement &image = *images[0];
    // Stored bottom-up, so drawn with the rows turned over: pixel row 0
    // (the picture's bottom) lands at the destination's bottom.
    EXPECT_EQ(image["transform"], "matrix(20 0 0 -15 10 50)") << c.name;
    EXPECT_EQ(image["width"], "2") << c.name;
    const Decoded png = DecodePng(image["xlink:href"]);
    ASSERT_EQ(png.width, 2u) << c.name;
    ASSERT_EQ(png.height, 2u) << c.name;
    if (std::string(c.name) == "8 bits run-length coded") {
      // The codes leave the bottom row's second pixel out: colour 0.
      EXPECT_EQ(png.rgb, (std::vector<uint8_t>{0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255})) << c.name;
    } else {
      EXPECT_EQ(png.rgb, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255})) << c.name;
    }
  }
}

TEST_F(MetasvgTest, PartOfABitmapIsClippedToItsDestination) {
  WmfBuilder wmf = Picture();
  std::vector<uint8_t> rows(4 * 4, 1);
  wmf.StretchDib(10, 10, 20, 20, 2, 0, 2, 2, WmfBuilder::Dib(4, 4, 8, 0, {0, 0xFF}, rows, 2));
  auto svg = Convert(wmf.End());
  const auto groups = svg->All("g");
  ASSERT_EQ(groups.size(), 1u);
  const XmlElement *clip = svg->ById(groups[0]->attributes.at("clip-path"));
  ASSERT_NE(clip, nullptr);
  const auto rect = clip->All("rect");
  ASSERT_EQ(rect.size(), 1u);
  EXPECT_EQ((*rect[0])["x"], "10");
  EXPECT_EQ((*rect[0])["width"], "20");
  // Source x 2 of a picture drawn 10 units a pixel: the image starts 20
  // units left of the destination.
  EXPECT_EQ((*groups[0]->All("image")[0])["transform"], "matrix(10 0 0 -10 -10 50)");
}

TEST_F(MetasvgTest, BitmapsItCannotReadAreLeftOut) {
  WmfBuilder wmf = Picture();
  // A 2-bit depth, and a header that claims more rows than the record has.
  wmf.StretchDib(0, 0, 10, 10, 0, 0, 2, 2, WmfBuilder::Dib(2, 2, 2, 0, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}));
  wmf.StretchDib(0, 0, 10, 10, 0, 0, 2, 2, WmfBuilder::Dib(2, 200, 8, 0, {0, 0}, {0, 0, 0, 0}));
  wmf.Rectangle(0, 0, 5, 5);
  auto svg = Convert(wmf.End());
  const auto drawn = svg->Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->name, "rect");
}

TEST_F(MetasvgTest, PatternBrushIsItsBitmapAsATile) {
  WmfBuilder wmf = Picture();
  std::vector<uint8_t> rows;
  for (int r = 0; r < 8; ++r) rows.insert(rows.end(), {uint8_t(r < 4 ? 0xF0 : 0x0F), 0, 0, 0});
  wmf.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0xFFFFFF, 0x008000}, rows)).Select(0).Rectangle(0, 0, 40, 40);
  auto svg = Convert(wmf.End());
  const auto rect = svg->All("rect");
  ASSERT_EQ(rect.size(), 1u);
  const XmlElement *pattern = svg->ById(rect[0]->Inherited("fill"));
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->name, "pattern");
  EXPECT_EQ((*pattern)["width"], "6");  // 8 pixels at 96 per inch, in points
  const auto image = pattern->All("image");
  ASSERT_EQ(image.size(), 1u);
  const Decoded png = DecodePng((*image[0])["xlink:href"]);
  ASSERT_EQ(png.width, 8u);
  // The first stored row (the pattern's bottom): four green, four white.
  EXPECT_EQ(std::vector<uint8_t>(png.rgb.begin(), png.rgb.begin() + 6), (std::vector<uint8_t>{0, 128, 0, 0, 128, 0}));
  EXPECT_EQ(std::vector<uint8_t>(png.rgb.begin() + 12, png.rgb.begin() + 15), (std::vector<uint8_t>{255, 255, 255}));
}

TEST_F(MetasvgTest, TextIsUtf8InItsFontsCharacterSet) {
  for (const TextCase &c : TextCases()) {
    WmfBuilder wmf = Picture();
    c.records(wmf);
    auto svg = Convert(wmf.End());
    const auto text = svg->All("text");
    ASSERT_EQ(text.size(), 1u) << c.name;
    EXPECT_EQ(text[0]->text, c.text) << c.name;
    for (const auto &[name, value] : c.attributes) EXPECT_EQ((*text[0])[name], value) << c.name << ": " << name;
  }
}

TEST_F(MetasvgTest, ClippedTextIsClippedToItsRectangle) {
  WmfBuilder wmf = Picture();
  wmf.Record(0x0201, {0x00FF, 0x0000});  // background red
  wmf.ExtTextOut(10, 30, "clipped", {}, 2 | 4, {5, 10, 60, 40});
  auto svg = Convert(wmf.End());
  const auto drawn = svg->Drawn();
  ASSERT_EQ(drawn.size(), 2u);
  // The opaque option fills the rectangle with the background colour.
  EXPECT_EQ(drawn[0]->name, "rect");
  EXPECT_EQ((*drawn[0])["fill"], "#ff0000");
  EXPECT_EQ((*drawn[0])["width"], "55");
  const auto groups = svg->All("g");
  ASSERT_EQ(groups.size(), 1u);
  const XmlElement *clip = svg->ById((*groups[0])["clip-path"]);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->name, "clipPath");
  const auto rect = clip->All("rect");
  ASSERT_EQ(rect.size(), 1u);
  EXPECT_EQ((*rect[0])["y"], "10");
  EXPECT_EQ((*rect[0])["height"], "30");
  EXPECT_EQ(groups[0]->All("text").size(), 1u);
}

TEST_F(MetasvgTest, ClippingRecordsClipWhatFollowsUntilRestored) {
  WmfBuilder wmf = Picture();
  wmf.Record(0x001E, {});                      // SaveDC
  wmf.Record(0x0416, {40, 50, 10, 20});        // IntersectClipRect 20,10 - 50,40
  wmf.Record(0x0415, {30, 40, 20, 30});        // ExcludeClipRect 30,20 - 40,30
  wmf.Ellipse(0, 0, 60, 60).Rectangle(5, 5, 55, 55);
  wmf.Record(0x0127, {-1});                    // RestoreDC
  wmf.Rectangle(70, 0, 80, 10);
  auto svg = Convert(wmf.End());
  std::vector<const XmlElement *> clipped;
  const XmlElement *group = nullptr;
  for (const auto &c : svg->children)
    if (c->name == "g" && c->Has("clip-path")) group = c.get();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->All("ellipse").size(), 1u);
  EXPECT_EQ(group->All("rect").size(), 1u);
  // The exclusion cuts the box into pieces that cover it but the hole.
  const XmlElement *clip = svg->ById((*group)["clip-path"]);
  ASSERT_NE(clip, nullptr);
  double area = 0;
  for (const XmlElement *r : clip->All("rect")) area += std::stod((*r)["width"]) * std::stod((*r)["height"]);
  EXPECT_GT(clip->All("rect").size(), 1u);
  EXPECT_EQ(area, 30 * 30 - 10 * 10);
  // After RestoreDC nothing clips: the last rectangle is outside the group.
  const auto drawn = svg->Drawn();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ((*drawn[2])["x"], "70");
  EXPECT_EQ(group->All("rect").size() + group->All("ellipse").size(), 2u);
}

TEST_F(MetasvgTest, BlitsFillOrDrawTheirBitmap) {
  WmfBuilder wmf = Picture();
  wmf.Brush(0, kRed).Select(0);
  wmf.PatBlt(10, 20, 30, 40, 0x00F00021);  // PATCOPY: the brush
  wmf.PatBlt(0, 0, 5, 5, 0x00000042);      // BLACKNESS
  wmf.Record(0x041F, {0xFF00, 0x0000, 7, 3});  // SetPixel green at (3, 7)
  wmf.DibBitBlt(50, 10, 2, 2, 0, 0, WmfBuilder::Dib(2, 2, 8, 0, {0x0000FF, 0x00FF00}, {0, 1, 0, 0, 1, 0, 0, 0}, 2));
  auto svg = Convert(wmf.End());
  const auto drawn = svg->Drawn();
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ((*drawn[0])["fill"], "#ff0000");
  EXPECT_EQ((*drawn[0])["width"], "30");
  EXPECT_EQ((*drawn[0])["stroke"], "none");
  EXPECT_EQ((*drawn[1])["fill"], "#000000");
  EXPECT_EQ((*drawn[2])["fill"], "#00ff00");
  EXPECT_EQ((*drawn[2])["x"], "3");
  EXPECT_EQ((*drawn[2])["width"], "1");
  EXPECT_EQ(drawn[3]->name, "image");
  EXPECT_EQ((*drawn[3])["transform"], "matrix(1 0 0 -1 50 12)");
}

TEST_F(MetasvgTest, WrongKeyIsRefusedBeforeAnyOutput) {
  WmfBuilder wmf = Picture();
  wmf.End();
  Bytes bytes = wmf.bytes();
  bytes[0] ^= 1;
  WriteFile(Path("bad.wmf"), bytes);
  WriteText(Path("bad.svg"), "kept");
  EXPECT_EQ(lib_.Convert(Path("bad.wmf"), Path("bad.svg")), -208);
  EXPECT_EQ(ReadText(Path("bad.svg")), "kept");
}

TEST_F(MetasvgTest, EveryRefusedAllocationEndsWithNoMemory) {
  WmfBuilder wmf = Picture();
  wmf.Font(-10, 400, false, 0, "Arial").Select(0).TextOut(0, 0, "x");
  wmf.StretchDib(0, 0, 10, 10, 0, 0, 2, 2, WmfBuilder::Dib(2, 2, 8, 0, {0, 0xFF}, {0, 1, 0, 0, 1, 0, 0, 0}));
  wmf.End().WriteTo(Path("in.wmf"));
  const int failures = FailEachAllocationInTurn([&] { return ConvertLeavingNoBlock(lib_, Path("in.wmf"), Path("out.svg")); });
  // The reader's, the writer's and the PNG encoder's allocations.
  EXPECT_GT(failures, 5);
}

TEST_F(MetasvgTest, FullDiskInsideAPictureEndsTheConversion) {
  WmfBuilder wmf = Picture();
  std::vector<uint8_t> noise(256 * 256 * 3);
  std::mt19937 rng(23);  // noise: a PNG of it is as large as its pixels
  for (uint8_t &b : noise) b = uint8_t(rng());
  wmf.StretchDib(0, 0, 100, 60, 0, 0, 256, 256, WmfBuilder::Dib(256, 256, 24, 0, {}, noise));
  wmf.End().WriteTo(Path("in.wmf"));
  for (uint32_t write : {1u, 5u, 10u}) {
    KernelFailWrite(write);
    EXPECT_EQ(ConvertLeavingNoBlock(lib_, Path("in.wmf"), Path("out.svg")), -34) << write;
    KernelFailWrite(0);
  }
}

}  // namespace
