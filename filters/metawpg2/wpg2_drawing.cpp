// Pens, brushes, lines and shapes: each metafile record becomes one WPG 2.0
// record whose object flags say whether it is framed, closed and filled.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filter_entry.h"
#include "working_block.h"
#include "wpg2_translation.h"

namespace {

using namespace wpg2::record;
constexpr uint8_t kDraw = wpg2::kClassDrawing;
constexpr int16_t kNullPen = 5;
constexpr int16_t kHollowBrush = 1;
// The largest point count a polyline record carries.
constexpr int32_t kMaxPoints = 32767;

void PutColourRef(WpgWriter &w, int32_t colour) {
  const uint8_t c[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                        static_cast<uint8_t>(colour >> 16), 0};
  WpgPutBytes(w, c, 4);
}

int16_t PenStyleCode(int16_t style) {
  switch (style) {
    case 1: return 2;
    case 2: return 6;
    case 3: return 8;
    case 4: return 9;
    default: return 0;
  }
}

int16_t HatchPattern(int16_t hatch) {
  switch (hatch) {
    case 0: return 9;
    case 1: return 11;
    case 2: return 15;
    case 3: return 13;
    case 4: return 5;
    default: return 6;
  }
}

}  // namespace

uint16_t Wpg2Translation::OpenShapeFlags() const {
  // A line drawn with the null pen stays invisible.
  return state_.penStyle == kNullPen ? uint16_t{0} : wpg2::flag::kFrame;
}

uint16_t Wpg2Translation::ClosedShapeFlags() const {
  uint16_t flags = wpg2::flag::kClosed | OpenShapeFlags();
  if (state_.brush.style != kHollowBrush) flags |= wpg2::flag::kFilled;
  return flags;
}

// As in GDI, a pen or brush becomes current when it is selected, not when
// it is made.
void Wpg2Translation::ObjectSelected(int32_t slot) {
  const HGLOBAL object = reader_.objectHandle(slot);
  switch (reader_.objectKind(slot)) {
    case kPenObject: PutPen(*WorkingRecord<PenRecord>(object)); break;
    case kBrushObject: PutBrush(*WorkingRecord<BrushRecord>(object)); break;
    default: break;  // a font is taken up by the text that uses it
  }
}

void Wpg2Translation::PutPen(const PenRecord &pen) {
  PutWpg2Record(w_, kDraw, kPenStyle, 0, 2);
  WpgPutWord(w_, PenStyleCode(pen.style));
  PutWpg2Record(w_, kDraw, kPenForeColour, 0, 4);
  PutColourRef(w_, pen.colour);
  // Independent readers take the fore colour up only when a back colour
  // follows it.
  PutWpg2Record(w_, kDraw, kPenBackColour, 0, 4);
  PutColourRef(w_, 0x00FFFFFF);
  const int16_t width = LengthX(pen.widthX == 0 ? 1 : pen.widthX);
  PutWpg2Record(w_, kDraw, kPenSize, 0, 4);
  WpgPutWord(w_, width);
  WpgPutWord(w_, width);
  state_.penStyle = pen.style;
  state_.pen = pen;
}

// The restored state's pen and brush are written again where they differ
// from the ones in force; its font is taken up by the next text.
void Wpg2Translation::StateRestored() {
  const PenRecord &was = state_.pen;
  if (const PenRecord *pen = reader_.SelectedPen();
      pen != nullptr && (pen->style != was.style || pen->widthX != was.widthX || pen->colour != was.colour))
    PutPen(*pen);
  if (const BrushRecord *brush = reader_.SelectedBrush()) {
    const Wpg2Brush &in = state_.brush;
    const bool same = !brush->hasBitmap && brush->style == in.style && brush->colour == in.colour &&
                      (brush->style != 2 || HatchPattern(brush->hatch) == in.pattern);
    if (!same) PutBrush(*brush);
  }
}

void Wpg2Translation::PutBrush(const BrushRecord &brush) {
  Wpg2Brush b{brush.style, brush.colour, 0, 0x00FFFFFF};
  if (brush.hasBitmap) {
    // A pattern that cannot be defined leaves the brush as it was, as the
    // placeholder it stands for would.
    if (!DefinePattern(brush, b.pattern, b.colour, b.background)) return;
    b.style = 5;
  } else if (brush.style == 2) {
    b.pattern = HatchPattern(brush.hatch);
  }
  PutBrushRecords(b);
  state_.brush = b;
}

void Wpg2Translation::PutBrushRecords(const Wpg2Brush &b) {
  PutWpg2Record(w_, kDraw, kBrushPattern, 0, 2);
  WpgPutWord(w_, b.pattern);
  PutWpg2Record(w_, kDraw, kBrushForeColour, 0, 5);
  WpgPutByte(w_, 0);
  PutColourRef(w_, b.colour);
  PutWpg2Record(w_, kDraw, kBrushBackColour, 0, 4);
  PutColourRef(w_, b.background);
}

// A rectangle filled without a frame, in `colour` (or with the brush in
// force for -1), the brush set back after it.  It is left out when the
// clip holds none of it.
void Wpg2Translation::FillBox(int16_t left, int16_t top, int16_t right, int16_t bottom, int32_t colour) {
  const int16_t xa = X(left), xb = X(right), ya = Y(top), yb = Y(bottom);
  int32_t x1 = std::min(xa, xb), y1 = std::min(ya, yb), x2 = std::max(xa, xb), y2 = std::max(ya, yb);
  if (reader_.clip().Covers(ClipBox{x1, y1, x2, y2}) == ClipRegion::kOutside) return;
  // One that maps onto nothing still covers one unit.
  x2 = std::max(x2, x1 + 1);
  y2 = std::max(y2, y1 + 1);
  const Wpg2Brush was = state_.brush;
  const bool recolour = colour >= 0 && (was.pattern != 0 || was.colour != colour || was.style == kHollowBrush);
  if (colour < 0 && was.style == kHollowBrush) return;
  if (recolour) PutBrushRecords(Wpg2Brush{0, colour, 0, 0x00FFFFFF});
  PutWpg2Record(w_, kDraw, kRectangle, 0, 14);
  WpgPutWord(w_, static_cast<uint16_t>(wpg2::flag::kClosed | wpg2::flag::kFilled));
  for (int32_t v : {x1, y1, x2, y2, 0, 0}) WpgPutWord(w_, static_cast<uint16_t>(v));
  if (recolour) PutBrushRecords(was);
}

// The constant operations fill with their colour, the rest with the
// brush (BlitFillOf); DSTINVERT, which WPG has no way to draw, is left out.
void Wpg2Translation::FillBlit(const MetaBlit &b) {
  const int16_t right = static_cast<int16_t>(b.dstX + b.dstWidth), bottom = static_cast<int16_t>(b.dstY + b.dstHeight);
  const BlitFill fill = BlitFillOf(b.rop);
  if (fill == BlitFill::kBlack || fill == BlitFill::kWhite) {
    FillBox(b.dstX, b.dstY, right, bottom, fill == BlitFill::kBlack ? 0 : 0x00FFFFFF);
  } else if (fill == BlitFill::kBrush) {
    FillBox(b.dstX, b.dstY, right, bottom, -1);
  }
}

// SetPixel: colour, y, x; the pixel is one metafile unit square.
void Wpg2Translation::SetPixel() {
  ByteSource &in = reader_.source();
  const int32_t colour = in.ReadLong() & 0x00FFFFFF;
  const int16_t y = in.ReadWord();
  const int16_t x = in.ReadWord();
  FillBox(x, y, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), colour);
}

bool Wpg2Translation::Blit(uint16_t function, int32_t sizeWords) {
  MetaBlit blit;
  if (ReadBlitForDib(reader_.source(), function, sizeWords, blit)) return StretchDib(function, sizeWords);
  if (blit.source == MetaBlit::kNone) FillBlit(blit);
  return true;
}

// A one-bit pattern brush becomes user pattern 32 + k, defined once, the
// first time it is selected.  Its brush colour is the bitmap's colour 1, its
// background colour 0.
bool Wpg2Translation::DefinePattern(const BrushRecord &brush, int16_t &number, int32_t &colour,
                                    int32_t &background) {
  ByteSource &in = reader_.source();
  const DibHeader &h = brush.bitmap;
  int k = 0;
  while (k < state_.patternCount && state_.patternPixels[k] != brush.pixelPosition) ++k;
  const bool known = k < state_.patternCount;
  if (!known && (h.bitCount != 1 || h.compression != 0 || state_.patternCount >= MetaWpg2State::kMaxPatterns))
    return false;
  const int32_t width = h.width, height = h.height < 0 ? -h.height : h.height;
  const int32_t rowBytes = (width + 7) / 8, stride = (rowBytes + 3) & ~3;
  if (width <= 0 || width > 32767 || height <= 0 || height > 32767) return false;
  if (int64_t{brush.pixelPosition} + int64_t{stride} * height > in.size()) return false;

  const int64_t resume = in.InputPosition();
  in.InputSeek(brush.colourTablePosition);
  const int32_t colour0 = in.ReadQuadColour();
  const int32_t colour1 = in.ReadQuadColour();
  number = static_cast<int16_t>(MetaWpg2State::kFirstUserPattern + k);
  background = colour0;
  colour = colour1;
  if (!known) {
    in.InputSeek(brush.pixelPosition);
    PutWpg2Record(w_, kDraw, kPatternDefinition, 1, 4);
    WpgPutWord(w_, number);
    WpgPutWord(w_, uint16_t{0});
    PutWpg2Record(w_, kDraw, kBitmapData, 0, static_cast<uint32_t>(height * rowBytes + 6));
    WpgPutWord(w_, static_cast<uint16_t>(width));
    WpgPutWord(w_, static_cast<uint16_t>(height));
    WpgPutByte(w_, wpg2::kDepth1);
    WpgPutByte(w_, 0);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t row[4096];
      for (int32_t done = 0; done < rowBytes;) {
        const int32_t take = std::min<int32_t>(rowBytes - done, sizeof row);
        in.ReadBytes(row, static_cast<size_t>(take));
        WpgPutBytes(w_, row, static_cast<size_t>(take));
        done += take;
      }
      in.Skip(stride - rowBytes);
    }
    state_.patternPixels[state_.patternCount++] = brush.pixelPosition;
  }
  in.InputSeek(static_cast<int32_t>(resume));
  return true;
}

bool Wpg2Translation::OutputPoint(double x, double y, int32_t &h, int32_t &v) {
  return state_.units.OutputPoint(reader_.dc(), x, y, h, v);
}

ClipBox Wpg2Translation::OutputBox() { return state_.units.PictureBox(); }

void Wpg2Translation::PutClipPoints(uint16_t flags, const ClipPoint *points, int32_t n) {
  PutWpg2Record(w_, kDraw, kPolyline, 0, static_cast<uint32_t>(4 * n + 4));
  WpgPutWord(w_, flags);
  WpgPutWord(w_, static_cast<uint16_t>(n));
  WpgPutClipPoints(w_, points, n);
}

// The inside is filled without a frame and the outline framed without a
// fill: the cut edges of a filled piece are not the shape's own.
bool Wpg2Translation::Clipped(const ClipPoint *points, int32_t n, bool closed) {
  if (!reader_.clip().active()) return false;  // before the pieces' writers are made
  const uint16_t fill = ClosedShapeFlags() & static_cast<uint16_t>(~wpg2::flag::kFrame);
  return WpgClipShape(
      reader_.clip(), points, n, closed, (fill & wpg2::flag::kFilled) != 0, OpenShapeFlags() != 0,
      [&](const ClipPoint *piece, int32_t m) { PutClipPoints(fill, piece, m); },
      [&](const ClipPoint *run, int32_t m) { PutClipPoints(wpg2::flag::kFrame, run, m); });
}

bool Wpg2Translation::DrawRecord(uint16_t function, int32_t sizeWords) {
  if (IsBlit(function)) return Blit(function, sizeWords);
  switch (function) {
    case metarecord::kLineTo: LineTo(); return true;
    case metarecord::kPolygon: Points(true, sizeWords); return true;
    case metarecord::kPolyline: Points(false, sizeWords); return true;
    case metarecord::kRectangle: Rectangle(false); return true;
    case metarecord::kRoundRect: Rectangle(true); return true;
    case metarecord::kEllipse:
    case metarecord::kArc:
    case metarecord::kPie:
    case metarecord::kChord: ArcRecord(function); return true;
    case metarecord::kPolyPolygon: PolyPolygon(); return true;
    case metarecord::kTextOut:
    case metarecord::kExtTextOut: Text(function, sizeWords); return true;
    case metarecord::kSetPixel: SetPixel(); return true;
    default: return false;
  }
}

// Every line-to is drawn: only a segment that starts where it ends, once
// converted, is left out.
void Wpg2Translation::LineTo() {
  const MetaSegment line = reader_.ReadLineTo();
  const int16_t x0 = X(line.from.x), y0 = Y(line.from.y), x1 = X(line.to.x), y1 = Y(line.to.y);
  if (x0 == x1 && y0 == y1) return;
  const ClipPoint ends[2] = {{double(x0), double(y0)}, {double(x1), double(y1)}};
  if (Clipped(ends, 2, false)) return;
  PutWpg2Record(w_, kDraw, kPolyline, 0, 4 * 2 + 4);
  WpgPutWord(w_, OpenShapeFlags());
  WpgPutWord(w_, uint16_t{2});
  WpgPutWord(w_, x0);
  WpgPutWord(w_, y0);
  WpgPutWord(w_, x1);
  WpgPutWord(w_, y1);
}

void Wpg2Translation::Points(bool polygon, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  int32_t n = in.ReadWord();
  // A count the record cannot hold is cut to the points it has.
  n = std::min<int32_t>(n, (sizeWords - 4) / 2);
  if (n <= 0) return;
  if (reader_.clip().active()) {
    ClipPoints points(n);
    if (WpgReadClipPoints(reader_, state_.units, n, points) && Clipped(points.data(), n, polygon)) return;
  }
  PutWpg2Record(w_, kDraw, kPolyline, 0, static_cast<uint32_t>(4 * n + 4));
  WpgPutWord(w_, polygon ? ClosedShapeFlags() : OpenShapeFlags());
  WpgPutWord(w_, static_cast<uint16_t>(n));
  WpgPutPoints(w_, state_.units, reader_, n);
}

// The fill is one closed polyline through every sub-polygon, joined at
// their first points, so that readers' even-odd fill leaves the holes
// open; it has no frame, which would show the joins.  Each sub-polygon is
// then framed alone, unfilled.
void Wpg2Translation::PolyPolygon() {
  if (!reader_.ReadPolyPolygon()) return;  // more points than a block holds
  const PolyPolygonPoints shape = reader_.polyPolygon();
  const int32_t outline = shape.OutlineLength();
  const uint16_t fill = ClosedShapeFlags() & static_cast<uint16_t>(~wpg2::flag::kFrame);
  auto put = [&](uint16_t flags, int32_t n, auto points) {
    PutWpg2Record(w_, kDraw, kPolyline, 0, static_cast<uint32_t>(4 * n + 4));
    WpgPutWord(w_, flags);
    WpgPutWord(w_, static_cast<uint16_t>(n));
    const WpgUnits::PointMap map = Map();
    points([this, &map](MetaPoint p) {
      int16_t h, v;
      map.Point(p.x, p.y, h, v);
      WpgPutWord(w_, h);
      WpgPutWord(w_, v);
    });
  };
  auto polygon = [&shape](int i) {
    return [&shape, i](auto visit) {
      for (int k = 0; k < shape.count(i); ++k) visit(shape.point(i, k));
    };
  };
  if (outline > 0 && (fill & wpg2::flag::kFilled) != 0) {
    if (outline <= kMaxPoints) {
      put(fill, outline, [&shape](auto visit) { shape.ForEachOutlinePoint(visit); });
    } else {
      // Too long for one record: each sub-polygon filled on its own.
      for (int i = 0; i < shape.polygons(); ++i)
        if (shape.count(i) != 0) put(fill, shape.count(i), polygon(i));
    }
  }
  if (outline > 0 && OpenShapeFlags() != 0) {
    for (int i = 0; i < shape.polygons(); ++i)
      if (shape.count(i) != 0) put(wpg2::flag::kClosed | wpg2::flag::kFrame, shape.count(i), polygon(i));
  }
  reader_.ReleasePolyPolygon();
}

void Wpg2Translation::Rectangle(bool rounded) {
  ByteSource &in = reader_.source();
  int16_t cornerHeight = 0, cornerWidth = 0;
  if (rounded) {
    cornerHeight = in.ReadWord();
    cornerWidth = in.ReadWord();
  }
  const int16_t bottom = in.ReadWord(), right = in.ReadWord(), top = in.ReadWord(), left = in.ReadWord();
  int16_t x1, y1, x2, y2;
  const WpgUnits::PointMap &map = Map();
  map.Point(left, top, x1, y1);
  map.Point(right, bottom, x2, y2);
  const ClipPoint corners[4] = {{double(x1), double(y1)}, {double(x2), double(y1)}, {double(x2), double(y2)},
                                {double(x1), double(y2)}};
  if (Clipped(corners, 4, true)) return;
  PutWpg2Record(w_, kDraw, kRectangle, 0, 14);
  // A square corner's size is 0 under every mapping.
  const int16_t cornerX = rounded ? LengthX(cornerWidth / 2.0) : int16_t{0};
  const int16_t cornerY = rounded ? LengthY(cornerHeight / 2.0) : int16_t{0};
  WpgPutWords(w_, {ClosedShapeFlags(), static_cast<uint16_t>(std::min(x1, x2)), static_cast<uint16_t>(std::min(y1, y2)),
                   static_cast<uint16_t>(std::max(x1, x2)), static_cast<uint16_t>(std::max(y1, y2)),
                   static_cast<uint16_t>(cornerX), static_cast<uint16_t>(cornerY)});
}

// An ellipse is an arc record whose start and end coincide.  Arcs, pies and
// chords go out as the polyline or polygon of their curve: the independent
// readers draw every arc record the long way round clockwise, so a record
// could carry no arc of less than half a turn.
void Wpg2Translation::ArcRecord(uint16_t function) {
  ByteSource &in = reader_.source();
  int16_t xStart = 0, yStart = 0, xEnd = 0, yEnd = 0;
  const bool radial = function != metarecord::kEllipse;
  if (radial) {
    yEnd = in.ReadWord();
    xEnd = in.ReadWord();
    yStart = in.ReadWord();
    xStart = in.ReadWord();
  }
  const int16_t bottom = in.ReadWord(), right = in.ReadWord(), top = in.ReadWord(), left = in.ReadWord();
  int16_t ax, ay, bx, by;
  const WpgUnits::PointMap &map = Map();
  map.Point(left, top, ax, ay);
  map.Point(right, bottom, bx, by);
  const int32_t minX = std::min(ax, bx), maxX = std::max(ax, bx), minY = std::min(ay, by), maxY = std::max(ay, by);
  const int32_t cx = minX + (maxX - minX) / 2, cy = minY + (maxY - minY) / 2;
  const int32_t rx = (maxX - minX) / 2, ry = (maxY - minY) / 2;
  if (!radial) {
    if (reader_.clip().active()) {
      ClipPoints outline(64);
      EllipseOutline(cx, cy, rx, ry, 0, 360, [&](ClipPoint p) { outline.push_back(p); });
      if (Clipped(outline.data(), static_cast<int32_t>(outline.size()), true)) return;
    }
    PutWpg2Record(w_, kDraw, kArc, 0, 20);
    auto word = [](int32_t v) { return static_cast<uint16_t>(v); };
    WpgPutWords(w_, {ClosedShapeFlags(), word(cx), word(cy), word(rx), word(ry), word(ax - cx), word(ay - cy),
                     word(ax - cx), word(ay - cy), 0});
    return;
  }
  int16_t xs, ys, xe, ye;
  map.Point(xStart, yStart, xs, ys);
  map.Point(xEnd, yEnd, xe, ye);
  PutArcCurve(function, cx, cy, rx, ry, xs, ys, xe, ye);
}

// The curve from the start's radial line counterclockwise (y up, as the
// metafile's turns once the picture stands upright) to the end's, one point
// every two degrees; a pie adds the centre, a chord and a pie are closed.
void Wpg2Translation::PutArcCurve(uint16_t function, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                   int32_t xs, int32_t ys, int32_t xe, int32_t ye) {
  constexpr double kPi = 3.1415926535;
  auto angle = [&](int32_t x, int32_t y) {
    const double dx = x - cx, dy = y - cy;
    return std::atan2(ry == 0 ? dy : dy / ry, rx == 0 ? dx : dx / rx);
  };
  const double start = angle(xs, ys);
  double sweep = angle(xe, ye) - start;
  while (sweep <= 0) sweep += 2 * kPi;
  const int steps = std::max(2, static_cast<int>(std::ceil(sweep / (2 * kPi / 180) - 1e-6)));
  const bool pie = function == metarecord::kPie;
  const int32_t n = steps + 1 + (pie ? 1 : 0);
  if (reader_.clip().active()) {
    ClipPoints curve(n);
    if (pie) curve.push_back(ClipPoint{double(cx), double(cy)});
    for (int k = 0; k <= steps; ++k) {
      const double t = start + sweep * k / steps;
      curve.push_back(ClipPoint{double(TruncateTo16(cx + rx * std::cos(t))), double(TruncateTo16(cy + ry * std::sin(t)))});
    }
    if (Clipped(curve.data(), n, function != metarecord::kArc)) return;
  }
  PutWpg2Record(w_, kDraw, kPolyline, 0, static_cast<uint32_t>(4 * n + 4));
  WpgPutWord(w_, function == metarecord::kArc ? OpenShapeFlags() : ClosedShapeFlags());
  WpgPutWord(w_, static_cast<uint16_t>(n));
  if (pie) {
    WpgPutWord(w_, static_cast<uint16_t>(cx));
    WpgPutWord(w_, static_cast<uint16_t>(cy));
  }
  for (int k = 0; k <= steps; ++k) {
    const double t = start + sweep * k / steps;
    WpgPutWord(w_, TruncateTo16(cx + rx * std::cos(t)));
    WpgPutWord(w_, TruncateTo16(cy + ry * std::sin(t)));
  }
}
