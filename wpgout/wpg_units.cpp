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

void WpgPutPoints(WpgWriter &w, const WpgUnits &units, MetaReader &reader, int32_t count) {
  ByteSource &in = reader.source();
  // A copy that the writes cannot reach, made once for the record.
  const WpgUnits::PointMap map(units, reader.dc());
  int32_t i = 0;
  while (i < count) {
    // Points that fit whole in the buffer go straight in; one that would
    // meet a full buffer goes byte by byte, so every flush falls on the
    // byte it always did.
    const int32_t room = (WpgWriter::kBufferSize - w.fill) / 4;
    if (room == 0) {
      const int16_t x = in.ReadWord();
      const int16_t y = in.ReadWord();
      WpgPutWord(w, map.X(x));
      WpgPutWord(w, map.Y(y));
      ++i;
      continue;
    }
    // The fill moves point by point: a read that ends the conversion
    // leaves the buffer as the byte-by-byte puts would have.
    for (const int32_t end = i + std::min(room, count - i); i < end; ++i) {
      const int16_t x = in.ReadWord();
      const int16_t y = in.ReadWord();
      const auto h = static_cast<uint16_t>(map.X(x));
      const auto v = static_cast<uint16_t>(map.Y(y));
      uint8_t *p = w.buffer + w.fill;
      p[0] = static_cast<uint8_t>(h);
      p[1] = static_cast<uint8_t>(h >> 8);
      p[2] = static_cast<uint8_t>(v);
      p[3] = static_cast<uint8_t>(v >> 8);
      w.fill = static_cast<uint16_t>(w.fill + 4);
    }
  }
}
