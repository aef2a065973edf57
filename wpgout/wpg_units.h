// Metafile coordinates in WPG units: 1200 to the inch, the y axis turned
// upward so that the top of the picture lands at its height.
#pragma once

#include <cmath>
#include <cstdint>

#include "meta_reader.h"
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
  int16_t X(const DCState &dc, double x) const { return PointMap(*this, dc).X(x); }
  int16_t Y(const DCState &dc, double y) const { return PointMap(*this, dc).Y(y); }

  // The mapping of points under one drawing state: what depends only on
  // the state is settled when the map is made, so a record's many points
  // pay only for their own arithmetic, in the order X and Y always did it.
  class PointMap {
   public:
    PointMap(const WpgUnits &u, const DCState &dc)
        : numerator_(u.numerator_),
          denominator_(u.denominator_),
          height_(u.height_),
          pictureWidth_(u.pictureWidth_),
          pictureHeight_(u.pictureHeight_),
          boundsLeft_(u.boundsLeft_),
          boundsTop_(u.boundsTop_),
          viewport_(dc.viewportSet),
          mapped_(!dc.viewportSet && u.Mapped(dc)),
          orgX_(dc.windowOrgX),
          orgY_(dc.windowOrgY),
          scaleX_(dc.viewportSet ? RatioX(dc) : dc.windowScaleX),
          scaleY_(dc.viewportSet ? RatioY(dc) : dc.windowScaleY),
          viewportOrgX_(dc.viewportOrgX),
          viewportOrgY_(dc.viewportOrgY),
          extentX_(FirstExtentX(dc)),
          extentY_(std::abs(FirstExtentY(dc))),
          // The first window's direction decides which way y runs.
          flipped_((u.boundsTop_ < 0 && dc.windowOrgY > 0) || (dc.windowExtY < 0) != (dc.windowScaleY < 0)) {}

    int16_t X(double x) const {
      if (viewport_) return Scale((x - orgX_) * scaleX_ + viewportOrgX_ - boundsLeft_);
      const double d = (x - orgX_) * scaleX_;
      return mapped_ ? TruncateTo16(d * pictureWidth_ / extentX_) : Scale(d);
    }
    int16_t Y(double y) const {
      if (viewport_) return Scale(height_ - ((y - orgY_) * scaleY_ + viewportOrgY_ - boundsTop_));
      const double d = (y - orgY_) * scaleY_;
      if (mapped_) {
        const double v = d * pictureHeight_ / extentY_;
        return TruncateTo16(flipped_ ? pictureHeight_ + v : pictureHeight_ - v);
      }
      return Scale(flipped_ ? height_ + d : height_ - d);
    }

   private:
    int16_t Scale(double v) const { return TruncateTo16(v * numerator_ / denominator_); }

    // The units' own values, copied so that the bytes the writer puts
    // cannot be taken to change them between points.
    double numerator_, denominator_, height_;
    double pictureWidth_, pictureHeight_, boundsLeft_, boundsTop_;
    bool viewport_, mapped_;
    double orgX_, orgY_;
    double scaleX_, scaleY_;  // the viewport's ratio once it is placed
    double viewportOrgX_, viewportOrgY_;
    double extentX_, extentY_;
    bool flipped_;
  };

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
    const PointMap map(*this, dc);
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
};

// Copies `count` points (x, y) of the record the reader is in to the
// writer, in WPG units.
void WpgPutPoints(WpgWriter &w, const WpgUnits &units, MetaReader &reader, int32_t count);
