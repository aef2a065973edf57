// The two codecs whose data are plain rows of pixels: QuickTime's 'raw '
// (top row first, big-endian, as QuickDraw keeps pixels) and its BMP codec
// (the rows of a Windows bitmap: bottom row first, blue before red).
#include "codec_internal.h"

namespace imagecodec::detail {

namespace {

int BitsPerPixel(int depth) { return depth > 32 ? depth - 32 : depth; }

// Bytes between rows: as the data's size shows when it divides evenly into
// rows at least as long as the pixels need (writers pad rows to 2 or 4
// bytes, or not at all), else the least.
bool RowStride(const Encoded &e, const Shape &s, size_t *stride) {
  const size_t least = (size_t(s.width) * size_t(BitsPerPixel(e.depth)) + 7) / 8;
  const size_t rows = size_t(s.height);
  if (e.size / rows < least) return false;
  *stride = e.size % rows == 0 ? e.size / rows : least;
  return true;
}

bool Supported(int depth) {
  switch (depth) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
    case 33: case 34: case 36: case 40:
      return true;
    default:
      return false;
  }
}

// One row of pixels into RGBA.  `windows` selects the Windows order of the
// components (blue first, 16-bit values little-endian).
void Row(const uint8_t *in, int width, int depth, bool windows, const uint8_t *table, uint8_t *out) {
  const int bits = BitsPerPixel(depth);
  for (int x = 0; x < width; ++x, out += 4) {
    switch (bits) {
      case 16: {
        unsigned v = windows ? (unsigned{in[2 * x + 1]} << 8 | in[2 * x]) : (unsigned{in[2 * x]} << 8 | in[2 * x + 1]);
        unsigned r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
        out[0] = static_cast<uint8_t>(r << 3 | r >> 2);
        out[1] = static_cast<uint8_t>(g << 3 | g >> 2);
        out[2] = static_cast<uint8_t>(b << 3 | b >> 2);
        out[3] = 255;
        break;
      }
      case 24: {
        const uint8_t *p = in + 3 * x;
        out[0] = windows ? p[2] : p[0];
        out[1] = p[1];
        out[2] = windows ? p[0] : p[2];
        out[3] = 255;
        break;
      }
      case 32: {
        const uint8_t *p = in + 4 * x;  // QuickTime: alpha, red, green, blue; Windows: blue, green, red, alpha
        out[0] = windows ? p[2] : p[1];
        out[1] = windows ? p[1] : p[2];
        out[2] = windows ? p[0] : p[3];
        out[3] = windows ? p[3] : p[0];
        break;
      }
      default: {
        const int bit = x * bits;
        const int index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        for (int k = 0; k < 4; ++k) out[k] = table[4 * index + k];
        break;
      }
    }
  }
}

Status Rows(const Encoded &e, const Shape &s, bool windows, uint8_t *rgba) {
  if (!Supported(e.depth) || (windows && e.depth > 32)) return Status::kUnsupported;
  size_t stride = 0;
  if (!RowStride(e, s, &stride)) return Status::kCorrupt;
  uint8_t table[256 * 4];
  IndexedColours(e, table);
  for (int y = 0; y < s.height; ++y) {
    const int from = windows ? s.height - 1 - y : y;
    Row(e.data + size_t(from) * stride, s.width, e.depth, windows, table, rgba + size_t(y) * size_t(s.width) * 4);
  }
  return Status::kOk;
}

}  // namespace

bool RowsFit(const Encoded &e, const Shape &s) {
  size_t stride;
  return RowStride(e, s, &stride);
}

Status RawDecode(const Encoded &e, const Shape &s, uint8_t *rgba) { return Rows(e, s, false, rgba); }
Status BmpDecode(const Encoded &e, const Shape &s, uint8_t *rgba) { return Rows(e, s, true, rgba); }

}  // namespace imagecodec::detail
