// At most 256 colours for a picture that may have many more, as a WPG 1.0
// bitmap of 8 bits needs them: the picture's own colours when it has no
// more than 256, else the palette libimagequant chooses, with each pixel
// turned into the index of its colour.
#pragma once

#include <cstdint>

// `rgb` holds width * height pixels of red, green, blue, top row first;
// `indices` receives one byte per pixel.  Fills `palette` and returns how
// many of its entries are used.  Exact colours keep the order in which
// the picture first shows them.  A quantisation that runs out of memory
// ends the conversion with -108.
int WpgIndexColours(const uint8_t *rgb, int32_t width, int32_t height, uint8_t palette[256][3], uint8_t *indices);

// The same for a picture too large to hold, its rows given twice, top row
// first: once to AddRow, then, after Settle, to IndexOf pixel by pixel.
// Its own colours where it has no more than 256; else libimagequant's
// choice from an even sample of its pixels, each pixel the nearest of them.
class WpgStreamedColours {
 public:
  WpgStreamedColours(int32_t width, int32_t height);
  WpgStreamedColours(const WpgStreamedColours &) = delete;
  WpgStreamedColours &operator=(const WpgStreamedColours &) = delete;
  ~WpgStreamedColours();

  void AddRow(const uint8_t *rgb);
  // Fills `palette`; returns how many of its entries are used.
  int Settle(uint8_t palette[256][3]);
  uint8_t IndexOf(const uint8_t *rgb);

 private:
  struct State;
  State *state_;
};
