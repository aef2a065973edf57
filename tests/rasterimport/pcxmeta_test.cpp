// The PCX import filter on pictures built in code: palettes of every kind,
// single-plane and planar scan lines, and the headers it refuses.
#include <gtest/gtest.h>

#include "raster_builders.h"

namespace {

Bytes Quad(uint8_t r, uint8_t g, uint8_t b) { return {b, g, r, 0}; }

// Sixteen distinct header colours: entry i is (16 i, 255 - 16 i, 7 i).
Bytes HeaderPalette() {
  Bytes p;
  for (int i = 0; i < 16; ++i) {
    p.push_back(static_cast<uint8_t>(16 * i));
    p.push_back(static_cast<uint8_t>(255 - 16 * i));
    p.push_back(static_cast<uint8_t>(7 * i));
  }
  return p;
}
Bytes HeaderTable(int entries) {
  Bytes t;
  for (int i = 0; i < entries; ++i)
    Append(t, Quad(static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - 16 * i), static_cast<uint8_t>(7 * i)));
  return t;
}

// One byte of each of `planes` planes such that pixel x of the eight holds
// the value x (plane 0 the lowest bit).
Bytes PlaneBytesCountingUp(int planes) {
  Bytes b(static_cast<size_t>(planes), 0);
  for (int x = 0; x < 8; ++x)
    for (int p = 0; p < planes; ++p)
      if ((x >> p) & 1) b[static_cast<size_t>(p)] |= static_cast<uint8_t>(0x80 >> x);
  return b;
}

struct ExactCase {
  const char *name;
  Pcx pcx;
  int bitCount;
  Bytes table;  // the DIB's colour table
  Bytes rows;   // as stored, first row of the file first
  size_t markerInFileOf = 0;  // a file this long with 0x0C 769 bytes before its end
};

std::vector<ExactCase> ExactCases() {
  std::vector<ExactCase> cases;
  {
    // A 1-bit picture takes the header's first two colours...
    Pcx p;
    p.bits = 1, p.width = 12, p.height = 2, p.lineBytes = 2;
    p.palette16 = HeaderPalette();
    p.data = Literal({0xF0, 0x3F, 0x0F, 0xC0});
    cases.push_back({"OneBitTakesTheHeaderColours", p, 1, HeaderTable(2), {0xF0, 0x3F, 0, 0, 0x0F, 0xC0, 0, 0}});
    // ...and is black and white when the header has no two colours, or
    // when the version has no palette at all.
    p.palette16 = Bytes(48, 0x40);
    Bytes table = Quad(0, 0, 0);
    Append(table, Quad(255, 255, 255));
    cases.push_back({"OneBitWithoutHeaderColours", p, 1, table, {0xF0, 0x3F, 0, 0, 0x0F, 0xC0, 0, 0}});
    p.palette16 = HeaderPalette();
    p.version = 3;
    cases.push_back({"OneBitVersionThree", p, 1, table, {0xF0, 0x3F, 0, 0, 0x0F, 0xC0, 0, 0}});
  }
  {
    Pcx p;
    p.width = 5, p.height = 2, p.lineBytes = 6;
    p.data = {0xC3, 0xC8, 1, 2, 0xC1, 0xFE, 9, 3, 4, 5, 6, 7, 8};
    p.trailer = true;
    Bytes table;
    for (int i = 0; i < 256; ++i) {
      p.palette256[3 * i] = static_cast<uint8_t>(i);
      p.palette256[3 * i + 1] = static_cast<uint8_t>(i / 2);
      p.palette256[3 * i + 2] = static_cast<uint8_t>(255 - i);
      Append(table, Quad(static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i)));
    }
    // The rows keep what the file pads its lines with, up to the DIB's row.
    cases.push_back({"EightBitWithTrailingPalette", p, 8, table, {0xC8, 0xC8, 0xC8, 1, 2, 0xFE, 0, 0, 9, 3, 4, 5, 6, 7, 0, 0}});
  }
  {
    // Without the palette behind it, an 8-bit picture is grey.
    Pcx p;
    p.width = 4, p.lineBytes = 4;
    p.palette16 = HeaderPalette();
    p.data = Literal({0, 1, 100, 255});
    Bytes table;
    for (int i = 0; i < 256; ++i) Append(table, Quad(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)));
    cases.push_back({"EightBitWithoutPaletteIsGrey", p, 8, table, {0, 1, 100, 255}});
  }
  {
    Pcx p;
    p.bits = 4, p.width = 3, p.lineBytes = 2;
    p.palette16 = HeaderPalette();
    p.data = Literal({0x1F, 0xA0});
    cases.push_back({"FourBitUsesTheHeaderPalette", p, 4, HeaderTable(16), {0x1F, 0xA0, 0, 0}});
  }
  {
    // Two bits a pixel become four, which a DIB can hold.
    Pcx p;
    p.bits = 2, p.width = 5, p.lineBytes = 2;
    p.palette16 = HeaderPalette();
    p.data = Literal({0x1B, 0xC0});
    cases.push_back({"TwoBitWidensToFour", p, 4, HeaderTable(4), {0x01, 0x23, 0x30, 0}});
    // A header without four different colours holds the CGA's colour
    // register: the background in the first byte's high nibble, the
    // palette and its intensity in the fourth byte.
    struct Register {
      const char *name;
      uint8_t first, fourth;
      Bytes table;
    };
    auto table = [](std::initializer_list<Bytes> quads) {
      Bytes t;
      for (const Bytes &q : quads) Append(t, q);
      return t;
    };
    const Register registers[] = {
        {"CgaCyanSetDimOnCyan", 0x3E, 0xF0,
         table({Quad(0, 0xAA, 0xAA), Quad(0, 0xAA, 0xAA), Quad(0xAA, 0, 0xAA), Quad(0xAA, 0xAA, 0xAA)})},
        {"CgaGreenSetBrightOnBlue", 0x13, 0xA4,
         table({Quad(0, 0, 0xAA), Quad(0x55, 0xFF, 0x55), Quad(0xFF, 0x55, 0x55), Quad(0xFF, 0xFF, 0x55)})},
        {"CgaGreenSetDimOnBlack", 0x00, 0x10,
         table({Quad(0, 0, 0), Quad(0, 0xAA, 0), Quad(0xAA, 0, 0), Quad(0xAA, 0x55, 0)})},
        {"CgaCyanSetBrightOnWhite", 0xF0, 0x40,
         table({Quad(0xFF, 0xFF, 0xFF), Quad(0x55, 0xFF, 0xFF), Quad(0xFF, 0x55, 0xFF), Quad(0xFF, 0xFF, 0xFF)})},
    };
    for (const Register &r : registers) {
      p.palette16 = Bytes(48, 0);
      p.palette16[0] = p.palette16[1] = p.palette16[2] = r.first;
      p.palette16[3] = r.fourth;
      cases.push_back({r.name, p, 4, r.table, {0x01, 0x23, 0x30, 0}});
    }
  }
  {
    // Plane 0 holds the lowest bit of the header palette's index.
    Pcx p;
    p.bits = 1, p.planes = 4, p.width = 8, p.lineBytes = 2;
    p.palette16 = HeaderPalette();
    Bytes line;
    for (uint8_t b : PlaneBytesCountingUp(4)) Append(line, {b, 0});
    p.data = Literal(line);
    cases.push_back({"FourPlanes", p, 4, HeaderTable(16), {0x01, 0x23, 0x45, 0x67}});
  }
  {
    Pcx p;
    p.bits = 1, p.planes = 3, p.width = 8, p.lineBytes = 1;
    p.palette16 = HeaderPalette();
    p.data = Literal(PlaneBytesCountingUp(3));
    cases.push_back({"ThreePlanesIndexTheFirstEight", p, 4, HeaderTable(16), {0x01, 0x23, 0x45, 0x67}});
  }
  {
    // Version 3 carries no palette: plane 0 is blue, 1 green, 2 red,
    // 3 intensity; three planes show the bright colours.
    Pcx p;
    p.version = 3, p.bits = 1, p.planes = 3, p.width = 8, p.lineBytes = 1;
    p.palette16 = HeaderPalette();
    p.data = Literal(PlaneBytesCountingUp(3));
    Bytes table;
    const uint8_t bright[8][3] = {{0, 0, 0},       {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                  {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) Append(table, Quad(bright[i % 8][0], bright[i % 8][1], bright[i % 8][2]));
    cases.push_back({"VersionThreeColourPalette", p, 4, table, {0x01, 0x23, 0x45, 0x67}});
  }
  {
    // The grey ramp counts red, green, blue, intensity: blue alone is 0x44.
    Pcx p;
    p.version = 3, p.bits = 1, p.planes = 4, p.width = 8, p.lineBytes = 1, p.paletteInfo = 2;
    p.data = Literal(PlaneBytesCountingUp(4));
    Bytes table;
    for (int v = 0; v < 16; ++v) {
      const int order = ((v & 1) << 2) | (v & 2) | ((v & 4) >> 2) | (v & 8);
      const auto g = static_cast<uint8_t>(order * 0x11);
      Append(table, Quad(g, g, g));
    }
    cases.push_back({"VersionThreeGreyPalette", p, 4, table, {0x01, 0x23, 0x45, 0x67}});
  }
  {
    // Three planes of 8 bits are red, green and blue.
    Pcx p;
    p.planes = 3, p.width = 2, p.height = 2, p.lineBytes = 2;
    p.data = Literal({10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61});
    cases.push_back({"TwentyFourBit", p, 24, {}, {30, 20, 10, 31, 21, 11, 0, 0, 60, 50, 40, 61, 51, 41, 0, 0}});
  }
  {
    // A fourth 8-bit plane (alpha) is left out.
    Pcx p;
    p.planes = 4, p.width = 1, p.lineBytes = 1;
    p.data = Literal({1, 2, 3, 4});
    cases.push_back({"ThirtyTwoBitDropsAlpha", p, 24, {}, {3, 2, 1, 0}});
  }
  {
    // A run may reach over the end of its scan line into the next one.
    Pcx p;
    p.width = 4, p.height = 2, p.lineBytes = 4;
    p.data = {0xC6, 7, 1, 2};
    p.trailer = true;
    Bytes table;
    for (int i = 0; i < 256; ++i) Append(table, Quad(0, 0, 0));
    cases.push_back({"RunCarriesIntoTheNextLine", p, 8, table, {7, 7, 7, 7, 7, 7, 1, 2}});
  }
  {
    // A run of no bytes gives nothing; long runs and runs that end a line
    // exactly give all they count.
    Pcx p;
    p.width = 20, p.height = 2, p.lineBytes = 20;
    p.data = {0xC0, 9, 0xCA, 1, 0xC9, 2, 3, 0xD4, 4};
    p.trailer = true;
    Bytes table;
    for (int i = 0; i < 256; ++i) Append(table, Quad(0, 0, 0));
    Bytes rows(10, 1);
    Append(rows, Bytes(9, 2));
    rows.push_back(3);
    Append(rows, Bytes(20, 4));
    cases.push_back({"RunsOfEveryLength", p, 8, table, rows});
  }
  {
    // A file too short for the palette probe to land behind the header,
    // with the marker byte where the probe would look.
    Pcx p;
    p.width = 2, p.lineBytes = 2;
    p.data = Literal({5, 6});
    Bytes table;
    for (int i = 0; i < 256; ++i) Append(table, Quad(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)));
    cases.push_back({"ShortFileHasNoTrailingPalette", p, 8, table, {5, 6, 0, 0}, 800});
  }
  {
    // Three planes of codes of every kind in a mixed stream long enough to
    // cross many input buffers: literals, runs of one that carry values
    // with both top bits set (so that stretches of such bytes alternate
    // count, value, count), empty runs, and long runs that cross the ends
    // of planes and lines.
    Pcx p;
    p.planes = 3, p.width = 301, p.height = 20, p.lineBytes = 302;
    const size_t total = size_t{3} * 302 * 20;
    Bytes decoded;
    uint32_t seed = 7;
    auto next = [&](uint32_t range) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % range;
    };
    while (decoded.size() < total) {
      const uint32_t kind = next(100);
      const auto high = static_cast<uint8_t>(0xC0 + next(64));
      if (kind < 40) {
        const auto v = static_cast<uint8_t>(next(0xC0));
        p.data.push_back(v);
        decoded.push_back(v);
        continue;
      }
      const uint32_t n = kind < 65 ? 1 : kind < 80 ? 2 + next(7) : kind < 88 ? 0 : 9 + next(55);
      const auto v = kind < 65 || next(2) == 0 ? high : static_cast<uint8_t>(next(256));
      p.data.push_back(static_cast<uint8_t>(0xC0 | n));
      p.data.push_back(v);
      decoded.insert(decoded.end(), n, v);
    }
    Bytes rows;
    for (int y = 0; y < p.height; ++y) {
      const uint8_t *line = decoded.data() + size_t{3} * 302 * static_cast<size_t>(y);
      for (int x = 0; x < p.width; ++x) {
        rows.push_back(line[2 * 302 + x]);
        rows.push_back(line[302 + x]);
        rows.push_back(line[x]);
      }
      rows.push_back(0);  // 903 bytes padded to 904
    }
    cases.push_back({"EveryKindOfCodeAcrossBuffersAndLines", p, 24, {}, rows});
  }
  return cases;
}

void PrintTo(const ExactCase &c, std::ostream *os) { *os << c.name; }

class PcxExact : public RasterTest, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(PcxExact, WritesTheBitmapRecord) {
  const ExactCase &c = GetParam();
  Bytes file = c.pcx.Build();
  if (c.markerInFileOf != 0) {
    file.resize(c.markerInFileOf, 0);
    file[c.markerInFileOf - 769] = 0x0C;
  }
  RasterConversion r = Convert("pcxmeta", file);
  ASSERT_EQ(r.result, 0);
  const int w = c.pcx.width, h = c.pcx.height;
  EXPECT_EQ(r.dib.params, (std::vector<int>{0, h, w, 0, 0, h, w, 0, 0}));
  const int entries = static_cast<int>(c.table.size() / 4);
  Bytes want(40, 0);
  Put32(want, 0, 40);
  Put32(want, 4, static_cast<uint32_t>(w));
  Put32(want, 8, static_cast<uint32_t>(h));
  Put16(want, 12, 1);
  Put16(want, 14, static_cast<uint16_t>(c.bitCount));
  Put32(want, 20, static_cast<uint32_t>(c.rows.size()));
  Put32(want, 32, static_cast<uint32_t>(entries));
  Append(want, c.table);
  Append(want, RowsReversed(c.rows, c.rows.size() / static_cast<size_t>(h)));
  EXPECT_EQ(r.dib.dib, want);
  EXPECT_EQ(r.dib.sizeWords, 14 + want.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PcxExact, ::testing::ValuesIn(ExactCases()),
                         [](const auto &c) { return std::string(c.param.name); });

struct RefusedCase {
  const char *name;
  Pcx pcx;
  int16_t result;
  size_t cutTo = 0;  // 0: the whole file
};

std::vector<RefusedCase> RefusedCases() {
  Pcx good;
  good.data = Literal({1, 2, 3, 4});
  std::vector<RefusedCase> cases;
  auto with = [&](const char *name, int16_t result, auto change) {
    Pcx p = good;
    change(p);
    cases.push_back({name, p, result});
  };
  with("WrongManufacturer", kBadSignature, [](Pcx &p) { p.manufacturer = 11; });
  with("VersionAboveFive", kBadSignature, [](Pcx &p) { p.version = 6; });
  with("NotRunLength", kBadSignature, [](Pcx &p) { p.encoding = 0; });
  with("NoWidth", kBadHeader, [](Pcx &p) { p.width = 0; });
  with("WiderThanAMetafileCoordinate", kBadHeader, [](Pcx &p) { p.width = 32768, p.lineBytes = 32768; });
  with("LineShorterThanTheWidth", kBadHeader, [](Pcx &p) { p.width = 5; });
  with("TwoPlanesOfEightBits", kBadHeader, [](Pcx &p) { p.planes = 2; });
  with("FiveBits", kBadHeader, [](Pcx &p) { p.bits = 5; });
  with("NoPlanes", kBadHeader, [](Pcx &p) { p.bits = 1, p.planes = 0; });
  with("EndsBeforeTheLastRow", kEndOfFile, [](Pcx &p) { p.height = 2; });
  cases.push_back({"EndsInsideTheHeader", good, kEndOfFile, 100});
  return cases;
}

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class PcxRefused : public RasterTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PcxRefused, EndsWithItsCodeAndNoOutput) {
  const RefusedCase &c = GetParam();
  Bytes file = c.pcx.Build();
  if (c.cutTo != 0) file.resize(c.cutTo);
  RasterConversion r = Convert("pcxmeta", file);
  EXPECT_EQ(r.result, c.result);
}

INSTANTIATE_TEST_SUITE_P(Headers, PcxRefused, ::testing::ValuesIn(RefusedCases()),
                         [](const auto &c) { return std::string(c.param.name); });

// Percentages start at 0 (the palette at the end is read first) and reach
// the end of the file.
std::vector<int> gPercentages;
int16_t Record(FilterParams *, int16_t percentage) {
  gPercentages.push_back(percentage);
  return 0;
}

TEST_F(RasterTest, PcxProgressIsHeldWhileThePaletteIsRead) {
  Pcx p;
  p.width = 1000, p.height = 100, p.lineBytes = 1000;
  for (int i = 0; i < 100; ++i) Append(p.data, Bytes(1000, 0x11));  // stored, not run-length
  p.trailer = true;
  const std::string in = PathOf("big.pcx"), out = PathOf("big.wmf");
  WriteFile(in, p.Build());
  FilterLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(KEEL_LIB_DIR, "pcxmeta", &error)) << error;
  gPercentages.clear();
  ASSERT_EQ(library.Convert(in, out, Record), 0);
  ASSERT_GT(gPercentages.size(), 10u);
  EXPECT_EQ(gPercentages[0], 0);
  EXPECT_EQ(gPercentages[1], 0);
  EXPECT_TRUE(std::is_sorted(gPercentages.begin(), gPercentages.end()));
  EXPECT_GE(gPercentages.back(), 98);
}

}  // namespace
