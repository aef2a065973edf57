// The clipping region of the drawing state, kept in the output's own units
// as disjoint boxes (GDI keeps it in device units too: a later change of
// the window does not move it), and the clipping of outlines against it
// for outputs that have no clip of their own.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>

#include "file_layer.h"

// A box in output units, left <= right and top <= bottom whichever way
// the output's y axis runs.
struct ClipBox {
  int32_t left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
};

// A point of an outline in output units.
struct ClipPoint {
  double x, y;
};

// Points of an outline, in a block that goes with the scope (also when a
// write inside it ends the conversion).  More points than a block holds
// are not kept: fits() tells.
class ClipPoints {
 public:
  explicit ClipPoints(int64_t n);
  ~ClipPoints();
  bool fits() const { return block_ != 0; }
  ClipPoints(const ClipPoints &) = delete;
  ClipPoints &operator=(const ClipPoints &) = delete;
  ClipPoint *data() { return data_; }
  int64_t size() const { return size_; }
  void clear() { size_ = 0; }
  void push_back(ClipPoint p) {
    if (size_ < capacity_) data_[size_++] = p;
  }
  ClipPoint &operator[](int64_t i) { return data_[i]; }
  bool empty() const { return size_ == 0; }
  void assign(const ClipPoint *from, int64_t n) {
    size_ = std::min(n, capacity_);
    std::copy(from, from + size_, data_);
  }
  void swap(ClipPoints &o) {
    std::swap(block_, o.block_);
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

 private:
  HGLOBAL block_ = 0;
  ClipPoint *data_ = nullptr;
  int64_t size_ = 0, capacity_ = 0;
};

class ClipRegion {
 public:
  // A region of more boxes than this (exclusions cut boxes up) stops
  // growing: the exclusion that would pass it is not made, so that more
  // is drawn rather than less.
  static constexpr int kMaxBoxes = 64;

  bool active() const { return active_; }
  int32_t count() const { return count_; }
  const ClipBox &box(int32_t i) const { return boxes_[i]; }

  void Reset() {
    active_ = false;
    count_ = 0;
  }
  void Set(const ClipBox *boxes, int32_t n);
  void Intersect(ClipBox b);
  // Without a region in force, the exclusion is cut from `whole`.
  void Exclude(ClipBox b, ClipBox whole);
  void Offset(int32_t dx, int32_t dy);

  enum Cover { kOutside, kPartly, kInside };
  // How much of `b` the region lets through; no region lets all of it.
  Cover Covers(ClipBox b) const;
  bool Contains(double x, double y) const;
  ClipBox Bounds() const;

  // The parts of a closed outline inside the region, one polygon per
  // box it crosses.
  void ClipPolygon(const ClipPoint *points, int32_t n, const std::function<void(const ClipPoint *, int32_t)> &piece) const;
  // The parts of an open outline inside the region, each a run of
  // connected points.
  void ClipPolyline(const ClipPoint *points, int32_t n, const std::function<void(const ClipPoint *, int32_t)> &run) const;

  bool operator==(const ClipRegion &o) const;

 private:
  bool active_ = false;
  int32_t count_ = 0;
  ClipBox boxes_[kMaxBoxes] = {};
};

// The outline of the ellipse round (cx, cy) with radii rx, ry, from
// `start` to `end` degrees counterclockwise from the positive x axis, y
// up (0 to 360 for the whole ellipse): `point` gets each point, both ends
// included.
void EllipseOutline(double cx, double cy, double rx, double ry, double start, double end,
                    const std::function<void(ClipPoint)> &point);
