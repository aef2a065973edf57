// WPG files have no clipping of their own: the WPG exports cut each shape
// to the clipping region of the drawing state themselves.
#pragma once

#include <cstdint>
#include <functional>

#include "clip_region.h"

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
