// The drawing records: polylines, polycurves, rectangles, arcs and bitmaps,
// each placed through its object transform and turned into metafile
// records with y negated.
#include <algorithm>
#include <cmath>
#include <cstring>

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

struct Point {
  double x = 0, y = 0;  // the file's units, y up
};

// Where the object transform puts a point of the file.
Point Place(const Point &p) {
  const ObjectHeader &h = gWpg2.object;
  if (!h.Transforms()) return p;
  return Point{h.X(p.x, p.y), h.Y(p.x, p.y)};
}

Point ReadPoint() {
  const int16_t x = ReadCoordinate();
  const int16_t y = ReadCoordinate();
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

void PutPoint(const Point &p) {
  MetaPutWord(gMeta, static_cast<uint16_t>(To16(std::trunc(p.x))));
  MetaPutWord(gMeta, static_cast<uint16_t>(To16(-std::trunc(p.y))));
}

int CoordinateBytes() { return gWpg2.precision == 1 ? 4 : 2; }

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

ShapeStyle BeginShape(uint16_t flags, bool fills) {
  ShapeStyle s;
  s.noFrame = (flags & flag::kFrame) == 0;
  s.noFill = fills && (flags & flag::kFilled) == 0;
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

// The box of two placed corners, in metafile coordinates (y negated).
struct MetaBox {
  int16_t left, top, right, bottom;
};
MetaBox BoxOf(const Point &a, const Point &b) {
  const int16_t x1 = To16(std::trunc(a.x)), x2 = To16(std::trunc(b.x));
  const int16_t y1 = To16(-std::trunc(a.y)), y2 = To16(-std::trunc(b.y));
  return MetaBox{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}


}  // namespace

void DrawPolyline(int64_t end) {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const uint16_t flags = gWpg2.object.flags;
  const uint32_t n = Fitting(static_cast<uint16_t>(gWpg2Input.ReadWord()), end, 2 * CoordinateBytes());
  if (n == 0) return;
  const bool closed = IsClosed(flags);
  const ShapeStyle style = BeginShape(flags, closed);
  MetaBeginRecord(gMeta, 4 + 2 * n, closed ? metarecord::kPolygon : metarecord::kPolyline);
  MetaPutWord(gMeta, static_cast<uint16_t>(n));
  for (uint32_t i = 0; i < n; ++i) PutPoint(Place(ReadPoint()));
  EndShape(style);
}

// Each segment between two nodes is the cubic Bézier curve from the node
// through its outgoing control and the next node's incoming control; the
// curve passes through every node.
void DrawPolycurve(int64_t end) {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const uint16_t flags = gWpg2.object.flags;
  const uint32_t n = Fitting(static_cast<uint16_t>(gWpg2Input.ReadWord()), end, 6 * CoordinateBytes());
  if (n < 2) return;
  const bool closing = (flags & flag::kClosed) != 0;
  const uint32_t m = kSegmentSamples * (n - 1) + (closing ? kClosingSamples : 1);
  const ShapeStyle style = BeginShape(flags, IsClosed(flags));
  MetaBeginRecord(gMeta, 4 + 2 * m, IsClosed(flags) ? metarecord::kPolygon : metarecord::kPolyline);
  MetaPutWord(gMeta, static_cast<uint16_t>(m > 0xFFFF ? 0xFFFF : m));
  const Point firstIn = Place(ReadPoint());
  const Point first = Place(ReadPoint());
  Point node = first, out = Place(ReadPoint());
  for (uint32_t i = 1; i < n; ++i) {
    const Point in = Place(ReadPoint());
    const Point next = Place(ReadPoint());
    const Point nextOut = Place(ReadPoint());
    for (int k = 0; k < kSegmentSamples; ++k) PutPoint(Cubic(node, out, in, next, double(k) / kSegmentSamples));
    node = next;
    out = nextOut;
  }
  if (closing) {
    for (int k = 0; k < kClosingSamples; ++k)
      PutPoint(Cubic(node, out, firstIn, first, double(k) / (kClosingSamples - 1)));
  } else {
    PutPoint(node);
  }
  EndShape(style);
}

// A rectangle that its transform keeps upright stays a rounded rectangle
// (the corners scaled with it); one it turns or skews becomes the polygon
// of its four placed corners.
void DrawRectangle() {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const ObjectHeader &h = gWpg2.object;
  const Point a = ReadPoint(), b = ReadPoint();
  const int16_t rx = ReadCoordinate(), ry = ReadCoordinate();
  const ShapeStyle style = BeginShape(h.flags, true);
  if (h.Transforms() && (h.a21 != 0 || h.a12 != 0)) {
    const Point corners[4] = {Place(a), Place(Point{b.x, a.y}), Place(b), Place(Point{a.x, b.y})};
    MetaBeginRecord(gMeta, 4 + 2 * 4, metarecord::kPolygon);
    MetaPutWord(gMeta, 4);
    for (const Point &p : corners) PutPoint(p);
  } else {
    const bool scaled = h.Transforms() && h.Has(flag::kScale | flag::kRotate);
    const double sx = scaled ? std::fabs(h.a11) : 1.0, sy = scaled ? std::fabs(h.a22) : 1.0;
    const MetaBox box = BoxOf(Place(a), Place(b));
    MetaRoundRectRecord(gMeta, box.left, box.top, box.right, box.bottom, To16(std::trunc(2.0 * rx * sx)),
                        To16(std::trunc(2.0 * ry * sy)));
  }
  EndShape(style);
}

// The box's corners and the two radial end points go through the object
// transform alike, so an arc keeps its sweep inside its placed box.
void DrawArc() {
  gWpg2.object = wpg2::ReadObjectHeader(gWpg2Input);
  const uint16_t flags = gWpg2.object.flags;
  const Point c = ReadPoint();
  const int16_t rx = ReadCoordinate(), ry = ReadCoordinate();
  const Point s = ReadPoint(), e = ReadPoint();
  const uint16_t kind = static_cast<uint16_t>(gWpg2Input.ReadWord());
  const MetaBox box = BoxOf(Place(Point{c.x + rx, c.y - ry}), Place(Point{c.x - rx, c.y + ry}));
  const bool closed = (flags & flag::kClosed) != 0;
  const ShapeStyle style = BeginShape(flags, closed);
  if (closed && s.x == e.x && s.y == e.y) {
    MetaBoxRecord(gMeta, metarecord::kEllipse, box.left, box.top, box.right, box.bottom);
  } else {
    // A closed arc is a chord when its kind says so, else a pie: the
    // writer marks pies that way.
    const uint16_t function = !closed ? metarecord::kArc : (kind & 1) != 0 ? metarecord::kChord : metarecord::kPie;
    // A WPG arc runs clockwise from its start to its end, as the picture
    // stands (y up): the metafile's counterclockwise arc from the end to
    // the start.
    const Point start = Place(Point{c.x + e.x, c.y + e.y}), end = Place(Point{c.x + s.x, c.y + s.y});
    MetaArcRecord(gMeta, function, box.left, box.top, box.right, box.bottom, To16(std::trunc(start.x)),
                  To16(-std::trunc(start.y)), To16(std::trunc(end.x)), To16(-std::trunc(end.y)));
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
bool FindBitmapData(uint8_t palette[256][3], int64_t &dataEnd) {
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
    if (head.type == wpg2::record::kColourPalette || head.type == wpg2::record::kDpColourPalette)
      ReadPalette(head.type == wpg2::record::kDpColourPalette, palette);
    const int64_t here = gWpg2Input.InputPosition();
    if (here < end) gWpg2Input.Skip(end - here);
    else if (here > end) gWpg2Input.InputSeek(static_cast<int32_t>(end));
  }
}

// Decodes and writes the rows; false when the data cannot be decoded.
bool TranslateBitmap(const BitmapPlace &place, uint8_t palette[256][3], int64_t dataEnd) {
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
  const MetaBox box = BoxOf(Place(a), Place(b));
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

  // Without a palette record a 1-bit map is black on white and deeper
  // maps are grey ramps.
  uint8_t palette[256][3];
  for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = static_cast<uint8_t>(i);
  palette[1][0] = palette[1][1] = palette[1][2] = 255;
  int64_t dataEnd = 0;
  bool done = false;
  if (FindBitmapData(palette, dataEnd)) done = TranslateBitmap(place, palette, dataEnd);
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
