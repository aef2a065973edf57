// WPG drawing records to metafile records: the attribute records, lines,
// polygons, rectangles, ellipses and arcs, Bezier curves, text, and the two
// records that only change state (extended fill, object transform).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter_entry.h"
#include "wpg_reader.h"

namespace {

constexpr double kPi = 3.1415926535;
// A metafile point count is a signed 16-bit word.
constexpr int kMaxPoints = 32767;

enum : int { kSx, kSy, kKx, kKy, kTx, kTy };

int16_t HatchForFill(int style) {
  static constexpr struct {
    int16_t hatch;
    std::initializer_list<int> styles;
  } kHatches[] = {
      {2, {2, 3, 4, 31, 33, 34, 35}},          // forward diagonal
      {5, {5, 6, 7}},                          // diagonal cross
      {1, {8, 9, 10}},                         // vertical
      {0, {18, 19, 20}},                       // horizontal
      {4, {21, 22, 23, 39, 40, 41, 42, 47}},   // cross
      {3, {24, 25, 26, 36, 37, 38, 48}},       // backward diagonal
  };
  for (const auto &h : kHatches)
    if (std::find(h.styles.begin(), h.styles.end(), style) != h.styles.end()) return h.hatch;
  return 5;  // every other pattern below 64: diagonal cross
}

int16_t PenStyle(int style) {
  switch (style) {
    case 0: return kPenNull;
    case 2: case 5: case 7: case 9: case 12: case 13: case 14: return 1;  // dash
    case 3: case 10: case 11: return 2;                                   // dot
    case 4: case 15: return 3;                                            // dash dot
    case 6: case 8: return 4;                                             // dash dot dot
    default: return kPenSolid;                                            // 1, 16 and above
  }
}

// `count` points of the record (which holds them all) into the metafile:
// read a block at a time, x as it is, y turned over.  Returns the last
// point as written.
uint32_t CopyPoints(int count) {
  uint8_t block[1024];
  uint32_t last = 0;
  while (count > 0) {
    const int n = std::min(count, static_cast<int>(sizeof block / 4));
    gWpgInput.ReadBytes(block, static_cast<size_t>(4 * n));
    for (uint8_t *p = block; p < block + 4 * n; p += 4) PutLE16(OutY(GetLE16(p + 2)), p + 2);
    MetaPutBytes(gMeta, block, 4 * n);
    last = static_cast<uint32_t>(GetLE32(block + 4 * (n - 1)));
    count -= n;
  }
  return last;
}

// Points of a polyline or polygon, as many as the record holds.  More
// than a metafile record can count are drawn as several polylines that
// share their end points; a polygon keeps the first 32767.
void WritePoints(uint16_t function, int count) {
  int64_t held = RecordLeft() / 4;
  if (count > held) count = static_cast<int>(held);
  if (count <= 0) return;
  if (function == metarecord::kPolygon) {
    int kept = std::min(count, kMaxPoints);
    MetaBeginRecord(gMeta, 4 + 2 * static_cast<uint32_t>(kept), function);
    MetaPutWord(gMeta, static_cast<uint16_t>(kept));
    CopyPoints(kept);
    return;
  }
  uint32_t last = 0;
  bool first = true;
  while (count > 0) {
    int take = std::min(count, first ? kMaxPoints : kMaxPoints - 1);
    int points = first ? take : take + 1;
    MetaBeginRecord(gMeta, 4 + 2 * static_cast<uint32_t>(points), function);
    MetaPutWord(gMeta, static_cast<uint16_t>(points));
    if (!first) MetaPutLong(gMeta, last);
    last = CopyPoints(take);
    count -= take;
    first = false;
  }
}

void SetFaceName(const char *name) {
  std::memset(gMeta.font.faceName, 0, sizeof gMeta.font.faceName);
  std::strncpy(gMeta.font.faceName, name, sizeof gMeta.font.faceName - 1);
}

struct Box {
  double left, bottom, right, top;  // WPG units, y up
};

// A box in metafile coordinates, put the right way round (y down), which
// every reader draws the same.
struct MetaBox {
  int16_t left, top, right, bottom;
};

MetaBox Normal(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  return MetaBox{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

MetaBox Normal(const Box &b) { return Normal(Clamp16(b.left), Clamp16(-b.top), Clamp16(b.right), Clamp16(-b.bottom)); }

void PutBoxRecord(uint16_t function, const MetaBox &b) { MetaBoxRecord(gMeta, function, b.left, b.top, b.right, b.bottom); }

struct ArcPoint {
  int16_t x, y;  // metafile coordinates
};

// The point of an angle on the ellipse's box.
ArcPoint ArcPointOf(const Box &b, int angle) {
  while (angle < 0) angle += 360;
  while (angle > 359) angle -= 360;
  double theta = angle * kPi / 180;
  double hw = (b.right - b.left) / 2, hh = (b.top - b.bottom) / 2;
  int16_t x = Clamp16(hw + hw * std::cos(theta) + b.left);
  int16_t y = Clamp16(hh + hh * std::sin(theta) + b.bottom);
  return ArcPoint{static_cast<int16_t>(OutX(x)), static_cast<int16_t>(OutY(y))};
}

// A skewed ellipse is no box: it is drawn as a polygon of about 36 points
// an inch of its circumference.
void WriteTransformedOutline(double cx, double cy, double rx, double ry) {
  const double *t = gWpg.transform;
  double around = (rx + ry) / 2 * 2 * kPi;
  int n = std::max(100, static_cast<int>(around * 36 / 1200));
  MetaBeginRecord(gMeta, 4 + 2 * static_cast<uint32_t>(n), metarecord::kPolygon);
  MetaPutWord(gMeta, static_cast<uint16_t>(n));
  for (int k = 0; k < n; ++k) {
    double theta = static_cast<double>(k) / n * 2 * kPi;
    double x = std::trunc(rx * std::cos(theta)) + cx;
    double y = std::trunc(ry * std::sin(theta)) + cy;
    MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(x * t[kSx] + y * t[kKx] + t[kTx])));
    MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(-std::trunc(y * t[kSy] + x * t[kKy] + t[kTy]))));
  }
}

// One colour of the extended fill as hue (degrees), saturation and value.
struct Hsv {
  double h, s, v;
};

Hsv ToHsv(const uint8_t rgb[3]) {
  double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  double max = std::max({r, g, b}), min = std::min({r, g, b});
  Hsv out{0, max > 0 ? (max - min) / max : 0, max};
  if (out.s == 0) return out;
  double rc = (max - r) / (max - min), gc = (max - g) / (max - min), bc = (max - b) / (max - min);
  double h;
  if (r == max)
    h = g == min ? 5 + bc : 1 - gc;
  else if (g == max)
    h = b == min ? 1 + rc : 3 - bc;
  else
    h = r == min ? 3 + gc : 5 - rc;
  out.h = 60 * h;
  return out;
}

uint32_t FromHsv(const Hsv &c) {
  double hue = c.h >= 360 ? c.h - 360 : c.h;
  int i = static_cast<int>(hue / 60);
  double f = hue / 60 - i;
  double v = c.v, p = v * (1 - c.s), q = v * (1 - c.s * f), t = v * (1 - c.s * (1 - f));
  double r, g, b;
  switch (i) {
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: r = v, g = t, b = p; break;
  }
  auto channel = [](double x) { return static_cast<uint32_t>(std::clamp(x * 255, 0.0, 255.0)); };
  return channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

uint32_t HsvMidpoint(const uint8_t a[3], const uint8_t b[3]) {
  Hsv x = ToHsv(a), y = ToHsv(b);
  if (std::fabs(x.h - y.h) > 180) (x.h < y.h ? x.h : y.h) += 360;
  double hue = (x.h + y.h) / 2;
  if (hue > 360) hue -= 360;
  return FromHsv(Hsv{hue, (x.s + y.s) / 2, (x.v + y.v) / 2});
}

// A 16.16 value: the fraction word, then the integer word.
double ReadFixed() {
  double fraction = RecordUWord() / 65536.0;
  return RecordWord() + fraction;
}

// A translation member: the fraction word, then a 32-bit integer.
double ReadTranslation() {
  double fraction = RecordUWord() / 65536.0;
  return RecordLong() + fraction;
}

// Bezier segments sampled at eleven values of t each.  A curve of more
// segments than a metafile record can count in that way is sampled more
// coarsely, without repeating the points where segments meet.
void WriteCurve(bool closed, int count) {
  int64_t held = RecordLeft() / 4;
  if (count > held) count = static_cast<int>(held);
  int segments = (count - 1) / 3;
  if (segments <= 0) return;
  const uint16_t function = closed ? metarecord::kPolygon : metarecord::kPolyline;
  const bool fine = 11 * segments <= kMaxPoints;
  const int steps = fine ? 10 : std::max(1, (kMaxPoints - 1) / segments);
  const int points = fine ? 11 * segments : 1 + steps * segments;
  MetaBeginRecord(gMeta, 4 + 2 * static_cast<uint32_t>(points), function);
  MetaPutWord(gMeta, static_cast<uint16_t>(points));
  double p0x = RecordWord(), p0y = RecordWord();
  for (int s = 0; s < segments; ++s) {
    double p1x = RecordWord(), p1y = RecordWord();
    double p2x = RecordWord(), p2y = RecordWord();
    double p3x = RecordWord(), p3y = RecordWord();
    double t = 0;
    for (int k = fine || s == 0 ? 0 : 1; k <= steps; ++k) {
      if (fine) {
        if (k > 0) t += 0.1;
      } else {
        t = static_cast<double>(k) / steps;
      }
      double u = 1 - t;
      double a = t * t * t, b = 3 * t * t * u, c = 3 * t * u * u, d = u * u * u;
      MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(p3x * a + p2x * b + p1x * c + p0x * d)));
      MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(-std::trunc(p3y * a + p2y * b + p1y * c + p0y * d))));
    }
    p0x = p3x;
    p0y = p3y;
  }
}

}  // namespace

void TranslateFillAttributes() {
  int style = RecordByte();
  int colour = RecordByte();
  MetaBrush &b = gMeta.brush;
  if (style == 0 || style == 11 || style == 12) {
    b.style = kBrushHollow;
  } else if (style == 1 || style == 16 || style == 17 || style >= 64) {
    b.style = kBrushSolid;
  } else {
    b.style = 2;  // hatched
    b.hatch = HatchForFill(style);
  }
  b.colour = style == 255 ? gMeta.backColor : PaletteColour(colour);
  MetaSwapBrush(gMeta);
}

void TranslateLineAttributes() {
  int style = RecordByte();
  int colour = RecordByte();
  int16_t width = Clamp16(int64_t{RecordUWord()});
  gMeta.pen = MetaPen{PenStyle(style), width, width, PaletteColour(colour)};
  MetaSwapPen(gMeta);
}

void TranslateLine() {
  int16_t x1 = RecordWord(), y1 = RecordWord();
  int16_t x2 = RecordWord(), y2 = RecordWord();
  MetaPutRecord(gMeta, metarecord::kPolyline, {2, OutX(x1), OutY(y1), OutX(x2), OutY(y2)});
}

void TranslatePoints(uint16_t function) { WritePoints(function, RecordUWord()); }

void TranslateRectangle() {
  int16_t x = RecordWord(), y = RecordWord();
  int16_t w = RecordWord(), h = RecordWord();
  PutBoxRecord(metarecord::kRectangle,
               Normal(Clamp16(int64_t{x}), Clamp16(-int64_t{y}), Clamp16(int64_t{x} + w), Clamp16(-(int64_t{y} + h))));
}

void TranslateEllipse() {
  double cx = RecordWord(), cy = RecordWord();
  double rx = RecordWord(), ry = RecordWord();
  RecordWord();  // rotation: not drawn
  int start = RecordWord();
  int end = RecordWord();
  int flags = RecordWord();

  const double *t = gWpg.transform;
  const uint16_t transform = gWpg.transformFlags;
  gWpg.transformFlags = 0;  // a transform moves one ellipse only
  if ((transform & 0x04) != 0 && (t[kKx] != 0 || t[kKy] != 0)) {
    WriteTransformedOutline(cx, cy, rx, ry);
    return;
  }
  Box b{cx - rx, cy - ry, cx + rx, cy + ry};
  if (transform != 0) {
    b = Box{std::trunc(b.left * t[kSx] + b.bottom * t[kKx] + t[kTx]),
            std::trunc(b.bottom * t[kSy] + b.left * t[kKy] + t[kTy]),
            std::trunc(b.right * t[kSx] + b.top * t[kKx] + t[kTx]),
            std::trunc(b.top * t[kSy] + b.right * t[kKy] + t[kTy])};
  }
  if (start == 0 && end == 360) {
    PutBoxRecord(metarecord::kEllipse, Normal(b));
    return;
  }
  uint16_t function = (flags & 1) != 0 ? metarecord::kPie : (flags & 2) != 0 ? metarecord::kChord : metarecord::kArc;
  const ArcPoint from = ArcPointOf(b, start), to = ArcPointOf(b, end);
  const MetaBox box = Normal(b);
  MetaArcRecord(gMeta, function, box.left, box.top, box.right, box.bottom, from.x, from.y, to.x, to.y);
}

void TranslateCurve(bool closed) { WriteCurve(closed, RecordUWord()); }

void TranslateTextAttributes() {
  MetaFont &f = gMeta.font;
  f.width = Clamp16(int64_t{RecordUWord()});
  f.height = Clamp16(int64_t{RecordUWord()});
  RecordSkip(10);
  switch (RecordUWord()) {
    case 0x0D50: SetFaceName("Courier"); break;
    case 0x1150: SetFaceName("Helv"); break;
    case 0x1950: SetFaceName("Times"); break;
    default: break;
  }
  RecordSkip(1);
  int horizontal = RecordByte();
  int vertical = RecordByte();
  int colour = RecordByte();
  int angle = RecordWord();
  // Playback reads the escapement modulo a whole turn; taking the turns out
  // first keeps a large angle from overflowing the word.
  f.escapement = static_cast<int16_t>(angle % 360 * 10);
  uint16_t align = horizontal == 0 ? 0 : horizontal == 1 ? 6 : 2;
  if (vertical != 4) align |= 8;
  MetaWordRecord(gMeta, metarecord::kSetTextAlign, align);
  MetaLongRecord(gMeta, metarecord::kSetTextColor, PaletteColour(colour));
  MetaSwapFont(gMeta);
}

void TranslateText() {
  int count = RecordUWord();
  int16_t x = RecordWord(), y = RecordWord();
  // The string is held in a block, whose length word limits it.
  count = static_cast<int>(std::min<int64_t>({int64_t{count}, RecordLeft(), kBlockMaxLength - 4}));
  gWpg.text = BlockNew(count + 4);
  ThrowIfZero(gWpg.text);
  auto *text = reinterpret_cast<char *>(BlockLock(gWpg.text));
  gWpgInput.ReadBytes(text, static_cast<size_t>(count));
  text[count] = 0;
  int length = static_cast<int>(std::strlen(text));
  if (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
  if (length % 2 != 0) text[length++] = ' ';
  if (length > 0) {
    MetaBeginRecord(gMeta, static_cast<uint32_t>(length / 2 + 6), metarecord::kTextOut);
    MetaPutWord(gMeta, static_cast<uint16_t>(length));
    MetaPutBytes(gMeta, text, length);
    MetaPutWord(gMeta, OutY(y));
    MetaPutWord(gMeta, OutX(x));
  }
  BlockUnlock(gWpg.text);
  BlockFree(gWpg.text);
  gWpg.text = 0;
}

void TranslateExtendedFill() {
  const uint16_t flags = RecordUWord();
  static constexpr struct {
    uint16_t bit;
    int bytes;
  } kBefore[] = {{0x8000, 2}, {0x4000, 2}, {0x2000, 2}, {0x1000, 4}, {0x0800, 4},
                 {0x0400, 4}, {0x0080, 2}, {0x0040, 2}, {0x0020, 4}, {0x0010, 4}};
  for (const auto &f : kBefore)
    if ((flags & f.bit) != 0) RecordSkip(f.bytes);
  if ((flags & 0x0008) == 0) return;
  int count = RecordUWord();
  uint8_t first[3], second[3];
  for (uint8_t &c : first) c = static_cast<uint8_t>(RecordByte());
  RecordSkip(1);
  uint32_t colour = uint32_t{first[0]} | (uint32_t{first[1]} << 8) | (uint32_t{first[2]} << 16);
  if (count > 1) {
    for (uint8_t &c : second) c = static_cast<uint8_t>(RecordByte());
    RecordSkip(1);
    RecordSkip(2);
    if (std::memcmp(first, second, 3) != 0) colour = HsvMidpoint(first, second);
  }
  gMeta.brush.colour = colour;
  MetaSwapBrush(gMeta);
}

void TranslateObjectTransform() {
  const uint16_t flags = RecordUWord();
  gWpg.transformFlags = flags;
  double *t = gWpg.transform;
  // A transform that gives no scale keeps the size: the identity, not a
  // scale of zero that would shrink the next ellipse to a point.
  std::fill(t, t + 8, 0.0);
  t[kSx] = t[kSy] = 1;
  if ((flags & 0x10) != 0) RecordWord();
  if ((flags & 0x18) != 0) {
    t[kSx] = ReadFixed();
    t[kSy] = ReadFixed();
  }
  if ((flags & 0x14) != 0) {
    t[kKx] = ReadFixed();
    t[kKy] = ReadFixed();
  }
  if ((flags & 0x02) != 0) {
    t[kTx] = ReadTranslation();
    t[kTy] = ReadTranslation();
  }
  if ((flags & 0x01) != 0) {
    t[6] = ReadFixed();
    t[7] = ReadFixed();
  }
}
