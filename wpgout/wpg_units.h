// Metafile coordinates in WPG units: 1200 to the inch, the y axis turned
// upward so that the top of the picture lands at its height.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "meta_reader.h"
#include "wpg_writer.h"

class WpgUnits {
 public:
  // Takes the bounds and the units per inch the reader settled in its
  // OpenInput; later window records do not change them.  The reader's
  // output frame becomes the picture's box in WPG units, for the window
  // mapping below.
  void Settle(MetaReader &reader);

  // A length: trunc(v * 1200 / units per inch).
  int16_t Scale(double v) const { return TruncateTo16(v * numerator_ / denominator_); }
  // A point, relative to the window origin of `dc`.  A window that is not
  // the picture's box (another extent, or one that runs leftward) is
  // mapped onto the box as a viewer of the metafile shows it, through the
  // reader's mapping.
  int16_t X(const DCState &dc, double x) const {
    if (Mapped(dc)) return reader_->MapX(x);
    return Scale(x - dc.windowOrgX);
  }
  int16_t Y(const DCState &dc, double y) const {
    if (Mapped(dc)) return TruncateTo16(static_cast<double>(pictureHeight_) - reader_->MapY(y));
    const double d = y - dc.windowOrgY;
    const bool flipped = (boundsTop_ < 0 && dc.windowOrgY > 0) || dc.windowExtY < 0;
    return Scale(flipped ? height_ + d : height_ - d);
  }
  // Offsets along each axis, scaled as the points are (an offset in a
  // window that runs leftward runs leftward here), and their sizes.
  int16_t DeltaX(const DCState &dc, double v) const {
    return Mapped(dc) ? TruncateTo16(v * pictureWidth_ / dc.windowExtX) : Scale(v);
  }
  int16_t DeltaY(const DCState &dc, double v) const {
    return Mapped(dc) ? TruncateTo16(v * pictureHeight_ / std::abs(static_cast<double>(dc.windowExtY))) : Scale(v);
  }
  int16_t LengthX(const DCState &dc, double v) const {
    return Mapped(dc) ? TruncateTo16(v * pictureWidth_ / std::abs(static_cast<double>(dc.windowExtX))) : Scale(v);
  }
  int16_t LengthY(const DCState &dc, double v) const { return DeltaY(dc, v); }

  // The picture's size for the Start record.
  uint16_t pictureWidth() const { return pictureWidth_; }
  uint16_t pictureHeight() const { return pictureHeight_; }
  // True when the picture would not fit the 16-bit coordinates at 1200
  // units per inch and the scale was narrowed to make it fit.
  bool fitted() const { return fitted_; }

 private:
  // Whether the metafile set a window (the reader starts the WPG exports'
  // window at 1 × 1) other than the picture's box, which the plain scale
  // above draws as it always has.
  bool Mapped(const DCState &dc) const {
    if (reader_ == nullptr || dc.windowExtX == 0 || dc.windowExtY == 0) return false;
    if (dc.windowExtX == 1 && dc.windowExtY == 1) return false;
    return dc.windowExtX < 0 || std::abs(static_cast<double>(dc.windowExtX)) != width_ ||
           std::abs(static_cast<double>(dc.windowExtY)) != height_;
  }

  const MetaReader *reader_ = nullptr;
  double numerator_ = 1200.0;
  double denominator_ = 1200.0;
  double height_ = 0;  // |bottom - top| in metafile units
  double width_ = 0;
  int16_t boundsTop_ = 0;
  uint16_t pictureWidth_ = 0, pictureHeight_ = 0;
  bool fitted_ = false;
};

// Copies `count` points (x, y) of the record the reader is in to the
// writer, in WPG units.
void WpgPutPoints(WpgWriter &w, const WpgUnits &units, MetaReader &reader, int32_t count);
