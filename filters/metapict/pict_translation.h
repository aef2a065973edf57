// metapict's part of the record loop: the metafile's drawing records turned
// into QuickDraw opcodes through the PICT writer.
#pragma once

#include <cstdint>
#include <memory>

#include "meta_reader.h"
#include "pict_writer.h"

class PictTranslation final : public MetaTranslation {
 public:
  PictTranslation(MetaReader &reader, PictWriter &writer) : reader_(reader), writer_(writer) {}

  bool DrawRecord(uint16_t function, int32_t sizeWords) override;
  void FontCreated(const FontRecord &font) override;
  bool OutputPoint(double x, double y, int32_t &h, int32_t &v) override;
  ClipBox OutputBox() override;
  // Sets the picture's clip back to the whole frame at its end.
  void EndClip();

 private:
  enum class BoxKind { Rect, Rounded, Oval };
  enum class ArcKind { Arc, Pie, Chord };

  // Clipping: the region in force written before a drawing.
  void SyncClip();
  void PutFrameClip();
  void PutRegion(const ClipRegion &clip);

  // Dashed pens: the dashes of each line, the pattern running on from one
  // line to the next.
  struct DashWalker {
    bool active = false;
    int count = 0, index = 0;
    double lengths[6] = {};
    double remaining = 0;
    // False for a pen that is not dashed.
    bool Begin(const PenRecord *pen);
    void Line(PictWriter &writer, double h1, double v1, double h2, double v2);
  };
  bool DashOutline(const ClipPoint *points, int32_t n);

  // Lines and shapes.  Paint's result: 0 nothing to paint, 1 or 2 paint
  // with the pen pattern, kFillMode fill with the fill pattern.
  static constexpr int kFillMode = 3;
  static uint16_t PaintOpcode(uint16_t paintOpcode, int mode) {
    // The fill verb of each shape is three past its paint verb.
    return static_cast<uint16_t>(mode == kFillMode ? paintOpcode + 3 : paintOpcode);
  }
  int Paint();
  int Frame();
  int PatternFromBrush(const BrushRecord &brush);
  int PixelPattern(const BrushRecord &brush);
  void LineTo();
  void Polyline();
  template <typename Points>
  int32_t BuildPolygon(int32_t count, Points points);
  void PutPolygon(uint16_t opcode, int32_t polySize);
  void FramePolygon(int32_t polySize);
  void FreePolygon();
  void DrawPolygon(int16_t count);
  void PolyPolygon(int32_t sizeWords);
  void PolygonsOneByOne(int32_t sizeWords);
  void Box(BoxKind kind, bool rounded);
  void DrawBox(BoxKind kind, int16_t left, int16_t top, int16_t right, int16_t bottom);
  void ArcRecord(ArcKind kind);

  // Text.
  void TextSetUp();
  void TextOut();
  void ExtTextOut(int32_t sizeWords);
  void ReadText(int16_t count, uint8_t text[255], uint8_t *kept);
  int32_t EstimatedWidth(uint8_t n) const;
  // Places the text whose record names (x, y), in metafile units.
  void PutText(int16_t x, int16_t y, const uint8_t *text, uint8_t n);
  void PutRotatedText(int16_t h, int16_t v, int32_t w, int32_t tenths, const uint8_t *text, uint8_t n);
  // The same with each character's advance given (metafile units).
  void PutSpacedText(int16_t x, int16_t y, const uint8_t *text, uint8_t n, const int16_t *dx);

  // Bitmaps.
  struct BitmapRecord {
    int32_t parameterWords;
    int64_t recordBytes;  // the record's parameters
    int16_t srcHeight, srcWidth, srcY, srcX;
    int16_t dstHeight, dstWidth, dstY, dstX;
    DibHeader h;
    int64_t extraHeader;  // header bytes past the 40 read
    bool flip, topDown;
    int64_t height;   // rows
    int64_t rowSize;  // bytes of a stored row
  };
  void Blit(uint16_t function, int32_t sizeWords);
  void FillBlit(const MetaBlit &blit);
  void FillBox(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t opcode);
  void SetPixel();
  void Bitmap(uint16_t function, int32_t sizeWords);
  bool TranslateBitmap(uint16_t function, int32_t sizeWords);
  bool IndexedBitmap(const BitmapRecord &b);
  bool DirectBitmap(const BitmapRecord &b);
  // A band of the bitmap's columns, first .. first + width - 1, written as
  // a PixMap of its own.  A bitmap whose rows fit one PixMap is one band.
  struct Band {
    int64_t first, width;
  };
  // The bands a bitmap needs, at most `bandWidth` pixels each; calls
  // `write` with each band that shows part of the source rectangle.
  template <typename Write>
  void ForEachBand(const BitmapRecord &b, int64_t bandWidth, Write write);
  void PutBitmapRects(const BitmapRecord &b, const Band &band);
  void NewRowBuffer(int64_t bytes);
  void FreeRowBuffer();
  template <typename Row>
  void ForEachRow(const BitmapRecord &b, Row row);
  void DecodeRunLengths(const BitmapRecord &b, int64_t available);
  template <typename Row>
  void ForEachDecodedRow(const BitmapRecord &b, Row row);

  MetaReader &reader_;
  PictWriter &writer_;
  // A run-length bitmap's decoded rows, when they are held in memory rather
  // than in the scratch file.
  std::unique_ptr<uint8_t[]> decodedRows_;
};

// Clockwise degrees from straight up, y growing downward.
double ArcAngle(double dx, double dy);
// The QuickDraw font number for a metafile font.
int16_t PictFontNumber(const FontRecord &font);
