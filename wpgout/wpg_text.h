// The text records both WPG exports translate, read the same way: where
// the string lies, its reference point and, for ExtTextOut, how far its
// spacing array advances.
#pragma once

#include <cstdint>
#include <functional>

#include "meta_reader.h"
#include "wpg_units.h"

struct MetaText {
  int16_t x, y;     // the record's own reference point
  int32_t count;    // bytes of the string, never more than the record holds
  int64_t textAt;   // input offset of the string
  double advance;   // the sum of the spacing array, or -1 without one
  int64_t spacingAt;  // input offset of the spacing array
};

// A TextOut or ExtTextOut record from just after its header.  Leaves the
// input past the fields read; the string is read again from `textAt`.
MetaText ReadMetaText(ByteSource &in, uint16_t function, int32_t sizeWords);

// How far the text runs in metafile units: by its spacing array where it
// has one, else `count` characters of the font's width (three fifths of
// its height where it names no width).
double MetaTextWidth(const MetaText &text, const FontRecord *font);

// Text with a spacing array, one character at a time where its advances
// put it: `put` gets each character the clip in force holds and its point
// on the output (by `map`), the point its alignment names from the text's
// reference point `at` (as MetaTextReference gives it), along the baseline
// that the selected font's escapement (tenths of a degree, counterclockwise
// as the picture shows) turns.  Equation editors set every glyph this way,
// and a text record of the WPG has no spacing of its own.  The input is
// left past the spacing array.
void ForEachSpacedCharacter(MetaReader &reader, const MetaText &text, MetaPoint at, const WpgUnits::PointMap &map,
                            const std::function<void(uint8_t, int16_t, int16_t)> &put);

// The text's starting point in `font`, moving the current position when
// the alignment asks for it.
inline MetaPoint MetaTextReference(MetaReader &reader, const MetaText &text, const FontRecord *font) {
  return reader.TextReference(text.x, text.y, MetaTextWidth(text, font));
}
