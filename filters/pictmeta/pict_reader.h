// The PICT import filter's own state and the routines its three sources
// share: the big-endian reading on top of the byte source, the QuickDraw
// state kept from opcode to opcode, and the translation entry points.
#pragma once

#include <cstdint>

#include "byte_source.h"
#include "meta_writer.h"

struct PictRect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

struct PictReader {
  bool version2 = false;
  int32_t pictureStart = 0;  // file offset of picSize; opcodes align to it
  PictRect frame;
  int16_t headerVersion = 0;
  int16_t unitsPerInch = 72;
  int16_t penH = 0, penV = 0;
  int16_t originH = 0, originV = 0;  // the Origin opcodes' sums
  int16_t textH = 0, textV = 0;
  int16_t fontNumber = 0;  // TxFont's, for the choice of character translation
  PictRect lastRect;
  int16_t ovalH = 0, ovalV = 0;
  HGLOBAL polygon = 0;      // the last polygon as read, big-endian
  HGLOBAL region = 0;       // the last region shape's region, from its box on
  HGLOBAL mask = 0;         // the mask region of the bitmap being read
  HGLOBAL colourTable = 0;  // held while a bitmap's table is built
  HGLOBAL pixelRow = 0;     // held while a direct pixel map is decoded
  uint8_t penPattern[8] = {};
  uint8_t fillPattern[8] = {};
  uint8_t backPattern[8] = {};
  uint8_t text[256] = {};
  int textLength = 0;
};

// The one state of this library: one conversion at a time.
extern ByteSource gPictInput;
extern PictReader gPict;
extern MetaWriter gMeta;

inline int ReadPictByte() { return gPictInput.ReadByte(); }
inline int16_t ReadPictWord() { return gPictInput.ReadWordBE(); }
inline int32_t ReadPictLong() { return gPictInput.ReadLongBE(); }
PictRect ReadPictRect();
inline void SkipPictBytes(int64_t n) { gPictInput.Skip(n); }
// What stands behind a size word that counts itself (a region, say).
inline void SkipSized() { SkipPictBytes(int{static_cast<uint16_t>(ReadPictWord())} - 2); }

// Coordinates written to the metafile: QuickDraw's, less the origin offsets.
inline uint16_t OutH(int h) { return static_cast<uint16_t>(h - gPict.originH); }
inline uint16_t OutV(int v) { return static_cast<uint16_t>(v - gPict.originV); }

// Opcode translation; true when the picture is finished.
bool TranslatePictOpcode(int opcode);

// Regions, held from their bounding box on (the size word dropped); a
// region of no more than its box is that rectangle.  Reading replaces what
// `into` held.
void ReadPictRegion(HGLOBAL &into);
bool RegionIsRectangular(HGLOBAL region);
PictRect RegionBox(HGLOBAL region);
// The region's area as PolyPolygon records of rectangles, in the current
// objects (the caller chooses them for the shape verb).
void WriteRegionFill(HGLOBAL region);
// The strips a pen of penH × penV draws inside the region's edges, filled
// the same way.
void WriteRegionFrame(HGLOBAL region, int penH, int penV);
// Clipping to a bitmap's mask region around its record, in the bitmap's
// coordinates; nothing is written when the mask is a rectangle that holds
// the whole destination.
void BeginMaskClip(HGLOBAL mask, const PictRect &destination);
void EndMaskClip();

// Bitmap opcodes.
void TranslatePictBitmap(bool packed, bool withRegion);
// DirectBitsRect and DirectBitsRgn: 16- and 32-bit pixel maps.
void TranslateDirectBits(bool withRegion);
// Reads past the pixel data of `height` rows of `rowBytes` (flag bits
// removed) as QuickDraw packs them: raw when rowBytes is below 8, else
// each row behind its byte or word count.
void SkipPackedRows(int rowBytes, int height);
// A bitmap of 24-bit pixels, `bounds` its whole extent, its part `source`
// drawn at `destination` as DirectBitsRect draws; putRow(context, y) puts
// the 3 x width bytes (blue, green, red) of row y, 0 being the top.
void DrawPictRgbBitmap(const PictRect &bounds, const PictRect &source, const PictRect &destination,
                       void (*putRow)(void *context, int y), void *context);

// QuickTime's image opcodes, 8200 (compressed) and 8201 (uncompressed).
void TranslateCompressedQuickTime();
void TranslateUncompressedQuickTime();
