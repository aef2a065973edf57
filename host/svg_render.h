// Rendering the kit's own SVG into PNG or PDF through librsvg and cairo.
#pragma once

#include <string>

enum class RenderedFormat { Png, Pdf };

struct RenderRequest {
  std::string svg;     // the SVG file to read
  std::string output;  // the file to write
  RenderedFormat format = RenderedFormat::Png;
  // PNG pixels per inch of the picture's physical size; PDF pages are
  // always the picture's size in points.
  double dpi = 96.0;
};

// Renders; false with a one-line reason in *why, and in *systemError the
// errno of a failed write of the output (0 for any other failure).
// Nothing is printed, and a failure may leave a partial output for the
// caller to remove.  The first call loads the renderer (kRenderModule in
// ../lib beside the running program); one that cannot be loaded is a
// failure like any other.
bool RenderSvg(const RenderRequest &request, std::string *why, int *systemError);

// The renderer's module and its one entry, of RenderSvg's form.
inline constexpr char kRenderModule[] = "libkeelrender.so";
inline constexpr char kRenderEntry[] = "KeelRenderSvg";
using RenderSvgEntry = bool (*)(const RenderRequest &request, std::string *why, int *systemError);

// The largest PNG side and area rendered; a --dpi that asks for more is
// refused before any memory is taken.
inline constexpr double kMostPngSide = 32767.0;
inline constexpr double kMostPngPixels = 268435456.0;  // 2^28, a 1 GiB surface
