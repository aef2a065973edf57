// What kind of picture a file holds, judged from its first bytes, and which
// filter turns one format into another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
enum class TargetFormat { Pict, Wpg, Wpg2, Wmf, Svg };

std::optional<DetectedFormat> DetectFormat(const std::string &path, std::string *error);
// Whether `path` is a regular file that can be read, judged without
// blocking on a pipe or a device; false with the message.
bool IsRegularInput(const std::string &path, std::string *error);
std::optional<TargetFormat> TargetFromName(std::string_view name);        // "pict", "wpg", "wpg2", "wmf", "svg"
std::optional<TargetFormat> TargetFromExtension(std::string_view path);   // .pct/.pict, .wpg, .wmf, .svg
std::string_view FormatName(PictureFormat format);
std::string_view ExtensionFor(TargetFormat target);  // with the dot

// The filter library name (without "lib" and ".so"), or nothing when no
// filter converts `from` into `to`.
std::optional<std::string> FilterFor(PictureFormat from, TargetFormat to);
