// metawpg's part of the record loop: the metafile's drawing records and
// object selections turned into WPG 1.0 records, and the device-independent
// bitmaps noted for the pass that writes them as one bitmap at the end.
#pragma once

#include <cstdint>
#include <functional>

#include "meta_reader.h"
#include "wpg_clip.h"
#include "wpg_units.h"
#include "wpg_writer.h"

// A META_STRETCHDIB seen in the record loop, for the bitmap pass.
struct BitmapNote {
  int32_t position;   // input offset of the record's parameters
  int32_t sizeWords;  // the record's size field
  uint16_t function;  // which blit record
  int32_t height;     // the DIB's height field
  int16_t left, low, right, high;  // the destination in WPG units
};

// A box's mapped corners, smallest first.
struct MappedBox {
  int32_t x1, y1, x2, y2;
};

// Line attributes as a Line Attributes record carries them.
struct WpgLine {
  uint8_t style;  // 0 draws no line
  uint8_t colour;
  uint16_t width;
};

// Fill attributes as a Fill Attributes record carries them.
struct WpgFill {
  uint8_t style;  // 0 fills nothing
  uint8_t colour;
};

// Everything metawpg keeps for one conversion besides the reader.
struct MetaWpgState {
  static constexpr int kMaxBitmaps = 64;

  WpgWriter writer;
  WpgUnits units;
  uint8_t palette[256][3];  // the colours the drawing records' indices name
  FontRecord font;          // the font whose attributes were written last
  WpgLine line;             // the line attributes written last
  WpgFill fill;             // the fill attributes written last
  int32_t textColour;       // the text colour and alignment written last
  int16_t textAlignment;
  BitmapNote bitmaps[kMaxBitmaps];
  int16_t bitmapCount;
  // Bytes of the input left out of the progress: pixels skipped in the
  // record loop, to be counted again as the bitmap pass encodes them.
  int64_t progressOffset;
  bool bitmapPass;
  // What the bitmap pass holds while it runs, released on every path.
  HGLOBAL temporaryFile;
  HGLOBAL encodingBlock;
  HGLOBAL rowBlock;
};

class WpgTranslation final : public MetaTranslation {
 public:
  WpgTranslation(MetaReader &reader, MetaWpgState &state) : reader_(reader), state_(state), w_(state.writer) {}

  bool DrawRecord(uint16_t function, int32_t sizeWords) override;
  void FontCreated(const FontRecord &font) override;
  void PenCreated(const PenRecord &pen) override;
  void BrushCreated(const BrushRecord &brush) override;
  void ObjectSelected(int32_t slot) override;
  void SettingRead(uint16_t function) override;
  void StateRestored() override;
  bool OutputPoint(double x, double y, int32_t &h, int32_t &v) override;
  ClipBox OutputBox() override;

  // Attribute records.
  void PutFillAttributes(const BrushRecord &brush);
  void PutLineAttributes(const PenRecord &pen);
  void PutTextAttributes();

 private:
  int16_t X(double x) const { return state_.units.X(reader_.dc(), x); }
  int16_t Y(double y) const { return state_.units.Y(reader_.dc(), y); }
  uint8_t ColourIndex(int32_t colourRef) const;
  WpgLine LineFor(const PenRecord &pen) const;
  WpgFill FillFor(const BrushRecord &brush) const;

  // A shape's outline through the clip region; true when it was dealt
  // with there (cut or left out), false when it is drawn as it stands.
  bool Clipped(const ClipPoint *points, int32_t n, bool closed);
  void PutClipPoints(uint8_t type, const ClipPoint *points, int32_t n);
  bool ClippedArc(const MappedBox &b, int16_t start, int16_t end, uint16_t flags);

  void LineTo();
  void Points(uint8_t type, int32_t sizeWords);
  void Rectangle();
  void Ellipse();
  void ArcRecord(uint16_t flags);
  void RoundRect();
  using PointVisit = std::function<void(MetaPoint)>;
  void PutLine(const WpgLine &line);
  void PutFill(const WpgFill &fill);
  void PutPoints(uint8_t type, int32_t n, const std::function<void(const PointVisit &)> &points);
  void PolyPolygon(int32_t sizeWords);
  void Text(uint16_t function, int32_t sizeWords);
  bool NoteBitmap(uint16_t function, int32_t sizeWords);
  void FillBlit(const MetaBlit &blit);
  void FillBox(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t colour);
  void SetPixel();

  MetaReader &reader_;
  MetaWpgState &state_;
  WpgWriter &w_;
};

// Fill style, line style and font type codes of the WPG attribute records.
uint8_t WpgFillStyle(int16_t brushStyle, int16_t hatch);
uint8_t WpgLineStyle(int16_t penStyle);
uint16_t WpgFontType(uint8_t pitchAndFamily);
// Whole degrees, counterclockwise from the positive x axis, of the point
// (dx, dy) seen from a centre, y up.
int16_t WpgAngle(double dx, double dy);

// The second pass: the noted bitmaps as the strips of one WPG bitmap.
// Writes nothing when they cannot be expressed.
void RunBitmapPass(MetaReader &reader, MetaWpgState &state);
// Closes and removes the temporary file and frees the pass's blocks.
void ReleaseBitmapPass(MetaWpgState &state);
