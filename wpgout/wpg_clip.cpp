#include "wpg_clip.h"

#include <algorithm>
#include <cmath>

ClipBox WpgClipBounds(const ClipPoint *points, int32_t n) {
  if (n <= 0) return ClipBox{0, 0, 0, 0};
  double l = points[0].x, r = l, t = points[0].y, b = t;
  for (int32_t i = 1; i < n; ++i) {
    l = std::min(l, points[i].x), r = std::max(r, points[i].x);
    t = std::min(t, points[i].y), b = std::max(b, points[i].y);
  }
  return ClipBox{static_cast<int32_t>(std::floor(l)), static_cast<int32_t>(std::floor(t)),
                 static_cast<int32_t>(std::ceil(r)), static_cast<int32_t>(std::ceil(b))};
}

bool WpgClipShape(const ClipRegion &clip, const ClipPoint *points, int32_t n, bool closed, bool filled, bool framed,
                  const ClipPiece &fill, const ClipPiece &frame) {
  if (!clip.active() || n <= 0) return false;
  const ClipRegion::Cover cover = clip.Covers(WpgClipBounds(points, n));
  if (cover == ClipRegion::kInside) return false;
  if (cover == ClipRegion::kOutside) return true;
  if (closed && filled) clip.ClipPolygon(points, n, fill);
  if (!framed) return true;
  if (!closed) {
    clip.ClipPolyline(points, n, frame);
    return true;
  }
  // The outline of a closed shape ends where it began.
  ClipPoints outline(int64_t{n} + 1);
  if (!outline.fits()) {
    clip.ClipPolyline(points, n, frame);
    return true;
  }
  outline.assign(points, n);
  outline.push_back(points[0]);
  clip.ClipPolyline(outline.data(), static_cast<int32_t>(outline.size()), frame);
  return true;
}
