// Pictures the export filters' peer tests have the independent readers
// draw.
#pragma once

#include <cstdint>
#include <vector>

#include "wmf_builder.h"

// A 4 x 2 inch picture whose first shape is a framed background over all
// of it, so that trimming the rendered page finds the same box in every
// rendering.
inline WmfBuilder FramedCanvas(uint32_t background) {
  WmfBuilder w(0, 0, 288, 144, 72);
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, background).Select(1).Rectangle(0, 0, 288, 144);
  w.Delete(0).Delete(1);
  return w;
}

// An 8-bit colour table whose entries 1 to 4 are red, green, blue and
// yellow; the rest are black.
inline std::vector<uint32_t> BarColours() {
  std::vector<uint32_t> colours(256, 0);
  colours[1] = 0xFF0000, colours[2] = 0x00FF00, colours[3] = 0x0000FF, colours[4] = 0xFFFF00;
  return colours;
}

// 8-bit colour bars, 16 x 8 pixels, stretched over most of the canvas.
inline void PutColourBars(WmfBuilder &w) {
  std::vector<uint8_t> rows;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) rows.push_back(uint8_t(1 + (x / 4 + (y < 4 ? 0 : 2)) % 4));
  w.StretchDib(20, 20, 248, 104, 0, 0, 16, 8, WmfBuilder::Dib(16, 8, 8, 0, BarColours(), rows));
}

// A smooth picture of many colours (far more than 256), as a photograph
// has them: pixel (x, y) of a width x height image, top row first, as
// 0xRRGGBB.
inline uint32_t PhotoColour(int x, int y, int width, int height) {
  const uint32_t red = uint32_t(255 * x / (width - 1)), green = uint32_t(255 * y / (height - 1));
  const uint32_t blue = uint32_t(255 - 127 * (x + y) / (width + height - 2));
  return red << 16 | green << 8 | blue;
}

// The same picture as a 24-bit DIB, rows bottom-up, padded to 4 bytes.
inline std::vector<uint8_t> PhotoDib(int width, int height) {
  std::vector<uint8_t> rows;
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = PhotoColour(x, y, width, height);
      rows.insert(rows.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    while (rows.size() % 4) rows.push_back(0);
  }
  return WmfBuilder::Dib(width, height, 24, 0, {}, rows);
}

// The photograph over most of the canvas, and a grid of thick black lines
// drawn over it: a reader that puts the image last hides the grid.
inline void PutPhotoUnderGrid(WmfBuilder &w) {
  w.StretchDib(20, 20, 248, 104, 0, 0, 64, 32, PhotoDib(64, 32));
  w.Pen(0, 5, 0x000000).Select(0);
  for (int x = 50; x < 268; x += 50) w.MoveTo(x, 20).LineTo(x, 124);
  for (int y = 50; y < 124; y += 40) w.MoveTo(20, y).LineTo(268, y);
  w.Delete(0);
}

// The drawing state: a shape drawn in a window set inside SaveDC, one
// after RestoreDC, a clipped ellipse, a PatBlt, a DIBBitBlt and a dashed
// line, over the canvas `w`.
inline WmfBuilder DrawingState(WmfBuilder w) {
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, 0x0000FF).Select(1);
  w.Record(0x001E, {}).SetWindowOrg(-100, 0).Rectangle(0, 10, 40, 50).Record(0x0127, {-1});
  w.Rectangle(10, 10, 50, 50);
  w.Record(0x001E, {}).Record(0x0416, {70, 270, 10, 200});
  w.Brush(0, 0x00C000).Select(2).Ellipse(170, 5, 280, 85).Record(0x0127, {-1});
  w.Brush(0, 0xFF0000).Select(3).PatBlt(20, 80, 60, 40, 0x00F00021);
  std::vector<uint8_t> rows;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) rows.push_back(uint8_t(1 + (x / 4 + (y < 4 ? 0 : 2)) % 4));
  w.DibBitBlt(100, 90, 16, 8, 0, 0, WmfBuilder::Dib(16, 8, 8, 0, BarColours(), rows));
  w.Pen(1, 1, 0x0000C0).Select(4).MoveTo(140, 120).LineTo(270, 120);
  return w;
}
