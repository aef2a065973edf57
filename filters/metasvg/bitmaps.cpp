// Device-independent bitmaps, of stretched-bitmap records and of pattern
// brushes, as PNG pictures in data URLs: indexed ones (1, 4 and 8 bits,
// also run-length coded) with their colour table, direct ones (16, 24 and
// 32 bits, with or without bit fields) as 8-bit RGB.  The rows go into the
// PNG in the order the DIB stores them, one at a time as they are read,
// and the image is turned upright in the document.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dib_pixels.h"
#include "dib_run_lengths.h"
#include "filter_entry.h"
#include "svg_translation.h"

namespace {

constexpr int32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
constexpr int32_t kHeaderWords = 20;  // of the bitmap header
// Run-length codes can claim a picture of any size in a few bytes; beyond
// this many pixels such a claim is not believed.
constexpr int64_t kLargestCodedPicture = int64_t{1} << 26;
constexpr int64_t kLargestWidth = int64_t{1} << 24;
// Raster operations of bitmaps that combine with the destination.
constexpr uint32_t kSrcAnd = 0x008800C6, kSrcPaint = 0x00EE0086, kSrcInvert = 0x00660046;

constexpr int kCompression = 6;

struct Stream {
  Base64Stream *out;
};

void *Allocate(void *, size_t bytes) { return SvgAllocate(bytes); }
void Release(void *, void *block) { SvgFree(block); }
int WritePng(void *context, const uint8_t *bytes, size_t count) {
  return static_cast<Stream *>(context)->out->Put(bytes, count) ? 0 : 1;
}

}  // namespace

void *SvgAllocate(size_t bytes) {
  // The handle sits before the block, 16 bytes keep the block aligned.
  if (bytes > (size_t{1} << 30)) return nullptr;
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(bytes + 16));
  if (h == 0) return nullptr;
  auto *p = static_cast<uint8_t *>(GlobalLock(h));
  GlobalUnlock(h);
  std::memcpy(p, &h, sizeof h);
  return p + 16;
}

void SvgFree(void *block) {
  if (block == nullptr) return;
  HGLOBAL h;
  std::memcpy(&h, static_cast<uint8_t *>(block) - 16, sizeof h);
  GlobalFree(h);
}

struct SvgTranslation::Dib {
  DibHeader h;
  int64_t width, height;
  bool topDown;  // rows stored top row first
  int bits;
  bool rle;
  int64_t rowSize;   // bytes of a stored row
  int64_t pngBytes;  // bytes of a PNG row
  uint32_t masks[3];
  int entries;  // of the palette, for indexed pictures
  uint8_t palette[256 * 3];
  int64_t codedBytes;  // the run-length codes' bytes at most
};

// From just after the 40 header bytes (with `extra` more header bytes to
// come): the masks and the colour table, leaving the input at the pixels.
bool SvgTranslation::ReadDib(Dib &d, int64_t available) {
  ByteSource &in = reader_.source();
  const DibHeader &h = d.h;
  const int64_t extra = std::max<int64_t>(0, int64_t{h.headerSize} - 40);
  if (h.headerSize < 40 || h.width <= 0 || h.width > kLargestWidth || h.height == 0 || h.height == INT32_MIN) return false;
  d.width = h.width;
  d.topDown = h.height < 0;
  d.height = d.topDown ? -int64_t{h.height} : h.height;
  d.bits = h.bitCount;
  d.rowSize = (d.width * d.bits + 31) / 32 * 4;
  const bool indexed = d.bits == 1 || d.bits == 4 || d.bits == 8;
  const bool direct = d.bits == 16 || d.bits == 24 || d.bits == 32;
  d.rle = (h.compression == kRle8 && d.bits == 8) || (h.compression == kRle4 && d.bits == 4);
  const bool fields = h.compression == kBitFields && (d.bits == 16 || d.bits == 32);
  if (!(indexed || direct) || !(h.compression == kRgb || d.rle || fields)) return false;
  // Run-length rows are always stored bottom-up.
  if (d.rle && (d.topDown || d.width * d.height > kLargestCodedPicture)) return false;

  int64_t need = extra;
  const uint32_t used = static_cast<uint32_t>(h.coloursUsed);
  int stored = 0;
  const bool masksInHeader = fields && extra >= 12;
  if (indexed) {
    d.entries = 1 << d.bits;
    stored = (used != 0 && used < static_cast<uint32_t>(d.entries)) ? static_cast<int>(used) : d.entries;
    need += int64_t{stored} * 4;
  } else {
    // A table given with direct colours is only a hint for small displays.
    need += (fields && !masksInHeader ? 12 : 0) + int64_t{used} * 4;
  }
  d.codedBytes = available - need;
  if (d.codedBytes < (d.rle ? 0 : d.height * d.rowSize)) return false;

  if (!masksInHeader) in.Skip(extra);
  d.masks[0] = 0x00FF0000u, d.masks[1] = 0x0000FF00u, d.masks[2] = 0x000000FFu;
  if (d.bits == 16) d.masks[0] = 0x7C00, d.masks[1] = 0x03E0, d.masks[2] = 0x001F;
  if (fields)
    for (uint32_t &m : d.masks) m = static_cast<uint32_t>(in.ReadLong());
  if (masksInHeader) in.Skip(extra - 12);
  std::fill(d.palette, d.palette + sizeof d.palette, uint8_t{0});
  if (indexed) {
    for (int i = 0; i < stored; ++i) {
      uint8_t quad[4];
      in.ReadBytes(quad, 4);
      d.palette[3 * i] = quad[2];
      d.palette[3 * i + 1] = quad[1];
      d.palette[3 * i + 2] = quad[0];
    }
  } else {
    in.Skip(int64_t{used} * 4);
  }
  d.pngBytes = indexed ? (d.width * d.bits + 7) / 8 : d.width * 3;
  return true;
}

// The PNG of the pixels at the input's position, base64 into the document.
void SvgTranslation::PutDibImage(const Dib &d) {
  ByteSource &in = reader_.source();
  Base64Stream base64(w_);
  Stream stream{&base64};
  const PngEncodeCallbacks callbacks{&stream, Allocate, Release, WritePng};
  auto check = [&](int result) {
    if (result == kPngEncodeOk) return;
    if (result == kPngEncodeNoMemory) ThrowError(kNoMemory);
    if (result == kPngEncodeWriteFailed) ThrowError(w_.pendingError != 0 ? w_.pendingError : kWriteError);
    ThrowError(kIoError);
  };
  const bool indexed = d.bits <= 8;
  // The stored row, then the PNG row.
  s_.row = SvgAllocate(static_cast<size_t>(d.rowSize + d.pngBytes));
  ThrowIfZero(reinterpret_cast<uintptr_t>(s_.row));
  uint8_t *stored = static_cast<uint8_t *>(s_.row);
  uint8_t *out = stored + d.rowSize;
  check(PngEncodeBegin(&s_.png, &callbacks, static_cast<uint32_t>(d.width), static_cast<uint32_t>(d.height),
                       indexed ? d.bits : 8, indexed ? kPngPalette : kPngRgb, d.palette, d.entries, kCompression));
  auto putRow = [&](const uint8_t *row) { check(PngEncodeRow(s_.png, row)); };

  if (d.rle) {
    DecodeDibRunLengths(in, d.codedBytes, d.width, d.height, d.bits == 4, out, static_cast<size_t>(d.pngBytes),
                        [&](int64_t) { putRow(out); });
  } else {
    DibPixelFormat format{};
    format.bitCount = static_cast<int16_t>(d.bits);
    std::copy(d.masks, d.masks + 3, format.masks);
    const DibRowDecoder direct(format);
    for (int64_t r = 0; r < d.height; ++r) {
      in.ReadBytes(stored, static_cast<size_t>(d.rowSize));
      if (indexed) {
        putRow(stored);
      } else {
        direct.ToRgb(stored, static_cast<int32_t>(d.width), out);
        putRow(out);
      }
    }
  }
  PngEncoder *png = s_.png;
  s_.png = nullptr;
  check(PngEncodeEnd(png));
  SvgFree(s_.row);
  s_.row = nullptr;
  if (!base64.End()) ThrowError(w_.pendingError);
}

// Every blit record that carries a DIB, in the reader's one form of their
// parameters.
void SvgTranslation::Bitmap(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const int64_t recordBytes = (int64_t{sizeWords} - 3) * 2;
  const MetaBlit blit = ReadBlit(in, function, sizeWords);
  // A record too short for a bitmap header carries no bitmap.
  if (blit.source != MetaBlit::kDib || recordBytes < int64_t{blit.parameterBytes} + kHeaderWords * 2) return;
  const uint32_t rop = blit.rop;
  int32_t srcHeight = blit.srcHeight, srcWidth = blit.srcWidth, srcY = blit.srcY, srcX = blit.srcX;
  const int16_t dstHeight = blit.dstHeight, dstWidth = blit.dstWidth, dstY = blit.dstY, dstX = blit.dstX;
  Dib d{};
  d.h = ReadDibHeader(in);
  if (!ReadDib(d, recordBytes - int64_t{blit.parameterBytes} - kHeaderWords * 2) || !Drawn()) return;
  if (srcWidth == 0 || srcHeight == 0 || dstWidth == 0 || dstHeight == 0) return;

  // Where the source rectangle (measured from the picture's top-left
  // corner) lands: the destination's corners, swapped where a negative
  // source extent turns the picture round.
  double left = X(dstX), right = X(int32_t{dstX} + dstWidth);
  double top = Y(dstY), bottom = Y(int32_t{dstY} + dstHeight);
  if (srcWidth < 0) srcX += srcWidth, srcWidth = -srcWidth, std::swap(left, right);
  if (srcHeight < 0) srcY += srcHeight, srcHeight = -srcHeight, std::swap(top, bottom);
  const double kx = (right - left) / srcWidth, ky = (bottom - top) / srcHeight;
  const double h = static_cast<double>(d.height);
  // PNG pixel (u, v) to the picture: rows stored bottom-up come in turned
  // over.
  const double a = kx, e = left - srcX * kx;
  const double dd = d.topDown ? ky : -ky, f = d.topDown ? top - srcY * ky : top + (h - srcY) * ky;
  const bool whole = srcX == 0 && srcY == 0 && srcWidth == d.width && srcHeight == d.height;
  s_.EndGroup();
  int32_t clip = 0;
  if (!whole) {
    clip = ++s_.nextId;
    w_.Put("<defs><clipPath id=\"c");
    w_.PutInt(clip);
    w_.Put("\"><rect");
    w_.Attribute("x", std::min(left, right));
    w_.Attribute("y", std::min(top, bottom));
    w_.Attribute("width", std::fabs(right - left));
    w_.Attribute("height", std::fabs(bottom - top));
    w_.Put("/></clipPath></defs>\n<g clip-path=\"url(#c");
    w_.PutInt(clip);
    w_.Put(")\">");
  }
  w_.Put("<image");
  w_.Attribute("width", static_cast<double>(d.width));
  w_.Attribute("height", h);
  w_.Put(" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" transform=\"matrix(");
  const double matrix[6] = {a, 0.0, 0.0, dd, e, f};
  for (int i = 0; i < 6; ++i) {
    w_.PutNumber(matrix[i]);
    w_.Put(i == 5 ? ')' : ' ');
  }
  w_.Put('"');
  switch (rop) {
    case kSrcAnd: w_.Attribute("style", "mix-blend-mode:multiply"); break;
    case kSrcPaint: w_.Attribute("style", "mix-blend-mode:screen"); break;
    case kSrcInvert: w_.Attribute("style", "mix-blend-mode:difference"); break;
    default: break;
  }
  w_.Put(" xlink:href=\"data:image/png;base64,");
  PutDibImage(d);
  w_.Put(clip != 0 ? "\"/></g>\n" : "\"/>\n");
}

// A pattern brush's bitmap as a tile of its own size in pixels, laid from
// the picture's origin.
int32_t SvgTranslation::BitmapPattern(const BrushRecord &brush) {
  const uint64_t key = uint64_t{2} << 60 | static_cast<uint32_t>(brush.pixelPosition);
  if (int32_t *id = KnownPattern(key)) return *id;
  ByteSource &in = reader_.source();
  const int64_t resume = in.InputPosition();
  Dib d{};
  d.h = brush.bitmap;
  // The bitmap's header was read; whatever of it is longer than 40 bytes
  // lies before the colour table.
  d.h.headerSize = 40;
  in.InputSeek(brush.colourTablePosition);
  bool readable = ReadDib(d, int64_t{in.size()} - brush.colourTablePosition) && !d.rle;
  if (readable && brush.colourUsage != 0) {
    // Palette indices, not colours: a two-colour pattern takes the text and
    // background colours, as a monochrome brush does; others cannot be told.
    readable = d.bits == 1;
    const uint32_t colours[2] = {static_cast<uint32_t>(reader_.dc().textColour),
                                 static_cast<uint32_t>(reader_.dc().backgroundColour)};
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 3; ++c) d.palette[3 * i + c] = static_cast<uint8_t>(colours[i] >> (8 * c));
  }
  int32_t id = 0;
  if (readable) {
    in.InputSeek(brush.pixelPosition);
    id = RememberPattern(key);
    const double width = static_cast<double>(d.width) * s_.onePixel, height = static_cast<double>(d.height) * s_.onePixel;
    BeginPattern(id, width, height);
    w_.Put("><image");
    w_.Attribute("width", static_cast<double>(d.width));
    w_.Attribute("height", static_cast<double>(d.height));
    w_.Put(" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" transform=\"matrix(");
    w_.PutNumber(s_.onePixel);
    w_.Put(" 0 0 ");
    w_.PutNumber(d.topDown ? s_.onePixel : -s_.onePixel);
    w_.Put(" 0 ");
    w_.PutNumber(d.topDown ? 0.0 : height);
    w_.Put(")\" xlink:href=\"data:image/png;base64,");
    PutDibImage(d);
    w_.Put("\"/></pattern></defs>\n");
  }
  in.InputSeek(static_cast<int32_t>(resume));
  return id;
}
