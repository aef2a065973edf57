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

// The files of `files` (paths) that LibreOffice drew no picture of, when it
// renders them all in one start as above; when it fails to run, the list
// ends with what it said.
std::vector<std::string> UndrawnByLibreOffice(const std::string &dir, const std::vector<std::string> &files);

// Has libwpg's wpg2svg read the WPG file into OUT.svg and ImageMagick draw
// that as OUT.png; the status is wpg2svg's, or ImageMagick's when that
// failed.
CommandResult DrawWithWpg2svg(const std::string &wpg, const std::string &out);

// What libwmf's wmf2svg made of a metafile: its run, the SVG it wrote
// (to OUT.svg), and the pictures of the bitmaps it drew, which it writes
// as PNG files beside the SVG and names in its image elements, in drawing
// order.  Each image element is kept too, for its place and size.
struct Wmf2svgDrawing {
  CommandResult run;
  std::string svg;
  std::vector<std::string> images;    // paths of the PNG files
  std::vector<std::string> elements;  // the image elements' text
  // wmf2svg says "ERROR" on a record it cannot draw (a DIB it refuses)
  // and still exits 0.
  bool clean() const { return run.status == 0 && (run.out + run.err).find("ERROR") == std::string::npos; }
};
Wmf2svgDrawing DrawWithWmf2svg(const std::string &wmf, const std::string &out);

// A picture's pixels as ImageMagick reads them, top row first, 3 bytes
// each (8-bit RGB); empty when it cannot read the file.
Bytes MagickPixels(const std::string &file);

// The pixels of two pictures that differ by more than `fuzzPercent`
// (ImageMagick's `compare -metric AE`); NaN when compare could not compare
// them, so that no bound a test puts on the count holds.
double DifferentPixels(const std::string &a, const std::string &b, int fuzzPercent);

// Trims a rendering (PNG) to the picture and brings it to 48 x 24 pixels,
// in OUT: renderers draw lines of different widths, which averaging over
// blocks of pixels absorbs, while a shape out of place or in the wrong
// colour still shows.
CommandResult NormaliseRendering(const std::string &png, const std::string &out);

// The share of the pixels of two renderings normalised as above that
// differ by more than a fuzz (30%) that absorbs smoothing; NaN as for
// DifferentPixels.
double NormalisedDifference(const std::string &a, const std::string &b);

// How far two drawings of one picture differ: both are blurred a little
// first, so that the one-pixel edges where two renderers round differently
// fade below the fuzz (25%), while a shape out of place, of the wrong
// colour or missing does not.  NaN as for DifferentPixels.
double RenderingsDiffer(const std::string &a, const std::string &b);

// The pixels of a drawing that are not white.
double InkPixels(const std::string &png);
// How much ink a drawing holds: each pixel's darkness (0 white, 1 black)
// summed, so that a line twice as wide counts twice, however the renderer
// smooths its edges; NaN when it cannot be read.
double InkAmount(const std::string &png);

// The size of a drawing's ink, trimmed of the white around it; 0 x 0 when
// it cannot be read.
struct PixelSize {
  int width = 0, height = 0;
};
PixelSize TrimmedSize(const std::string &png);

// LibreOffice draws a metafile in the middle of a whole page, but a WPG on
// a page of the picture's size: the middle of `page`, cut to the size of
// `sized`, is what compares with `sized`.  Returns the cut picture's path.
std::string CutToSizeOf(const std::string &page, const std::string &sized);

// Where a drawing's ink lies, for text the renderers set in fonts of their
// own choosing: the trimmed ink's width over its height, and which cells
// of a 16 x 4 grid laid over it hold ink.  Text lost, set at one point or
// stacked shows in both; a different face does not.
struct InkLayout {
  double aspect = 0;  // 0 when the picture could not be read or is blank
  std::string cells;  // 64 of '0' or '1', row by row
};
InkLayout InkLayoutOf(const std::string &png);
// The cells in which two layouts differ (64 when either is missing).
int LayoutCellsDiffer(const InkLayout &a, const InkLayout &b);
