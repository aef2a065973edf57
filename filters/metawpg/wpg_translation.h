// metawpg's part of the record loop: the metafile's drawing records and
// object selections turned into WPG 1.0 records, and the device-independent
// bitmaps, each written where the metafile draws it.
#pragma once

#include <cstdint>
#include <functional>

#include "dib_pixels.h"
#include "meta_reader.h"
#include "wpg_clip.h"
#include "wpg_units.h"
#include "wpg_writer.h"

// A strip of the image being gathered: its colour table and rows wait in
// the temporary file until the image is complete.
struct BitmapNote {
  int32_t stagedAt;   // where its colour table starts in the temporary file
  int32_t rows;
  bool fileOrder;     // its rows are drawn in the order they are stored
  int16_t stored;     // colour table entries it carries
  uint32_t masks[3];  // of direct pixels
  int16_t left, low, right, high;  // the destination in WPG units
};

// Where a bitmap record draws its DIB, in metafile units; a source height
// of the other sign than the destination's turns the rows over.
struct DibPlacement {
  int16_t x, y, width, height;
  int16_t sourceHeight;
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
  // The strips of the image being gathered: strips drawn one below the
  // other, of one width and depth, with nothing drawn between them.
  BitmapNote bitmaps[kMaxBitmaps];
  int16_t bitmapCount;
  int32_t bitmapWidth;   // pixels
  int16_t bitmapBits;    // bits per pixel
  int32_t bitmapRows;    // of all strips
  int32_t stagedBytes;   // of the temporary file in use
  DibPixelFormat firstFormat;  // the first strip's colours
  bool sameColours;      // every strip names its colours as the first does
  // Colour Map entries the bitmaps have changed since the palette was last
  // the default one: put back before any later record.
  int16_t paletteChanged;
  // What the bitmaps hold, released on every path.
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
  // A blit that carries a DIB: its parameters, then DrawDib.
  bool NoteBitmap(uint16_t function, int32_t sizeWords);
  // The one way in for every record that draws a DIB: from its bitmap
  // header on, the pixels ending by `recordEnd`.  False (the input
  // somewhere inside the record) when the bitmap cannot be read.
  bool DrawDib(const DibPlacement &place, int64_t recordEnd);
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

// Writes the image being gathered, if there is one.  Its colours stay in
// the palette until the next record asks for them to be put back.
void PutBitmaps(MetaWpgState &state);
// What is held back when the record loop ends: the image being gathered
// is written, the palette is left as it is.
void EndBitmaps(MetaWpgState &state);
// Closes and removes the temporary file and frees the blocks the bitmaps hold.
void ReleaseBitmapPass(MetaWpgState &state);
