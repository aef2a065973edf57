// The 256-colour palette every WPG 1.0 picture starts from, and the choice
// of the palette entry that stands for a colour.
#pragma once

#include <cstdint>

// Entry i is R, G, B.
extern const uint8_t WpgDefaultPalette[256][3];

// The index whose entry is (r, g, b) exactly; failing that, the nearest one
// by the sum of the three differences.  Ties go to the lowest index, so the
// black at 0 wins over the blacks at 16 and 248..255.
uint8_t WpgColourIndex(const uint8_t palette[256][3], uint8_t r, uint8_t g, uint8_t b);

// The same for a COLORREF; its high byte (the palette-relative flag) is
// ignored.
inline uint8_t WpgColourIndex(const uint8_t palette[256][3], int32_t colourRef) {
  const auto c = static_cast<uint32_t>(colourRef);
  return WpgColourIndex(palette, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16));
}
