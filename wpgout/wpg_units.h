// Metafile coordinates in WPG units: 1200 to the inch, the y axis turned
// upward so that the top of the picture lands at its height.
#pragma once

#include <cstdint>

#include "meta_reader.h"
#include "wpg_writer.h"

class WpgUnits {
 public:
  // Takes the bounds and the units per inch the reader settled in its
  // OpenInput; later window records do not change them.
  void Settle(const MetaReader &reader);

  // A length: trunc(v * 1200 / units per inch).
  int16_t Scale(double v) const { return TruncateTo16(v * numerator_ / denominator_); }
  // A point, relative to the window origin of `dc`, a later window of
  // another extent drawn at its size in the first one.
  int16_t X(const DCState &dc, double x) const { return Scale((x - dc.windowOrgX) * dc.windowScaleX); }
  int16_t Y(const DCState &dc, double y) const {
    const double d = (y - dc.windowOrgY) * dc.windowScaleY;
    // The first window's direction decides which way y runs.
    const bool upward = (dc.windowExtY < 0) != (dc.windowScaleY < 0);
    const bool flipped = (boundsTop_ < 0 && dc.windowOrgY > 0) || upward;
    return Scale(flipped ? height_ + d : height_ - d);
  }

  // Where the clip region of the drawing state is kept: a point in WPG
  // units, and the whole picture.
  bool OutputPoint(const DCState &dc, double x, double y, int32_t &h, int32_t &v) const {
    h = X(dc, x);
    v = Y(dc, y);
    return true;
  }
  ClipBox PictureBox() const { return ClipBox{0, 0, pictureWidth_, pictureHeight_}; }

  // Called when the metafile sets its window extent.  A window whose
  // coordinates would leave the 16 bits at this scale is drawn onto the
  // picture's bounds instead (as a viewer of the metafile shows it), so
  // that its far side neither wraps round nor piles up on the edge.
  void FitWindow(const DCState &dc);

  // The picture's size for the Start record.
  uint16_t pictureWidth() const { return pictureWidth_; }
  uint16_t pictureHeight() const { return pictureHeight_; }
  // True when the picture would not fit the 16-bit coordinates at 1200
  // units per inch and the scale was narrowed to make it fit.
  bool fitted() const { return fitted_; }

 private:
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
