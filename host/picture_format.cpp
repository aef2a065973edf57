#include "picture_format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kSniffBytes = 528;  // the PICT header past a 512-byte leading block

// A PICT's version opcode follows picSize (2 bytes) and picFrame (8 bytes).
bool PictVersionAt(const uint8_t *p, size_t have, size_t offset) {
  if (have < offset + 4) return have >= offset + 2 && p[offset] == 0x11 && p[offset + 1] == 0x01;
  const uint8_t *v = p + offset;
  bool version1 = v[0] == 0x11 && v[1] == 0x01;
  bool version2 = v[0] == 0x00 && v[1] == 0x11 && v[2] == 0x02 && v[3] == 0xFF;
  return version1 || version2;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

namespace {

// The input opened for reading, or -1 with the message.  A pipe without a
// writer or a device would block the open itself, so it is opened without
// waiting and judged before anything is read from it.
int OpenRegular(const std::string &path, std::string *error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT ? "no such file" : std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "not a regular file";
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool IsRegularInput(const std::string &path, std::string *error) {
  int fd = OpenRegular(path, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<DetectedFormat> DetectFormat(const std::string &path, std::string *error) {
  int fd = OpenRegular(path, error);
  if (fd < 0) return std::nullopt;
  uint8_t p[kSniffBytes] = {};
  size_t have = 0;
  while (have < sizeof p) {
    ssize_t n = ::read(fd, p + have, sizeof p - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);

  if (have >= 4 && p[0] == 0xD7 && p[1] == 0xCD && p[2] == 0xC6 && p[3] == 0x9A)
    return DetectedFormat{PictureFormat::Metafile};
  if (have >= 16 && p[0] == 0xFF && p[1] == 'W' && p[2] == 'P' && p[3] == 'C') {
    if (p[10] == 1) return DetectedFormat{PictureFormat::Wpg1};
    if (p[10] == 2) return DetectedFormat{PictureFormat::Wpg2};
  }
  if (have >= 2 && p[0] == 'B' && p[1] == 'M') return DetectedFormat{PictureFormat::Bmp};
  if (PictVersionAt(p, have, 512 + 10)) return DetectedFormat{PictureFormat::Pict};
  if (PictVersionAt(p, have, 10)) return DetectedFormat{PictureFormat::Pict, true};
  if (have >= 128 && p[0] == 0x0A && p[1] <= 5 && p[2] <= 1) return DetectedFormat{PictureFormat::Pcx};
  // The standard header alone: type 1 (in memory) or 2 (on disk), nine words.
  if (have >= 18 && (p[0] == 1 || p[0] == 2) && p[1] == 0 && p[2] == 9 && p[3] == 0)
    return DetectedFormat{PictureFormat::Metafile, false, true};
  bool enhancedMetafile = have >= 44 && p[0] == 1 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[40] == ' ' &&
                          p[41] == 'E' && p[42] == 'M' && p[43] == 'F';
  if (enhancedMetafile)
    *error = "an enhanced metafile (EMF); only Windows metafiles (WMF) can be converted";
  else
    *error = "not a picture this kit can read";
  return std::nullopt;
}

std::optional<TargetFormat> TargetFromName(std::string_view name) {
  std::string n = Lower(name);
  if (n == "pict" || n == "pct") return TargetFormat::Pict;
  if (n == "wpg") return TargetFormat::Wpg;
  if (n == "wpg2") return TargetFormat::Wpg2;
  if (n == "wmf") return TargetFormat::Wmf;
  if (n == "svg") return TargetFormat::Svg;
  if (n == "png") return TargetFormat::Png;
  if (n == "pdf") return TargetFormat::Pdf;
  return std::nullopt;
}

std::optional<TargetFormat> TargetFromExtension(std::string_view path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string ext = Lower(path.substr(dot + 1));
  if (ext == "pct" || ext == "pict") return TargetFormat::Pict;
  if (ext == "wpg") return TargetFormat::Wpg;
  if (ext == "wmf") return TargetFormat::Wmf;
  if (ext == "svg") return TargetFormat::Svg;
  if (ext == "png") return TargetFormat::Png;
  if (ext == "pdf") return TargetFormat::Pdf;
  return std::nullopt;
}

std::string_view FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Metafile: return "Windows metafile";
    case PictureFormat::Pict: return "PICT";
    case PictureFormat::Wpg1: return "WPG 1.0";
    case PictureFormat::Wpg2: return "WPG 2.0";
    case PictureFormat::Pcx: return "PCX";
    case PictureFormat::Bmp: return "BMP";
  }
  return "?";
}

std::string_view TargetName(TargetFormat target) {
  switch (target) {
    case TargetFormat::Pict: return "PICT";
    case TargetFormat::Wpg: return "WPG 1.0";
    case TargetFormat::Wpg2: return "WPG 2.0";
    case TargetFormat::Wmf: return "metafile";
    case TargetFormat::Svg: return "SVG";
    case TargetFormat::Png: return "PNG";
    case TargetFormat::Pdf: return "PDF";
  }
  return "?";
}

std::string_view ExtensionFor(TargetFormat target) {
  switch (target) {
    case TargetFormat::Pict: return ".pct";
    case TargetFormat::Wpg:
    case TargetFormat::Wpg2: return ".wpg";
    case TargetFormat::Wmf: return ".wmf";
    case TargetFormat::Svg: return ".svg";
    case TargetFormat::Png: return ".png";
    case TargetFormat::Pdf: return ".pdf";
  }
  return "";
}

namespace {

std::string_view ImportFilter(PictureFormat from) {
  switch (from) {
    case PictureFormat::Pict: return "pictmeta";
    case PictureFormat::Wpg1: return "wpgmeta";
    case PictureFormat::Wpg2: return "wpg2meta";
    case PictureFormat::Pcx: return "pcxmeta";
    case PictureFormat::Bmp: return "bmpmeta";
    case PictureFormat::Metafile: break;
  }
  return "";
}

std::string_view ExportFilter(TargetFormat to) {
  switch (to) {
    case TargetFormat::Pict: return "metapict";
    case TargetFormat::Wpg: return "metawpg";
    case TargetFormat::Wpg2: return "metawpg2";
    case TargetFormat::Svg:
    case TargetFormat::Png:
    case TargetFormat::Pdf: return "metasvg";
    case TargetFormat::Wmf: break;
  }
  return "";
}

}  // namespace

std::vector<ConversionStep> RouteFor(PictureFormat from, TargetFormat to) {
  std::vector<ConversionStep> route;
  if (from != PictureFormat::Metafile) route.push_back({std::string(ImportFilter(from)), TargetFormat::Wmf});
  if (to == TargetFormat::Wmf) return route;
  const bool rendered = to == TargetFormat::Png || to == TargetFormat::Pdf;
  route.push_back({std::string(ExportFilter(to)), rendered ? TargetFormat::Svg : to});
  if (rendered) route.push_back({"", to});
  return route;
}
