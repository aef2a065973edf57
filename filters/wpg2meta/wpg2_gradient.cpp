// Gradient brushes.  A metafile has no gradient fill, so a shape filled
// with one is painted as readers that write metafiles paint it: a stack of
// bands (linear) or rings (radial) of stepped colour, each the shape's
// outline cut to the band, before the shape's own frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include "filter_entry.h"
#include "wpg2_import.h"

namespace {

constexpr double kPi = 3.1415926535;
// No band is wider than this part of an inch at the picture's size.
constexpr double kBandInches = 0.02;
constexpr int kMostBands = 2048;
// Sides of the polygon a ring is cut with.
constexpr int kRingSides = 72;

using Outline = std::vector<Wpg2Point>;

// What of `in` lies where a·x + b·y ≥ c.
Outline Cut(const Outline &in, double a, double b, double c) {
  Outline out;
  out.reserve(in.size() + 4);
  for (size_t i = 0; i < in.size(); ++i) {
    const Wpg2Point &p = in[i], &q = in[(i + 1) % in.size()];
    const double dp = a * p.x + b * p.y - c, dq = a * q.x + b * q.y - c;
    if (dp >= 0) out.push_back(p);
    if ((dp >= 0) != (dq >= 0)) {
      const double t = dp / (dp - dq);
      out.push_back(Wpg2Point{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
    }
  }
  return out;
}

struct Stops {
  int count = 0;
  double offset[Wpg2Gradient::kMostColours + 1] = {};
  Wpg2Colour colour[Wpg2Gradient::kMostColours + 1];
  void Add(double at, const Wpg2Colour &c) {
    offset[count] = at;
    colour[count++] = c;
  }
};

// The colours come last first along the gradient (the way the program
// that writes them means them, and libwpg reads them).  A linear gradient
// with a reference point has its first colour there and the last at both
// ends.
Stops StopsOf(const Wpg2Gradient &g) {
  Stops s;
  const int n = g.count;
  const bool centred = g.kind == Wpg2Gradient::kLinear && g.xref != 0xFFFF && g.yref != 0xFFFF;
  if (n == 2 && centred) {
    const double xr = g.xref / 65536.0, yr = g.yref / 65536.0, tn = std::tan(g.angle * kPi / 180);
    const double ref = std::clamp(tn < 1e2 && tn > -1e2 && tn != -1 ? (yr + xr * tn) / (1 + tn) : xr, 0.0, 1.0);
    s.Add(0, g.colour[1]);
    s.Add(ref, g.colour[0]);
    s.Add(1, g.colour[1]);
    return s;
  }
  for (int i = 0; i < n; ++i) s.Add(double(i) / (n - 1), g.colour[n - 1 - i]);
  return s;
}

// The colour at t (0..1) along the stops.
uint32_t ColourAt(const Stops &g, double t) {
  t = std::clamp(t, 0.0, 1.0);
  int i = 0;
  while (i + 2 < g.count && g.offset[i + 1] < t) ++i;
  const double span = g.offset[i + 1] - g.offset[i];
  const double f = span > 0 ? std::clamp((t - g.offset[i]) / span, 0.0, 1.0) : 0.0;
  const Wpg2Colour &a = g.colour[i], &b = g.colour[i + 1];
  auto mix = [f](uint8_t u, uint8_t v) { return static_cast<uint32_t>(std::lround(u + f * (v - u))); };
  return mix(a.red, b.red) | (mix(a.green, b.green) << 8) | (mix(a.blue, b.blue) << 16);
}

void PaintPiece(const Outline &piece, uint32_t colour, uint32_t &lastColour) {
  if (piece.size() < 3) return;
  if (colour != lastColour) {
    gMeta.brush = MetaBrush{kBrushSolid, colour, 0};
    MetaSwapBrush(gMeta);
    lastColour = colour;
  }
  WritePolygon(piece.data(), static_cast<uint32_t>(std::min<size_t>(piece.size(), 0xFFFF)));
}

// Cutting a band costs a pass over the outline for each of its sides; an
// outline of many points under many bands takes fewer, wider bands rather
// than minutes.
constexpr double kMostCutPoints = 2e6;

int BandsFor(double extent, size_t outlinePoints, int sidesPerBand) {
  const double step = std::max(1.0, gMeta.unitsPerInch * kBandInches);
  const double affordable = kMostCutPoints / (static_cast<double>(outlinePoints) * sidesPerBand);
  const double wanted = std::min({std::ceil(extent / step), affordable, double{kMostBands}});
  return wanted >= 1 ? static_cast<int>(wanted) : 1;  // also for a NaN
}

}  // namespace

bool GradientFills(uint16_t flags) {
  const Wpg2Import &s = gWpg2;
  const int16_t p = s.brushPattern;
  const bool solid = (p >= 0 && p <= 3) || p >= 25;
  return s.gradient.kind != Wpg2Gradient::kNone && s.gradient.count >= 2 && solid && (flags & wpg2::flag::kFilled) != 0;
}

void PaintGradient(const Wpg2Point *points, uint32_t n) {
  if (n < 3) return;
  const Wpg2Gradient &g = gWpg2.gradient;
  const Stops stops = StopsOf(g);
  const Outline outline(points, points + n);
  double left = outline[0].x, right = left, bottom = outline[0].y, top = bottom;
  for (const Wpg2Point &p : outline) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    bottom = std::min(bottom, p.y), top = std::max(top, p.y);
  }
  gMeta.pen = MetaPen{kPenNull, 1, 1, 0};
  MetaSwapPen(gMeta);
  uint32_t lastColour = 0xFFFFFFFF;
  if (g.kind == Wpg2Gradient::kLinear) {
    // At angle 0 the gradient runs from the top down; the angle turns it
    // clockwise as the picture stands.
    const double a = g.angle * kPi / 180;
    const double dx = -std::sin(a), dy = -std::cos(a);
    double lo = outline[0].x * dx + outline[0].y * dy, hi = lo;
    for (const Wpg2Point &p : outline) {
      const double t = p.x * dx + p.y * dy;
      lo = std::min(lo, t), hi = std::max(hi, t);
    }
    const int bands = BandsFor(hi - lo, outline.size(), 2);
    const double w = (hi - lo) / bands;
    for (int i = 0; i < bands; ++i) {
      // Each band reaches half way into the next, which covers it there,
      // so that no seam shows between them.
      Outline piece = Cut(outline, dx, dy, lo + i * w);
      if (i + 1 < bands) piece = Cut(piece, -dx, -dy, -(lo + (i + 1.5) * w));
      PaintPiece(piece, ColourAt(stops, (i + 0.5) / bands), lastColour);
    }
  } else {
    // Rings about the reference point (a fraction of the shape's box, from
    // its left and its top; the middle when the record gives none), the
    // outermost first, each cut down by the next.
    const double fx = g.xref == 0xFFFF ? 0.5 : g.xref / 65536.0;
    const double fy = g.yref == 0xFFFF ? 0.5 : g.yref / 65536.0;
    const double cx = left + fx * (right - left), cy = top - fy * (top - bottom);
    double reach = 0;
    for (const Wpg2Point &p : outline) reach = std::max(reach, std::hypot(p.x - cx, p.y - cy));
    const int rings = BandsFor(reach, outline.size(), kRingSides);
    const double cover = 1 / std::cos(kPi / kRingSides);  // the polygon holds its circle
    for (int i = 0; i < rings; ++i) {
      const double r = reach * (rings - i) / rings;
      Outline piece = outline;
      if (i > 0) {
        for (int k = 0; k < kRingSides && piece.size() >= 3; ++k) {
          const double t = 2 * kPi * k / kRingSides;
          piece = Cut(piece, -std::cos(t), -std::sin(t), -(std::cos(t) * cx + std::sin(t) * cy + r * cover));
        }
      }
      PaintPiece(piece, ColourAt(stops, (rings - i - 0.5) / rings), lastColour);
    }
  }
  SwapPen();
  SwapBrush();
}
