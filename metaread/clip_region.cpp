#include "clip_region.h"

#include <algorithm>
#include <cmath>

#include "file_layer.h"

void ClipRegion::Set(const ClipBox *boxes, int32_t n) {
  active_ = true;
  count_ = 0;
  for (int32_t i = 0; i < n && count_ < kMaxBoxes; ++i)
    if (!boxes[i].Empty()) boxes_[count_++] = boxes[i];
}

void ClipRegion::Intersect(ClipBox b) {
  if (!active_) {
    Set(&b, 1);
    return;
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const ClipBox &a = boxes_[i];
    const ClipBox c{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    if (!c.Empty()) boxes_[kept++] = c;
  }
  count_ = kept;
}

void ClipRegion::Exclude(ClipBox b, ClipBox whole) {
  if (!active_) Set(&whole, 1);
  if (b.Empty()) return;
  ClipBox out[kMaxBoxes];
  int32_t n = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const ClipBox &a = boxes_[i];
    const ClipBox c{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    // The box less the part the exclusion covers: the bands above and
    // below it, and the pieces left and right of it between them.
    const ClipBox pieces[4] = {c.Empty() ? a : ClipBox{a.left, a.top, a.right, c.top},
                               ClipBox{a.left, c.bottom, a.right, a.bottom},
                               ClipBox{a.left, c.top, c.left, c.bottom}, ClipBox{c.right, c.top, a.right, c.bottom}};
    const int used = c.Empty() ? 1 : 4;
    for (int k = 0; k < used; ++k) {
      if (pieces[k].Empty()) continue;
      if (n == kMaxBoxes) return;  // too many pieces: the exclusion is not made
      out[n++] = pieces[k];
    }
  }
  std::copy(out, out + n, boxes_);
  count_ = n;
}

void ClipRegion::Offset(int32_t dx, int32_t dy) {
  for (int32_t i = 0; i < count_; ++i) {
    boxes_[i].left += dx;
    boxes_[i].right += dx;
    boxes_[i].top += dy;
    boxes_[i].bottom += dy;
  }
}

ClipRegion::Cover ClipRegion::Covers(ClipBox b) const {
  if (!active_) return kInside;
  // A shape of no width or height (a level line) still has its length.
  b.right = std::max(b.right, b.left + 1);
  b.bottom = std::max(b.bottom, b.top + 1);
  int64_t covered = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const ClipBox &a = boxes_[i];
    const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (w > 0 && h > 0) covered += w * h;
  }
  if (covered == 0) return kOutside;
  return covered >= int64_t{b.right - b.left} * (b.bottom - b.top) ? kInside : kPartly;
}

bool ClipRegion::Contains(double x, double y) const {
  if (!active_) return true;
  for (int32_t i = 0; i < count_; ++i) {
    const ClipBox &a = boxes_[i];
    if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) return true;
  }
  return false;
}

ClipBox ClipRegion::Bounds() const {
  if (count_ == 0) return ClipBox{0, 0, 0, 0};
  ClipBox b = boxes_[0];
  for (int32_t i = 1; i < count_; ++i) {
    b.left = std::min(b.left, boxes_[i].left);
    b.top = std::min(b.top, boxes_[i].top);
    b.right = std::max(b.right, boxes_[i].right);
    b.bottom = std::max(b.bottom, boxes_[i].bottom);
  }
  return b;
}

bool ClipRegion::operator==(const ClipRegion &o) const {
  if (active_ != o.active_ || count_ != o.count_) return false;
  for (int32_t i = 0; i < count_; ++i) {
    const ClipBox &a = boxes_[i], &b = o.boxes_[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) return false;
  }
  return true;
}

ClipPoints::ClipPoints(int64_t n) {
  const int64_t bytes = n * int64_t{sizeof(ClipPoint)} + 2 * int64_t{alignof(ClipPoint)};
  if (n < 0 || bytes > kBlockMaxLength) return;  // too long to clip: see fits()
  block_ = BlockNew(static_cast<int32_t>(bytes));
  ThrowIfZero(block_);
  auto address = reinterpret_cast<uintptr_t>(BlockLock(block_));
  address = (address + alignof(ClipPoint) - 1) & ~uintptr_t{alignof(ClipPoint) - 1};
  data_ = reinterpret_cast<ClipPoint *>(address);
  capacity_ = n;
}

ClipPoints::~ClipPoints() {
  if (block_ == 0) return;
  BlockUnlock(block_);
  BlockFree(block_);
}

namespace {

// One side of a box as a half-plane: which coordinate and which way.
struct Edge {
  bool vertical;  // x = value
  double value;
  bool keepBelow;  // keep the coordinate <= value
  bool Inside(ClipPoint p) const {
    const double v = vertical ? p.x : p.y;
    return keepBelow ? v <= value : v >= value;
  }
  ClipPoint Cross(ClipPoint a, ClipPoint b) const {
    const double t = vertical ? (value - a.x) / (b.x - a.x) : (value - a.y) / (b.y - a.y);
    return vertical ? ClipPoint{value, a.y + t * (b.y - a.y)} : ClipPoint{a.x + t * (b.x - a.x), value};
  }
};

void Edges(const ClipBox &b, Edge out[4]) {
  out[0] = Edge{true, double(b.left), false};
  out[1] = Edge{true, double(b.right), true};
  out[2] = Edge{false, double(b.top), false};
  out[3] = Edge{false, double(b.bottom), true};
}

}  // namespace

void ClipRegion::ClipPolygon(const ClipPoint *points, int32_t n,
                             const std::function<void(const ClipPoint *, int32_t)> &piece) const {
  if (!active_) {
    piece(points, n);
    return;
  }
  // Each side cut adds at most one point.
  ClipPoints current(int64_t{n} + 8), next(int64_t{n} + 8);
  // An outline too long for a block is drawn whole rather than lost.
  if (!current.fits() || !next.fits()) {
    piece(points, n);
    return;
  }
  for (int32_t i = 0; i < count_; ++i) {
    // Sutherland and Hodgman: the polygon cut by each side of the box.
    current.assign(points, n);
    Edge edges[4];
    Edges(boxes_[i], edges);
    for (const Edge &e : edges) {
      next.clear();
      for (int64_t k = 0; k < current.size(); ++k) {
        const ClipPoint a = current[int64_t(k)], b = current[int64_t((k + 1) % current.size())];
        const bool ina = e.Inside(a), inb = e.Inside(b);
        if (ina) next.push_back(a);
        if (ina != inb) next.push_back(e.Cross(a, b));
      }
      current.swap(next);
      if (current.empty()) break;
    }
    if (current.size() >= 3) piece(current.data(), static_cast<int32_t>(current.size()));
  }
}

void ClipRegion::ClipPolyline(const ClipPoint *points, int32_t n,
                              const std::function<void(const ClipPoint *, int32_t)> &run) const {
  if (!active_) {
    run(points, n);
    return;
  }
  ClipPoints chain(int64_t{n} + 1);
  if (!chain.fits()) {
    run(points, n);
    return;
  }
  for (int32_t i = 0; i < count_; ++i) {
    const ClipBox &b = boxes_[i];
    chain.clear();
    for (int32_t k = 0; k + 1 < n; ++k) {
      // Liang and Barsky: the part of the segment inside the box.
      const ClipPoint a = points[k], c = points[k + 1];
      const double dx = c.x - a.x, dy = c.y - a.y;
      double t0 = 0, t1 = 1;
      const double p[4] = {-dx, dx, -dy, dy};
      const double q[4] = {a.x - b.left, b.right - a.x, a.y - b.top, b.bottom - a.y};
      bool visible = true;
      for (int j = 0; j < 4 && visible; ++j) {
        if (p[j] == 0) {
          if (q[j] < 0) visible = false;
        } else {
          const double t = q[j] / p[j];
          if (p[j] < 0) t0 = std::max(t0, t);
          else t1 = std::min(t1, t);
          if (t0 > t1) visible = false;
        }
      }
      if (!visible) {
        if (chain.size() >= 2) run(chain.data(), static_cast<int32_t>(chain.size()));
        chain.clear();
        continue;
      }
      const ClipPoint from{a.x + t0 * dx, a.y + t0 * dy}, to{a.x + t1 * dx, a.y + t1 * dy};
      if (chain.empty() || t0 > 0) {
        if (chain.size() >= 2) run(chain.data(), static_cast<int32_t>(chain.size()));
        chain.clear();
        chain.push_back(from);
      }
      chain.push_back(to);
      if (t1 < 1) {
        run(chain.data(), static_cast<int32_t>(chain.size()));
        chain.clear();
      }
    }
    if (chain.size() >= 2) run(chain.data(), static_cast<int32_t>(chain.size()));
  }
}

void EllipseOutline(double cx, double cy, double rx, double ry, double start, double end,
                    const std::function<void(ClipPoint)> &point) {
  if (end <= start) end += 360;
  // Steps of at most 6 degrees: round enough at any size a page holds.
  const int steps = std::max(1, static_cast<int>(std::ceil((end - start) / 6.0)));
  for (int i = 0; i <= steps; ++i) {
    const double a = (start + (end - start) * i / steps) * 3.1415926535 / 180.0;
    point(ClipPoint{cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
}
