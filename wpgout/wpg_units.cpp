#include "wpg_units.h"

#include <algorithm>
#include <cstdlib>

void WpgUnits::Settle(const MetaReader &reader) {
  const int32_t width = std::abs(int32_t{reader.boundsRight} - reader.boundsLeft);
  const int32_t height = std::abs(int32_t{reader.boundsBottom} - reader.boundsTop);
  boundsTop_ = reader.boundsTop;
  height_ = height;
  width_ = width;
  numerator_ = 1200.0;
  denominator_ = reader.unitsPerInch == 0 ? 1200.0 : reader.unitsPerInch;
  fitted_ = false;
  // A picture larger than 32767 WPG units (27 inches) cannot be drawn in
  // signed 16-bit coordinates: rather than let its far side wrap round or
  // pile up on the edge, the whole picture is drawn smaller, its largest
  // side just fitting.
  const int32_t largest = std::max(width, height);
  if (largest > 0 && largest * numerator_ / denominator_ > 32767.0) {
    numerator_ = 32767.0;
    denominator_ = largest;
    fitted_ = true;
  }
  pictureWidth_ = static_cast<uint16_t>(Scale(width));
  pictureHeight_ = static_cast<uint16_t>(Scale(height));
}

void WpgUnits::FitWindow(const DCState &dc) {
  const double extentX = std::abs(int32_t{dc.windowExtX}), extentY = std::abs(int32_t{dc.windowExtY});
  const double largest = std::max(extentX, extentY);
  if (largest * numerator_ / denominator_ <= 32767.0 || width_ == 0 || height_ == 0) return;
  // One factor for both axes, the one that keeps the whole window inside
  // the bounds; an axis of no extent does not limit it.
  double fit = extentX > 0 ? width_ / extentX : height_ / extentY;
  if (extentY > 0) fit = std::min(fit, height_ / extentY);
  numerator_ *= fit;
  // The y axis is turned round the window's height now: its top lands at
  // the picture's top.
  height_ = extentY > 0 ? extentY : height_ / fit;
  fitted_ = true;
}

void WpgPutPoints(WpgWriter &w, const WpgUnits &units, MetaReader &reader, int32_t count) {
  ByteSource &in = reader.source();
  const DCState &dc = reader.dc();
  for (int32_t i = 0; i < count; ++i) {
    const int16_t x = in.ReadWord();
    const int16_t y = in.ReadWord();
    WpgPutWord(w, units.X(dc, x));
    WpgPutWord(w, units.Y(dc, y));
  }
}
