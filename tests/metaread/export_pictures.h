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

// Filled shapes, a pie and two lines, the rectangle `shift` units to the
// right; `penWidth` for the outlines.
inline void PutShapes(WmfBuilder &w, int shift, int penWidth) {
  w.Pen(0, penWidth, 0x800000).Select(0).Brush(0, 0x0000FF).Select(1);
  w.Rectangle(10 + shift, 10, 90 + shift, 60);
  w.Brush(0, 0x00C000).Select(2).Ellipse(110, 10, 190, 70);
  w.Brush(0, 0xFF0000).Select(3).Points(0x0324, {{200, 130}, {240, 20}, {280, 130}});
  w.Brush(0, 0x00FFFF).Select(4).ArcLike(0x081A, 20, 75, 100, 135, 100, 105, 60, 75);
  w.Pen(0, penWidth, 0x0000FF).Select(5).MoveTo(110, 90).LineTo(190, 130).LineTo(190, 90);
  w.Ellipse(120, 100, 170, 140);
}

// Pattern brushes and the arc family, in a window whose y axis points up.
inline void PutPatternsAndArcs(WmfBuilder &w) {
  w.SetWindowOrg(0, 144).SetWindowExt(288, -144);
  std::vector<uint8_t> checker;
  for (int r = 0; r < 8; ++r) checker.insert(checker.end(), {uint8_t(r & 4 ? 0xF0 : 0x0F), 0, 0, 0});
  w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0xFFFFFF, 0x004000}, checker)).Select(0);
  w.Rectangle(10, 134, 130, 74);
  w.Brush(0, 0xC000C0).Select(1).ArcLike(0x0830, 150, 134, 270, 74, 270, 104, 150, 104);
  w.Pie(20, 64, 120, 4, 120, 34, 70, 64);
  w.Pen(0, 1, 0x0000FF).Select(2).ArcLike(0x0817, 150, 64, 270, 4, 150, 34, 270, 34);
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
