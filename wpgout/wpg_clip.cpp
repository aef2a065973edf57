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

bool WpgReadClipPoints(MetaReader &reader, const WpgUnits &units, int32_t n, ClipPoints &points) {
  if (!points.fits()) return false;
  ByteSource &in = reader.source();
  const int64_t at = in.InputPosition();
  const WpgUnits::PointMap map(units, reader.dc());
  for (int32_t i = 0; i < n; ++i) {
    const int16_t x = in.ReadWord();
    const int16_t y = in.ReadWord();
    points.push_back(ClipPoint{double(map.X(x)), double(map.Y(y))});
  }
  in.InputSeek(static_cast<int32_t>(at));
  return true;
}

void WpgPutClipPoints(WpgWriter &w, const ClipPoint *points, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    WpgPutWord(w, TruncateTo16(std::round(points[i].x)));
    WpgPutWord(w, TruncateTo16(std::round(points[i].y)));
  }
}
