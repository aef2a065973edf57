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
