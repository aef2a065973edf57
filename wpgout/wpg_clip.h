// WPG files have no clipping of their own: the WPG exports cut each shape
// to the clipping region of the drawing state themselves.
#pragma once

#include <cstdint>
#include <functional>

#include "clip_region.h"
#include "meta_reader.h"
#include "wpg_units.h"
#include "wpg_writer.h"

using ClipPiece = std::function<void(const ClipPoint *, int32_t)>;

// A shape given by its outline in WPG units.  False when the region lets
// all of it through (or there is none): it is then drawn as it always was.
// Otherwise it is dealt with here: nothing when it lies wholly outside,
// else `fill` gets each piece of its inside (closed shapes that are
// filled), to be drawn without an outline, and `frame` each run of its
// outline that is inside (when framed), to be drawn without a fill.
bool WpgClipShape(const ClipRegion &clip, const ClipPoint *points, int32_t n, bool closed, bool filled, bool framed,
                  const ClipPiece &fill, const ClipPiece &frame);

// The box a shape's points span, for the region's Covers.
ClipBox WpgClipBounds(const ClipPoint *points, int32_t n);

// The `n` points (x, y) of the record the reader is in, in WPG units,
// into `points`; the input is left where it was.  False when they are too
// many to hold.
bool WpgReadClipPoints(MetaReader &reader, const WpgUnits &units, int32_t n, ClipPoints &points);
// Points of a cut outline, each rounded to WPG units.
void WpgPutClipPoints(WpgWriter &w, const ClipPoint *points, int32_t n);
