// Metafile coordinates in WPG units: 1200 to the inch, the y axis turned
// upward so that the top of the picture lands at its height.
#pragma once

#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "meta_reader.h"
#include "point_pair.h"
#include "wpg_writer.h"

class WpgUnits {
 public:
  // Takes the bounds and the units per inch the reader settled in its
  // OpenInput; later window records do not change them.  The bounds are
  // also the box a placed viewport's device units are laid on.
  void Settle(const MetaReader &reader);

  // A length: trunc(v * 1200 / units per inch).
  int16_t Scale(double v) const { return TruncateTo16(v * numerator_ / denominator_); }
  // A point, relative to the window origin of `dc`, a later window of
  // another extent drawn at its size in the first one.  A first window
  // that is not the picture's box (another extent, or one that runs
  // leftward) is drawn onto the box, as a viewer of the metafile shows it.
  // Once the metafile places the viewport, a point goes where GDI puts it
  // on the device, whose units are those of the picture's own box.
  int16_t X(const DCState &dc, double x) const { return Map(dc).X(x); }
  int16_t Y(const DCState &dc, double y) const { return Map(dc).Y(y); }

  // The mapping of points under one drawing state: what depends only on
  // the state is settled when the map is made, so a record's many points
  // pay only for their own arithmetic.
  class PointMap {
   public:
    PointMap(const WpgUnits &u, const DCState &dc) : PointMap(u.Map(dc)) {}

    int16_t X(double x) const { return TruncateTo16(Apply(Pair{x, 0.0})[0]); }
    int16_t Y(double y) const { return TruncateTo16(Apply(Pair{0.0, y})[1]); }
    // Both coordinates of a point at once.
    void Point(double x, double y, int16_t &h, int16_t &v) const {
      const Whole n = Truncate(Apply(Pair{x, y}));
      h = static_cast<int16_t>(n[0]);
      v = static_cast<int16_t>(n[1]);
    }
    // The point whose x and y are the four little-endian bytes at `from`,
    // put at `to` in the same form.
    void Point(const uint8_t *from, uint8_t *to) const {
#ifdef __SSE2__
      int32_t both;
      std::memcpy(&both, from, sizeof both);
      __m128i p = _mm_cvtsi32_si128(both);
      p = _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);  // each half widened with its sign
      p = _mm_cvttpd_epi32(Clamp(Apply(_mm_cvtepi32_pd(p))));
      both = _mm_cvtsi128_si32(_mm_packs_epi32(p, p));   // in range, so narrowed as they stand
      std::memcpy(to, &both, sizeof both);
#else
      if constexpr (std::endian::native == std::endian::little) {
        Halves p;
        std::memcpy(&p, from, sizeof p);
        p = __builtin_convertvector(Truncate(Apply(__builtin_convertvector(p, Pair))), Halves);
        std::memcpy(to, &p, sizeof p);
      } else {
        int16_t h, v;
        Point(GetLE16(from), GetLE16(from + 2), h, v);
        PutLE16(static_cast<uint16_t>(h), to);
        PutLE16(static_cast<uint16_t>(v), to + 2);
      }
#endif
    }

   private:
    friend class WpgUnits;
    struct Make {};
    PointMap() = default;
    PointMap(Make, const WpgUnits &u, const DCState &dc);

    // Whichever way the state maps them (through a placed viewport, onto
    // the picture's box, or by the plain scale), both axes go through the
    // same steps, side by side in one pair of doubles.  A step that a
    // mapping has no use for adds 0 or multiplies by 1 or -1, which IEEE
    // arithmetic does exactly (a - b is a + -b), so each coordinate comes
    // out bit for bit as that mapping's own formula gives it.
    using Pair = pointpair::Pair;
    using Whole = pointpair::Whole;
    using Halves = pointpair::Halves;
    static Pair Clamp(Pair t) { return pointpair::Clamp(t); }
    static Whole Truncate(Pair t) { return pointpair::Truncate(t); }
    Pair Apply(Pair t) const {
      t = (t - origin_) * scale_;
      t = (t + viewportOrigin_) - boundsOrigin_;
      t = before_ + t * beforeSign_;
      t = t * numerator_ / denominator_;
      return after_ + t * afterSign_;
    }

    Pair origin_, scale_;                   // the window's origin and scale
    Pair viewportOrigin_, boundsOrigin_;    // where a placed viewport puts it
    Pair before_, beforeSign_;              // y turned upward before the scale
    Pair numerator_, denominator_;          // the scale to WPG units
    Pair after_, afterSign_;                // y turned upward after it
  };

  // The map of `dc`, made again only when a setting it depends on has
  // changed: most records draw under the state the one before drew under.
  // It lasts until a map of another state is asked for; one that stays in
  // use while the writer puts bytes is better copied (a PointMap of its
  // own), so that its values are known not to change with them.
  const PointMap &Map(const DCState &dc) const {
    MapKey key;
    std::memcpy(key.placement, &dc.windowOrgX, sizeof key.placement);
    std::memcpy(key.scales, &dc.windowScaleX, sizeof key.scales);
    key.mappingMode = dc.mappingMode;
    key.viewportSet = dc.viewportSet;
    if (!mapMade_ || !(key == mapKey_)) {
      map_ = PointMap(PointMap::Make{}, *this, dc);
      mapKey_ = key;
      mapMade_ = true;
    }
    return map_;
  }

  // Offsets along each axis, scaled as the points are (an offset in a
  // window that runs leftward runs leftward here), and lengths.
  int16_t DeltaX(const DCState &dc, double v) const {
    if (dc.viewportSet) return Scale(v * RatioX(dc));
    return Mapped(dc) ? TruncateTo16(v * dc.windowScaleX * pictureWidth_ / FirstExtentX(dc)) : Scale(v);
  }
  int16_t DeltaY(const DCState &dc, double v) const {
    if (dc.viewportSet) return Scale(v * RatioY(dc));
    return Mapped(dc) ? TruncateTo16(v * std::abs(dc.windowScaleY) * pictureHeight_ / std::abs(FirstExtentY(dc)))
                      : Scale(v);
  }
  int16_t LengthX(const DCState &dc, double v) const {
    if (dc.viewportSet) return Scale(v * std::abs(RatioX(dc)));
    return Mapped(dc) ? TruncateTo16(v * std::abs(dc.windowScaleX) * pictureWidth_ / std::abs(FirstExtentX(dc)))
                      : Scale(v);
  }
  int16_t LengthY(const DCState &dc, double v) const {
    return dc.viewportSet ? Scale(v * std::abs(RatioY(dc))) : DeltaY(dc, v);
  }

  // Where the clip region of the drawing state is kept: a point in WPG
  // units, and the whole picture.
  bool OutputPoint(const DCState &dc, double x, double y, int32_t &h, int32_t &v) const {
    const PointMap &map = Map(dc);
    h = map.X(x);
    v = map.Y(y);
    return true;
  }
  ClipBox PictureBox() const { return ClipBox{0, 0, pictureWidth_, pictureHeight_}; }

  // The picture's size for the Start record.
  uint16_t pictureWidth() const { return pictureWidth_; }
  uint16_t pictureHeight() const { return pictureHeight_; }
  // True when the picture would not fit the 16-bit coordinates at 1200
  // units per inch and the scale was narrowed to make it fit.
  bool fitted() const { return fitted_; }

 private:
  // What a point map depends on besides the units themselves: the
  // window's and the viewport's origins and extents, which the drawing
  // state keeps side by side, the window's scales, bit for bit, and the
  // mapping mode and whether the viewport was placed.
  struct MapKey {
    uint8_t placement[8 * sizeof(int16_t)];
    uint8_t scales[2 * sizeof(double)];
    int16_t mappingMode;
    bool viewportSet;
    bool operator==(const MapKey &o) const {
      return std::memcmp(placement, o.placement, sizeof placement) == 0 &&
             std::memcmp(scales, o.scales, sizeof scales) == 0 && mappingMode == o.mappingMode &&
             viewportSet == o.viewportSet;
    }
  };
  static_assert(offsetof(DCState, viewportExtY) - offsetof(DCState, windowOrgX) == 7 * sizeof(int16_t));
  static_assert(offsetof(DCState, windowScaleY) - offsetof(DCState, windowScaleX) == sizeof(double));

  // Device units per logical unit along each axis.
  static double RatioX(const DCState &dc) {
    return ExtentsScale(dc, dc.windowExtX, dc.viewportExtX) ? double(dc.viewportExtX) / dc.windowExtX : 1.0;
  }
  static double RatioY(const DCState &dc) {
    return ExtentsScale(dc, dc.windowExtY, dc.viewportExtY) ? double(dc.viewportExtY) / dc.windowExtY : 1.0;
  }
  // The metafile's first window extent (the reader starts the WPG exports'
  // window at 1 x 1, which is no window).
  static double FirstExtentX(const DCState &dc) { return dc.windowExtX * dc.windowScaleX; }
  static double FirstExtentY(const DCState &dc) { return dc.windowExtY * dc.windowScaleY; }
  // Whether the first window is not the picture's box, which the plain
  // scale draws as it always has.
  bool Mapped(const DCState &dc) const {
    const double fx = FirstExtentX(dc), fy = FirstExtentY(dc);
    if (fx == 0 || fy == 0 || (fx == 1 && fy == 1)) return false;
    return fx < 0 || std::abs(fx) != width_ || std::abs(fy) != height_;
  }

  double numerator_ = 1200.0;
  double denominator_ = 1200.0;
  double height_ = 0;  // |bottom - top| in metafile units
  double width_ = 0;
  int16_t boundsLeft_ = 0, boundsTop_ = 0;
  uint16_t pictureWidth_ = 0, pictureHeight_ = 0;
  bool fitted_ = false;
  mutable bool mapMade_ = false;
  mutable MapKey mapKey_{};
  mutable PointMap map_;
};

// Copies `count` points (x, y) of the record the reader is in to the
// writer, in WPG units.
void WpgPutPoints(WpgWriter &w, const WpgUnits &units, MetaReader &reader, int32_t count);
