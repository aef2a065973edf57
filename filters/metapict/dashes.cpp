// Dashed and dotted pens: QuickDraw has no line styles, so a dashed line
// goes out as its dashes, each a line in the pen's colour.  The dash
// lengths are GDI's: in pixels for a pen one pixel wide, in pen widths for
// a wider one.  The pattern runs on from one side of an outline to the
// next, as GDI draws it.
#include <cmath>

#include "pict_translation.h"

namespace {

struct DashPattern {
  int count;
  int lengths[6];  // on, off, on, off, ...
};

constexpr DashPattern kThin[] = {{2, {18, 6}}, {2, {3, 3}}, {4, {9, 6, 3, 6}}, {6, {9, 3, 3, 3, 3, 3}}};
constexpr DashPattern kWide[] = {{2, {3, 1}}, {2, {1, 1}}, {4, {3, 1, 1, 1}}, {6, {3, 1, 1, 1, 1, 1}}};

}  // namespace

bool PictTranslation::DashWalker::Begin(const PenRecord *pen) {
  active = pen != nullptr && pen->style >= 1 && pen->style <= 4;
  if (!active) return false;
  const int width = pen->widthX < 0 ? -pen->widthX : pen->widthX;
  const DashPattern &p = (width <= 1 ? kThin : kWide)[pen->style - 1];
  count = p.count;
  for (int i = 0; i < count; ++i) lengths[i] = p.lengths[i] * (width <= 1 ? 1.0 : width);
  index = 0;
  remaining = lengths[0];
  return true;
}

void PictTranslation::DashWalker::Line(PictWriter &writer, double h1, double v1, double h2, double v2) {
  const double length = std::hypot(h2 - h1, v2 - v1);
  double done = 0;
  while (length - done > 1e-9) {
    const double step = std::min(remaining, length - done);
    if (index % 2 == 0) {
      const double a = done / length, b = (done + step) / length;
      writer.DrawMappedLine(TruncateTo16(h1 + (h2 - h1) * a), TruncateTo16(v1 + (v2 - v1) * a),
                            TruncateTo16(h1 + (h2 - h1) * b), TruncateTo16(v1 + (v2 - v1) * b));
    }
    done += step;
    remaining -= step;
    if (remaining <= 1e-9) {
      index = (index + 1) % count;
      remaining = lengths[index];
    }
  }
}

// A closed outline of output points, dashed; false when the pen is not
// dashed and the caller frames it as usual.
bool PictTranslation::DashOutline(const ClipPoint *points, int32_t n) {
  DashWalker dash;
  if (n < 2 || !dash.Begin(reader_.SelectedPen())) return false;
  for (int32_t i = 0; i < n; ++i) {
    const ClipPoint &a = points[i], &b = points[(i + 1) % n];
    dash.Line(writer_, a.x, a.y, b.x, b.y);
  }
  return true;
}
