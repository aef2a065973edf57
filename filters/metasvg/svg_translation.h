// metasvg's part of the record loop: the metafile's drawing records as SVG
// elements in the picture's own units.  Coordinates go through the same
// window-to-frame mapping as the other exports, kept in double precision.
#pragma once

#include <cmath>
#include <cstdint>

#include "meta_reader.h"
#include "png_encode.h"
#include "svg_writer.h"

// What metasvg keeps for one conversion, in one working block.
struct SvgState {
  SvgWriter writer;
  // Output units (the frame's) of one pixel at 96 per inch: the thinnest
  // line, and the unit of hatches, pattern brushes and cosmetic dashes.
  double onePixel;
  int32_t nextId;  // of the patterns and clip paths defined so far
  // Patterns already defined, by what makes them: the fill of a later
  // shape with the same brush names the one there is.
  static constexpr int kPatterns = 128;
  struct Pattern {
    uint64_t key;
    int32_t id;
  } patterns[kPatterns];
  int32_t patternCount;
  // The text converter in use and the character set it reads; none is
  // opened until text in a set other than Symbol's needs it.
  void *converter;
  int16_t converterSet;
  // The picture being encoded and its row, given back if the conversion
  // ends inside it.
  PngEncoder *png;
  void *row;
  // The bytes of the text record being drawn.
  static constexpr int kTextBytes = 32768;
  uint8_t text[kTextBytes];

  // The style of the group of shapes open, if one is.
  static constexpr int kStyleBytes = 512;
  char groupStyle[kStyleBytes];
  uint16_t groupStyleLength;
  bool groupOpen;
  // Closes the group of shapes, before what must not inherit its style.
  void EndGroup();
  // The group clipped to the clipping region in force, and the reader's
  // count of clip changes it stands for.
  bool clipOpen;
  uint32_t clipChanges;
  void EndClip();

  void Release();
};

class SvgTranslation final : public MetaTranslation {
 public:
  SvgTranslation(MetaReader &reader, SvgState &state) : reader_(reader), s_(state), w_(state.writer) {}

  bool DrawRecord(uint16_t function, int32_t sizeWords) override;
  bool OutputPoint(double x, double y, int32_t &h, int32_t &v) override;
  ClipBox OutputBox() override;

 private:
  // Output = scale * metafile value + offset, per axis.
  struct Axis {
    double scale, offset;
    double operator()(double v) const { return scale * v + offset; }
    // A whole-number scale and offset (the usual one to one) maps whole
    // coordinates to whole ones, which are written without a fraction.
    bool Whole() const { return scale == std::trunc(scale) && offset == std::trunc(offset) && std::fabs(offset) < 1e9 && std::fabs(scale) < 1e4; }
  };
  // A coordinate of the record through `axis`; `whole` as axis.Whole().
  void PutCoordinate(const Axis &axis, bool whole, int16_t v) {
    if (whole) w_.PutInt(static_cast<int64_t>(axis.scale) * v + static_cast<int64_t>(axis.offset));
    else w_.PutNumber(axis(v));
  }
  static Axis AxisOnto(int16_t low, int16_t high, int16_t sign, int16_t outLow, int16_t outHigh);
  Axis XAxis() const;
  Axis YAxis() const;
  double X(double x) const { return XAxis()(x); }
  double Y(double y) const { return YAxis()(y); }
  double Length(double n) const;  // as ScaleLength: lengths follow the vertical ratio

  // Style attributes of the current brush (fill) and pen (stroke).  False
  // when the raster operation leaves the destination as it is.
  bool Drawn() const;
  uint32_t RopColour(uint32_t colour) const;
  void PutRopStyle();
  // Defines the brush's pattern, if it has one, before the element that
  // fills with it begins; PutFill then names it.
  int32_t PrepareFill();
  void PutFill(bool polygon);
  void PutStroke();
  void PutNoFill() { w_.Attribute("fill", "none"); }
  // Starts a shape's element (`element` is its opening, "<rect") with its
  // fill, stroke and blend, in the group of shapes styled alike.  A
  // polygon's fill names its fill rule too.
  enum class Fill { None, Shape, Polygon };
  void BeginShape(std::string_view element, Fill fill);
  bool FillPattern(const BrushRecord &brush, int32_t *id);
  int32_t HatchPattern(int16_t hatch, uint32_t colour);
  int32_t BitmapPattern(const BrushRecord &brush);
  int32_t *KnownPattern(uint64_t key);
  int32_t RememberPattern(uint64_t key);
  // Opens pattern `id`'s definition, a tile of `width` by `height` in
  // picture units, up to its closing '>'.  A pattern's content inherits
  // from where it is defined: not inside a group of shapes.
  void BeginPattern(int32_t id, double width, double height);

  // Shapes.
  void PutPoint(double x, double y);
  void LineTo();
  void Poly(uint16_t function);
  void PolyPolygon(int32_t sizeWords);
  // A record's rectangle (bottom, right, top, left) on the picture, put in
  // order.
  struct Box {
    double x, y, width, height;
  };
  Box ReadBox();
  void BoxRecord(uint16_t function);
  // A box filled with `colour` (0x00BBGGRR), or with the brush when it is
  // negative; no pen.
  void FillBox(const Box &box, int32_t colour, std::string_view style = {});
  void Blit(uint16_t function, int32_t sizeWords);
  void SetPixel();
  void SyncClip();
  void ArcRecord(uint16_t function);

  // Text.
  void Text(uint16_t function, int32_t sizeWords);
  void PutFont(const FontRecord *font, double size);
  // Writes the `n` bytes of text in the font's character set as UTF-8.
  void PutText(const FontRecord *font, const uint8_t *bytes, int32_t n);
  // Bytes of the character that starts at `bytes` (1 or 2 in the sets of
  // two-byte characters).
  int CharacterLength(const FontRecord *font, const uint8_t *bytes, int32_t n);
  bool OpenConverter(int16_t set);

  // Bitmaps.
  void Bitmap(uint16_t function, int32_t sizeWords);
  // The DIB at the input's position as a PNG, in a data URL; `flip` true
  // when its first stored row is the picture's bottom one.  False when
  // the bitmap is not one the filter can read (nothing is written then).
  struct Dib;
  bool ReadDib(Dib &dib, int64_t available);
  void PutDibImage(const Dib &dib);

  MetaReader &reader_;
  SvgState &s_;
  SvgWriter &w_;
  int32_t fillPattern_ = 0;  // of the shape being written; -1: nothing to fill with
};

// Blocks of any size for the picture encoder and its rows, from the
// kernel's memory like every other block of a conversion; null when memory
// is exhausted.  SvgFree takes null.
void *SvgAllocate(size_t bytes);
void SvgFree(void *block);
void ReleaseConverter(void *converter);

// The Unicode character of a byte of the Symbol font.
uint16_t SymbolToUnicode(uint8_t c);
