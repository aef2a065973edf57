// Attribute records, shapes and text.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "filter_entry.h"
#include "wpg_palette.h"
#include "wpg_translation.h"
#include "working_block.h"
#include "wpg_text.h"

namespace {

constexpr double kDegrees = 180.0 / 3.1415926535;


}  // namespace

uint8_t WpgFillStyle(int16_t brushStyle, int16_t hatch) {
  switch (brushStyle) {
    case 0: return 1;  // BS_SOLID
    case 1: return 0;  // BS_NULL
    case 2:            // BS_HATCHED
      switch (hatch) {
        case 0: return 19;  // HS_HORIZONTAL
        case 1: return 9;   // HS_VERTICAL
        case 2: return 25;  // HS_FDIAGONAL
        case 3: return 2;   // HS_BDIAGONAL
        case 4: return 22;  // HS_CROSS
        default: return 6;  // HS_DIAGCROSS and anything else
      }
    default: return 1;
  }
}

uint8_t WpgLineStyle(int16_t penStyle) {
  switch (penStyle) {
    case 0: return 1;  // PS_SOLID
    case 1: return 5;  // PS_DASH
    case 2: return 3;  // PS_DOT
    case 3: return 4;  // PS_DASHDOT
    case 4: return 6;  // PS_DASHDOTDOT
    case 5: return 0;  // PS_NULL
    default: return 1;
  }
}

uint16_t WpgFontType(uint8_t pitchAndFamily) {
  // The byte is compared whole: a roman face of variable pitch (0x12) is
  // not taken for Times.
  switch (pitchAndFamily) {
    case 0x10: return 0x1950;  // Times
    case 0x30: return 0x0D50;  // Courier
    default: return 0x1150;    // Helv
  }
}

int16_t WpgAngle(double dx, double dy) {
  double a;
  if (dy == 0) {
    a = dx >= 0 ? 0 : 180;
  } else if (dy > 0) {
    a = dx > 0 ? kDegrees * std::atan(dy / dx) : dx == 0 ? 90 : 180 - kDegrees * std::atan(dy / -dx);
  } else {
    a = dx > 0 ? 360 - kDegrees * std::atan(-dy / dx) : dx == 0 ? 270 : 180 + kDegrees * std::atan(dy / dx);
  }
  return static_cast<int16_t>(a);
}

uint8_t WpgTranslation::ColourIndex(int32_t colourRef) const { return WpgColourIndex(state_.palette, colourRef); }

WpgFill WpgTranslation::FillFor(const BrushRecord &brush) const {
  return WpgFill{WpgFillStyle(brush.style, brush.hatch), ColourIndex(brush.colour)};
}

void WpgTranslation::PutFillAttributes(const BrushRecord &brush) {
  state_.fill = FillFor(brush);
  PutFill(state_.fill);
}

void WpgTranslation::PutFill(const WpgFill &fill) {
  WpgPutRecord(w_, wpgrecord::kFillAttributes, 2);
  WpgPutByte(w_, fill.style);
  WpgPutByte(w_, fill.colour);
}

WpgLine WpgTranslation::LineFor(const PenRecord &pen) const {
  // A pen of width 0 is one unit wide; a negative width is taken by its
  // size rather than as a width of some 65000 units.
  const int32_t width = pen.widthX == 0 ? 1 : std::abs(int32_t{pen.widthX});
  return WpgLine{WpgLineStyle(pen.style), ColourIndex(pen.colour),
                 static_cast<uint16_t>(std::max<int16_t>(0, state_.units.LengthX(reader_.dc(), width)))};
}

void WpgTranslation::PutLineAttributes(const PenRecord &pen) {
  state_.line = LineFor(pen);
  PutLine(state_.line);
}

void WpgTranslation::PutLine(const WpgLine &line) {
  WpgPutRecord(w_, wpgrecord::kLineAttributes, 4);
  WpgPutByte(w_, line.style);
  WpgPutByte(w_, line.colour);
  WpgPutWord(w_, line.width);
}

void WpgTranslation::PutTextAttributes() {
  FontRecord &font = state_.font;
  if (font.width == 0) font.width = static_cast<int16_t>(std::trunc(font.height * 0.6));
  const uint16_t alignment = static_cast<uint16_t>(reader_.dc().textAlignment);
  WpgPutRecord(w_, wpgrecord::kTextAttributes, 0x16);
  WpgPutWords(w_, {static_cast<uint16_t>(state_.units.LengthX(reader_.dc(), std::abs(int32_t{font.width}))),
                   static_cast<uint16_t>(state_.units.LengthY(reader_.dc(), std::abs(int32_t{font.height}))), 0, 0,
                   0, 0, 0, WpgFontType(font.pitchAndFamily)});
  WpgPutByte(w_, 0);
  WpgPutByte(w_, (alignment & 0x0004) ? 1 : (alignment & 0x0002) ? 2 : 0);  // TA_CENTER, TA_RIGHT
  WpgPutByte(w_, (alignment & 0x0008) ? 3 : 4);  // TA_BOTTOM, also in TA_BASELINE
  WpgPutByte(w_, ColourIndex(reader_.dc().textColour));
  WpgPutWord(w_, static_cast<int16_t>(font.escapement / 10));
  state_.textColour = reader_.dc().textColour;
  state_.textAlignment = reader_.dc().textAlignment;
}

void WpgTranslation::FontCreated(const FontRecord &font) {
  state_.font = font;
  PutTextAttributes();
}

void WpgTranslation::PenCreated(const PenRecord &pen) { PutLineAttributes(pen); }

void WpgTranslation::BrushCreated(const BrushRecord &brush) { PutFillAttributes(brush); }

void WpgTranslation::ObjectSelected(int32_t slot) {
  const HGLOBAL object = reader_.objectHandle(slot);
  switch (reader_.objectKind(slot)) {
    case kPenObject: PutLineAttributes(*WorkingRecord<PenRecord>(object)); break;
    case kBrushObject: {
      // A pattern brush holds its slot but has no WPG fill to give.
      const BrushRecord &brush = *WorkingRecord<BrushRecord>(object);
      if (!brush.hasBitmap) PutFillAttributes(brush);
      break;
    }
    case kFontObject:
      state_.font = *WorkingRecord<FontRecord>(object);
      PutTextAttributes();
      break;
    default: break;  // palettes and regions write nothing
  }
}

void WpgTranslation::SettingRead(uint16_t function) {
  if (function == metarecord::kSetTextColor || function == metarecord::kSetTextAlign) PutTextAttributes();
}

// The restored state's pen, brush and text are written again only where
// they differ from the attributes in force.
void WpgTranslation::StateRestored() {
  if (const PenRecord *pen = reader_.SelectedPen()) {
    const WpgLine line = LineFor(*pen);
    if (std::memcmp(&line, &state_.line, sizeof line) != 0) PutLineAttributes(*pen);
  }
  if (const BrushRecord *brush = reader_.SelectedBrush(); brush != nullptr && !brush->hasBitmap) {
    const WpgFill fill = FillFor(*brush);
    if (std::memcmp(&fill, &state_.fill, sizeof fill) != 0) PutFillAttributes(*brush);
  }
  const DCState &dc = reader_.dc();
  bool changed = dc.textColour != state_.textColour || dc.textAlignment != state_.textAlignment;
  if (const FontRecord *selected = reader_.SelectedFont()) {
    FontRecord font = *selected;
    if (font.width == 0) font.width = static_cast<int16_t>(std::trunc(font.height * 0.6));
    if (std::memcmp(&font, &state_.font, sizeof font) != 0) {
      state_.font = font;
      changed = true;
    }
  }
  if (changed) PutTextAttributes();
}

bool WpgTranslation::OutputPoint(double x, double y, int32_t &h, int32_t &v) {
  return state_.units.OutputPoint(reader_.dc(), x, y, h, v);
}

ClipBox WpgTranslation::OutputBox() { return state_.units.PictureBox(); }

void WpgTranslation::PutClipPoints(uint8_t type, const ClipPoint *points, int32_t n) {
  WpgPutRecord(w_, type, 4 * n + 2);
  WpgPutWord(w_, static_cast<uint16_t>(n));
  WpgPutClipPoints(w_, points, n);
}

// The inside is filled with no line in force and the outline drawn with no
// fill in force: the cut edges of a filled piece are not the shape's own.
bool WpgTranslation::Clipped(const ClipPoint *points, int32_t n, bool closed) {
  if (!reader_.clip().active()) return false;  // before the pieces' writers are made
  const WpgLine line = state_.line;
  const WpgFill fill = state_.fill;
  return WpgClipShape(
      reader_.clip(), points, n, closed, fill.style != 0, line.style != 0,
      [&](const ClipPoint *piece, int32_t m) {
        if (line.style != 0) PutLine(WpgLine{0, line.colour, line.width});
        PutClipPoints(wpgrecord::kPolygon, piece, m);
        if (line.style != 0) PutLine(line);
      },
      [&](const ClipPoint *run, int32_t m) {
        if (fill.style != 0) PutFill(WpgFill{0, fill.colour});
        PutClipPoints(wpgrecord::kPolyline, run, m);
        if (fill.style != 0) PutFill(fill);
      });
}

bool WpgTranslation::DrawRecord(uint16_t function, int32_t sizeWords) {
  if (IsBlit(function)) {
    // One with a DIB draws it through DrawDib; one without a source fills.
    MetaBlit blit;
    if (ReadBlitForDib(reader_.source(), function, sizeWords, blit)) return NoteBitmap(function, sizeWords);
    if (blit.source == MetaBlit::kNone) FillBlit(blit);
    return true;
  }
  switch (function) {
    case metarecord::kLineTo: LineTo(); return true;
    case metarecord::kPolygon: Points(wpgrecord::kPolygon, sizeWords); return true;
    case metarecord::kPolyline: Points(wpgrecord::kPolyline, sizeWords); return true;
    case metarecord::kRectangle: Rectangle(); return true;
    case metarecord::kRoundRect: RoundRect(); return true;
    case metarecord::kEllipse: Ellipse(); return true;
    case metarecord::kArc: ArcRecord(0); return true;
    case metarecord::kPie: ArcRecord(1); return true;
    case metarecord::kChord: ArcRecord(2); return true;
    case metarecord::kTextOut:
    case metarecord::kExtTextOut: Text(function, sizeWords); return true;
    case metarecord::kPolyPolygon: PolyPolygon(sizeWords); return true;
    case metarecord::kSetPixel: SetPixel(); return true;
    default: return false;
  }
}

void WpgTranslation::LineTo() {
  const MetaSegment line = reader_.ReadLineTo();
  const ClipPoint ends[2] = {{double(X(line.from.x)), double(Y(line.from.y))}, {double(X(line.to.x)), double(Y(line.to.y))}};
  if (Clipped(ends, 2, false)) return;
  WpgPutRecord(w_, wpgrecord::kLine, 8);
  WpgPutWord(w_, X(line.from.x));
  WpgPutWord(w_, Y(line.from.y));
  WpgPutWord(w_, X(line.to.x));
  WpgPutWord(w_, Y(line.to.y));
}

void WpgTranslation::Points(uint8_t type, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  int32_t n = in.ReadWord();
  // A count larger than the record would draw the following records as
  // points; only the points the record holds are taken.
  n = std::min<int32_t>(n, std::max<int32_t>(0, (sizeWords - 4) / 2));
  if (n <= 0) return;
  if (reader_.clip().active()) {
    ClipPoints points(n);
    if (WpgReadClipPoints(reader_, state_.units, n, points) && Clipped(points.data(), n, type == wpgrecord::kPolygon))
      return;
  }
  WpgPutRecord(w_, type, 4 * n + 2);
  WpgPutWord(w_, static_cast<uint16_t>(n));
  WpgPutPoints(w_, state_.units, reader_, n);
}

namespace {

// The largest point count a Polygon or Polyline record carries.
constexpr int32_t kMaxPoints = 32767;

}  // namespace

void WpgTranslation::PutPoints(uint8_t type, int32_t n, const std::function<void(const PointVisit &)> &points) {
  WpgPutRecord(w_, type, 4 * n + 2);
  WpgPutWord(w_, static_cast<uint16_t>(n));
  const WpgUnits::PointMap map(state_.units, reader_.dc());
  points([this, &map](MetaPoint p) {
    WpgPutWord(w_, map.X(p.x));
    WpgPutWord(w_, map.Y(p.y));
  });
}

// The fill is one polygon through every sub-polygon, joined at their first
// points, so that readers' even-odd fill leaves the holes open; it is drawn
// without its outline, which would show the joins.  Each sub-polygon is
// then outlined alone as a closed polyline, with no fill in force: some
// readers fill a polyline as if it were closed.
void WpgTranslation::PolyPolygon(int32_t) {
  if (!reader_.ReadPolyPolygon()) return;  // more points than a block holds
  const PolyPolygonPoints shape = reader_.polyPolygon();
  const int32_t outline = shape.OutlineLength();
  const bool framed = state_.line.style != 0;
  // One wholly outside the clip is left out; one it cuts is drawn whole,
  // its holes being more than the clipping of single outlines can keep.
  if (reader_.clip().active() && outline > 0) {
    ClipBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    const WpgUnits::PointMap map(state_.units, reader_.dc());
    shape.ForEachOutlinePoint([&](MetaPoint p) {
      const int32_t x = map.X(p.x), y = map.Y(p.y);
      box = ClipBox{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    });
    if (reader_.clip().Covers(box) == ClipRegion::kOutside) {
      reader_.ReleasePolyPolygon();
      return;
    }
  }
  auto polygon = [&](int i) {
    return [&shape, i](const PointVisit &visit) {
      for (int k = 0; k < shape.count(i); ++k) visit(shape.point(i, k));
    };
  };
  if (outline > 0 && state_.fill.style != 0) {
    if (framed) PutLine(WpgLine{0, state_.line.colour, state_.line.width});
    if (outline <= kMaxPoints) {
      PutPoints(wpgrecord::kPolygon, outline, [&shape](const PointVisit &visit) { shape.ForEachOutlinePoint(visit); });
    } else {
      // Too long for one record: each sub-polygon filled on its own.
      for (int i = 0; i < shape.polygons(); ++i)
        if (shape.count(i) != 0 && shape.count(i) <= kMaxPoints) PutPoints(wpgrecord::kPolygon, shape.count(i), polygon(i));
    }
    if (framed) PutLine(state_.line);
  }
  if (outline > 0 && framed) {
    const bool filled = state_.fill.style != 0;
    if (filled) PutFill(WpgFill{0, state_.fill.colour});
    for (int i = 0; i < shape.polygons(); ++i) {
      const int32_t n = shape.count(i);
      if (n == 0 || n >= kMaxPoints) continue;
      PutPoints(wpgrecord::kPolyline, n + 1, [&](const PointVisit &visit) {
        polygon(i)(visit);
        visit(shape.point(i, 0));
      });
    }
    if (filled) PutFill(state_.fill);
  }
  reader_.ReleasePolyPolygon();
}

namespace {

MappedBox ReadBox(ByteSource &in, const WpgUnits &units, const DCState &dc) {
  const int16_t bottom = in.ReadWord();
  const int16_t right = in.ReadWord();
  const int16_t top = in.ReadWord();
  const int16_t left = in.ReadWord();
  int16_t xa, ya, xb, yb;
  const WpgUnits::PointMap &map = units.Map(dc);
  map.Point(left, top, xa, ya);
  map.Point(right, bottom, xb, yb);
  return MappedBox{std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

void PutRectangle(WpgWriter &w, int32_t x, int32_t y, int32_t width, int32_t height) {
  WpgPutRecord(w, wpgrecord::kRectangle, 8);
  WpgPutWords(w, {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                  static_cast<uint16_t>(height)});
}

void PutEllipse(WpgWriter &w, const MappedBox &b, int16_t start, int16_t end, uint16_t flags) {
  WpgPutRecord(w, wpgrecord::kEllipse, 0x10);
  WpgPutWords(w, {static_cast<uint16_t>(b.x1 + (b.x2 - b.x1) / 2), static_cast<uint16_t>(b.y1 + (b.y2 - b.y1) / 2),
                  static_cast<uint16_t>((b.x2 - b.x1) / 2), static_cast<uint16_t>((b.y2 - b.y1) / 2), 0,
                  static_cast<uint16_t>(start), static_cast<uint16_t>(end), flags});
}

}  // namespace

void WpgTranslation::Rectangle() {
  const MappedBox b = ReadBox(reader_.source(), state_.units, reader_.dc());
  const ClipPoint corners[4] = {{double(b.x1), double(b.y1)}, {double(b.x2), double(b.y1)},
                                {double(b.x2), double(b.y2)}, {double(b.x1), double(b.y2)}};
  if (Clipped(corners, 4, true)) return;
  PutRectangle(w_, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
}

void WpgTranslation::Ellipse() {
  const MappedBox b = ReadBox(reader_.source(), state_.units, reader_.dc());
  if (ClippedArc(b, 0, 360, 0)) return;
  PutEllipse(w_, b, 0, 360, 0);
}

// An ellipse or a part of one as its outline: a pie (flags 1) closed
// through the centre, a chord (2) by the straight line, an arc left open.
bool WpgTranslation::ClippedArc(const MappedBox &b, int16_t start, int16_t end, uint16_t flags) {
  if (!reader_.clip().active()) return false;
  ClipPoints outline(64 + 2);
  const double cx = b.x1 + (b.x2 - b.x1) / 2.0, cy = b.y1 + (b.y2 - b.y1) / 2.0;
  EllipseOutline(cx, cy, (b.x2 - b.x1) / 2.0, (b.y2 - b.y1) / 2.0, start, end == start ? start + 360 : end,
                 [&](ClipPoint p) { outline.push_back(p); });
  if (flags == 1) outline.push_back(ClipPoint{cx, cy});
  const bool whole = start == 0 && end == 360;
  return Clipped(outline.data(), static_cast<int32_t>(outline.size()), whole || flags != 0);
}

void WpgTranslation::ArcRecord(uint16_t flags) {
  ByteSource &in = reader_.source();
  const int16_t yEnd = in.ReadWord();
  const int16_t xEnd = in.ReadWord();
  const int16_t yStart = in.ReadWord();
  const int16_t xStart = in.ReadWord();
  const MappedBox b = ReadBox(in, state_.units, reader_.dc());
  const double cx = b.x1 + (b.x2 - b.x1) / 2.0;
  const double cy = b.y1 + (b.y2 - b.y1) / 2.0;
  const int16_t start = WpgAngle(X(xStart) - cx, Y(yStart) - cy);
  const int16_t end = WpgAngle(X(xEnd) - cx, Y(yEnd) - cy);
  if (ClippedArc(b, start, end, flags)) return;
  PutEllipse(w_, b, start, end, flags);
}

void WpgTranslation::RoundRect() {
  reader_.source().SkipWords(2);  // the corner size: the octagon has its own
  const MappedBox b = ReadBox(reader_.source(), state_.units, reader_.dc());
  const int32_t hw = (b.x2 - b.x1) / 2, hh = (b.y2 - b.y1) / 2;
  const int32_t cx = b.x1 + hw, cy = b.y1 + hh;
  if (hw == 0 || hh == 0) {
    const ClipPoint corners[4] = {{double(b.x1), double(b.y1)}, {double(b.x1 + 2 * hw), double(b.y1)},
                                  {double(b.x1 + 2 * hw), double(b.y1 + 2 * hh)}, {double(b.x1), double(b.y1 + 2 * hh)}};
    if (Clipped(corners, 4, true)) return;
    PutRectangle(w_, b.x1, b.y1, 2 * hw, 2 * hh);
    return;
  }
  // The octagon's corners are where an ellipse a quarter larger than the
  // box crosses the box's sides.
  const double a = 1.25 * hw, bb = 1.25 * hh;
  const double dx = a * std::sqrt(1 - double(hh) * hh / (bb * bb));
  const double dy = bb * std::sqrt(1 - double(hw) * hw / (a * a));
  const double l = cx - hw, r = cx + hw, bottom = cy - hh, top = cy + hh;
  const double points[8][2] = {{r, cy + dy}, {cx + dx, top}, {cx - dx, top}, {l, cy + dy},
                               {l, cy - dy}, {cx - dx, bottom}, {cx + dx, bottom}, {r, cy - dy}};
  ClipPoint octagon[8];
  for (int i = 0; i < 8; ++i) octagon[i] = ClipPoint{std::trunc(points[i][0]), std::trunc(points[i][1])};
  if (Clipped(octagon, 8, true)) return;
  WpgPutRecord(w_, wpgrecord::kPolygon, 0x22);
  WpgPutWord(w_, uint16_t{8});
  for (const auto &p : points) {
    WpgPutWord(w_, TruncateTo16(p[0]));
    WpgPutWord(w_, TruncateTo16(p[1]));
  }
}

void WpgTranslation::Text(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const MetaText text = ReadMetaText(in, function, sizeWords);
  if (text.count == 0) return;
  const int64_t after = in.InputPosition();
  const MetaPoint at = MetaTextReference(reader_, text, &state_.font);
  const WpgUnits::PointMap map(state_.units, reader_.dc());
  int16_t h, v;
  map.Point(at.x, at.y, h, v);
  // Text is kept or left out whole, by where it starts.
  if (!reader_.clip().Contains(h, v)) {
    in.InputSeek(static_cast<int32_t>(after));
    return;
  }
  if (text.advance >= 0) {
    ForEachSpacedCharacter(reader_, text, at, map, [this](uint8_t c, int16_t x, int16_t y) {
      WpgPutRecord(w_, wpgrecord::kGraphicsText, 7);
      WpgPutWord(w_, uint16_t{1});
      WpgPutWord(w_, x);
      WpgPutWord(w_, y);
      WpgPutByte(w_, c);
    });
    in.InputSeek(static_cast<int32_t>(after));
    return;
  }
  const int32_t n = text.count;
  WpgPutRecord(w_, wpgrecord::kGraphicsText, n + 6);
  WpgPutWords(w_, {static_cast<uint16_t>(n), static_cast<uint16_t>(h), static_cast<uint16_t>(v)});
  // The string is read a second time, after the fields that follow it; it
  // is rarely longer than the source's buffer, where the seek costs nothing.
  in.InputSeek(static_cast<int32_t>(text.textAt));
  uint8_t piece[256];
  for (int32_t left = n; left > 0;) {
    const int32_t take = std::min<int32_t>(left, sizeof piece);
    in.ReadBytes(piece, static_cast<size_t>(take));
    WpgPutBytes(w_, piece, static_cast<size_t>(take));
    left -= take;
  }
  in.InputSeek(static_cast<int32_t>(after));
}

// A rectangle filled in one colour index with no line, the attributes in
// force set back after it.  It is left out when the clip holds none of it.
void WpgTranslation::FillBox(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t colour) {
  const int32_t xa = X(left), xb = X(right), ya = Y(top), yb = Y(bottom);
  MappedBox b{std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
  if (reader_.clip().Covers(ClipBox{b.x1, b.y1, b.x2, b.y2}) == ClipRegion::kOutside) return;
  // One that maps onto nothing still covers one unit.
  b.x2 = std::max(b.x2, b.x1 + 1);
  b.y2 = std::max(b.y2, b.y1 + 1);
  const WpgLine line = state_.line;
  const WpgFill fill = state_.fill;
  if (line.style != 0) PutLine(WpgLine{0, line.colour, line.width});
  const bool refill = fill.style != 1 || fill.colour != colour;
  if (refill) PutFill(WpgFill{1, colour});
  PutRectangle(w_, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
  if (refill) PutFill(fill);
  if (line.style != 0) PutLine(line);
}

// The constant operations fill with their colour, the rest with the
// brush (BlitFillOf); DSTINVERT, which WPG has no way to draw, is left out.
void WpgTranslation::FillBlit(const MetaBlit &b) {
  const int16_t right = static_cast<int16_t>(b.dstX + b.dstWidth), bottom = static_cast<int16_t>(b.dstY + b.dstHeight);
  const BlitFill fill = BlitFillOf(b.rop);
  const BrushRecord *brush = reader_.SelectedBrush();
  if (fill == BlitFill::kBlack || fill == BlitFill::kWhite) {
    FillBox(b.dstX, b.dstY, right, bottom, ColourIndex(fill == BlitFill::kBlack ? 0 : 0x00FFFFFF));
  } else if (fill == BlitFill::kBrush && state_.fill.style != 0 && (brush == nullptr || !brush->hasBitmap)) {
    FillBox(b.dstX, b.dstY, right, bottom, state_.fill.colour);
  }
}

// SetPixel: colour, y, x; the pixel is one metafile unit square.
void WpgTranslation::SetPixel() {
  ByteSource &in = reader_.source();
  const int32_t colour = in.ReadLong();
  const int16_t y = in.ReadWord();
  const int16_t x = in.ReadWord();
  FillBox(x, y, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), ColourIndex(colour));
}
