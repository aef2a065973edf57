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
