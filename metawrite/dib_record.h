// The record that carries a whole bitmap: META_STRETCHDIB drawing a DIB at
// (0, 0) with its own size, and the 40-byte header the DIB starts with.
// The raster import filters build their one record through this.
#pragma once

#include <cstdint>

#include "meta_writer.h"

// The DIB's 40-byte info header, field by field.
struct MetaDibHeader {
  int32_t width = 0;
  int32_t height = 0;  // positive: the rows are stored bottom row first
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t coloursUsed = 0;
  uint32_t coloursImportant = 0;
};

inline constexpr int kDibHeaderBytes = 40;
inline constexpr uint32_t kStretchDibHeadWords = 14;  // record head and parameters
// The largest DIB a record may carry: offsets in the output file are signed
// 32-bit, and the rest of the file must still fit behind it.
inline constexpr int64_t kMaxDibBytes = 0x7FF00000;

// Where the record draws the bitmap, in the metafile's coordinates.
struct MetaDibPlace {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
};

// Puts the record head, its parameters and the info header.  The caller
// then puts exactly dibBytes - 40 bytes (colour table and rows); dibBytes
// must be even.  The DIB is always bottom-up and drawn with a positive
// destination height: libwmf reads that height unsigned and refuses
// top-down DIBs, so any other form leaves its drawing empty.  A source
// that gives its rows top first places them through MetaBeginRows.
void MetaBeginStretchDib(MetaWriter &w, const MetaDibHeader &h, uint32_t dibBytes, const MetaDibPlace &place);
// The same drawn at (0, 0) in the DIB's own size.
void MetaBeginStretchDib(MetaWriter &w, const MetaDibHeader &h, uint32_t dibBytes);

// ---- The whole output of a raster picture: a metafile of one bitmap the
// size of the picture, 72 units an inch.
void MetaBeginRasterOutput(MetaWriter &w, HGLOBAL output, int width, int height);
// The bitmap's record up to its rows: the header, the colour table
// (`colours` entries of 4 bytes) and the stretch of rows (MetaBeginRows),
// which the filter fills and closes with MetaEndRows.
void MetaBeginRasterBitmap(MetaWriter &w, const MetaDibHeader &h, const uint8_t *table, int colours);
