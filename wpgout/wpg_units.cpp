#include "wpg_units.h"

#include <algorithm>
#include <cstdlib>

void WpgUnits::Settle(const MetaReader &reader) {
  const int32_t width = std::abs(int32_t{reader.boundsRight} - reader.boundsLeft);
  const int32_t height = std::abs(int32_t{reader.boundsBottom} - reader.boundsTop);
  boundsLeft_ = reader.boundsLeft;
  boundsTop_ = reader.boundsTop;
  height_ = height;
  width_ = width;
  numerator_ = 1200.0;
  denominator_ = reader.unitsPerInch == 0 ? 1200.0 : reader.unitsPerInch;
  fitted_ = false;
  mapMade_ = false;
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

WpgUnits::PointMap::PointMap(Make, const WpgUnits &u, const DCState &dc)
    : origin_{double(dc.windowOrgX), double(dc.windowOrgY)},
      scale_{dc.windowScaleX, dc.windowScaleY},
      viewportOrigin_{0.0, 0.0},
      boundsOrigin_{0.0, 0.0},
      before_{0.0, 0.0},
      beforeSign_{1.0, 1.0},
      numerator_{u.numerator_, u.numerator_},
      denominator_{u.denominator_, u.denominator_},
      after_{0.0, 0.0},
      afterSign_{1.0, 1.0} {
  // The first window's direction decides which way y runs.
  const double up = (u.boundsTop_ < 0 && dc.windowOrgY > 0) || (dc.windowExtY < 0) != (dc.windowScaleY < 0) ? 1.0 : -1.0;
  if (dc.viewportSet) {
    // Where GDI puts the point on the device, whose units are those of the
    // picture's own box.
    scale_ = Pair{RatioX(dc), RatioY(dc)};
    viewportOrigin_ = Pair{double(dc.viewportOrgX), double(dc.viewportOrgY)};
    boundsOrigin_ = Pair{double(u.boundsLeft_), double(u.boundsTop_)};
    before_ = Pair{0.0, u.height_};
    beforeSign_ = Pair{1.0, -1.0};
  } else if (u.Mapped(dc)) {
    // The first window drawn onto the picture's box.
    numerator_ = Pair{double(u.pictureWidth_), double(u.pictureHeight_)};
    denominator_ = Pair{FirstExtentX(dc), std::abs(FirstExtentY(dc))};
    after_ = Pair{0.0, double(u.pictureHeight_)};
    afterSign_ = Pair{1.0, up};
  } else {
    before_ = Pair{0.0, u.height_};
    beforeSign_ = Pair{1.0, up};
  }
}

void WpgPutPoints(WpgWriter &w, const WpgUnits &units, MetaReader &reader, int32_t count) {
  ByteSource &in = reader.source();
  // A copy that the writes cannot reach, made once for the record.
  const WpgUnits::PointMap map(units, reader.dc());
  int32_t i = 0;
  while (i < count) {
    // Points whose bytes are all in the input's buffer and fit whole in
    // the writer's go straight across; one that would run into a refill or
    // a full buffer goes word by word and byte by byte, so every refill,
    // flush and progress step falls on the byte it always did.
    size_t buffered = 0;
    const uint8_t *from = in.Buffered(&buffered);
    const int32_t room = (WpgWriter::kBufferSize - w.fill) / 4;
    const int32_t n = std::min({room, count - i, static_cast<int32_t>(buffered / 4)});
    if (n == 0) {
      const int16_t x = in.ReadWord();
      const int16_t y = in.ReadWord();
      int16_t h, v;
      map.Point(x, y, h, v);
      WpgPutWord(w, h);
      WpgPutWord(w, v);
      ++i;
      continue;
    }
    uint8_t *to = w.buffer + w.fill;
    for (int32_t k = 0; k < n; ++k, from += 4, to += 4) {
      map.Point(from, to);
    }
    in.Consume(static_cast<size_t>(n) * 4);
    w.fill = static_cast<uint16_t>(w.fill + n * 4);
    i += n;
  }
}
