// metawpg2's part of the record loop: the metafile's drawing records and
// object selections turned into WPG 2.0 records through the WPG writer.
#pragma once

#include <cstdint>

#include "meta_reader.h"
#include "wpg_clip.h"
#include "wpg2_format.h"
#include "wpg_units.h"
#include "wpg_writer.h"

// The brush whose records were written last, as the WPG file knows it.
struct Wpg2Brush {
  int16_t style;       // the metafile brush style; 1 is hollow
  int32_t colour;      // COLORREF
  int16_t pattern;     // the WPG brush pattern number
  int32_t background;  // COLORREF of a user pattern's background
};

struct MetaWpg2State {
  static constexpr int kMaxPatterns = 33;
  static constexpr int16_t kFirstUserPattern = 32;

  WpgWriter writer;
  WpgUnits units;
  int16_t penStyle;  // metafile style of the pen whose records were written last
  PenRecord pen;     // the pen whose records were written last
  Wpg2Brush brush;
  int16_t patternCount;
  // Each user pattern by the file offset of its brush's pixel data, which
  // names the metafile record that made it.
  int32_t patternPixels[kMaxPatterns];
  // What a stretched bitmap holds while it is translated, released on
  // every path.
  HGLOBAL temporaryFile;
  HGLOBAL rowBlock;
  HGLOBAL pixelBlock;  // a direct row as red, green, blue, and encoded
  HGLOBAL textBlock;  // the characters of the text being written
};

class Wpg2Translation final : public MetaTranslation {
 public:
  Wpg2Translation(MetaReader &reader, MetaWpg2State &state) : reader_(reader), state_(state), w_(state.writer) {}

  bool DrawRecord(uint16_t function, int32_t sizeWords) override;
  void ObjectSelected(int32_t slot) override;
  void StateRestored() override;
  bool OutputPoint(double x, double y, int32_t &h, int32_t &v) override;
  ClipBox OutputBox() override;

 private:
  int16_t X(double x) const { return state_.units.X(reader_.dc(), x); }
  int16_t Y(double y) const { return state_.units.Y(reader_.dc(), y); }
  // For the corners of a box, mapped under one state.
  const WpgUnits::PointMap &Map() const { return state_.units.Map(reader_.dc()); }
  int16_t LengthX(double v) const { return state_.units.LengthX(reader_.dc(), v); }
  int16_t LengthY(double v) const { return state_.units.LengthY(reader_.dc(), v); }

  uint16_t ClosedShapeFlags() const;
  uint16_t OpenShapeFlags() const;
  void PutPen(const PenRecord &pen);
  void PutBrush(const BrushRecord &brush);
  bool DefinePattern(const BrushRecord &brush, int16_t &number, int32_t &colour, int32_t &background);

  // A shape's outline through the clip region; true when it was dealt
  // with there (cut or left out), false when it is drawn as it stands.
  bool Clipped(const ClipPoint *points, int32_t n, bool closed);
  void PutClipPoints(uint16_t flags, const ClipPoint *points, int32_t n);

  void LineTo();
  void Points(bool polygon, int32_t sizeWords);
  void Rectangle(bool rounded);
  void ArcRecord(uint16_t function);
  void PutArcCurve(uint16_t function, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t xs, int32_t ys,
                   int32_t xe, int32_t ye);
  void PolyPolygon();
  void Text(uint16_t function, int32_t sizeWords);
  uint8_t *TextBuffer(int32_t n);
  void PutText(int16_t h, int16_t v, uint8_t *text, int32_t n);  // at (h, v) in WPG units
  void PutBrushRecords(const Wpg2Brush &b);
  void FillBox(int16_t left, int16_t top, int16_t right, int16_t bottom, int32_t colour);
  void FillBlit(const MetaBlit &blit);
  void SetPixel();
  bool Blit(uint16_t function, int32_t sizeWords);
  bool StretchDib(uint16_t function, int32_t sizeWords);
  bool CopyBitmap(uint16_t function, int32_t sizeWords);

  MetaReader &reader_;
  MetaWpg2State &state_;
  WpgWriter &w_;
};

// A record head: class, type, extension and length.
void PutWpg2RecordHead(WpgWriter &w, uint8_t recordClass, uint8_t type, uint32_t extension, uint32_t length);
inline void PutWpg2Record(WpgWriter &w, uint8_t recordClass, uint8_t type, uint32_t extension, uint32_t length) {
  // Most heads are four bytes, both numbers in their one-byte form.
  if (extension < 0xFF && length < 0xFF && WpgWriter::kBufferSize - w.fill >= 4) {
    uint8_t *to = w.buffer + w.fill;
    to[0] = recordClass;
    to[1] = type;
    to[2] = static_cast<uint8_t>(extension);
    to[3] = static_cast<uint8_t>(length);
    w.fill = static_cast<uint16_t>(w.fill + 4);
    return;
  }
  PutWpg2RecordHead(w, recordClass, type, extension, length);
}
// The metafile's characters in the text stream: 0x21..0x7F as they are,
// a space as 0x80, 0x06 as 0xA0, anything else as 0x5F.
uint8_t Wpg2TextCharacter(uint8_t c);
// Closes and removes the temporary file and frees the blocks a record
// holds while it is written.
void ReleaseWorkBlocks(MetaWpg2State &state);
