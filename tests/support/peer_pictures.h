// The independent renderers the picture filters are held against:
// LibreOffice draws a file as a PNG, ImageMagick counts how far two
// drawings differ.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

// True when every one of the programs is found on PATH.
bool ProgramsOnPath(const std::vector<std::string> &programs);

// Renders every file (paths) to DIR/png/STEM.png in one LibreOffice start,
// since each start takes seconds.  Its profile lives in DIR/lo, so that the
// user's own is neither read nor changed.
CommandResult RenderWithLibreOffice(const std::string &dir, const std::vector<std::string> &files);

// Has libwpg's wpg2svg read the WPG file into OUT.svg and ImageMagick draw
// that as OUT.png; the status is wpg2svg's, or ImageMagick's when that
// failed.
CommandResult DrawWithWpg2svg(const std::string &wpg, const std::string &out);

// The pixels of two pictures that differ by more than `fuzzPercent`
// (ImageMagick's `compare -metric AE`); NaN when compare could not compare
// them, so that no bound a test puts on the count holds.
double DifferentPixels(const std::string &a, const std::string &b, int fuzzPercent);
