// The WPG 1.0 import filter's own state and what its sources share: reading
// inside the current record, the working palette, the coordinate mapping
// and the translation entry points.
#pragma once

#include <cstdint>

#include "byte_source.h"
#include "meta_writer.h"

struct WpgReader {
  uint8_t palette[256][3] = {};  // the working palette, R, G, B
  uint16_t width = 0;            // of the picture, from the start record
  uint16_t height = 0;
  uint8_t version = 0;
  uint16_t transformFlags = 0;  // of the last object transform; cleared by the next ellipse
  // sx, sy, kx, ky, tx, ty and the further pair.
  double transform[8] = {};
  uint8_t twoBytes[2] = {};
  // File offset just past the body of the record being translated: no
  // field is read beyond it, and the next record starts there whatever the
  // fields of this one came to.
  int64_t recordEnd = 0;
  HGLOBAL text = 0;       // the string of one Graphics Text record
  HGLOBAL rowBuffer = 0;  // the previous row of the bitmap being decoded
};

// The one state of this library: one conversion at a time.
extern ByteSource gWpgInput;
extern WpgReader gWpg;
extern MetaWriter gMeta;

// ---- Reading inside the record.  A field the record is too short for
// reads as 0 and consumes nothing.
inline int64_t RecordLeft() { return gWpg.recordEnd - gWpgInput.InputPosition(); }
inline int RecordByte() { return RecordLeft() > 0 ? gWpgInput.ReadByte() : 0; }
inline int16_t RecordWord() {
  if (RecordLeft() >= 2) return gWpgInput.ReadWord();
  int lo = RecordByte();
  int hi = RecordByte();
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}
inline uint16_t RecordUWord() { return static_cast<uint16_t>(RecordWord()); }
inline int32_t RecordLong() {
  uint32_t lo = RecordUWord();
  uint32_t hi = RecordUWord();
  return static_cast<int32_t>(lo | (hi << 16));
}
void RecordSkip(int64_t count);  // at most to the record's end

// ---- Coordinates.  Metafile coordinates are 16-bit: anything beyond is
// held at the limit rather than wrapped round to the far side.
inline int16_t Clamp16(double v) {
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);  // toward zero
}
inline int16_t Clamp16(int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}
inline uint16_t OutX(int64_t x) { return static_cast<uint16_t>(Clamp16(x)); }
inline uint16_t OutY(int64_t y) { return static_cast<uint16_t>(Clamp16(-y)); }  // WPG y runs up

// Colour index i as a COLORREF of the working palette.
inline uint32_t PaletteColour(int index) {
  const uint8_t *c = gWpg.palette[index & 0xFF];
  return uint32_t{c[0]} | (uint32_t{c[1]} << 8) | (uint32_t{c[2]} << 16);
}

// ---- Translation of the records (wpg_shapes.cpp, wpg_bitmap.cpp).
void TranslateFillAttributes();
void TranslateLineAttributes();
void TranslateLine();
void TranslatePoints(uint16_t function);  // Polyline and Polygon
void TranslateRectangle();
void TranslateEllipse();
void TranslateText();
void TranslateTextAttributes();
void TranslateColourMap();
void TranslateStart();
void TranslateCurve(bool closed);
void TranslateExtendedFill();
void TranslateObjectTransform();
void TranslateBitmap(bool type2);
