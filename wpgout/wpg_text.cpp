#include "wpg_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "metafile_records.h"

namespace {

constexpr uint16_t kOpaque = 0x0002, kClipped = 0x0004;  // ExtTextOut options

}  // namespace

MetaText ReadMetaText(ByteSource &in, uint16_t function, int32_t sizeWords) {
  MetaText t{0, 0, 0, 0, -1.0, 0};
  // Bytes of the record after its header.
  int64_t room = (int64_t{sizeWords} - 3) * 2;
  // A record too short for its fixed fields holds no text; nothing is read
  // from it, so the record after it is not taken for its fields.
  if (room < (function == metarecord::kTextOut ? 6 : 8)) return t;
  if (function == metarecord::kTextOut) {
    const int32_t n = in.ReadWord();
    // The string and its two coordinates must lie inside the record.
    t.count = static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::max<int64_t>(0, room - 6)));
    t.textAt = in.InputPosition();
    in.Skip(t.count + (t.count & 1));
    t.y = in.ReadWord();
    t.x = in.ReadWord();
    return t;
  }
  t.y = in.ReadWord();
  t.x = in.ReadWord();
  const int32_t n = in.ReadWord();
  const auto options = static_cast<uint16_t>(in.ReadWord());
  room -= 8;
  if ((options & (kOpaque | kClipped)) != 0) {  // a rectangle follows
    in.SkipWords(4);
    room -= 8;
  }
  t.count = static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::max<int64_t>(0, room)));
  t.textAt = in.InputPosition();
  const int32_t padded = t.count + (t.count & 1);
  // The spacing array gives each character's advance; only a whole one
  // is taken.
  if (t.count > 0 && room - padded >= 2 * int64_t{t.count}) {
    in.Skip(padded);
    t.spacingAt = in.InputPosition();
    double sum = 0;
    for (int32_t i = 0; i < t.count; ++i) sum += in.ReadWord();
    t.advance = sum;
  }
  return t;
}

double MetaTextWidth(const MetaText &text, const FontRecord *font) {
  if (text.advance >= 0) return text.advance;
  if (font == nullptr) return 0;
  const double width = font->width != 0 ? std::abs(int32_t{font->width}) : std::trunc(std::abs(int32_t{font->height}) * 0.6);
  return width * text.count;
}

void ForEachSpacedCharacter(MetaReader &reader, const MetaText &text, MetaPoint at, const WpgUnits::PointMap &map,
                            const std::function<void(uint8_t, int16_t, int16_t)> &put) {
  ByteSource &in = reader.source();
  const int16_t alignment = reader.dc().textAlignment, xSign = reader.xSign, ySign = reader.ySign;
  const FontRecord *font = reader.SelectedFont();
  const int16_t escapement = font != nullptr ? font->escapement : int16_t{0};
  // Characters run to the right on the output, toward smaller metafile x
  // where the window turns the x axis round; a turned baseline climbs
  // toward smaller y unless the window turns the y axis round.
  const double along = xSign < 0 ? -1.0 : 1.0;
  const double turn = escapement / 10.0 * 3.1415926535 / 180.0;
  const double ux = along * std::cos(turn), uy = (ySign < 0 ? 1.0 : -1.0) * std::sin(turn);
  const int16_t horizontal = alignment & kTextHorizontal;
  // Where the whole text starts, then each character's own point: its
  // left edge, its right edge or its middle, as the alignment says.
  double start = 0;
  double share = 0;  // of each character's own advance
  if (horizontal == kTextHorizontal) {
    start = -text.advance / 2.0;
    share = 0.5;
  } else if ((horizontal & 2) != 0) {
    start = -text.advance;
    share = 1;
  }
  double offset = 0;
  for (int32_t i = 0; i < text.count; ++i) {
    in.InputSeek(static_cast<int32_t>(text.spacingAt + 2 * i));
    const int16_t dx = in.ReadWord();
    in.InputSeek(static_cast<int32_t>(text.textAt + i));
    const auto c = static_cast<uint8_t>(in.ReadByte());
    const double d = start + offset + share * dx;
    int16_t x, y;
    map.Point(TruncateTo16(at.x + ux * d), TruncateTo16(at.y + uy * d), x, y);
    if (reader.clip().Contains(x, y)) put(c, x, y);
    offset += dx;
  }
  in.InputSeek(static_cast<int32_t>(text.spacingAt + 2 * int64_t{text.count}));
}
