// Running the PCX and BMP import filters through their real exports, and
// reading back the one bitmap record they write: its parameters, the DIB
// inside it and that DIB's pixels as top-first RGB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_layer.h"
#include "filter_library.h"
#include "import_fixture.h"
#include "kernel.h"
#include "test_support.h"
#include "wmf_records.h"

// The StretchDIB record as written.
struct DibRecord {
  bool found = false;
  uint32_t sizeWords = 0;
  std::vector<int> params;  // the ten words after the raster operation
  uint32_t rop = 0;
  Bytes dib;  // info header, colour table, rows
  uint32_t U32(size_t at) const { return dib.at(at) | dib.at(at + 1) << 8 | dib.at(at + 2) << 16 | uint32_t{dib.at(at + 3)} << 24; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(dib.at(at) | dib.at(at + 1) << 8); }
  int32_t width() const { return static_cast<int32_t>(U32(4)); }
  int32_t height() const { return static_cast<int32_t>(U32(8)); }
  int bitCount() const { return U16(14); }
  uint32_t compression() const { return U32(16); }
  uint32_t coloursUsed() const { return U32(32); }
  int tableEntries() const {
    if (coloursUsed() != 0) return static_cast<int>(coloursUsed());
    return bitCount() <= 8 ? 1 << bitCount() : 0;
  }
  int stride() const { return (width() * bitCount() + 31) / 32 * 4; }
  size_t rowsAt() const { return 40 + 4 * static_cast<size_t>(tableEntries()); }
  // Bytes the header implies: what a reader of the metafile will read.
  size_t impliedBytes() const { return rowsAt() + static_cast<size_t>(stride()) * static_cast<size_t>(std::abs(height())); }
};

inline DibRecord FindDib(const WmfFile &f) {
  DibRecord d;
  for (const auto &r : f.records) {
    if (r.function != 0x0F43) continue;
    d.found = true;
    d.sizeWords = r.size;
    if (r.params.size() < 22 + 40) return d;
    d.rop = r.Long(0);
    for (size_t i = 2; i < 11; ++i) d.params.push_back(r.Word(i));
    d.dib.assign(r.params.begin() + 22, r.params.end());
    return d;
  }
  return d;
}

// The picture as a reader draws it: top row first, 3 bytes a pixel; empty
// when the DIB is of a kind this reader does not know.
struct RgbPicture {
  int width = 0;
  int height = 0;
  Bytes rgb;
};

inline RgbPicture DecodeDib(const DibRecord &d) {
  RgbPicture p;
  if (!d.found || d.dib.size() < 40 || d.U32(0) != 40 || d.compression() != 0) return p;
  if (d.dib.size() < d.impliedBytes()) return p;
  const int bits = d.bitCount();
  const int w = d.width(), h = std::abs(d.height());
  // A negative destination height (params[5]) turns the rows over once
  // more, as does a negative DIB height.
  const bool storedTopFirst = (d.height() < 0) != (d.params.at(5) < 0);
  p.width = w;
  p.height = h;
  p.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (int row = 0; row < h; ++row) {
    const uint8_t *src = d.dib.data() + d.rowsAt() + static_cast<size_t>(row) * d.stride();
    const int y = storedTopFirst ? row : h - 1 - row;
    uint8_t *out = p.rgb.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x, out += 3) {
      if (bits <= 8) {
        const int bit = x * bits;
        const int v = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        if (v >= d.tableEntries()) return RgbPicture{};
        const uint8_t *q = d.dib.data() + 40 + 4 * v;
        out[0] = q[2], out[1] = q[1], out[2] = q[0];
      } else if (bits == 16) {
        const int v = src[2 * x] | src[2 * x + 1] << 8;
        for (int c = 0; c < 3; ++c) {
          const int field = (v >> (10 - 5 * c)) & 31;
          out[c] = static_cast<uint8_t>(field << 3 | field >> 2);
        }
      } else if (bits == 24 || bits == 32) {
        const uint8_t *s = src + x * (bits / 8);
        out[0] = s[2], out[1] = s[1], out[2] = s[0];
      } else {
        return RgbPicture{};
      }
    }
  }
  return p;
}

struct RasterConversion {
  int16_t result = 0;
  bool outputExists = false;
  WmfFile wmf;
  DibRecord dib;
};

class RasterTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string &name) const { return dir_ / name; }

  RasterConversion ConvertFile(const std::string &filter, const std::string &in) {
    FilterLibrary &library = filter == "pcxmeta" ? pcx_ : bmp_;
    if (library.name().empty()) {
      std::string error;
      EXPECT_TRUE(library.Load(KEEL_LIB_DIR, filter, &error)) << error;
    }
    const std::string out = PathOf("out.wmf");
    std::filesystem::remove(out);
    const uint32_t blocks = KernelLiveBlocks();
    RasterConversion c;
    c.result = library.Convert(in, out);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    c.outputExists = std::filesystem::exists(out);
    if (c.outputExists) {
      c.wmf = ParseWmf(ReadFile(out));
      c.dib = FindDib(c.wmf);
    }
    if (c.result == 0) ExpectSound(c);
    else EXPECT_FALSE(c.outputExists) << "a failed conversion left its output";
    return c;
  }

  RasterConversion Convert(const std::string &filter, const Bytes &input) {
    const std::string in = PathOf("in.img");
    WriteFile(in, input);
    return ConvertFile(filter, in);
  }

  // What every converted raster file must be: a well-formed metafile with
  // the raster prologue, one bitmap record whose DIB holds exactly what its
  // header implies, and a frame of the image's size.
  static void ExpectSound(const RasterConversion &c) {
    ASSERT_TRUE(c.outputExists);
    const WmfFile &f = c.wmf;
    ExpectSoundMetafile(f);
    const std::vector<uint16_t> want = {0x001E, 0x0107, 0x0231, 0x0104, 0x0102, 0x001E,
                                        0x0F43, 0x0127, 0x0127, 0x0000};
    EXPECT_EQ(f.Functions(), want);
    ASSERT_TRUE(c.dib.found);
    ASSERT_GE(c.dib.dib.size(), 40u);
    EXPECT_EQ(c.dib.rop, 0x00CC0020u);
    EXPECT_EQ(c.dib.dib.size(), c.dib.impliedBytes()) << "the DIB's rows do not fill the record";
    EXPECT_EQ(f.left(), 0);
    EXPECT_EQ(f.top(), 0);
    EXPECT_EQ(f.right(), c.dib.width());
    EXPECT_EQ(f.bottom(), std::abs(c.dib.height()));
    EXPECT_EQ(f.unitsPerInch(), 72);
  }

  FilterLibrary pcx_, bmp_;
  TempDir dir_;
};

// Little-endian stores for the builders.
inline void Put16(Bytes &b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline void Append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
