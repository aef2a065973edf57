// A blit's device-dependent bitmap rewritten as the device-independent one
// it stands for, so that every export draws it through the path every DIB
// blit takes.
#pragma once

#include <cstdint>

#include "byte_source.h"
#include "meta_reader.h"

// The colours a device-dependent bitmap is drawn in where it has none of
// its own.  A monochrome bitmap takes the text colour for its clear bits
// and the background colour for its set ones, as GDI draws it on a colour
// device.
struct DeviceBitmapColours {
  int32_t text, background;  // COLORREF
};

// Writes the BitBlt or StretchBlt record that `in` stands in (just after
// its header, `blit` read from there) to `file` as the parameters of the
// DIBBitBlt or DIBStretchBlt record with the same placement: a DIB of the
// bitmap's pixels, rows bottom-up.  Returns that record's size in words,
// the input just past the bitmap's bits; or 0 (the input somewhere inside
// the record) for a bitmap of a form without a reading.
int32_t WriteDeviceBitmapAsDib(ByteSource &in, const MetaBlit &blit, int32_t sizeWords,
                               const DeviceBitmapColours &colours, HGLOBAL file);
