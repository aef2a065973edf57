// What kind of picture a file holds, judged from its first bytes, and the
// steps that turn one format into another.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PictureFormat { Metafile, Pict, Wpg1, Wpg2, Pcx, Bmp };

struct DetectedFormat {
  PictureFormat format;
  // A PICT without the 512-byte leading block (as embedded in a document):
  // its filter must be told the picture starts at offset 0.
  bool headerless = false;
  // A Windows metafile with only the standard header, no placeable one:
  // the filters need the placeable form, which the host makes for them.
  bool standardMetafile = false;
};

// The formats a conversion can produce, as named on the command line.
enum class TargetFormat { Pict, Wpg, Wpg2, Wmf, Svg, Png, Pdf };

std::optional<DetectedFormat> DetectFormat(const std::string &path, std::string *error);
// Whether `path` is a regular file that can be read, judged without
// blocking on a pipe or a device; false with the message.
bool IsRegularInput(const std::string &path, std::string *error);
// "pict", "wpg", "wpg2", "wmf", "svg", "png", "pdf"
std::optional<TargetFormat> TargetFromName(std::string_view name);
// .pct/.pict, .wpg, .wmf, .svg, .png, .pdf
std::optional<TargetFormat> TargetFromExtension(std::string_view path);
std::string_view FormatName(PictureFormat format);
std::string_view TargetName(TargetFormat target);     // "PICT", "WPG 1.0", "metafile", "PNG", ...
std::string_view ExtensionFor(TargetFormat target);  // with the dot

// One step of a conversion; each step reads what the one before it wrote.
// A filter step runs a filter library (its name without "lib" and ".so");
// the rendering step, which has no filter, draws the SVG written before it
// into PNG or PDF.
struct ConversionStep {
  std::string filter;
  TargetFormat produces;
  bool operator==(const ConversionStep &) const = default;
};

// The steps that turn `from` into `to`: one filter where one converts the
// pair, else the import filter into a metafile and an export filter from
// it, then the rendering for PNG and PDF.  Empty when nothing converts the
// pair (a metafile into a metafile).
std::vector<ConversionStep> RouteFor(PictureFormat from, TargetFormat to);
