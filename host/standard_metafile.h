// Metafiles that start with the 18-byte standard header and lack the
// placeable one in front of it.  The filters read only placeable metafiles,
// so the host writes a copy with a placeable header made from what the
// metafile's own records say about its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PlaceableBounds {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t unitsPerInch = 96;
  // Where the box came from: the window the records set, or the points the
  // drawing records reach (or nothing at all).
  enum class Source { Window, Drawing, Nothing } source = Source::Nothing;
};

// The box and scale of a standard metafile held in memory (its standard
// header first): the first SetWindowOrg/SetWindowExt, else the extents of
// the drawing records; the units per inch of a fixed mapping mode, else 96.
PlaceableBounds StandardMetafileBounds(const uint8_t *data, size_t size);

// The 22-byte placeable header for `bounds`, checksum included.
void PlaceableHeader(const PlaceableBounds &bounds, uint8_t out[22]);

// Writes `tempPath` (an existing empty file) as the placeable form of the
// standard metafile `input`; false with the reason in *why.
bool WritePlaceableCopy(const std::string &input, const std::string &tempPath, PlaceableBounds *bounds,
                        std::string *why);
