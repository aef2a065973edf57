// The WPG 2.0 import filter's own state and the routines its two sources
// share: coordinates as the start record's precision has them, the pen and
// brush kept from record to record, and the drawing records.
#pragma once

#include <cstdint>
#include <vector>

#include "byte_source.h"
#include "meta_writer.h"
#include "wpg2_format.h"

struct Wpg2Colour {
  uint8_t red = 0, green = 0, blue = 0;
  uint32_t Ref() const { return red | (uint32_t{green} << 8) | (uint32_t{blue} << 16); }
};

// A point in the file's units, y up, once its transforms have placed it.
struct Wpg2Point {
  double x = 0, y = 0;
};

// The gradient of the brush, as its colour and gradient records give it.
struct Wpg2Gradient {
  static constexpr int kMostColours = 16;  // further colours are not kept
  enum Kind : uint8_t { kNone = 0, kLinear = 1 };  // every other kind is drawn as rings
  uint8_t kind = kNone;
  int count = 0;
  Wpg2Colour colour[kMostColours];
  double angle = 0;                           // degrees
  uint16_t xref = 0xFFFF, yref = 0xFFFF;      // fractions of the shape's box; 0xFFFF: none
};

struct Wpg2Import {
  uint16_t unitsPerInch = 0;
  uint8_t precision = 0;  // 1: each coordinate is two words, the second counts
  int16_t boxLeft = 0, boxBottom = 0, boxRight = 0, boxTop = 0;

  Wpg2Colour penColour{0, 0, 0};
  Wpg2Colour penBackColour{255, 255, 255};
  int16_t penStyle = 0;
  int16_t penPattern = 0;
  int16_t penWidth = 1, penHeight = 1;
  Wpg2Colour brushColour{0, 0, 0};
  Wpg2Colour brushBackColour{255, 255, 255};
  int16_t brushPattern = 0;
  Wpg2Gradient gradient;
  uint8_t palette[256][3] = {};

  wpg2::ObjectHeader object;
  // The compound polygons the records being read belong to, innermost
  // last: each one's transform (already followed by those around it) and
  // how many of its records are still to come.
  static constexpr int kGroupDepth = 8;
  // A compound polygon is one shape: the lines of its group are its
  // outlines, drawn together with its own flags when the group ends.
  struct Group {
    wpg2::Transform transform;
    uint32_t recordsLeft = 0;
    bool compound = false;
    uint16_t flags = 0;
    std::vector<std::vector<Wpg2Point>> outlines;
    size_t points = 0;  // in all the outlines
  };
  wpg2::ObjectHeader compoundHeader;  // of the compound polygon record just read
  Group groups[kGroupDepth];
  int groupDepth = 0;
  int16_t polyFillMode = 0;  // the metafile's, as last set (0: never)
  bool embeddedMetafile = false;

  // The text line waiting for its text data record.
  bool textPending = false;
  int16_t textX = 0, textY = 0;
  uint8_t textHorizontal = 0;
  int16_t textAngle = 0;  // whole degrees
  int16_t textAlignment = 0;  // the metafile's, as last set

  // The bitmap being translated: its two row buffers, freed with the
  // conversion if it ends inside the bitmap; and the characters of a text,
  // kept from text to text until the conversion ends.
  HGLOBAL rowBlock = 0;
  HGLOBAL textBlock = 0;
};

// The one state of this library: one conversion at a time.
extern ByteSource gWpg2Input;
extern Wpg2Import gWpg2;
extern MetaWriter gMeta;

// Pen style −1 and brush pattern −1 stand for "no frame" and "no fill"
// while a shape is drawn without them.
inline constexpr int16_t kNoFrame = -1;
inline constexpr int16_t kNoFill = -1;

inline int16_t ReadCoordinate() {
  if (gWpg2.precision == 1) gWpg2Input.ReadWord();  // the fraction
  return gWpg2Input.ReadWord();
}
// A palette record's first 256 entries (bytes, or the high bytes of DP
// words); the rest is left to the move to the record's end.
void ReadPalette(bool dp, uint8_t palette[256][3]);
void SwapPen();
void SwapBrush();

// Where the current object's points go: its own transform, then those of
// the compound polygons around it.
wpg2::Transform ObjectPlacement();

// The outlines of the compound polygon whose group the record being read
// belongs to, or null.
std::vector<std::vector<Wpg2Point>> *CompoundOutlines();
// After an outline was added: a compound of more points than it keeps
// goes out as far as it has come, and gathers on from there.
void CompoundGrown();
// Draws a compound polygon's outlines as one shape with its flags.
void DrawCompound(uint16_t flags, const std::vector<std::vector<Wpg2Point>> &outlines);

// A polygon record of n ≤ 65535 placed points.
void WritePolygon(const Wpg2Point *points, uint32_t n);
// Whether a shape with these object flags is filled with the gradient
// brush, and the bands that paint it inside the placed outline.
bool GradientFills(uint16_t flags);
void PaintGradient(const Wpg2Point *points, uint32_t n);

// Drawing records; `end` is the file offset just past the record.
void DrawPolyline(int64_t end);
void DrawPolycurve(int64_t end);
void DrawRectangle();
void DrawArc();
// Returns with the source at the record from which reading goes on.
void DrawBitmap(int64_t end);
void TextLine();
void DrawText(int64_t end);
