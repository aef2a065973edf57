// Lines and shapes: each metafile shape becomes one element, filled with
// the brush and stroked with the pen.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filter_entry.h"
#include "svg_translation.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Pen styles.
constexpr int16_t kPenDash = 1, kPenDot = 2, kPenDashDot = 3, kPenDashDotDot = 4, kPenNull = 5;
// Brush styles.
constexpr int16_t kBrushHollow = 1, kBrushHatched = 2, kBrushPattern = 3, kBrushDibPattern = 5;
constexpr int16_t kOpaque = 2;  // background mode

// Raster operations of SetROP2 whose result does not depend on what lies
// beneath.
constexpr int16_t kRopBlack = 1, kRopNotCopyPen = 4, kRopNot = 6, kRopXorPen = 7, kRopMaskPen = 9, kRopNop = 11,
                  kRopMergePen = 15, kRopWhite = 16;

uint32_t Rgb(int32_t colourRef) { return static_cast<uint32_t>(colourRef) & 0xFFFFFF; }

}  // namespace

void SvgState::EndGroup() {
  if (!groupOpen) return;
  writer.Put("</g>\n");
  groupOpen = false;
}

void SvgState::EndClip() {
  if (!clipOpen) return;
  writer.Put("</g>\n");
  clipOpen = false;
}

void SvgState::Release() {
  PngEncodeDiscard(png);
  png = nullptr;
  SvgFree(row);
  row = nullptr;
  ReleaseConverter(converter);
  converter = nullptr;
}

// The reader's mapping of one axis, kept exact: from the window's low and
// high bounds onto the frame's, measured from the high side where the axis
// is turned.
SvgTranslation::Axis SvgTranslation::AxisOnto(int16_t low, int16_t high, int16_t sign, int16_t outLow, int16_t outHigh) {
  const double window = std::abs(int32_t{high} - low), out = std::abs(int32_t{outHigh} - outLow);
  const double k = window == 0.0 ? 1.0 : out / window;
  if (sign > 0) return Axis{k, outLow - low * k};
  return Axis{-k, outHigh + high * k};
}

SvgTranslation::Axis SvgTranslation::XAxis() const {
  return AxisOnto(reader_.boundsLeft, reader_.boundsRight, reader_.xSign, reader_.frame.left, reader_.frame.right);
}

SvgTranslation::Axis SvgTranslation::YAxis() const {
  return AxisOnto(reader_.boundsTop, reader_.boundsBottom, reader_.ySign, reader_.frame.top, reader_.frame.bottom);
}

double SvgTranslation::Length(double n) const { return std::fabs(YAxis().scale) * n; }

bool SvgTranslation::Drawn() const { return reader_.dc().rasterOperation != kRopNop; }

uint32_t SvgTranslation::RopColour(uint32_t colour) const {
  switch (reader_.dc().rasterOperation) {
    case kRopBlack: return 0;
    case kRopWhite: return 0xFFFFFF;
    case kRopNotCopyPen: return ~colour & 0xFFFFFF;
    case kRopNot: return 0xFFFFFF;  // with the difference blend: the destination inverted
    default: return colour;
  }
}

// The operations that combine with the destination, as the blend that
// does the same to black and white: XOR as difference, AND as multiply, OR
// as screen.  Renderers without blending draw the pen's colour.
void SvgTranslation::PutRopStyle() {
  switch (reader_.dc().rasterOperation) {
    case kRopNot:
    case kRopXorPen: w_.Attribute("style", "mix-blend-mode:difference"); break;
    case kRopMaskPen: w_.Attribute("style", "mix-blend-mode:multiply"); break;
    case kRopMergePen: w_.Attribute("style", "mix-blend-mode:screen"); break;
    default: break;
  }
}

int32_t *SvgTranslation::KnownPattern(uint64_t key) {
  for (int i = 0; i < s_.patternCount; ++i)
    if (s_.patterns[i].key == key) return &s_.patterns[i].id;
  return nullptr;
}

int32_t SvgTranslation::RememberPattern(uint64_t key) {
  const int32_t id = ++s_.nextId;
  // A full table forgets its oldest entries; their patterns stay in the
  // document, a later use of one just defines it again.
  if (s_.patternCount == SvgState::kPatterns) {
    std::copy(s_.patterns + 1, s_.patterns + SvgState::kPatterns, s_.patterns);
    --s_.patternCount;
  }
  s_.patterns[s_.patternCount++] = SvgState::Pattern{key, id};
  return id;
}

void SvgTranslation::BeginPattern(int32_t id, double width, double height) {
  s_.EndGroup();
  w_.Put("<defs><pattern id=\"p");
  w_.PutInt(id);
  w_.Put("\" patternUnits=\"userSpaceOnUse\"");
  w_.Attribute("width", width);
  w_.Attribute("height", height);
}

// Hatches are eight pixels square, lines one pixel wide, in the brush's
// colour over the background colour (or nothing, with a transparent
// background).
int32_t SvgTranslation::HatchPattern(int16_t hatch, uint32_t colour) {
  const DCState &dc = reader_.dc();
  const bool opaque = dc.backgroundMode == kOpaque;
  const uint32_t background = opaque ? RopColour(Rgb(dc.backgroundColour)) : 0x1000000u;
  const uint64_t key = uint64_t{1} << 62 | uint64_t(hatch & 0xFF) << 50 | uint64_t(colour) << 25 | background;
  if (int32_t *id = KnownPattern(key)) return *id;
  const int32_t id = RememberPattern(key);
  const double size = 8 * s_.onePixel, half = size / 2;
  BeginPattern(id, size, size);
  w_.Put('>');
  if (opaque) {
    w_.Put("<rect");
    w_.Attribute("width", size);
    w_.Attribute("height", size);
    w_.AttributeColour("fill", background);
    w_.Put("/>");
  }
  w_.Put("<path fill=\"none\"");
  w_.AttributeColour("stroke", colour);
  w_.Attribute("stroke-width", s_.onePixel);
  w_.Put(" stroke-linecap=\"square\" d=\"");
  auto line = [&](double x1, double y1, double x2, double y2) {
    w_.Put('M');
    PutPoint(x1, y1);
    w_.Put('L');
    PutPoint(x2, y2);
  };
  const int style = hatch < 0 || hatch > 5 ? 0 : hatch;
  if (style == 0 || style == 4) line(0, half, size, half);
  if (style == 1 || style == 4) line(half, 0, half, size);
  if (style == 2 || style == 5) line(0, 0, size, size);
  if (style == 3 || style == 5) line(0, size, size, 0);
  w_.Put("\"/></pattern></defs>\n");
  return id;
}

bool SvgTranslation::FillPattern(const BrushRecord &brush, int32_t *id) {
  if (brush.style == kBrushHatched) {
    *id = HatchPattern(brush.hatch, RopColour(Rgb(brush.colour)));
    return true;
  }
  if ((brush.style == kBrushPattern || brush.style == kBrushDibPattern) && brush.hasBitmap) {
    *id = BitmapPattern(brush);
    return *id != 0;
  }
  return false;
}

int32_t SvgTranslation::PrepareFill() {
  fillPattern_ = 0;
  const BrushRecord *brush = reader_.SelectedBrush();
  // A pattern brush without a bitmap has nothing to paint with.
  if (brush != nullptr && brush->style >= kBrushHatched && brush->style != 4 && !FillPattern(*brush, &fillPattern_))
    fillPattern_ = -1;
  return fillPattern_;
}

void SvgTranslation::PutFill(bool polygon) {
  const BrushRecord *brush = reader_.SelectedBrush();
  // The stock brush of a fresh drawing context is white.
  const uint32_t colour = brush == nullptr ? 0xFFFFFF : Rgb(brush->colour);
  if ((brush != nullptr && brush->style == kBrushHollow) || fillPattern_ < 0) {
    PutNoFill();
  } else if (fillPattern_ > 0) {
    w_.Put(" fill=\"url(#p");
    w_.PutInt(fillPattern_);
    w_.Put(")\"");
  } else {
    w_.AttributeColour("fill", RopColour(colour));
  }
  if (polygon && reader_.dc().polygonFillMode == 2) w_.Attribute("fill-rule", "nonzero");
  else if (polygon) w_.Attribute("fill-rule", "evenodd");
}

void SvgTranslation::PutStroke() {
  const PenRecord *pen = reader_.SelectedPen();
  if (pen != nullptr && pen->style == kPenNull) {
    w_.Attribute("stroke", "none");
    return;
  }
  // The stock pen is black, as thin as the device allows.
  const uint32_t colour = pen == nullptr ? 0 : Rgb(pen->colour);
  const int16_t style = pen == nullptr ? 0 : static_cast<int16_t>(pen->style & 0x0F);
  const double width = std::max(s_.onePixel, pen == nullptr ? 0.0 : Length(std::abs(int32_t{pen->widthX})));
  w_.AttributeColour("stroke", RopColour(colour));
  if (width != 1.0) w_.Attribute("stroke-width", width);
  // The dashes of the device, in pixels; a wider pen stretches them.
  static constexpr double kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6},
                          kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const double *dashes = nullptr;
  int n = 0;
  switch (style) {
    case kPenDash: dashes = kDash, n = 2; break;
    case kPenDot: dashes = kDot, n = 2; break;
    case kPenDashDot: dashes = kDashDot, n = 4; break;
    case kPenDashDotDot: dashes = kDashDotDot, n = 6; break;
    default: break;
  }
  if (dashes == nullptr) return;
  w_.Put(" stroke-dasharray=\"");
  for (int i = 0; i < n; ++i) {
    if (i > 0) w_.Put(',');
    w_.PutNumber(dashes[i] * width);
  }
  // Dashes end square, or round caps would close the gaps.
  w_.Put("\" stroke-linecap=\"butt\"");
}

// Shapes one after another in the same fill and stroke share a group that
// carries them: the style is written, and where it is the group's already
// taken back out.  Blends stay with each shape, since a group blends as a
// whole.
void SvgTranslation::BeginShape(std::string_view element, Fill fill) {
  if (fill != Fill::None) PrepareFill();
  const uint16_t mark = w_.Mark(SvgState::kStyleBytes);
  if (fill == Fill::None) PutNoFill();
  else PutFill(fill == Fill::Polygon);
  PutStroke();
  const std::string_view style = w_.Since(mark);
  if (s_.groupOpen && style == std::string_view(s_.groupStyle, s_.groupStyleLength)) {
    w_.Truncate(mark);
  } else {
    s_.groupStyleLength = static_cast<uint16_t>(std::min<size_t>(style.size(), SvgState::kStyleBytes));
    std::memcpy(s_.groupStyle, style.data(), s_.groupStyleLength);
    w_.Truncate(mark);
    s_.EndGroup();
    w_.Put("<g");
    w_.Put(std::string_view(s_.groupStyle, s_.groupStyleLength));
    w_.Put(">\n");
    s_.groupOpen = true;
  }
  w_.Put(element);
  PutRopStyle();
}

void SvgTranslation::PutPoint(double x, double y) {
  w_.PutNumber(X(x));
  w_.Put(' ');
  w_.PutNumber(Y(y));
}

void SvgTranslation::LineTo() {
  const MetaSegment line = reader_.ReadLineTo();
  if (!Drawn()) return;
  BeginShape("<line", Fill::None);
  w_.Attribute("x1", X(line.from.x));
  w_.Attribute("y1", Y(line.from.y));
  w_.Attribute("x2", X(line.to.x));
  w_.Attribute("y2", Y(line.to.y));
  w_.Put("/>\n");
}

void SvgTranslation::Poly(uint16_t function) {
  ByteSource &in = reader_.source();
  const int16_t count = in.ReadWord();
  const bool polygon = function == metarecord::kPolygon;
  if (count <= 0 || !Drawn()) {
    in.Skip(int64_t{std::max<int16_t>(count, 0)} * 4);
    return;
  }
  BeginShape(polygon ? "<polygon" : "<polyline", polygon ? Fill::Polygon : Fill::None);
  w_.Put(" points=\"");
  const Axis ax = XAxis(), ay = YAxis();
  const bool wholeX = ax.Whole(), wholeY = ay.Whole();
  for (int16_t i = 0; i < count; ++i) {
    const int16_t x = in.ReadWord();
    const int16_t y = in.ReadWord();
    if (i > 0) w_.Put(' ');
    PutCoordinate(ax, wholeX, x);
    w_.Put(',');
    PutCoordinate(ay, wholeY, y);
  }
  w_.Put("\"/>\n");
}

// One path of closed sub-paths: the fill rule decides what is a hole, and
// each sub-polygon is outlined on its own.
void SvgTranslation::PolyPolygon(int32_t sizeWords) {
  ByteSource &in = reader_.source();
  if (!reader_.ReadPolyPolygon()) {
    // Too many points to hold: the record is left out.
    in.SkipWords(sizeWords - 3);
    return;
  }
  const PolyPolygonPoints shape = reader_.polyPolygon();
  if (shape.OutlineLength() > 0 && Drawn()) {
    BeginShape("<path", Fill::Polygon);
    w_.Put(" d=\"");
    for (int i = 0; i < shape.polygons(); ++i) {
      if (shape.count(i) == 0) continue;
      for (int k = 0; k < shape.count(i); ++k) {
        const MetaPoint p = shape.point(i, k);
        w_.Put(k == 0 ? 'M' : 'L');
        PutPoint(p.x, p.y);
      }
      w_.Put('Z');
    }
    w_.Put("\"/>\n");
  }
  reader_.ReleasePolyPolygon();
}

SvgTranslation::Box SvgTranslation::ReadBox() {
  ByteSource &in = reader_.source();
  const int16_t bottom = in.ReadWord();
  const int16_t right = in.ReadWord();
  const int16_t top = in.ReadWord();
  const int16_t left = in.ReadWord();
  const double x1 = X(left), x2 = X(right), y1 = Y(top), y2 = Y(bottom);
  return Box{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
}

void SvgTranslation::BoxRecord(uint16_t function) {
  ByteSource &in = reader_.source();
  int16_t cornerHeight = 0, cornerWidth = 0;
  if (function == metarecord::kRoundRect) {
    cornerHeight = in.ReadWord();
    cornerWidth = in.ReadWord();
  }
  const Box box = ReadBox();
  if (!Drawn()) return;
  const double x = box.x, y = box.y, width = box.width, height = box.height;
  if (function == metarecord::kEllipse) {
    BeginShape("<ellipse", Fill::Shape);
    w_.Attribute("cx", x + width / 2);
    w_.Attribute("cy", y + height / 2);
    w_.Attribute("rx", width / 2);
    w_.Attribute("ry", height / 2);
  } else {
    BeginShape("<rect", Fill::Shape);
    w_.Attribute("x", x);
    w_.Attribute("y", y);
    w_.Attribute("width", width);
    w_.Attribute("height", height);
    if (function == metarecord::kRoundRect) {
      // The corner ellipse is given whole; no more than the box can hold.
      const double rx = std::min(width / 2, std::fabs(XAxis().scale * cornerWidth) / 2);
      const double ry = std::min(height / 2, std::fabs(YAxis().scale * cornerHeight) / 2);
      if (rx > 0 && ry > 0) {
        w_.Attribute("rx", rx);
        w_.Attribute("ry", ry);
      }
    }
  }
  w_.Put("/>\n");
}

// Arcs run counter-clockwise on the picture from the ellipse's point on
// the ray to the start point to its point on the ray to the end point, as
// the other exports draw them; a pie adds the two radii, a chord the line
// between the ends.
void SvgTranslation::ArcRecord(uint16_t function) {
  ByteSource &in = reader_.source();
  const int16_t yEnd = in.ReadWord();
  const int16_t xEnd = in.ReadWord();
  const int16_t yStart = in.ReadWord();
  const int16_t xStart = in.ReadWord();
  const Box box = ReadBox();
  if (!Drawn()) return;
  const double rx = box.width / 2, ry = box.height / 2;
  const double cx = box.x + rx, cy = box.y + ry;
  // The angle of a ray on the ellipse's own circle, in the picture's
  // coordinates (y down): counter-clockwise is toward smaller angles.
  auto angle = [&](double x, double y) {
    const double dx = rx == 0 ? 0 : (X(x) - cx) / rx, dy = ry == 0 ? 0 : (Y(y) - cy) / ry;
    return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
  };
  const double a0 = angle(xStart, yStart), a1 = angle(xEnd, yEnd);
  double sweep = a0 - a1;
  while (sweep <= 0) sweep += 2 * kPi;  // coinciding ends make the whole ellipse
  auto point = [&](double a) {
    w_.PutNumber(cx + rx * std::cos(a));
    w_.Put(' ');
    w_.PutNumber(cy + ry * std::sin(a));
  };
  auto arcTo = [&](double a, bool large) {
    w_.Put('A');
    w_.PutNumber(rx);
    w_.Put(' ');
    w_.PutNumber(ry);
    w_.Put(large ? " 0 1 0 " : " 0 0 0 ");
    point(a);
  };
  BeginShape("<path", function == metarecord::kArc ? Fill::None : Fill::Shape);
  w_.Put(" d=\"");
  if (function == metarecord::kPie) {
    w_.Put('M');
    w_.PutNumber(cx);
    w_.Put(' ');
    w_.PutNumber(cy);
    w_.Put('L');
  } else {
    w_.Put('M');
  }
  point(a0);
  // A whole turn is two halves: an arc's ends must differ.
  if (sweep >= 2 * kPi - 1e-9) {
    arcTo(a0 - kPi, false);
    arcTo(a0, false);
  } else {
    arcTo(a1, sweep > kPi);
  }
  if (function != metarecord::kArc) w_.Put('Z');
  w_.Put("\"/>\n");
}

// A blit with a DIB draws it; one without a source fills its rectangle
// as its operation says.
void SvgTranslation::Blit(uint16_t function, int32_t sizeWords) {
  MetaBlit blit;
  if (ReadBlitForDib(reader_.source(), function, sizeWords, blit)) {
    Bitmap(function, sizeWords);
    return;
  }
  if (blit.source != MetaBlit::kNone) return;
  const double x1 = X(blit.dstX), x2 = X(int32_t{blit.dstX} + blit.dstWidth);
  const double y1 = Y(blit.dstY), y2 = Y(int32_t{blit.dstY} + blit.dstHeight);
  const Box box{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
  switch (BlitFillOf(blit.rop)) {
    case BlitFill::kNothing: return;
    case BlitFill::kInvert: FillBox(box, 0xFFFFFF, "mix-blend-mode:difference"); return;
    case BlitFill::kBlack: FillBox(box, 0x000000); return;
    case BlitFill::kWhite: FillBox(box, 0xFFFFFF); return;
    case BlitFill::kBrush: FillBox(box, -1); return;
  }
}

void SvgTranslation::FillBox(const Box &box, int32_t colour, std::string_view style) {
  // Filled only: the pen plays no part in a blit or a pixel.
  if (colour < 0) PrepareFill();
  s_.EndGroup();
  w_.Put("<rect");
  w_.Attribute("x", box.x);
  w_.Attribute("y", box.y);
  w_.Attribute("width", box.width);
  w_.Attribute("height", box.height);
  if (colour < 0) PutFill(false);
  else w_.AttributeColour("fill", static_cast<uint32_t>(colour));
  w_.Attribute("stroke", "none");
  if (!style.empty()) w_.Attribute("style", style);
  w_.Put("/>\n");
}

// SetPixel: colour, y, x.  The pixel is one metafile unit square.
void SvgTranslation::SetPixel() {
  ByteSource &in = reader_.source();
  const int32_t colour = in.ReadLong();
  const int16_t y = in.ReadWord();
  const int16_t x = in.ReadWord();
  const double x1 = X(x), x2 = X(x + 1), y1 = Y(y), y2 = Y(y + 1);
  FillBox(Box{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)}, Rgb(colour));
}

// The clipping region in force, as a group clipped to its boxes around
// what is drawn while it lasts.
void SvgTranslation::SyncClip() {
  if (s_.clipChanges == reader_.clipChanges()) return;
  s_.clipChanges = reader_.clipChanges();
  s_.EndGroup();
  s_.EndClip();
  const ClipRegion &clip = reader_.clip();
  if (!clip.active()) return;
  const int32_t id = ++s_.nextId;
  w_.Put("<defs><clipPath id=\"c");
  w_.PutInt(id);
  w_.Put("\">");
  for (int32_t i = 0; i < clip.count(); ++i) {
    const ClipBox &b = clip.box(i);
    w_.Put("<rect");
    w_.Attribute("x", b.left);
    w_.Attribute("y", b.top);
    w_.Attribute("width", b.right - b.left);
    w_.Attribute("height", b.bottom - b.top);
    w_.Put("/>");
  }
  w_.Put("</clipPath></defs>\n<g clip-path=\"url(#c");
  w_.PutInt(id);
  w_.Put(")\">\n");
  s_.clipOpen = true;
}

bool SvgTranslation::OutputPoint(double x, double y, int32_t &h, int32_t &v) {
  h = static_cast<int32_t>(std::lround(X(x)));
  v = static_cast<int32_t>(std::lround(Y(y)));
  return true;
}

ClipBox SvgTranslation::OutputBox() {
  const OutputFrame &f = reader_.frame;
  return ClipBox{std::min(f.left, f.right), std::min(f.top, f.bottom), std::max(f.left, f.right), std::max(f.top, f.bottom)};
}

bool SvgTranslation::DrawRecord(uint16_t function, int32_t sizeWords) {
  // A change of the clip takes effect here, before whatever the record
  // draws; a record that draws nothing leaves an empty group at most.
  SyncClip();
  if (IsBlit(function)) {
    Blit(function, sizeWords);
    return true;
  }
  switch (function) {
    case metarecord::kSetPixel: SetPixel(); return true;
    case metarecord::kLineTo: LineTo(); return true;
    case metarecord::kPolyline:
    case metarecord::kPolygon: Poly(function); return true;
    case metarecord::kPolyPolygon: PolyPolygon(sizeWords); return true;
    case metarecord::kRectangle:
    case metarecord::kRoundRect:
    case metarecord::kEllipse: BoxRecord(function); return true;
    case metarecord::kArc:
    case metarecord::kPie:
    case metarecord::kChord: ArcRecord(function); return true;
    case metarecord::kTextOut:
    case metarecord::kExtTextOut: Text(function, sizeWords); return true;
    default: return false;
  }
}
