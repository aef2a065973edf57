// The drawing records: polylines, polycurves, rectangles, arcs and bitmaps,
// each placed through its object transform and turned into metafile
// records with y negated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dib_record.h"
#include "filter_entry.h"
#include "wpg2_import.h"

namespace {

using wpg2::ObjectHeader;
namespace flag = wpg2::flag;

// Truncation toward zero into 16 bits; a point beyond the range stops at
// its end instead of wrapping onto the other side of the picture.
int16_t To16(double v) {
  if (!(v > -32768.0)) return v != v ? int16_t{0} : INT16_MIN;
  if (v >= 32767.0) return INT16_MAX;
  return static_cast<int16_t>(v);
}

using Point = Wpg2Point;

// Where the object transform puts a point of the file.
// (Settled once for a record: ObjectPlacement works the map out anew.)
Point Place(const wpg2::Transform &t, const Point &p) { return Point{t.X(p.x, p.y), t.Y(p.x, p.y)}; }

Point ReadPoint() {
  const int16_t x = ReadCoordinate();
  const int16_t y = ReadCoordinate();
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

// To16 truncates toward zero itself, and negating commutes with the
// truncation, so the point is never truncated a second time.
void PutPoint(const Point &p) {
  MetaPutWord(gMeta, static_cast<uint16_t>(To16(p.x)));
  MetaPutWord(gMeta, static_cast<uint16_t>(To16(-p.y)));
}

int CoordinateBytes() { return gWpg2.precision == 1 ? 4 : 2; }

// A record's placement, settled once for all its points.  Most objects
// carry no transform: their coordinates then go out as they stand, y
// negated, which is what the placement and the truncation make of them
// (only -32768 changes, stopping at 32767).
class PointMap {
 public:
  explicit PointMap(const wpg2::Transform &t)
      : t_(t), identity_(t.a11 == 1 && t.a22 == 1 && !t.Turns() && t.tx == 0 && t.ty == 0) {}
  // The metafile's x and y of a point of the file, as the long of its two
  // words (x the low one).
  uint32_t Map(int16_t x, int16_t y) const {
    if (identity_) return Words(x, y == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-y));
    const Point p = Place(t_, Point{static_cast<double>(x), static_cast<double>(y)});
    return Words(To16(p.x), To16(-p.y));
  }

 private:
  wpg2::Transform t_;
  bool identity_;
  static uint32_t Words(int16_t x, int16_t y) {
    return static_cast<uint16_t>(x) | uint32_t{static_cast<uint16_t>(y)} << 16;
  }
};

// The record's next n points, placed, as the metafile's words.  Points
// whose bytes are all in the input's buffer and fit whole in the writer's
// go straight across; one that would run into a refill or a full buffer
// goes word by word, so every refill, flush and progress step falls on
// the byte it always did.
void PutPoints(const PointMap &map, uint32_t n) {
  // A coordinate of two words has its fraction first; only the integer counts.
  const int coordinate = CoordinateBytes();
  const int integer = coordinate - 2;
  while (n > 0) {
    size_t buffered = 0;
    const uint8_t *from = gWpg2Input.Buffered(&buffered);
    int32_t room = 0;
    uint8_t *to = MetaRoom(gMeta, &room);
    const uint32_t k =
        std::min({n, static_cast<uint32_t>(buffered / (2 * coordinate)), static_cast<uint32_t>(room / 4)});
    if (k == 0) {
      const int16_t x = ReadCoordinate();
      MetaPutLong(gMeta, map.Map(x, ReadCoordinate()));
      --n;
      continue;
    }
    for (uint32_t i = 0; i < k; ++i, from += 2 * coordinate, to += 4)
      PutLE32(map.Map(GetLE16(from + integer), GetLE16(from + coordinate + integer)), to);
    gWpg2Input.Consume(k * 2 * coordinate);
    MetaCommit(gMeta, static_cast<int32_t>(k * 4));
    n -= k;
  }
}

// How many items of `bytes` each the rest of the record can hold: a count
// that claims more is cut there, so that no drawing eats the records after.
uint32_t Fitting(uint32_t count, int64_t end, int bytes) {
  const int64_t room = std::max<int64_t>(0, end - gWpg2Input.InputPosition()) / bytes;
  return static_cast<uint32_t>(std::min<int64_t>(count, room));
}

// A shape drawn without its frame goes out with a null pen, one drawn
// without its fill with a hollow brush; both are put back afterwards.
struct ShapeStyle {
  bool noFrame = false, noFill = false;
  int16_t savedPenStyle = 0, savedBrushPattern = 0;
};

// A shape a gradient has painted is drawn over it without its fill.
ShapeStyle BeginShape(uint16_t flags, bool fills, bool painted = false) {
  ShapeStyle s;
  s.noFrame = (flags & flag::kFrame) == 0;
  s.noFill = fills && ((flags & flag::kFilled) == 0 || painted);
  if (s.noFrame) {
    s.savedPenStyle = gWpg2.penStyle;
    gWpg2.penStyle = kNoFrame;
    SwapPen();
  }
  if (s.noFill) {
    s.savedBrushPattern = gWpg2.brushPattern;
    gWpg2.brushPattern = kNoFill;
    SwapBrush();
  }
  return s;
}

void EndShape(const ShapeStyle &s) {
  if (s.noFrame) {
    gWpg2.penStyle = s.savedPenStyle;
    SwapPen();
  }
  if (s.noFill) {
    gWpg2.brushPattern = s.savedBrushPattern;
    SwapBrush();
  }
}

bool IsClosed(uint16_t flags) { return (flags & (flag::kClosed | flag::kFilled)) != 0; }

// A cubic Bézier segment from p0 to p3, controls p1 and p2, at t.
Point Cubic(const Point &p0, const Point &p1, const Point &p2, const Point &p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return Point{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

constexpr int kSegmentSamples = 33;  // per segment between two nodes
constexpr int kClosingSamples = 21;  // the segment back to the first node, both ends included

// The box of two placed corners, in metafile coordinates (y negated, each
// truncated toward zero by To16).
struct MetaBox {
  int16_t left, top, right, bottom;
};
MetaBox BoxOf(const Point &a, const Point &b) {
  const int16_t x1 = To16(a.x), x2 = To16(b.x);
  const int16_t y1 = To16(-a.y), y2 = To16(-b.y);
  return MetaBox{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}


// The points of a shape read once more from where they start, after a
// first reading for its gradient.
struct Rewind {
  int32_t position = static_cast<int32_t>(gWpg2Input.InputPosition());
  void operator()() const { gWpg2Input.InputSeek(position); }
};

}  // namespace

void WritePolygon(const Wpg2Point *points, uint32_t n) {
  MetaBeginRecord(gMeta, 4 + 2 * n, metarecord::kPolygon);
  MetaPutWord(gMeta, static_cast<uint16_t>(n));
  for (uint32_t i = 0; i < n; ++i) PutPoint(points[i]);
}

wpg2::Transform ObjectPlacement() {
  const wpg2::Transform own = gWpg2.object.Matrix();
  const int depth = gWpg2.groupDepth;
  return depth > 0 ? own.Then(gWpg2.groups[depth - 1].transform) : own;
}

std::vector<std::vector<Wpg2Point>> *CompoundOutlines() {
  const int depth = gWpg2.groupDepth;
  return depth > 0 && gWpg2.groups[depth - 1].compound ? &gWpg2.groups[depth - 1].outlines : nullptr;
}

void DrawPolyline(int64_t end) {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const uint16_t flags = gWpg2.object.flags;
  const uint32_t n = Fitting(static_cast<uint16_t>(gWpg2Input.ReadWord()), end, 2 * CoordinateBytes());
  if (n == 0) return;
  // The placement stands for the whole record: worked out once, not per point.
  const wpg2::Transform placement = ObjectPlacement();
  if (std::vector<std::vector<Point>> *compound = CompoundOutlines()) {
    std::vector<Point> &outline = compound->emplace_back(n);
    for (Point &p : outline) p = Place(placement, ReadPoint());
    CompoundGrown();
    return;
  }
  const bool closed = IsClosed(flags);
  const bool painted = closed && GradientFills(flags);
  if (painted) {
    const Rewind rewind;
    std::vector<Point> outline(n);
    for (Point &p : outline) p = Place(placement, ReadPoint());
    PaintGradient(outline.data(), n);
    rewind();
  }
  const ShapeStyle style = BeginShape(flags, closed, painted);
  MetaBeginRecord(gMeta, 4 + 2 * n, closed ? metarecord::kPolygon : metarecord::kPolyline);
  MetaPutWord(gMeta, static_cast<uint16_t>(n));
  PutPoints(PointMap(placement), n);
  EndShape(style);
}

namespace {

// The points of one line as polyline or polygon records of at most 65535
// points each (the count is 16 bits); a line too long for one record goes
// on in the next from the point where the last one stopped.
class PointRecords {
 public:
  PointRecords(uint32_t total, uint16_t function, std::vector<Point> *collect = nullptr)
      : left_(total), function_(function), collect_(collect) {}
  void Put(const Point &p) {
    if (collect_ != nullptr) return collect_->push_back(p);
    if (inRecord_ == 0) Begin();
    Take(p);
    if (inRecord_ == 0 && left_ > 0) {
      ++left_;
      Begin();
      Take(p);
    }
  }

 private:
  void Begin() {
    inRecord_ = std::min<uint32_t>(left_, 0xFFFF);
    MetaBeginRecord(gMeta, 4 + 2 * inRecord_, function_);
    MetaPutWord(gMeta, static_cast<uint16_t>(inRecord_));
  }
  void Take(const Point &p) {
    PutPoint(p);
    --inRecord_;
    --left_;
  }
  uint32_t left_, inRecord_ = 0;
  uint16_t function_;
  std::vector<Point> *collect_;
};

}  // namespace

// Each segment between two nodes is the cubic Bézier curve from the node
// through its outgoing control and the next node's incoming control; the
// curve passes through every node.  An open curve too long for one record
// is split; a closed one, which must stay one shape to be filled, takes
// fewer points per segment instead.
void DrawPolycurve(int64_t end) {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const uint16_t flags = gWpg2.object.flags;
  const uint32_t n = Fitting(static_cast<uint16_t>(gWpg2Input.ReadWord()), end, 6 * CoordinateBytes());
  if (n < 2) return;
  std::vector<std::vector<Point>> *compound = CompoundOutlines();
  const bool closing = (flags & flag::kClosed) != 0;
  const bool polygon = IsClosed(flags) || compound != nullptr;
  uint32_t perSegment = kSegmentSamples, closingSamples = closing ? kClosingSamples : 1;
  if (polygon) {
    perSegment = std::clamp<uint32_t>((0xFFFF - closingSamples) / (n - 1), 1, kSegmentSamples);
    closingSamples = std::min<uint32_t>(closingSamples, 0xFFFF - perSegment * (n - 1));
  }
  const uint32_t m = perSegment * (n - 1) + closingSamples;
  auto trace = [&](std::vector<Point> *collect) {
    PointRecords out(m, polygon ? metarecord::kPolygon : metarecord::kPolyline, collect);
    const wpg2::Transform placement = ObjectPlacement();
    const Point firstIn = Place(placement, ReadPoint());
    const Point first = Place(placement, ReadPoint());
    Point node = first, control = Place(placement, ReadPoint());
    for (uint32_t i = 1; i < n; ++i) {
      const Point in = Place(placement, ReadPoint());
      const Point next = Place(placement, ReadPoint());
      const Point nextOut = Place(placement, ReadPoint());
      for (uint32_t k = 0; k < perSegment; ++k) out.Put(Cubic(node, control, in, next, double(k) / perSegment));
      node = next;
      control = nextOut;
    }
    if (closing) {
      // Both ends included: the last point is the first node again (a
      // single point is the last node, from which the polygon closes).
      for (uint32_t k = 0; k < closingSamples; ++k)
        out.Put(closingSamples == 1 ? node
                                    : Cubic(node, control, firstIn, first, double(k) / (closingSamples - 1)));
    } else {
      out.Put(node);
    }
  };
  if (compound != nullptr) {
    std::vector<Point> &outline = compound->emplace_back();
    outline.reserve(m);
    trace(&outline);
    CompoundGrown();
    return;
  }
  const bool painted = polygon && GradientFills(flags);
  if (painted) {
    const Rewind rewind;
    std::vector<Point> outline;
    outline.reserve(m);
    trace(&outline);
    PaintGradient(outline.data(), static_cast<uint32_t>(outline.size()));
    rewind();
  }
  const ShapeStyle style = BeginShape(flags, polygon, painted);
  trace(nullptr);
  EndShape(style);
}

// A rectangle that its transform keeps upright stays a rounded rectangle
// (the corners scaled with it); one it turns or skews becomes the polygon
// of its four placed corners.
void CompoundGrown() {
  constexpr size_t kMostPoints = size_t{1} << 20;
  Wpg2Import::Group &g = gWpg2.groups[gWpg2.groupDepth - 1];
  g.points += g.outlines.back().size();
  if (g.points < kMostPoints) return;
  DrawCompound(g.flags, g.outlines);
  g.outlines = {};
  g.points = 0;
}

// The outlines of a compound polygon go out as one polygon record of
// several polygons, so that the holes its outlines cut stay open, filled
// by the fill rule its flags name; an unclosed, unfilled one is its lines.
// A gradient paints a compound of one outline.
void DrawCompound(uint16_t flags, const std::vector<std::vector<Wpg2Point>> &outlines) {
  constexpr uint16_t kWinding = 0x1000;
  if (outlines.empty()) return;
  if (!IsClosed(flags)) {
    const ShapeStyle style = BeginShape(flags, false);
    for (const std::vector<Point> &line : outlines) {
      PointRecords out(static_cast<uint32_t>(line.size()), metarecord::kPolyline);
      for (const Point &p : line) out.Put(p);
    }
    EndShape(style);
    return;
  }
  const int16_t mode = (flags & kWinding) != 0 ? 2 : 1;
  if (mode != gWpg2.polyFillMode) {
    MetaWordRecord(gMeta, metarecord::kSetPolyFillMode, static_cast<uint16_t>(mode));
    gWpg2.polyFillMode = mode;
  }
  const bool painted = outlines.size() == 1 && GradientFills(flags);
  if (painted) PaintGradient(outlines[0].data(), static_cast<uint32_t>(outlines[0].size()));
  const ShapeStyle style = BeginShape(flags, true, painted);
  uint32_t polygons = 0, points = 0;
  for (const std::vector<Point> &o : outlines) {
    if (o.empty() || polygons == 0xFFFF) continue;
    ++polygons;
    points += static_cast<uint32_t>(std::min<size_t>(o.size(), 0xFFFF));
  }
  MetaBeginRecord(gMeta, 4 + polygons + 2 * points, metarecord::kPolyPolygon);
  MetaPutWord(gMeta, static_cast<uint16_t>(polygons));
  uint32_t written = 0;
  for (const std::vector<Point> &o : outlines)
    if (!o.empty() && written++ < polygons) MetaPutWord(gMeta, static_cast<uint16_t>(std::min<size_t>(o.size(), 0xFFFF)));
  written = 0;
  for (const std::vector<Point> &o : outlines) {
    if (o.empty() || written++ >= polygons) continue;
    for (size_t i = 0; i < o.size() && i < 0xFFFF; ++i) PutPoint(o[i]);
  }
  EndShape(style);
}

namespace {

// The placed outline of a rectangle, its corners rounded by quarter
// ellipses of the radii (no larger than half its sides).
std::vector<Point> RectangleOutline(const wpg2::Transform &placement, const Point &a, const Point &b, double rx,
                                    double ry) {
  constexpr double kPi = 3.1415926535;
  constexpr int kCornerPoints = 9;
  const double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const double bottom = std::min(a.y, b.y), top = std::max(a.y, b.y);
  rx = std::min(std::fabs(rx), (right - left) / 2);
  ry = std::min(std::fabs(ry), (top - bottom) / 2);
  std::vector<Point> out;
  const Point centres[4] = {{right - rx, top - ry}, {left + rx, top - ry}, {left + rx, bottom + ry}, {right - rx, bottom + ry}};
  for (int corner = 0; corner < 4; ++corner) {
    const int points = rx > 0 && ry > 0 ? kCornerPoints : 1;
    for (int k = 0; k < points; ++k) {
      const double t = kPi / 2 * (corner + (points > 1 ? double(k) / (points - 1) : 0.5));
      const double x = centres[corner].x + rx * std::cos(t), y = centres[corner].y + ry * std::sin(t);
      const Point sharp{corner == 0 || corner == 3 ? right : left, corner < 2 ? top : bottom};  // not rounded
      out.push_back(Place(placement, points > 1 ? Point{x, y} : sharp));
    }
  }
  return out;
}

}  // namespace

// A rectangle that its transform keeps upright stays a rounded rectangle
// (the corners scaled with it); one it turns or skews becomes the polygon
// of its four placed corners.
void DrawRectangle() {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const ObjectHeader &h = gWpg2.object;
  const wpg2::Transform t = ObjectPlacement();
  const Point a = ReadPoint(), b = ReadPoint();
  const int16_t rx = ReadCoordinate(), ry = ReadCoordinate();
  const bool painted = GradientFills(h.flags);
  if (painted) {
    const std::vector<Point> outline = RectangleOutline(t, a, b, t.Turns() ? 0 : rx, t.Turns() ? 0 : ry);
    PaintGradient(outline.data(), static_cast<uint32_t>(outline.size()));
  }
  const ShapeStyle style = BeginShape(h.flags, true, painted);
  if (t.Turns()) {
    const Point corners[4] = {Place(t, a), Place(t, Point{b.x, a.y}), Place(t, b), Place(t, Point{a.x, b.y})};
    WritePolygon(corners, 4);
  } else {
    const double sx = std::fabs(t.a11), sy = std::fabs(t.a22);
    const MetaBox box = BoxOf(Place(t, a), Place(t, b));
    MetaRoundRectRecord(gMeta, box.left, box.top, box.right, box.bottom, To16(2.0 * rx * sx), To16(2.0 * ry * sy));
  }
  EndShape(style);
}

namespace {

// The placed outline of an arc, sampled one point per degree of sweep.
// The sweep runs clockwise from the start to the end, as the picture
// stands; a start equal to the end is a whole turn.  A pie ends at its
// centre.
std::vector<Point> ArcOutline(const wpg2::Transform &placement, const Point &c, double rx, double ry, const Point &s,
                              const Point &e, bool pie) {
  constexpr double kPi = 3.1415926535;
  const bool whole = s.x == e.x && s.y == e.y;
  auto angle = [&](const Point &p) {
    return std::atan2(ry != 0 ? p.y / ry : p.y, rx != 0 ? p.x / rx : p.x);
  };
  double sweep = whole ? 2 * kPi : std::fmod(angle(s) - angle(e) + 4 * kPi, 2 * kPi);
  if (sweep == 0) sweep = 2 * kPi;
  const double from = whole ? 0 : angle(s);
  const uint32_t n = std::max<uint32_t>(8, static_cast<uint32_t>(std::ceil(sweep * 180 / kPi)));
  std::vector<Point> out;
  out.reserve(n + 2);
  for (uint32_t k = 0; k <= n; ++k) {
    const double t = from - sweep * k / n;
    out.push_back(Place(placement, Point{c.x + rx * std::cos(t), c.y + ry * std::sin(t)}));
  }
  if (pie && !whole) out.push_back(Place(placement, c));
  return out;
}

}  // namespace

// The box's corners and the two radial end points go through the object
// transform alike, so an arc keeps its sweep inside its placed box.  An
// arc under a transform that turns or skews it is no longer an upright
// ellipse: its outline is placed point by point.
void DrawArc() {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const uint16_t flags = gWpg2.object.flags;
  const Point c = ReadPoint();
  const int16_t rx = ReadCoordinate(), ry = ReadCoordinate();
  const Point s = ReadPoint(), e = ReadPoint();
  const uint16_t kind = static_cast<uint16_t>(gWpg2Input.ReadWord());
  const wpg2::Transform t = ObjectPlacement();
  const MetaBox box = BoxOf(Place(t, Point{c.x + rx, c.y - ry}), Place(t, Point{c.x - rx, c.y + ry}));
  const bool closed = (flags & flag::kClosed) != 0;
  const bool pie = closed && (kind & 1) == 0;
  const bool painted = closed && GradientFills(flags);
  if (painted) {
    const std::vector<Point> outline = ArcOutline(t, c, rx, ry, s, e, pie);
    PaintGradient(outline.data(), static_cast<uint32_t>(outline.size()));
  }
  const ShapeStyle style = BeginShape(flags, closed, painted);
  if (t.Turns()) {
    const std::vector<Point> outline = ArcOutline(t, c, rx, ry, s, e, pie);
    PointRecords out(static_cast<uint32_t>(outline.size()), closed ? metarecord::kPolygon : metarecord::kPolyline);
    for (const Point &p : outline) out.Put(p);
  } else if (closed && s.x == e.x && s.y == e.y) {
    MetaBoxRecord(gMeta, metarecord::kEllipse, box.left, box.top, box.right, box.bottom);
  } else {
    // A closed arc is a chord when its kind says so, else a pie: the
    // writer marks pies that way.
    const uint16_t function = !closed ? metarecord::kArc : (kind & 1) != 0 ? metarecord::kChord : metarecord::kPie;
    // A WPG arc runs clockwise from its start to its end, as the picture
    // stands (y up): the metafile's counterclockwise arc from the end to
    // the start.
    const Point start = Place(t, Point{c.x + e.x, c.y + e.y}), end = Place(t, Point{c.x + s.x, c.y + s.y});
    MetaArcRecord(gMeta, function, box.left, box.top, box.right, box.bottom, To16(start.x), To16(-start.y),
                  To16(end.x), To16(-end.y));
  }
  EndShape(style);
}

namespace {

struct BitmapPlace {
  int16_t x, y, width, height;  // the metafile's destination
};

// The output as it stood before a bitmap, to return to when the bitmap
// cannot be decoded.
struct OutputMark {
  int32_t position;
  uint32_t maxRecord;
};

void ReturnTo(const OutputMark &mark) {
  gMeta.fill = 0;
  gMeta.maxRecord = mark.maxRecord;
  FileSeek(gMeta.output, mark.position, 0);
  FileCheck(gMeta.output);
  // Writing no bytes cuts the file off here, so nothing of the abandoned
  // bitmap trails behind the end of the metafile.
  FileWrite(gMeta.output, gMeta.buffer, 0);
  FileCheck(gMeta.output);
}

void FreeRowBlock() {
  if (gWpg2.rowBlock != 0) BlockFree(gWpg2.rowBlock);
  gWpg2.rowBlock = 0;
}

// The data record of the bitmap: palette records before it fill the
// bitmap's own table.  False when an end record or the end of the input
// comes first.
bool FindBitmapData(uint8_t palette[256][3], bool &paletteRead, int64_t &dataEnd) {
  for (;;) {
    if (gWpg2Input.AtEnd()) return false;
    const wpg2::RecordHead head = wpg2::ReadRecordHead(gWpg2Input);
    const int64_t end = gWpg2Input.InputPosition() + int64_t{head.length};
    if (end > INT32_MAX) return false;
    if (head.type == wpg2::record::kBitmapData) {
      dataEnd = end;
      return true;
    }
    if (head.type == wpg2::record::kEnd) return false;
    if (head.type == wpg2::record::kColourPalette || head.type == wpg2::record::kDpColourPalette) {
      ReadPalette(head.type == wpg2::record::kDpColourPalette, palette);
      paletteRead = true;
    }
    const int64_t here = gWpg2Input.InputPosition();
    if (here < end) gWpg2Input.Skip(end - here);
    else if (here > end) gWpg2Input.InputSeek(static_cast<int32_t>(end));
  }
}

// Decodes and writes the rows; false when the data cannot be decoded.
bool TranslateBitmap(const BitmapPlace &place, uint8_t palette[256][3], bool paletteRead, int64_t dataEnd) {
  const uint16_t width = static_cast<uint16_t>(gWpg2Input.ReadWord());
  const uint16_t height = static_cast<uint16_t>(gWpg2Input.ReadWord());
  const int bits = wpg2::BitsForDepth(static_cast<uint8_t>(gWpg2Input.ReadByte()));
  const int compression = gWpg2Input.ReadByte();
  if (bits == 0) return false;
  const int32_t rowBytes = wpg2::RowBytes(width, bits);
  const int32_t paddedRow = (rowBytes + 3) & ~3;
  // One block holds two rows, the one being decoded and the one above it;
  // the pixels must leave the metafile within its 2 GiB.
  if (int64_t{2} * paddedRow > kBlockMaxLength || int64_t{paddedRow} * height > INT32_MAX / 2) return false;
  gWpg2.rowBlock = BlockNew(2 * paddedRow + 1);
  ThrowIfZero(gWpg2.rowBlock);
  uint8_t *row = BlockLock(gWpg2.rowBlock);
  uint8_t *previous = row + paddedRow;
  std::memset(row, 0, static_cast<size_t>(2 * paddedRow));

  // Direct pixels (red, green, blue) need no table.
  const bool direct = bits == 24;
  const int entries = direct ? 0 : 1 << bits;
  // Without a palette record a 1-bit map is black on white and deeper
  // maps are grey ramps from black to white.
  if (!paletteRead) {
    for (int i = 0; i < entries; ++i)
      palette[i][0] = palette[i][1] = palette[i][2] = static_cast<uint8_t>(i * 255 / (entries - 1));
  }
  MetaDibHeader dib;
  dib.width = width;
  dib.height = height;
  dib.bitCount = static_cast<uint16_t>(bits);
  dib.imageSize = static_cast<uint32_t>(paddedRow) * height;
  dib.coloursUsed = static_cast<uint32_t>(entries);  // libwmf draws greys for a 0
  MetaBeginStretchDib(gMeta, dib, kDibHeaderBytes + 4 * static_cast<uint32_t>(entries) + dib.imageSize,
                      MetaDibPlace{place.x, place.y, place.width, place.height});
  for (int i = 0; i < entries; ++i) {
    const uint8_t quad[4] = {palette[i][2], palette[i][1], palette[i][0], 0};
    MetaPutBytes(gMeta, quad, 4);
  }

  // The bitmap is bottom-up and the rows come top row first: each goes
  // straight to its place in the file.
  MetaBeginRows(gMeta, paddedRow, height);
  int32_t y = 0;
  // A DIB's direct pixels are blue, green, red; the row is turned back
  // afterwards, since the decoder reads it as the row above the next.
  auto turn = [&] {
    if (direct)
      for (int32_t x = 0; x + 2 < rowBytes; x += 3) std::swap(row[x], row[x + 2]);
  };
  auto put = [&](int32_t times) {
    turn();
    for (int32_t t = 0; t < times && y < height; ++t, ++y) {
      MetaStartRow(gMeta, y);
      MetaPutBytes(gMeta, row, paddedRow);
    }
    turn();
  };

  if (compression == 0) {
    while (y < height) {
      const int64_t room = std::max<int64_t>(0, dataEnd - gWpg2Input.InputPosition());
      const int32_t take = static_cast<int32_t>(std::min<int64_t>(rowBytes, room));
      gWpg2Input.ReadBytes(row, static_cast<size_t>(take));
      std::memset(row + take, 0, static_cast<size_t>(paddedRow - take));
      put(1);
    }
  } else {
    wpg2::RowDecoder decoder(gWpg2Input, dataEnd, rowBytes, height, row, previous);
    for (;;) {
      const int32_t times = decoder.NextRow();
      if (times < 0) return false;
      if (times == 0) break;
      std::memset(row + rowBytes, 0, static_cast<size_t>(paddedRow - rowBytes));
      put(times);
    }
  }
  MetaEndRows(gMeta);
  return true;
}

// Where the bitmap goes: the box of its two corners once the object
// transform has placed them, the picture upright inside it.
BitmapPlace PlaceBitmap(const Point &a, const Point &b) {
  const wpg2::Transform t = ObjectPlacement();
  const MetaBox box = BoxOf(Place(t, a), Place(t, b));
  return BitmapPlace{box.left, box.top, static_cast<int16_t>(box.right - box.left),
                     static_cast<int16_t>(box.bottom - box.top)};
}

}  // namespace

void DrawBitmap(int64_t end) {
  MetaFlush(gMeta);
  const OutputMark mark{MetaOutputPosition(gMeta), gMeta.maxRecord};

  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const Point a = ReadPoint(), b = ReadPoint();
  const BitmapPlace place = PlaceBitmap(a, b);
  if (gWpg2Input.InputPosition() < end) gWpg2Input.Skip(end - gWpg2Input.InputPosition());
  else gWpg2Input.InputSeek(static_cast<int32_t>(end));

  // Entries a short palette record leaves out stay grey.
  uint8_t palette[256][3];
  for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = static_cast<uint8_t>(i);
  bool paletteRead = false;
  int64_t dataEnd = 0;
  bool done = false;
  if (FindBitmapData(palette, paletteRead, dataEnd)) done = TranslateBitmap(place, palette, paletteRead, dataEnd);
  FreeRowBlock();
  if (done) {
    const int64_t here = gWpg2Input.InputPosition();
    if (here < dataEnd) gWpg2Input.Skip(dataEnd - here);
    else if (here > dataEnd) gWpg2Input.InputSeek(static_cast<int32_t>(dataEnd));
    return;
  }
  ReturnTo(mark);
  gWpg2Input.InputSeek(static_cast<int32_t>(end));
}
