#include "drawing_check.h"

#include <cstdint>
#include <string_view>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_order.h"
#include "metafile_records.h"

namespace {

// The file mapped read-only: the walks stop at the first drawing record,
// which is rarely far from the start, so little of a large output is read.
class MappedFile {
 public:
  explicit MappedFile(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void *p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const uint8_t *>(p);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<uint8_t *>(data_), size_);
  }
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// Records that put marks on the page; everything else sets state.
bool IsMetafileDrawing(uint16_t function) {
  switch (function) {
    case 0x0213:  // LineTo
    case 0x0324:  // Polygon
    case 0x0325:  // Polyline
    case 0x0538:  // PolyPolygon
    case 0x041B:  // Rectangle
    case 0x061C:  // RoundRect
    case 0x0418:  // Ellipse
    case 0x0817:  // Arc
    case 0x081A:  // Pie
    case 0x0830:  // Chord
    case 0x0521:  // TextOut
    case 0x0A32:  // ExtTextOut
    case 0x041F:  // SetPixel
    case 0x0419:  // FloodFill
    case 0x0548:  // ExtFloodFill
    case 0x061D:  // PatBlt
    case 0x0228:  // FillRegion
    case 0x0429:  // FrameRegion
    case 0x012A:  // InvertRegion
    case 0x012B:  // PaintRegion
    case 0x0922:  // BitBlt
    case 0x0B23:  // StretchBlt
    case 0x0940:  // DibBitBlt
    case 0x0B41:  // DibStretchBlt
    case 0x0F43:  // StretchDib
    case 0x0D33:  // SetDibToDevice
      return true;
    default:
      return false;
  }
}

std::optional<bool> MetafileDraws(const MappedFile &b) {
  size_t at = 0;
  if (b.size() >= 4 && static_cast<uint32_t>(GetLE32(b.data())) == kPlaceableKey) at = 22;
  if (b.size() < at + 18) return std::nullopt;
  at += static_cast<size_t>(static_cast<uint16_t>(GetLE16(b.data() + at + 2))) * 2;
  while (at + 6 <= b.size()) {
    uint64_t words = static_cast<uint32_t>(GetLE32(b.data() + at));
    uint16_t function = static_cast<uint16_t>(GetLE16(b.data() + at + 4));
    if (function == metarecord::kEof) return false;
    if (IsMetafileDrawing(function)) return true;
    if (words < 3 || words * 2 > b.size() - at) return std::nullopt;
    at += static_cast<size_t>(words * 2);
  }
  return std::nullopt;
}

// Bytes of data that follow a version-2 opcode whose data has a fixed or
// self-described length; -1 for an opcode whose data this walk does not
// follow (it stops there, and only drawing opcodes have such data).
int64_t PictDataLength(uint16_t op, const MappedFile &b, size_t at) {
  auto word = [&](size_t off) -> int64_t {
    return at + off + 2 <= b.size() ? static_cast<uint16_t>(GetBE16(b.data() + at + off)) : -1;
  };
  auto longword = [&](size_t off) -> int64_t {
    return at + off + 4 <= b.size() ? static_cast<uint32_t>(GetBE32(b.data() + at + off)) : -1;
  };
  switch (op) {
    case 0x0000: case 0x0017: case 0x0018: case 0x0019: case 0x001C: case 0x001E: return 0;
    case 0x0001: return word(0);  // clip region: its size word counts itself
    case 0x0004: return 1;
    case 0x0003: case 0x0005: case 0x0008: case 0x000D: case 0x0011: case 0x0015: case 0x0016: case 0x00A0:
      return 2;
    case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F: return 4;
    case 0x001A: case 0x001B: case 0x001D: case 0x001F: return 6;
    case 0x0002: case 0x0009: case 0x000A: case 0x0010: return 8;
    case 0x0C00: return 24;  // HeaderOp
    case 0x00A1: {           // LongComment: kind, size, data
      int64_t n = word(2);
      return n < 0 ? -1 : 4 + n;
    }
    default: break;
  }
  if ((op >= 0x0024 && op <= 0x0027) || (op >= 0x002C && op <= 0x002F) || (op >= 0x0092 && op <= 0x0097) ||
      (op >= 0x009C && op <= 0x009F) || (op >= 0x00A2 && op <= 0x00AF)) {
    int64_t n = word(0);
    return n < 0 ? -1 : 2 + n;
  }
  if ((op >= 0x00B0 && op <= 0x00CF) || (op >= 0x8000 && op <= 0x80FF)) return 0;
  if ((op >= 0x00D0 && op <= 0x00FE) || op >= 0x8100) {
    int64_t n = longword(0);
    return n < 0 ? -1 : 4 + n;
  }
  if (op >= 0x0100 && op <= 0x7FFF) return (op >> 8) * 2;
  return -1;
}

bool IsPictDrawing(uint16_t op) {
  return (op >= 0x0020 && op <= 0x0023) || (op >= 0x0028 && op <= 0x002B) || (op >= 0x0030 && op <= 0x008F) ||
         (op >= 0x0090 && op <= 0x009B && op != 0x0092 && op != 0x0093 && op != 0x0094 && op != 0x0095 &&
          op != 0x0096 && op != 0x0097);
}

std::optional<bool> PictDraws(const MappedFile &b) {
  auto version2At = [&](size_t at) {
    return b.size() >= at + 14 && GetBE16(b.data() + at + 10) == 0x0011 &&
           static_cast<uint16_t>(GetBE16(b.data() + at + 12)) == 0x02FF;
  };
  size_t at = version2At(512) ? 512 : version2At(0) ? 0 : SIZE_MAX;
  if (at == SIZE_MAX) return std::nullopt;
  at += 10;
  while (at + 2 <= b.size()) {
    uint16_t op = static_cast<uint16_t>(GetBE16(b.data() + at));
    at += 2;
    if (op == 0x00FF) return false;
    if (IsPictDrawing(op)) return true;
    int64_t n = PictDataLength(op, b, at);
    if (n < 0 || static_cast<uint64_t>(n) > b.size() - at) return std::nullopt;
    at += static_cast<size_t>(n);
    at += at & 1;  // version-2 opcodes start on even offsets
  }
  return std::nullopt;
}

// WPG lengths: a byte, or 0xFF and a word, or 0xFF and two words when the
// first word has bit 15 set.  Nothing when the file ends inside it.
std::optional<uint64_t> WpgLength(const MappedFile &b, size_t &at) {
  if (at >= b.size()) return std::nullopt;
  uint8_t first = b.data()[at++];
  if (first != 0xFF) return first;
  if (at + 2 > b.size()) return std::nullopt;
  uint16_t w = static_cast<uint16_t>(GetLE16(b.data() + at));
  at += 2;
  if ((w & 0x8000) == 0) return w;
  if (at + 2 > b.size()) return std::nullopt;
  uint16_t low = static_cast<uint16_t>(GetLE16(b.data() + at));
  at += 2;
  return (uint64_t{w & 0x7FFFu} << 16) | low;
}

bool IsWpgSignature(const MappedFile &b, uint8_t major) {
  return b.size() >= 16 && b.data()[0] == 0xFF && b.data()[1] == 'W' && b.data()[2] == 'P' && b.data()[3] == 'C' &&
         b.data()[10] == major;
}

std::optional<bool> Wpg1Draws(const MappedFile &b) {
  if (!IsWpgSignature(b, 1)) return std::nullopt;
  size_t at = 16;
  while (at < b.size()) {
    uint8_t type = b.data()[at++];
    if (type == 0x10) return false;  // End WPG Data
    if ((type >= 0x05 && type <= 0x09) || type == 0x0B || type == 0x0C || type == 0x13 || type == 0x14 ||
        type == 0x1F)
      return true;
    auto length = WpgLength(b, at);
    if (!length || *length > b.size() - at) return std::nullopt;
    at += static_cast<size_t>(*length);
  }
  return std::nullopt;
}

std::optional<bool> Wpg2Draws(const MappedFile &b) {
  if (!IsWpgSignature(b, 2)) return std::nullopt;
  uint64_t start = static_cast<uint32_t>(GetLE32(b.data() + 4));
  if (start < 16 || start > b.size()) return std::nullopt;
  size_t at = static_cast<size_t>(start);
  while (at + 2 <= b.size()) {
    uint8_t type = b.data()[at + 1];
    at += 2;
    if (type == 0x02) return false;  // end
    if (type == 0x12 || (type >= 0x15 && type <= 0x1E)) return true;
    auto extension = WpgLength(b, at);
    auto length = extension ? WpgLength(b, at) : std::nullopt;
    if (!length || *length > b.size() - at) return std::nullopt;
    at += static_cast<size_t>(*length);
  }
  return std::nullopt;
}

// The SVG export starts every element on a line of its own: anything but
// the prologue, the root and definitions draws.
std::optional<bool> SvgDraws(const MappedFile &b) {
  const std::string_view text(reinterpret_cast<const char *>(b.data()), b.size());
  for (size_t at = text.find("\n<"); at != std::string_view::npos; at = text.find("\n<", at + 1)) {
    const std::string_view line = text.substr(at + 1, 6);
    if (line.substr(0, 4) != "<svg" && line.substr(0, 5) != "</svg" && line != "<defs>") return true;
  }
  return false;
}

}  // namespace

std::optional<bool> OutputDraws(const std::string &path, TargetFormat format) {
  MappedFile bytes(path);
  if (bytes.data() == nullptr) return std::nullopt;
  switch (format) {
    case TargetFormat::Pict: return PictDraws(bytes);
    case TargetFormat::Wmf: return MetafileDraws(bytes);
    case TargetFormat::Wpg: return Wpg1Draws(bytes);
    case TargetFormat::Wpg2: return Wpg2Draws(bytes);
    case TargetFormat::Svg: return SvgDraws(bytes);
    case TargetFormat::Png:
    case TargetFormat::Pdf: break;  // judged by the SVG they are drawn from
  }
  return std::nullopt;
}
