// QuickDraw regions: read as the picture stores them (a size, a bounding
// box, then scan lines of inversion points), turned into rectangles for the
// region shapes and into clipping for the masked bitmaps.
//
// A scan line lists the x coordinates where the region's rows change from
// the row above: the row below it is the row above with those spans
// inverted.  The walk keeps the current row as a sorted list of boundaries
// and joins rows that stay the same into one rectangle, so a region yields
// about as many rectangles as it has inversion points, not one per row.
// Its working areas are static and sized for the largest region a 16-bit
// size can hold, so the work of one region is bounded by that size.
#include <algorithm>
#include <cstring>

#include "filter_entry.h"
#include "pict_reader.h"

namespace {

constexpr int16_t kEndOfLine = 0x7FFF;
// A region's data is below 64 KiB: at most this many inversion points.
constexpr int kMostPoints = 32768;
constexpr int kMostSpans = kMostPoints / 2 + 1;
// Points of the rectangles one PolyPolygon record carries; its polygon
// count is a 16-bit field.
constexpr int kRectsPerRecord = 4096;

struct Span {
  int16_t left, right, top;
};

int16_t gRow[2][kMostPoints];  // the current row's boundaries, and the next
int16_t gLine[kMostPoints];    // one scan line's points
Span gOpen[2][kMostSpans];     // rectangles still growing, and the next set
Span gBand[kMostSpans];        // the spans of one band

int16_t WordAt(const uint8_t *p) { return static_cast<int16_t>(GetBE16(p)); }

// A part of a scan line where the row changes, with whether the row below
// it is inside, and whether the unchanged rows beside it are.
struct RegionChange {
  int from, to, y;
  bool insideBelow, reachLeft, reachRight;
};

// What the walk reports: each finished rectangle, and (for frames) each
// change along a scan line.
struct RegionSink {
  virtual void Rect(int left, int top, int right, int bottom) = 0;
  virtual void Change(const RegionChange &) {}
  bool wantsChanges = false;

 protected:
  ~RegionSink() = default;
};

// The symmetric difference of the sorted row and the sorted line: points
// named twice cancel, as two inversions do.
int Invert(const int16_t *row, int rowCount, const int16_t *line, int lineCount, int16_t *out) {
  int i = 0, j = 0, n = 0;
  while (i < rowCount || j < lineCount) {
    int16_t v;
    int times = 0;
    if (j >= lineCount || (i < rowCount && row[i] < line[j])) {
      v = row[i];
    } else {
      v = line[j];
    }
    while (i < rowCount && row[i] == v) ++i, ++times;
    while (j < lineCount && line[j] == v) ++j, ++times;
    if (times & 1) out[n++] = v;
  }
  return n;
}

// The spans of a row inside [boxLeft, boxRight): its boundaries in pairs,
// or the gaps between them when the complement is asked for.
int BandSpans(const int16_t *row, int count, bool complement, int16_t boxLeft, int16_t boxRight) {
  int n = 0;
  if (!complement) {
    for (int i = 0; i + 1 < count; i += 2)
      if (row[i] < row[i + 1]) gBand[n++] = Span{row[i], row[i + 1], 0};
    return n;
  }
  int16_t from = boxLeft;
  for (int i = 0; i + 1 < count; i += 2) {
    int16_t l = std::max(row[i], boxLeft), r = std::min(row[i + 1], boxRight);
    if (l >= r) continue;
    if (from < l) gBand[n++] = Span{from, l, 0};
    from = std::max(from, r);
  }
  if (from < boxRight) gBand[n++] = Span{from, boxRight, 0};
  return n;
}

// Carries the open rectangles over to a band that starts at `y`: those
// whose span goes on keep growing, the others end at y, new spans open.
int Carry(const Span *open, int openCount, int bandCount, int16_t y, Span *next, RegionSink &sink) {
  int i = 0, j = 0, n = 0;
  while (i < openCount || j < bandCount) {
    if (i < openCount && j < bandCount && open[i].left == gBand[j].left && open[i].right == gBand[j].right) {
      next[n++] = open[i];
      ++i, ++j;
    } else if (j >= bandCount || (i < openCount && open[i].left < gBand[j].left) ||
               (i < openCount && open[i].left == gBand[j].left && open[i].right < gBand[j].right)) {
      if (open[i].top < y) sink.Rect(open[i].left, open[i].top, open[i].right, y);
      ++i;
    } else {
      next[n++] = Span{gBand[j].left, gBand[j].right, y};
      ++j;
    }
  }
  return n;
}

// Where the row changes along a scan line: the line's points in pairs,
// each pair cut where the new row's boundaries fall inside it.  At the
// ends of a pair the rows go on unchanged; where they go on inside, the
// edge turns there into a concave corner, which the pen's strip must
// reach round (`reachLeft`, `reachRight`).
void ReportChanges(const int16_t *line, int lineCount, const int16_t *row, int rowCount, int16_t y,
                   RegionSink &sink) {
  int k = 0;
  bool inside = false;  // of the new row, at x once every boundary up to x is passed
  for (int i = 0; i + 1 < lineCount; i += 2) {
    int from = line[i];
    const int to = line[i + 1];
    while (k < rowCount && row[k] < from) inside = !inside, ++k;
    const bool insideBefore = inside;
    while (k < rowCount && row[k] == from) inside = !inside, ++k;
    bool first = true;
    while (from < to) {
      const int end = k < rowCount && row[k] < to ? row[k] : to;
      const bool pieceInside = inside;
      while (k < rowCount && row[k] == end) inside = !inside, ++k;
      if (from < end) sink.Change(RegionChange{from, end, y, pieceInside, first && insideBefore, end == to && inside});
      first = false;
      from = end;
    }
  }
}

// The region's rectangles (or its complement's, inside its box) through
// `sink`.  `data` holds the scan lines, `bytes` long.
void WalkRegion(const PictRect &box, const uint8_t *data, int bytes, bool complement, RegionSink &sink) {
  int rowCount = 0, openCount = 0, cur = 0;
  int16_t y = box.top;
  int at = 0;
  // Above the first scan line the row is empty: the complement has the box.
  if (complement) {
    openCount = Carry(gOpen[cur], 0, BandSpans(gRow[cur], 0, true, box.left, box.right), y, gOpen[1 - cur], sink);
    cur = 1 - cur;
  }
  while (at + 2 <= bytes) {
    int16_t lineY = WordAt(data + at);
    at += 2;
    if (lineY == kEndOfLine) break;
    int lineCount = 0;
    while (at + 2 <= bytes) {
      int16_t x = WordAt(data + at);
      at += 2;
      if (x == kEndOfLine) break;
      if (lineCount < kMostPoints) gLine[lineCount++] = x;
    }
    // Scan lines run downwards; one that does not is taken at the last y.
    if (lineY > y) y = lineY;
    std::sort(gLine, gLine + lineCount);
    rowCount = Invert(gRow[cur], rowCount, gLine, lineCount, gRow[1 - cur]);
    if (sink.wantsChanges) ReportChanges(gLine, lineCount, gRow[1 - cur], rowCount, y, sink);
    const int bandCount = BandSpans(gRow[1 - cur], rowCount, complement, box.left, box.right);
    openCount = Carry(gOpen[cur], openCount, bandCount, y, gOpen[1 - cur], sink);
    cur = 1 - cur;
  }
  // What is still open ends at the box's bottom (a sound region has closed
  // everything by its last scan line; the complement reaches the bottom).
  const int16_t bottom = std::max(y, box.bottom);
  for (int i = 0; i < openCount; ++i)
    if (gOpen[cur][i].top < bottom) sink.Rect(gOpen[cur][i].left, gOpen[cur][i].top, gOpen[cur][i].right, bottom);
}

struct StoredRegion {
  PictRect box;
  const uint8_t *data = nullptr;
  int bytes = 0;
};

// The bounding box the block starts with.
PictRect BoxAt(const uint8_t *p) { return PictRect{WordAt(p), WordAt(p + 2), WordAt(p + 4), WordAt(p + 6)}; }

StoredRegion Lock(HGLOBAL block) {
  StoredRegion r;
  uint8_t *p = BlockLock(block);
  r.box = BoxAt(p);
  r.data = p + 8;
  r.bytes = BlockLength(block) - 8;
  return r;
}

// Counts rectangles, so that the records that carry them can be sized
// before they are written.
struct CountingSink final : RegionSink {
  int32_t count = 0;
  void Rect(int, int, int, int) override { ++count; }
};

// Writes rectangles as PolyPolygon records of four-point polygons, in
// metafile coordinates (less `dh`, `dv`).
class RectWriter {
 public:
  RectWriter(int32_t total, int dh, int dv) : left_(total), dh_(dh), dv_(dv) {}
  void Add(int l, int t, int r, int b) {
    if (inRecord_ == 0) Begin();
    const auto L = static_cast<uint16_t>(l - dh_), T = static_cast<uint16_t>(t - dv_);
    const auto R = static_cast<uint16_t>(r - dh_), B = static_cast<uint16_t>(b - dv_);
    for (uint16_t w : {L, T, R, T, R, B, L, B}) MetaPutWord(gMeta, w);
    --inRecord_;
  }

 private:
  void Begin() {
    const int n = left_ < kRectsPerRecord ? static_cast<int>(left_) : kRectsPerRecord;
    left_ -= n;
    inRecord_ = n;
    MetaBeginRecord(gMeta, static_cast<uint32_t>(4 + 9 * n), metarecord::kPolyPolygon);
    MetaPutWord(gMeta, static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) MetaPutWord(gMeta, 4);
  }
  int32_t left_;
  int inRecord_ = 0;
  int dh_, dv_;
};

struct FillSink final : RegionSink {
  explicit FillSink(RectWriter &w) : out(w) {}
  void Rect(int l, int t, int r, int b) override { out.Add(l, t, r, b); }
  RectWriter &out;
};

// The strips a pen of `penH` × `penV` leaves inside the region's edges:
// one along each side of every rectangle, one along every change of a
// scan line, on the side that is inside.  `write` false only counts them.
struct FrameSink final : RegionSink {
  FrameSink(int h, int v, RectWriter *w) : penH(h), penV(v), out(w) { wantsChanges = true; }
  void Rect(int l, int t, int r, int b) override {
    const int w = std::min(penH, r - l);
    Strip(l, t, l + w, b);
    if (r - w > l + w) Strip(r - w, t, r, b);
  }
  void Change(const RegionChange &c) override {
    const int l = c.reachLeft ? c.from - penH : c.from, r = c.reachRight ? c.to + penH : c.to;
    if (c.insideBelow)
      Strip(l, c.y, r, c.y + penV);
    else
      Strip(l, c.y - penV, r, c.y);
  }
  void Strip(int l, int t, int r, int b) {
    if (l >= r || t >= b) return;
    ++count;
    if (out != nullptr) out->Add(l, t, r, b);
  }
  int penH, penV;
  RectWriter *out;
  int32_t count = 0;
};

void ClipRecord(uint16_t function, const PictRect &r) {
  MetaPutRecord(gMeta, function,
                {static_cast<uint16_t>(r.bottom), static_cast<uint16_t>(r.right), static_cast<uint16_t>(r.top),
                 static_cast<uint16_t>(r.left)});
}

struct ExcludeSink final : RegionSink {
  void Rect(int l, int t, int r, int b) override {
    ClipRecord(metarecord::kExcludeClipRect,
               PictRect{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b),
                        static_cast<int16_t>(r)});
  }
};

bool gMaskClipOpen = false;

}  // namespace

void ReadPictRegion(HGLOBAL &into) {
  const int size = static_cast<uint16_t>(ReadPictWord());
  if (into != 0) BlockFree(into);
  into = 0;
  if (size < 10) {
    // Too short for its own box: nothing to keep or draw.
    SkipPictBytes(size - 2);
    return;
  }
  into = BlockNew(size - 2);
  ThrowIfZero(into);
  // A failed read leaves the block to the conversion's end.
  gPictInput.ReadBytes(BlockLock(into), static_cast<size_t>(size - 2));
  BlockUnlock(into);
}

bool RegionIsRectangular(HGLOBAL region) { return region != 0 && BlockLength(region) <= 8; }

PictRect RegionBox(HGLOBAL region) {
  const PictRect box = BoxAt(BlockLock(region));
  BlockUnlock(region);
  return box;
}

void WriteRegionFill(HGLOBAL region) {
  StoredRegion r = Lock(region);
  CountingSink counting;
  WalkRegion(r.box, r.data, r.bytes, false, counting);
  RectWriter writer(counting.count, gPict.originH, gPict.originV);
  FillSink fill(writer);
  WalkRegion(r.box, r.data, r.bytes, false, fill);
  BlockUnlock(region);
}

void WriteRegionFrame(HGLOBAL region, int penH, int penV) {
  StoredRegion r = Lock(region);
  FrameSink counting(penH, penV, nullptr);
  WalkRegion(r.box, r.data, r.bytes, false, counting);
  RectWriter writer(counting.count, gPict.originH, gPict.originV);
  FrameSink frame(penH, penV, &writer);
  WalkRegion(r.box, r.data, r.bytes, false, frame);
  BlockUnlock(region);
}

void BeginMaskClip(HGLOBAL mask, const PictRect &destination) {
  gMaskClipOpen = false;
  if (mask == 0) return;
  const PictRect box = RegionBox(mask);
  const bool rectangular = RegionIsRectangular(mask);
  // A rectangle that holds the whole image clips nothing: the picture's
  // records stay as they were.
  if (rectangular && box.top <= destination.top && box.left <= destination.left &&
      box.bottom >= destination.bottom && box.right >= destination.right)
    return;
  MetaBeginRecord(gMeta, 3, metarecord::kSaveDC);
  ClipRecord(metarecord::kIntersectClipRect, box);
  if (!rectangular) {
    StoredRegion r = Lock(mask);
    ExcludeSink exclude;
    WalkRegion(r.box, r.data, r.bytes, true, exclude);
    BlockUnlock(mask);
  }
  gMaskClipOpen = true;
}

void EndMaskClip() {
  if (gMaskClipOpen) MetaWordRecord(gMeta, metarecord::kRestoreDC, static_cast<uint16_t>(-1));
  gMaskClipOpen = false;
}
