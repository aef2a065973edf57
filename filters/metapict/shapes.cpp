// Lines and shapes: each metafile shape becomes a paint with the brush and a
// frame with the pen.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter_entry.h"
#include "pict_translation.h"

namespace {

constexpr double kPi = 3.1415926535;
constexpr double kDegrees = 180.0 / kPi;

// The largest polygon whose QuickDraw form (10 + 4 bytes per point, the
// first point repeated) still fits a block.
constexpr int32_t kMaxPolygonPoints = (kBlockMaxLength - 10) / 4 - 1;

// Rounded (1) with paint (1) gives 0x41, oval (2) with frame-same (8) gives 0x58. The kinds must
// keep the order of BoxKind, which DrawBox casts to this number.
uint16_t BoxOpcode(int kind, int form) {
  // form: 0 frame, 1 paint, 8 frame-same; kinds rect, rounded, oval.
  return static_cast<uint16_t>(0x30 + 0x10 * kind + form);
}

// An ellipse by its half-axes and centre, with the angles of the arc on it. Angles run clockwise
// from the top, so x goes with the sine and y with the negative cosine: 90 degrees is the
// rightmost point.
struct ArcGeometry {
  double rx, ry, cx, cy;
  double end, start, sweep;  // degrees
  double PointX(double angle) const { return cx + rx * std::sin(angle * kPi / 180.0); }
  double PointY(double angle) const { return cy - ry * std::cos(angle * kPi / 180.0); }
};

// A metafile arc runs anticlockwise from start to end, a QuickDraw arc clockwise, so the arc is
// given from its end point with the sweep that leads on to the start. In a box 200 wide and 100
// high, a start at the right middle (90) and an end at the top middle (0) give angle 0 and sweep
// 90. The sides must come in order, since the centre is counted from left and top.
ArcGeometry Geometry(double left, double top, double right, double bottom, double xStart, double yStart,
                     double xEnd, double yEnd) {
  ArcGeometry g{};
  g.rx = std::fabs(right - left) / 2;
  g.ry = std::fabs(bottom - top) / 2;
  g.cx = left + g.rx;
  g.cy = top + g.ry;
  // A flat ellipse has no aspect to correct for.
  const double aspect = g.ry == 0.0 ? 1.0 : g.rx / g.ry;
  // QuickDraw measures angles as if the box were a square, with 45 degrees through its corner.
  // Stretching y by the aspect does the same: in a box 200 by 100 the upper right corner is 100,
  // -50 from the centre, becomes 100, -100 and gives 45.
  g.end = ArcAngle(xEnd - g.cx, (yEnd - g.cy) * aspect);
  g.start = ArcAngle(xStart - g.cx, (yStart - g.cy) * aspect);
  // Keeps the sweep from going negative where the arc passes the top: end 300 and start 30 become
  // 300 and 390, a sweep of 90.
  if (g.end > g.start) g.start += 360;
  g.sweep = g.start - g.end;
  return g;
}

}  // namespace

// Level directions are settled first, so no later branch divides by zero, and a point on the
// centre itself gives 0. Each quadrant then adds its own offset to an angle below 90: dx -1 with
// dy 1 gives 225, dx -1 with dy -1 gives 315.
double ArcAngle(double dx, double dy) {
  if (dy == 0) return dx > 0 ? 90 : dx == 0 ? 0 : 270;
  if (dy > 0) {
    if (dx > 0) return 180 - std::atan(dx / dy) * kDegrees;
    if (dx == 0) return 180;
    return 180 + std::atan(dx / -dy) * kDegrees;
  }
  if (dx > 0) return std::atan(dx / -dy) * kDegrees;
  if (dx == 0) return 0;
  return 360 - std::atan(dx / dy) * kDegrees;
}

// Puts the selected brush into the writer's pen pattern and colours, and tells the caller which
// verb to draw with. With no brush selected the shape is painted with the settings in force.
int PictTranslation::Paint() {
  const BrushRecord *brush = reader_.SelectedBrush();
  if (brush == nullptr) return 1;
  int result = 1;
  switch (brush->style) {
    // A hollow brush paints nothing; the caller then frames the shape with its full coordinates,
    // as no painted shape stands before it to refer to.
    case 1: return 0;
    // Pattern brushes return from here because they set their own colours, which the brush colour
    // below would overwrite.
    case 3:
    case 5:
      // A pattern brush made without a bitmap has nothing to paint with.
      return brush->hasBitmap ? PatternFromBrush(*brush) : 0;
    case 0:
    case 2:
    case 4: writer_.SetPenPattern(kSolidPattern); break;
    default: break;
  }
  writer_.SetForeColour(ColourRefToRGB(brush->colour));
  return result;
}

int PictTranslation::Frame() {
  const PenRecord *pen = reader_.SelectedPen();
  if (pen == nullptr) return 1;
  if (pen->style == 5) return 0;
  if (pen->style == 6) {
    writer_.SetPenSize(0, 0);
  } else {
    writer_.SetPenSize(pen->widthX, pen->widthX);
  }
  writer_.SetPenPattern(kSolidPattern);
  writer_.SetForeColour(ColourRefToRGB(pen->colour));
  return 1;
}

// A one-bit bitmap becomes an 8 by 8 pen pattern in two colours; deeper ones go to PixelPattern. A
// result of 0 means the brush paints nothing, as for a one-bit bitmap that is compressed or stored
// top row first.
int PictTranslation::PatternFromBrush(const BrushRecord &brush) {
  const DibHeader &h = brush.bitmap;
  if (brush.colourUsage == 0 && h.bitCount != 1) return PixelPattern(brush);
  if (brush.colourUsage != 0 || h.bitCount != 1) return 0;
  if (h.compression != 0 || h.height <= 0) return 0;
  ByteSource &in = reader_.source();
  // The brush's bitmap lies elsewhere in the input, so the place in the current record is kept and
  // restored at the end.
  const int64_t resume = in.InputPosition();
  in.InputSeek(brush.colourTablePosition);
  const int32_t colour0 = in.ReadQuadColour();
  const int32_t colour1 = in.ReadQuadColour();
  in.InputSeek(brush.pixelPosition);
  // Stored rows are padded to 4 bytes: 40 pixels take 5 bytes and fill 8. The pattern uses only
  // the first byte of each row, its leftmost 8 pixels.
  const int64_t rowLength = ((int64_t{h.width} + 7) / 8 + 3) / 4 * 4;
  const int rows = static_cast<int>(std::min<int32_t>(8, h.height));
  uint8_t pattern[8] = {};
  for (int row = 0; row < rows; ++row) {
    // The bitmap's first stored row is its lowest, so it goes to the pattern's last byte.
    pattern[7 - row] = static_cast<uint8_t>(in.ReadByte());
    in.Skip(rowLength - 1);
  }
  // A bitmap of fewer than 8 rows is repeated upward to fill the pattern.
  for (int k = 7 - rows; k >= 0; --k) pattern[k] = pattern[k + rows];
  // QuickDraw draws clear bits in the background colour and set bits in the foreground colour, so
  // entry 0 goes to the back and entry 1 to the front.
  writer_.SetBackColour(ColourRefToRGB(colour0));
  writer_.SetForeColour(ColourRefToRGB(colour1));
  writer_.SetPenPattern(pattern);
  in.InputSeek(static_cast<int32_t>(resume));
  return 2;
}

void PictTranslation::LineTo() {
  const MetaSegment line = reader_.ReadLineTo();
  if (!Frame()) return;
  DashWalker dash;
  if (dash.Begin(reader_.SelectedPen())) {
    dash.Line(writer_, reader_.MapX(line.from.x), reader_.MapY(line.from.y), reader_.MapX(line.to.x),
              reader_.MapY(line.to.y));
    return;
  }
  writer_.DrawLine(line.from.x, line.from.y, line.to.x, line.to.y);
}

void PictTranslation::Polyline() {
  ByteSource &in = reader_.source();
  const int16_t count = in.ReadWord();
  const bool framed = Frame() != 0;
  DashWalker dash;
  dash.Begin(reader_.SelectedPen());
  // Each point is mapped once and serves as the end of one line and the
  // start of the next.
  const MetaReader::FrameMap map(reader_);
  int16_t lastH = 0, lastV = 0;
  ForEachPoint(in, count, [&](int32_t i, int16_t x, int16_t y) {
    if (!framed) return;
    int16_t h, v;
    map.Point(x, y, h, v);
    if (i > 0 && dash.active) {
      dash.Line(writer_, lastH, lastV, h, v);
    } else if (i > 0) {
      writer_.DrawMappedLine(lastH, lastV, h, v);
    }
    lastH = h;
    lastV = v;
  });
}

// `points` calls its argument with each of the `count` points in turn.
template <typename Points>
int32_t PictTranslation::BuildPolygon(int32_t count, Points points) {
  const int32_t polySize = 10 + 4 * (count + 1);
  writer_.polygonBlock = BlockNew(polySize);
  ThrowIfZero(writer_.polygonBlock);
  uint8_t *poly = BlockLock(writer_.polygonBlock);
  int16_t top = 0, left = 0, bottom = 0, right = 0;
  int32_t i = 0;
  const MetaReader::FrameMap map(reader_);
  // Inlined into the caller's loop over the points, so that the bounds
  // and the place in the block stay in registers.
  points([&](MetaPoint p) __attribute__((always_inline)) {
    int16_t h, v;
    map.Point(p.x, p.y, h, v);
    if (i == 0) {
      top = bottom = v;
      left = right = h;
    } else {
      top = std::min(top, v);
      bottom = std::max(bottom, v);
      left = std::min(left, h);
      right = std::max(right, h);
    }
    PutBE16(static_cast<uint16_t>(v), poly + 10 + 4 * i);
    PutBE16(static_cast<uint16_t>(h), poly + 12 + 4 * i);
    ++i;
  });
  std::memcpy(poly + 10 + 4 * count, poly + 10, 4);
  PutBE16(static_cast<uint16_t>(polySize), poly);
  PutBE16(static_cast<uint16_t>(top), poly + 2);
  PutBE16(static_cast<uint16_t>(left), poly + 4);
  PutBE16(static_cast<uint16_t>(bottom), poly + 6);
  PutBE16(static_cast<uint16_t>(right), poly + 8);
  BlockUnlock(writer_.polygonBlock);
  return polySize;
}

// The frame of the polygon in the block: its dashes for a dashed pen.
void PictTranslation::FramePolygon(int32_t polySize) {
  DashWalker dash;
  if (!dash.Begin(reader_.SelectedPen())) {
    PutPolygon(pictop::kFramePoly, polySize);
    return;
  }
  const uint8_t *poly = BlockLock(writer_.polygonBlock);
  const int32_t points = (polySize - 10) / 4;
  for (int32_t i = 0; i + 1 < points; ++i) {
    const uint8_t *a = poly + 10 + 4 * i, *b = a + 4;
    dash.Line(writer_, int16_t(GetBE16(a + 2)), int16_t(GetBE16(a)), int16_t(GetBE16(b + 2)), int16_t(GetBE16(b)));
  }
  BlockUnlock(writer_.polygonBlock);
}

void PictTranslation::PutPolygon(uint16_t opcode, int32_t polySize) {
  writer_.PutOpcode(opcode);
  writer_.PutBytes(BlockLock(writer_.polygonBlock), static_cast<size_t>(polySize));
  BlockUnlock(writer_.polygonBlock);
}

void PictTranslation::FreePolygon() {
  BlockFree(writer_.polygonBlock);
  // Cleared so that Release does not free the block again.
  writer_.polygonBlock = 0;
}

void PictTranslation::DrawPolygon(int16_t count) {
  if (count <= 0) return;
  ByteSource &in = reader_.source();
  if (count > kMaxPolygonPoints) {
    // Too many points for one QuickDraw polygon: it is left out whole
    // rather than drawn with a wrong outline.
    in.Skip(int64_t{count} * 4);
    return;
  }
  const int32_t polySize = BuildPolygon(count, [&](auto visit) {
    // Inlined too: the compiler would otherwise leave a call for every
    // point.
    ForEachPoint(in, count,
                 [&](int32_t, int16_t x, int16_t y) __attribute__((always_inline)) { visit(MetaPoint{x, y}); });
  });
  if (const int mode = Paint()) PutPolygon(PaintOpcode(pictop::kPaintPoly, mode), polySize);
  if (Frame()) FramePolygon(polySize);
  FreePolygon();
}

void PictTranslation::PolyPolygon(int32_t sizeWords) {
  if (!reader_.ReadPolyPolygon()) {
    PolygonsOneByOne(sizeWords);
    return;
  }
  // The fill is one polygon joined through the sub-polygons' first points,
  // so that QuickDraw's even-odd fill leaves the holes open; the frame
  // outlines each sub-polygon alone, without the joins.  An outline too
  // long for one polygon is painted as its sub-polygons.
  const PolyPolygonPoints shape = reader_.polyPolygon();
  const int32_t outline = shape.OutlineLength();
  const int mode = outline > 0 ? Paint() : 0;
  const uint16_t paint = PaintOpcode(pictop::kPaintPoly, mode);
  if (outline > kMaxPolygonPoints) {
    if (mode != 0) {
      for (int i = 0; i < shape.polygons(); ++i) {
        if (shape.count(i) == 0) continue;
        PutPolygon(paint, BuildPolygon(shape.count(i), [&](auto visit) {
          for (int k = 0; k < shape.count(i); ++k) visit(shape.point(i, k));
        }));
        FreePolygon();
      }
    }
  } else if (mode != 0) {
    PutPolygon(paint, BuildPolygon(outline, [&](auto visit) { shape.ForEachOutlinePoint(visit); }));
    FreePolygon();
  }
  if (outline > 0 && Frame()) {
    for (int i = 0; i < shape.polygons(); ++i) {
      if (shape.count(i) == 0) continue;
      FramePolygon(BuildPolygon(shape.count(i), [&](auto visit) {
        for (int k = 0; k < shape.count(i); ++k) visit(shape.point(i, k));
      }));
      FreePolygon();
    }
  }
  reader_.ReleasePolyPolygon();
}

// Handles the record straight from the input, painting and framing each sub-polygon by itself.
void PictTranslation::PolygonsOneByOne(int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const int16_t n = in.ReadWord();
  // All the counts stand before the first point, so they are held here while DrawPolygon reads the
  // points in sequence.
  writer_.countsBlock = BlockNew(int32_t{n} * 2);
  if (writer_.countsBlock == 0) {
    // Of the record's words, three are its header and one is the number of polygons just read; the
    // rest is skipped.
    in.SkipWords(sizeWords - 4);
    return;
  }
  uint8_t *counts = BlockLock(writer_.countsBlock);
  for (int16_t i = 0; i < n; ++i) PutLE16(static_cast<uint16_t>(in.ReadWord()), counts + 2 * i);
  for (int16_t i = 0; i < n; ++i) DrawPolygon(GetLE16(counts + 2 * i));
  BlockUnlock(writer_.countsBlock);
  BlockFree(writer_.countsBlock);
  writer_.countsBlock = 0;
}

void PictTranslation::Box(BoxKind kind, bool rounded) {
  ByteSource &in = reader_.source();
  if (rounded) {
    // The parameters are stored last first: corner height and width, then bottom, right, top,
    // left. The corner size is a setting of its own and must be out before the shape's opcode.
    const int16_t cornerHeight = in.ReadWord();
    const int16_t cornerWidth = in.ReadWord();
    writer_.SetOvalSize(cornerWidth, cornerHeight);
  }
  const int16_t bottom = in.ReadWord();
  const int16_t right = in.ReadWord();
  const int16_t top = in.ReadWord();
  const int16_t left = in.ReadWord();
  DrawBox(kind, std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom));
}

void PictTranslation::DrawBox(BoxKind kind, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  const int16_t l = reader_.MapX(left), r = reader_.MapX(right);
  const int16_t t = reader_.MapY(top), b = reader_.MapY(bottom);
  const OutputFrame box{std::min(t, b), std::min(l, r), std::max(t, b), std::max(l, r)};
  const int k = static_cast<int>(kind);
  const int mode = Paint();
  const bool painted = mode != 0;
  if (painted) {
    writer_.PutOpcode(PaintOpcode(BoxOpcode(k, 1), mode));
    writer_.PutRect(box);
  }
  if (Frame()) {
    // A dashed frame is its dashes: round corners are taken square.
    // The outline of an oval costs sixty sines and cosines: it is made only
    // for a pen whose dashes need it.
    if (kind == BoxKind::Oval) {
      if (DashWalker dashes; dashes.Begin(reader_.SelectedPen())) {
        ClipPoint outline[61];
        int32_t n = 0;
        EllipseOutline((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0, (box.right - box.left) / 2.0,
                       (box.bottom - box.top) / 2.0, 0, 360, [&](ClipPoint p) {
                         if (n < 61) outline[n++] = p;
                       });
        if (DashOutline(outline, n - 1)) return;
      }
    } else {
      const ClipPoint corners[4] = {{double(box.left), double(box.top)}, {double(box.right), double(box.top)},
                                    {double(box.right), double(box.bottom)}, {double(box.left), double(box.bottom)}};
      if (DashOutline(corners, 4)) return;
    }
    if (painted) {
      writer_.PutOpcode(BoxOpcode(k, 8));
    } else {
      writer_.PutOpcode(BoxOpcode(k, 0));
      writer_.PutRect(box);
    }
  }
}

// Writes an arc as an outline alone, a pie or chord as a painted arc, a framed arc and the
// straight lines that close it. The parameters come last first, as in Box.
void PictTranslation::ArcRecord(ArcKind kind) {
  ByteSource &in = reader_.source();
  const int16_t yEnd = in.ReadWord();
  const int16_t xEnd = in.ReadWord();
  const int16_t yStart = in.ReadWord();
  const int16_t xStart = in.ReadWord();
  const int16_t b0 = in.ReadWord();
  const int16_t r0 = in.ReadWord();
  const int16_t t0 = in.ReadWord();
  const int16_t l0 = in.ReadWord();
  const int16_t left = std::min(l0, r0), right = std::max(l0, r0);
  const int16_t top = std::min(t0, b0), bottom = std::max(t0, b0);

  const auto putAngles = [&](double start, double sweep) {
    writer_.PutWord(TruncateTo16(start));
    writer_.PutWord(TruncateTo16(sweep));
  };

  // QuickDraw takes a rectangle whose top is above its bottom as empty, so
  // a window with a flipped axis still gets the arc's box in order.
  const int16_t mt = reader_.MapY(top), mb = reader_.MapY(bottom);
  const int16_t ml = reader_.MapX(left), mr = reader_.MapX(right);
  const OutputFrame mapped{std::min(mt, mb), std::min(ml, mr), std::max(mt, mb), std::max(ml, mr)};

  if (kind == ArcKind::Arc) {
    if (!Frame()) return;
    // Measured on mapped coordinates, so that the angles fit the box written with them.
    const ArcGeometry g = Geometry(mapped.left, mapped.top, mapped.right, mapped.bottom, reader_.MapX(xStart),
                                   reader_.MapY(yStart), reader_.MapX(xEnd), reader_.MapY(yEnd));
    writer_.PutOpcode(pictop::kFrameArc);
    writer_.PutRect(mapped);
    putAngles(g.end, g.sweep);
    return;
  }

  // Pies and chords are measured in metafile units.  Where the window
  // flips an axis that would turn the arc's direction in the picture, so
  // they are then measured on the picture's own coordinates, as arcs are.
  const bool flipped = ml > mr || mt > mb;
  const ArcGeometry g = flipped ? Geometry(mapped.left, mapped.top, mapped.right, mapped.bottom, reader_.MapX(xStart),
                                           reader_.MapY(yStart), reader_.MapX(xEnd), reader_.MapY(yEnd))
                                : Geometry(left, top, right, bottom, xStart, yStart, xEnd, yEnd);
  const int mode = Paint();
  const bool painted = mode != 0;
  if (painted) {
    writer_.PutOpcode(PaintOpcode(pictop::kPaintArc, mode));
    writer_.PutRect(mapped);
    putAngles(g.end, g.sweep);
  }
  if (!Frame()) return;
  if (painted) {
    // The same-arc opcode reuses only the rectangle; the angles follow it in either case.
    writer_.PutOpcode(pictop::kFrameSameArc);
  } else {
    writer_.PutOpcode(pictop::kFrameArc);
    writer_.PutRect(mapped);
  }
  putAngles(g.end, g.sweep);
  // The radii (pie) or the chord, from points taken whole.
  const double endX = std::trunc(g.PointX(g.end)), endY = std::trunc(g.PointY(g.end));
  const double startX = std::trunc(g.PointX(g.start)), startY = std::trunc(g.PointY(g.start));
  const auto line = [&](double x1, double y1, double x2, double y2) {
    // With a flipped axis the geometry is already in picture coordinates, and DrawLine would map
    // it a second time.
    if (flipped) {
      writer_.DrawMappedLine(TruncateTo16(x1), TruncateTo16(y1), TruncateTo16(x2), TruncateTo16(y2));
    } else {
      writer_.DrawLine(x1, y1, x2, y2);
    }
  };
  if (kind == ArcKind::Pie) {
    const double centreX = std::trunc(g.cx), centreY = std::trunc(g.cy);
    line(endX, endY, centreX, centreY);
    line(startX, startY, centreX, centreY);
  } else {
    line(endX, endY, startX, startY);
  }
}

void PictTranslation::Blit(uint16_t function, int32_t sizeWords) {
  MetaBlit blit;
  if (ReadBlitForDib(reader_.source(), function, sizeWords, blit)) {
    Bitmap(function, sizeWords);
  } else if (blit.source == MetaBlit::kNone) {
    FillBlit(blit);
  }
}

void PictTranslation::FillBox(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t opcode) {
  const int16_t l = reader_.MapX(left), r = reader_.MapX(right);
  const int16_t t = reader_.MapY(top), b = reader_.MapY(bottom);
  // A box that maps onto nothing still covers one unit of the picture.
  OutputFrame box{std::min(t, b), std::min(l, r), std::max(t, b), std::max(l, r)};
  if (box.bottom == box.top) box.bottom = static_cast<int16_t>(box.top + 1);
  if (box.right == box.left) box.right = static_cast<int16_t>(box.left + 1);
  writer_.PutOpcode(opcode);
  writer_.PutRect(box);
}

// The constant operations paint their colour, DSTINVERT inverts, the
// rest paint the brush (BlitFillOf).
void PictTranslation::FillBlit(const MetaBlit &b) {
  const int16_t right = static_cast<int16_t>(b.dstX + b.dstWidth), bottom = static_cast<int16_t>(b.dstY + b.dstHeight);
  switch (BlitFillOf(b.rop)) {
    case BlitFill::kNothing: return;
    case BlitFill::kInvert: FillBox(b.dstX, b.dstY, right, bottom, pictop::kInvertRect); return;
    case BlitFill::kBlack:
    case BlitFill::kWhite:
      writer_.SetPenPattern(kSolidPattern);
      writer_.SetForeColour(ColourRefToRGB(BlitFillOf(b.rop) == BlitFill::kBlack ? 0 : 0x00FFFFFF));
      FillBox(b.dstX, b.dstY, right, bottom, BoxOpcode(0, 1));
      return;
    case BlitFill::kBrush:
      if (const int mode = Paint()) FillBox(b.dstX, b.dstY, right, bottom, PaintOpcode(BoxOpcode(0, 1), mode));
      return;
  }
}

// SetPixel: colour, y, x.  The pixel is one metafile unit square.
void PictTranslation::SetPixel() {
  ByteSource &in = reader_.source();
  const int32_t colour = in.ReadLong();
  const int16_t y = in.ReadWord();
  const int16_t x = in.ReadWord();
  writer_.SetPenPattern(kSolidPattern);
  writer_.SetForeColour(ColourRefToRGB(colour));
  FillBox(x, y, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), BoxOpcode(0, 1));
}

bool PictTranslation::DrawRecord(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  if (IsBlit(function)) {
    SyncClip();
    Blit(function, sizeWords);
    return true;
  }
  switch (function) {
    case metarecord::kLineTo:
    case metarecord::kPolyline:
    case metarecord::kPolygon:
    case metarecord::kPolyPolygon:
    case metarecord::kRectangle:
    case metarecord::kRoundRect:
    case metarecord::kEllipse:
    case metarecord::kArc:
    case metarecord::kPie:
    case metarecord::kChord:
    case metarecord::kTextOut:
    case metarecord::kExtTextOut:
    case metarecord::kSetPixel: SyncClip(); break;
    default: break;
  }
  switch (function) {
    case metarecord::kLineTo: LineTo(); return true;
    case metarecord::kPolyline: Polyline(); return true;
    case metarecord::kPolygon: DrawPolygon(in.ReadWord()); return true;
    case metarecord::kPolyPolygon: PolyPolygon(sizeWords); return true;
    case metarecord::kRectangle: Box(BoxKind::Rect, false); return true;
    case metarecord::kRoundRect: Box(BoxKind::Rounded, true); return true;
    case metarecord::kEllipse: Box(BoxKind::Oval, false); return true;
    case metarecord::kArc: ArcRecord(ArcKind::Arc); return true;
    case metarecord::kPie: ArcRecord(ArcKind::Pie); return true;
    case metarecord::kChord: ArcRecord(ArcKind::Chord); return true;
    case metarecord::kTextOut: TextOut(); return true;
    case metarecord::kExtTextOut: ExtTextOut(sizeWords); return true;
    case metarecord::kSetPixel: SetPixel(); return true;
    default: return false;
  }
}
