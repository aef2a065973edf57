#include "standard_metafile.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_order.h"
#include "metafile_records.h"

namespace {

constexpr size_t kStandardHeaderBytes = 18;

// Record numbers met only here: the host reads the drawing records'
// coordinates, the filters have no need to.
constexpr uint16_t kSetPixel = 0x041F;
constexpr uint16_t kDibBitBlt = 0x0940;
constexpr uint16_t kSetDibToDevice = 0x0D33;

struct Extents {
  int32_t xMin = INT32_MAX, yMin = INT32_MAX, xMax = INT32_MIN, yMax = INT32_MIN;
  bool any() const { return xMin <= xMax; }
  void Add(int32_t x, int32_t y) {
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  }
};

// The parameter words of one record, as signed 16-bit values; reads past
// the record's end give 0, so a short record cannot reach outside it.
class Params {
 public:
  Params(const uint8_t *p, size_t words) : p_(p), words_(words) {}
  int16_t operator[](size_t i) const { return i < words_ ? GetLE16(p_ + 2 * i) : int16_t{0}; }
  size_t words() const { return words_; }

 private:
  const uint8_t *p_;
  size_t words_;
};

// A box given as bottom, right, top, left from word `first` on.
void AddBox(Extents &e, const Params &p, size_t first) {
  e.Add(p[first + 3], p[first + 2]);
  e.Add(p[first + 1], p[first]);
}

// x, y pairs from word `first` on, `count` of them (only those inside).
void AddPoints(Extents &e, const Params &p, size_t first, size_t count) {
  for (size_t i = 0; i < count && first + 2 * i + 1 < p.words(); ++i) e.Add(p[first + 2 * i], p[first + 2 * i + 1]);
}

// A destination given as height, width, y, x from word `first` on.
void AddDestination(Extents &e, const Params &p, size_t first) {
  int32_t x = p[first + 3], y = p[first + 2];
  e.Add(x, y);
  e.Add(x + p[first + 1], y + p[first]);
}

// Text reaches past the point it starts at: by its height, and by about
// six tenths of its height for each character.
void AddText(Extents &e, int32_t x, int32_t y, size_t characters, int32_t height) {
  e.Add(x, y);
  e.Add(x + static_cast<int32_t>(static_cast<double>(characters) * height * 0.6), y + height);
}

void AddDrawing(Extents &e, uint16_t function, const Params &p, int32_t textHeight) {
  namespace r = metarecord;
  switch (function) {
    case r::kLineTo:
    case r::kMoveTo: e.Add(p[1], p[0]); break;
    case r::kRectangle:
    case r::kEllipse: AddBox(e, p, 0); break;
    case r::kRoundRect: AddBox(e, p, 2); break;
    case r::kArc:
    case r::kPie:
    case r::kChord: AddBox(e, p, 4); break;
    case r::kPolygon:
    case r::kPolyline: AddPoints(e, p, 1, static_cast<uint16_t>(p[0])); break;
    case r::kPolyPolygon: {
      size_t polygons = static_cast<uint16_t>(p[0]), points = 0;
      for (size_t i = 0; i < polygons; ++i) points += static_cast<uint16_t>(p[1 + i]);
      AddPoints(e, p, 1 + polygons, points);
      break;
    }
    case r::kTextOut: {
      size_t count = static_cast<uint16_t>(p[0]);
      size_t at = 1 + (count + 1) / 2;
      AddText(e, p[at + 1], p[at], count, textHeight);
      break;
    }
    case r::kExtTextOut: AddText(e, p[1], p[0], static_cast<uint16_t>(p[2]), textHeight); break;
    case kSetPixel: e.Add(p[3], p[2]); break;
    case kDibBitBlt: AddDestination(e, p, 4); break;
    case r::kDibStretchBlt: AddDestination(e, p, 6); break;
    case r::kStretchDib: AddDestination(e, p, 7); break;
    case kSetDibToDevice: AddDestination(e, p, 5); break;
    default: break;
  }
}

// Logical units per inch of the fixed mapping modes; text, isotropic and
// anisotropic modes count in pixels, taken as 96 to the inch.
uint16_t UnitsPerInch(int16_t mappingMode) {
  switch (mappingMode) {
    case 2: return 254;   // tenths of a millimetre
    case 3: return 2540;  // hundredths of a millimetre
    case 4: return 100;   // hundredths of an inch
    case 5: return 1000;  // thousandths of an inch
    case 6: return 1440;  // twips
    default: return 96;
  }
}

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

PlaceableBounds StandardMetafileBounds(const uint8_t *data, size_t size) {
  PlaceableBounds b;
  bool originSeen = false, extentSeen = false, modeSeen = false;
  int32_t orgX = 0, orgY = 0, extX = 0, extY = 0;
  Extents drawn;
  int32_t textHeight = 12;
  size_t at = size >= 4 ? static_cast<size_t>(static_cast<uint16_t>(GetLE16(data + 2))) * 2 : size;
  at = std::max(at, kStandardHeaderBytes);
  while (at + 6 <= size) {
    uint64_t words = static_cast<uint32_t>(GetLE32(data + at));
    uint16_t function = static_cast<uint16_t>(GetLE16(data + at + 4));
    if (function == metarecord::kEof || words < 3 || words * 2 > size - at) break;
    Params p(data + at + 6, static_cast<size_t>(words - 3));
    if (function == metarecord::kSetWindowOrg && !originSeen) {
      orgY = p[0];
      orgX = p[1];
      originSeen = true;
    } else if (function == metarecord::kSetWindowExt && !extentSeen) {
      extY = p[0];
      extX = p[1];
      extentSeen = true;
    } else if (function == metarecord::kSetMapMode && !modeSeen) {
      b.unitsPerInch = UnitsPerInch(p[0]);
      modeSeen = true;
    } else if (function == metarecord::kCreateFontIndirect) {
      // The font made last is taken for the text that follows; a height
      // of 0 asks for the default size.
      int32_t height = std::abs(static_cast<int32_t>(p[0]));
      textHeight = height != 0 ? height : 12;
    } else {
      AddDrawing(drawn, function, p, textHeight);
    }
    at += static_cast<size_t>(words * 2);
  }
  if (extentSeen && extX != 0 && extY != 0) {
    // A negative extent flips the picture; the box itself is the same.
    b.left = Clamp16(std::min(orgX, orgX + extX));
    b.right = Clamp16(std::max(orgX, orgX + extX));
    b.top = Clamp16(std::min(orgY, orgY + extY));
    b.bottom = Clamp16(std::max(orgY, orgY + extY));
    b.source = PlaceableBounds::Source::Window;
  } else if (drawn.any()) {
    b.left = Clamp16(drawn.xMin);
    b.top = Clamp16(drawn.yMin);
    // A box of no width or height would scale the picture by zero.
    b.right = Clamp16(std::max(drawn.xMax, drawn.xMin + 1));
    b.bottom = Clamp16(std::max(drawn.yMax, drawn.yMin + 1));
    b.source = PlaceableBounds::Source::Drawing;
  } else {
    b.right = 1;
    b.bottom = 1;
  }
  return b;
}

void PlaceableHeader(const PlaceableBounds &b, uint8_t out[22]) {
  std::memset(out, 0, 22);
  PutLE32(kPlaceableKey, out);
  PutLE16(static_cast<uint16_t>(b.left), out + 6);
  PutLE16(static_cast<uint16_t>(b.top), out + 8);
  PutLE16(static_cast<uint16_t>(b.right), out + 10);
  PutLE16(static_cast<uint16_t>(b.bottom), out + 12);
  PutLE16(b.unitsPerInch, out + 14);
  uint16_t checksum = 0;
  for (int i = 0; i < 10; ++i) checksum ^= static_cast<uint16_t>(GetLE16(out + 2 * i));
  PutLE16(checksum, out + 20);
}

namespace {

bool WriteAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool WritePlaceableCopy(const std::string &input, const std::string &tempPath, PlaceableBounds *bounds,
                        std::string *why) {
  int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) {
    *why = std::strerror(errno);
    if (in >= 0) ::close(in);
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void *map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0) : nullptr;
  ::close(in);
  if (map == MAP_FAILED) {
    *why = std::strerror(errno);
    return false;
  }
  const auto *data = static_cast<const uint8_t *>(map);
  *bounds = StandardMetafileBounds(data, size);
  uint8_t header[22];
  PlaceableHeader(*bounds, header);
  int out = ::open(tempPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = out >= 0 && WriteAll(out, header, sizeof header) && WriteAll(out, data, size);
  int err = errno;
  if (out >= 0 && ::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (map != nullptr) ::munmap(map, size);
  if (!ok) *why = std::string("cannot write a temporary copy: ") + std::strerror(err);
  return ok;
}
