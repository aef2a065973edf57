// The clipping region of the drawing state as QuickDraw's ClipRgn, written
// before the first drawing it clips and set back to the whole picture when
// it ends.
#include <algorithm>

#include "pict_translation.h"

namespace {

// QuickDraw regions hold 16-bit sizes.
constexpr int32_t kLargestRegion = 32766;

}  // namespace

bool PictTranslation::OutputPoint(double x, double y, int32_t &h, int32_t &v) {
  h = reader_.MapX(x);
  v = reader_.MapY(y);
  return true;
}

ClipBox PictTranslation::OutputBox() {
  const OutputFrame &f = writer_.frame();
  return ClipBox{f.left, f.top, f.right, f.bottom};
}

void PictTranslation::SyncClip() {
  if (writer_.clipChanges == reader_.clipChanges()) return;
  writer_.clipChanges = reader_.clipChanges();
  const ClipRegion &clip = reader_.clip();
  if (!clip.active()) {
    if (writer_.clipped) PutFrameClip();
    return;
  }
  writer_.clipped = true;
  PutRegion(clip);
}

void PictTranslation::PutFrameClip() {
  writer_.PutOpcode(pictop::kClip);
  writer_.PutWord(uint16_t{10});
  writer_.PutRect(writer_.frame());
  writer_.clipped = false;
}

void PictTranslation::EndClip() {
  if (writer_.clipped) PutFrameClip();
}

// A region of more than one box is written as QuickDraw keeps it: for each
// line where the outline changes, the x values where inside and outside
// change places compared with the line above.
void PictTranslation::PutRegion(const ClipRegion &clip) {
  const ClipBox b = clip.Bounds();
  const auto rect = [&](const ClipBox &r) {
    writer_.PutWord(TruncateTo16(r.top));
    writer_.PutWord(TruncateTo16(r.left));
    writer_.PutWord(TruncateTo16(r.bottom));
    writer_.PutWord(TruncateTo16(r.right));
  };
  const int32_t n = clip.count();
  // The lines where some box starts or ends, in order.
  int32_t ys[2 * ClipRegion::kMaxBoxes];
  int32_t lines = 0;
  for (int32_t i = 0; i < n; ++i) ys[lines++] = clip.box(i).top, ys[lines++] = clip.box(i).bottom;
  std::sort(ys, ys + lines);
  lines = static_cast<int32_t>(std::unique(ys, ys + lines) - ys);
  // The edges (x values where inside begins or ends) of the band below
  // each line, and how many inversion points the region holds.
  int32_t previous[2 * ClipRegion::kMaxBoxes], current[2 * ClipRegion::kMaxBoxes];
  int32_t inversions[4 * ClipRegion::kMaxBoxes];
  int32_t previousCount = 0;
  const auto bandEdges = [&](int32_t y, int32_t *edges) {
    // Boxes are disjoint, so the band's spans are the boxes crossing it,
    // joined where they touch.
    struct Span {
      int32_t left, right;
    } spans[ClipRegion::kMaxBoxes];
    int32_t s = 0;
    for (int32_t i = 0; i < n; ++i) {
      const ClipBox &c = clip.box(i);
      if (c.top <= y && y < c.bottom) spans[s++] = Span{c.left, c.right};
    }
    std::sort(spans, spans + s, [](const Span &a, const Span &c) { return a.left < c.left; });
    int32_t e = 0;
    for (int32_t i = 0; i < s; ++i) {
      if (e > 0 && edges[e - 1] == spans[i].left) {
        edges[e - 1] = spans[i].right;
      } else {
        edges[e++] = spans[i].left;
        edges[e++] = spans[i].right;
      }
    }
    return e;
  };
  // First the size, so that a region too large for QuickDraw becomes its
  // bounding box instead.
  int32_t words = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      const int32_t size = 10 + 2 * words + 2;
      if (n <= 1 || size > kLargestRegion) {
        writer_.PutOpcode(pictop::kClip);
        writer_.PutWord(uint16_t{10});
        rect(n == 0 ? ClipBox{0, 0, 0, 0} : b);
        return;
      }
      writer_.PutOpcode(pictop::kClip);
      writer_.PutWord(static_cast<uint16_t>(size));
      rect(b);
    }
    previousCount = 0;
    for (int32_t l = 0; l < lines; ++l) {
      const int32_t count = bandEdges(ys[l], current);
      // The points in one edge list and not the other.
      int32_t k = 0, i = 0, j = 0;
      while (i < previousCount || j < count) {
        if (j == count || (i < previousCount && previous[i] < current[j])) {
          inversions[k++] = previous[i++];
        } else if (i == previousCount || current[j] < previous[i]) {
          inversions[k++] = current[j++];
        } else {
          ++i, ++j;
        }
      }
      if (k > 0) {
        if (pass == 0) {
          words += 2 + k;
        } else {
          writer_.PutWord(TruncateTo16(ys[l]));
          for (int32_t q = 0; q < k; ++q) writer_.PutWord(TruncateTo16(inversions[q]));
          writer_.PutWord(uint16_t{0x7FFF});
        }
      }
      std::copy(current, current + count, previous);
      previousCount = count;
    }
  }
  writer_.PutWord(uint16_t{0x7FFF});
}
