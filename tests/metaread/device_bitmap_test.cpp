// BitBlt and StretchBlt with a device-dependent bitmap, through every
// export filter: each draws exactly what the DIB blit the bitmap stands
// for draws (a DIB of its pixels in the colours a device bitmap is given),
// byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "every_export.h"

namespace {

constexpr uint32_t kTextColour = 0x0000FF;        // COLORREF: red
constexpr uint32_t kBackgroundColour = 0xFF8000;  // COLORREF: a light blue
// The same colours as the builder's DIB tables take them (0xRRGGBB).
constexpr uint32_t kTextRgb = 0xFF0000, kBackgroundRgb = 0x0080FF;
// The display's 16 colours, as a colour bitmap without a table shows them.
const std::vector<uint32_t> kSixteen = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A device bitmap as a record carries it: the ten bytes before the bits in
// the form with the type word (planes and bits per pixel a byte each) or
// in the one without it (a word each), then the rows, top row first.
std::vector<uint8_t> DeviceBitmap(int width, int height, int widthBytes, int planes, int bits, bool typed,
                                  const std::vector<uint8_t> &rows) {
  std::vector<uint8_t> p;
  auto w = [&](int v) { p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8)); };
  if (typed) {
    w(0), w(width), w(height), w(widthBytes);
    p.push_back(uint8_t(planes)), p.push_back(uint8_t(bits));
  } else {
    w(width), w(height), w(widthBytes), w(planes), w(bits);
  }
  p.insert(p.end(), rows.begin(), rows.end());
  return p;
}

std::vector<uint8_t> BlitRecord(bool stretch, int dx, int dy, int dw, int dh, int sw, int sh,
                                const std::vector<uint8_t> &bitmap) {
  std::vector<uint8_t> p;
  auto w = [&](int v) { p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8)); };
  w(0x0020), w(0x00CC);  // SRCCOPY
  if (stretch) w(sh), w(sw);
  w(0), w(0);  // source y, x
  w(dh), w(dw), w(dy), w(dx);
  p.insert(p.end(), bitmap.begin(), bitmap.end());
  return p;
}

WmfBuilder Canvas() {
  WmfBuilder w(0, 0, 288, 144, 72);
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, 0x00FFFF).Select(1).Rectangle(0, 0, 288, 144);
  w.SetTextColor(kTextColour).Record(0x0201, {int(kBackgroundColour & 0xFFFF), int(kBackgroundColour >> 16)});
  return w;
}

using DeviceBitmapTest = EveryExportTest;

TEST_F(DeviceBitmapTest, DrawsAsTheDibItStandsFor) {
  struct Case {
    const char *name;
    bool stretch;
    int width, height, widthBytes, planes, bits;
    bool typed;
    std::vector<uint8_t> rows;  // as the device bitmap holds them, and what follows in the record
    int dibBits;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> dibRows;  // bottom-up, padded to 4 bytes
  } cases[] = {
      {"monochrome in the text and background colours", false, 12, 2, 2, 1, 1, true,
       {0xF0, 0x30, 0x0F, 0xC0}, 1, {kTextRgb, kBackgroundRgb}, {0x0F, 0xC0, 0, 0, 0xF0, 0x30, 0, 0}},
      {"monochrome in a record padded past its bits", false, 12, 2, 2, 1, 1, true,
       {0xF0, 0x30, 0x0F, 0xC0, 0xEE, 0xEE, 0xEE, 0xEE}, 1, {kTextRgb, kBackgroundRgb},
       {0x0F, 0xC0, 0, 0, 0xF0, 0x30, 0, 0}},
      {"monochrome stretched, without the type word", true, 12, 2, 2, 1, 1, false,
       {0xAA, 0x50, 0x55, 0xA0}, 1, {kTextRgb, kBackgroundRgb}, {0x55, 0xA0, 0, 0, 0xAA, 0x50, 0, 0}},
      {"4 bits a pixel in the display's colours", false, 4, 2, 2, 1, 4, true,
       {0x01, 0x9F, 0xC4, 0x7E}, 4, kSixteen, {0xC4, 0x7E, 0, 0, 0x01, 0x9F, 0, 0}},
      {"four planes, plane 0 the lowest bit of the colour", false, 4, 1, 2, 4, 1, true,
       {0x80, 0, 0x40, 0, 0x20, 0, 0xF0, 0}, 4, kSixteen, {0x9A, 0xC8, 0, 0}},
      {"24 bits a pixel, rows padded to a word", true, 3, 2, 10, 1, 24, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0}, 24, {},
       {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder ddb = Canvas();
    const uint16_t function = c.stretch ? 0x0B23 : 0x0922;
    const int dw = c.stretch ? 2 * c.width : c.width, dh = c.stretch ? 2 * c.height : c.height;
    ddb.RecordBytes(function, BlitRecord(c.stretch, 40, 30, dw, dh, c.width, c.height,
                                         DeviceBitmap(c.width, c.height, c.widthBytes, c.planes, c.bits, c.typed,
                                                      c.rows)));
    ddb.Rectangle(200, 100, 250, 130).End();
    WmfBuilder dib = Canvas();
    const std::vector<uint8_t> bitmap = WmfBuilder::Dib(c.width, c.height, c.dibBits, 0, c.colours, c.dibRows);
    if (c.stretch) {
      dib.DibStretchBlt(40, 30, dw, dh, 0, 0, c.width, c.height, bitmap);
    } else {
      dib.DibBitBlt(40, 30, dw, dh, 0, 0, bitmap);
    }
    dib.Rectangle(200, 100, 250, 130).End();
    WmfBuilder none = Canvas();
    none.Rectangle(200, 100, 250, 130).End();
    for (int i = 0; i < kExports; ++i) {
      SCOPED_TRACE(kNames[i]);
      const Bytes drawn = Convert(i, ddb);
      EXPECT_EQ(drawn, Convert(i, dib));
      EXPECT_NE(drawn, Convert(i, none));
    }
  }
}

// A bitmap of a form without a reading (2 bits a pixel, or bits the
// record does not hold) draws nothing and leaves the rest in step.
TEST_F(DeviceBitmapTest, ABitmapWithoutAReadingDrawsNothing) {
  struct Case {
    const char *name;
    int width, height, widthBytes, planes, bits;
    size_t bytes;
  } cases[] = {
      {"2 bits a pixel", 8, 2, 2, 1, 2, 4},
      {"more rows than the record holds", 16, 8, 2, 1, 1, 6},
      {"a width in bytes too small for the row", 32, 2, 2, 1, 1, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder ddb = Canvas();
    ddb.RecordBytes(0x0922, BlitRecord(false, 40, 30, c.width, c.height, c.width, c.height,
                                       DeviceBitmap(c.width, c.height, c.widthBytes, c.planes, c.bits, true,
                                                    std::vector<uint8_t>(c.bytes, 0x5A))));
    ddb.Rectangle(200, 100, 250, 130).End();
    WmfBuilder none = Canvas();
    none.Rectangle(200, 100, 250, 130).End();
    for (int i = 0; i < kExports; ++i) {
      SCOPED_TRACE(kNames[i]);
      EXPECT_EQ(Convert(i, ddb), Convert(i, none));
    }
  }
}

// Every allocation of a conversion that draws a device bitmap may fail:
// each failure ends it with -108 and leaves nothing behind.
TEST_F(DeviceBitmapTest, EveryAllocationMayFail) {
  WmfBuilder ddb = Canvas();
  ddb.RecordBytes(0x0922, BlitRecord(false, 40, 30, 12, 2, 12, 2, DeviceBitmap(12, 2, 2, 1, 1, true, {1, 2, 3, 4})));
  ddb.End();
  ddb.WriteTo(input());
  for (int i = 0; i < kExports; ++i) {
    SCOPED_TRACE(kNames[i]);
    FailEachAllocationInTurn([&] { return ConvertLeavingNoBlock(libraries_[i], input(), dir_ / "out"); });
  }
}

}  // namespace
