// Small PCX and BMP files built in code for the raster filters' tests.
#pragma once

#include <cstdlib>

#include "raster_fixture.h"

// A PCX picture: header fields, the run-length data as given, and an
// optional 256-colour palette behind it.
struct Pcx {
  int version = 5, encoding = 1, bits = 8, planes = 1;
  int width = 4, height = 1, lineBytes = 4, paletteInfo = 1;
  int manufacturer = 10;
  Bytes palette16 = Bytes(48, 0);
  Bytes data;
  bool trailer = false;
  Bytes palette256 = Bytes(768, 0);

  Bytes Build() const {
    Bytes b(128, 0);
    b[0] = static_cast<uint8_t>(manufacturer);
    b[1] = static_cast<uint8_t>(version);
    b[2] = static_cast<uint8_t>(encoding);
    b[3] = static_cast<uint8_t>(bits);
    Put16(b, 4, 10);  // xmin, ymin: the size is what counts
    Put16(b, 6, 20);
    Put16(b, 8, static_cast<uint16_t>(10 + width - 1));
    Put16(b, 10, static_cast<uint16_t>(20 + height - 1));
    std::copy(palette16.begin(), palette16.end(), b.begin() + 16);
    b[65] = static_cast<uint8_t>(planes);
    Put16(b, 66, static_cast<uint16_t>(lineBytes));
    Put16(b, 68, static_cast<uint16_t>(paletteInfo));
    Append(b, data);
    if (trailer) {
      b.push_back(0x0C);
      Append(b, palette256);
    }
    return b;
  }
};

// Bytes as literals, escaping those that would read as a run.
inline Bytes Literal(const Bytes &bytes) {
  Bytes out;
  for (uint8_t v : bytes) {
    if (v >= 0xC0) out.push_back(0xC1);
    out.push_back(v);
  }
  return out;
}

// A BMP file: the file header, an info header of any length, the colour
// table and the rows, each given as bytes.
struct Bmp {
  int width = 3, height = 2, bits = 8, planes = 1;
  uint32_t headerSize = 40, compression = 0, coloursUsed = 0;
  uint32_t imageSize = 0x1234, xPels = 2835, yPels = 2836, important = 0;
  uint32_t masks[4] = {};
  uint16_t reserved1 = 0;
  Bytes table;  // as stored: 4 bytes an entry, 3 in a core file
  Bytes rows;
  int64_t pixelOffset = -1;  // -1: right behind the table

  int Stride() const { return (width * bits + 31) / 32 * 4; }
  // Rows whose bytes count up from `seed`, in the stored order.
  void FillRows(uint8_t seed = 1) {
    rows.resize(static_cast<size_t>(Stride()) * static_cast<size_t>(std::abs(height)));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(seed + i);
  }
  void GreyTable(int entries, int entryBytes = 4) {
    table.clear();
    for (int i = 0; i < entries; ++i) {
      for (int c = 0; c < 3; ++c) table.push_back(static_cast<uint8_t>(i * 3 + c));
      if (entryBytes == 4) table.push_back(0);
    }
  }

  Bytes Info() const {
    Bytes h;
    Put32(h, 0, headerSize);
    if (headerSize == 12) {
      Put16(h, 4, static_cast<uint16_t>(width));
      Put16(h, 6, static_cast<uint16_t>(height));
      Put16(h, 8, static_cast<uint16_t>(planes));
      Put16(h, 10, static_cast<uint16_t>(bits));
      return h;
    }
    h.resize(headerSize, 0);
    Put32(h, 4, static_cast<uint32_t>(width));
    Put32(h, 8, static_cast<uint32_t>(height));
    Put16(h, 12, static_cast<uint16_t>(planes));
    Put16(h, 14, static_cast<uint16_t>(bits));
    if (headerSize >= 40) {
      Put32(h, 16, compression);
      Put32(h, 20, imageSize);
      Put32(h, 24, xPels);
      Put32(h, 28, yPels);
      Put32(h, 32, coloursUsed);
      Put32(h, 36, important);
    }
    if (headerSize >= 52)
      for (int i = 0; i < 4 && 40 + 4 * i + 4 <= static_cast<int>(headerSize); ++i) Put32(h, 40 + 4 * i, masks[i]);
    h.resize(headerSize);
    if (headerSize == 40 && compression == 3)
      for (int i = 0; i < 3; ++i) Put32(h, 40 + 4 * i, masks[i]);
    return h;
  }

  Bytes Build() const {
    Bytes info = Info();
    Bytes b(14, 0);
    b[0] = 'B';
    b[1] = 'M';
    Append(b, info);
    Append(b, table);
    const uint32_t offset = pixelOffset >= 0 ? static_cast<uint32_t>(pixelOffset) : static_cast<uint32_t>(b.size());
    if (b.size() < offset) b.resize(offset, 0xEE);
    Append(b, rows);
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put16(b, 6, reserved1);
    Put32(b, 10, offset);
    return b;
  }
};

