// QuickTime's image opcodes.  8200 holds a compressed image: the length of
// its data, a version, the 3 x 3 matrix that places the image, a matte and
// a mask (each preceded by its size), the image description (codec, size,
// depth, colours) and the compressed bytes.  The image is decoded by the
// codec library and drawn as a 24-bit bitmap, like DirectBitsRect.  8201
// holds only a matte for the ordinary bitmap opcode that follows it; that
// opcode draws the image whole.
//
// Pictures made with QuickTime carry, right after the image, what readers
// without the codec draw instead: an ordinary bitmap at the image's place
// (an icon of QuickTime's), or a closing sentence over it ("QuickTime and
// a ... decompressor are needed to see this picture").  QuickTime shows the
// image alone, so once the image is drawn they are passed over.  When the
// image cannot be decoded they are drawn: they are then true.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "filter_entry.h"
#include "image_codec.h"
#include "pict_reader.h"

namespace {

using imagecodec::Status;

constexpr int kDescriptionBytes = 86;
constexpr int kHeaderBytes = 68;  // version, matrix, matte size and rectangle, mode, srcRect, accuracy, mask size

// The decoded image may take this much memory; a larger one ends the
// conversion with -108 before any of it is decoded.
constexpr imagecodec::Limits kLimits{32767, size_t{256} << 20};

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx, y' = b x + d y + ty
};

Matrix ReadMatrix() {
  int32_t m[9];
  for (int32_t &v : m) v = ReadPictLong();
  // The last column (2.30 fractions) only matters for perspective, which a
  // bitmap record cannot show.
  return Matrix{m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0, m[6] / 65536.0, m[7] / 65536.0};
}

int16_t ToCoordinate(double v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// The rectangle that the matrix makes of `r`: the box around its corners
// (a rotated or skewed image is drawn upright in that box).
PictRect Transform(const Matrix &m, const PictRect &r) {
  double xs[4], ys[4];
  int i = 0;
  for (int y : {r.top, r.bottom})
    for (int x : {r.left, r.right}) {
      xs[i] = m.a * x + m.c * y + m.tx;
      ys[i] = m.b * x + m.d * y + m.ty;
      ++i;
    }
  double left = xs[0], right = xs[0], top = ys[0], bottom = ys[0];
  for (int k = 1; k < 4; ++k) {
    left = xs[k] < left ? xs[k] : left;
    right = xs[k] > right ? xs[k] : right;
    top = ys[k] < top ? ys[k] : top;
    bottom = ys[k] > bottom ? ys[k] : bottom;
  }
  return PictRect{ToCoordinate(top), ToCoordinate(left), ToCoordinate(bottom), ToCoordinate(right)};
}

struct Description {
  imagecodec::Encoded encoded;
  uint8_t palette[256 * 4] = {};
  uint32_t dataSize = 0;
  int64_t dataStart = 0;
};

std::string CodecName(uint32_t codec) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char ch = static_cast<char>((codec >> shift) & 0xFF);
    name += ch >= 0x20 && ch < 0x7F ? ch : '?';
  }
  return name;
}

// The description at the input, which must end by `end`; its colour table
// when it brings one (colour table ID 0).
Description ReadDescription(int64_t end) {
  Description d;
  const int64_t start = gPictInput.InputPosition();
  const auto size = static_cast<uint32_t>(ReadPictLong());
  if (size < kDescriptionBytes || size > end - start) ThrowError(kEndOfFile);
  d.encoded.codec = static_cast<uint32_t>(ReadPictLong());
  SkipPictBytes(24);  // reserved, data reference, version, revision, vendor, qualities
  d.encoded.width = static_cast<uint16_t>(ReadPictWord());
  d.encoded.height = static_cast<uint16_t>(ReadPictWord());
  SkipPictBytes(8);  // resolution
  d.dataSize = static_cast<uint32_t>(ReadPictLong());
  SkipPictBytes(34);  // frame count, name
  d.encoded.depth = ReadPictWord();
  const int16_t clutId = ReadPictWord();
  if (clutId == 0 && size >= kDescriptionBytes + 8) {
    SkipPictBytes(4);  // ctSeed
    const bool byPosition = (ReadPictWord() & 0x8000) != 0;
    const int entries = ReadPictWord() + 1;
    if (entries > 0 && kDescriptionBytes + 8 + int64_t{entries} * 8 <= size) {
      for (int i = 0; i < entries; ++i) {
        const int value = ReadPictWord();
        uint8_t rgb[3];
        for (uint8_t &component : rgb) component = static_cast<uint8_t>(static_cast<uint16_t>(ReadPictWord()) >> 8);
        const int index = byPosition ? i : value;
        if (index >= 0 && index < 256) std::memcpy(d.palette + 4 * index, rgb, 3);
      }
      d.encoded.palette = d.palette;
      d.encoded.paletteEntries = 256;
    }
  }
  d.dataStart = start + size;
  gPictInput.InputSeek(static_cast<int32_t>(d.dataStart));
  // A size of 0 leaves the data to the end of the opcode.
  if (d.dataSize == 0) d.dataSize = static_cast<uint32_t>(end - d.dataStart);
  if (d.dataSize > end - d.dataStart) ThrowError(kEndOfFile);
  return d;
}

void ThrowOnFailure(Status status) {
  switch (status) {
    case Status::kOk: return;
    case Status::kTooLarge:
    case Status::kNoMemory: ThrowError(kNoMemory);
    default: ThrowError(kEndOfFile);
  }
}

// Blue, green, red over white.
void PutImageRow(const uint8_t *rgba, int width) {
  uint8_t chunk[3 * 256];
  for (int x = 0; x < width;) {
    const int n = width - x < 256 ? width - x : 256;
    for (int i = 0; i < n; ++i) {
      const uint8_t *p = rgba + 4 * (x + i);
      const unsigned alpha = p[3], white = 255 * (255 - alpha);
      for (int k = 0; k < 3; ++k) chunk[3 * i + 2 - k] = static_cast<uint8_t>((p[k] * alpha + white + 127) / 255);
    }
    MetaPutBytes(gMeta, chunk, 3 * n);
    x += n;
  }
}

// ---- The sentence for readers without the codec: the text opcodes, with
// only font and pen state and comments among them, from here to the end of
// the picture.
bool IsText(int op) { return op >= 0x28 && op <= 0x2B; }

// The operand bytes of a state opcode found among that text, or -1.
int StateOperandBytes(int op) {
  switch (op) {
    case 0x00: return 0;
    case 0x04: return 1;
    case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0xA0: return 2;
    case 0x06: case 0x07: case 0x0E: case 0x0F: return 4;
    case 0x1A: case 0x1B: return 6;
    case 0x10: return 8;
    default: return -1;
  }
}

int PeekWord() {
  int hi = gPictInput.TryReadByte();
  int lo = hi < 0 ? -1 : gPictInput.TryReadByte();
  return lo < 0 ? -1 : hi << 8 | lo;
}

// Where the picture's end opcode (or the end of the input) lies when all
// that comes before it is the sentence, else -1.  The input is left where
// it was.
int64_t FallbackSentenceEnd() {
  const int64_t back = gPictInput.InputPosition();
  std::string text;
  int64_t end = -1;
  for (;;) {
    if (((gPictInput.InputPosition() - gPict.pictureStart) & 1) != 0 && gPictInput.TryReadByte() < 0) break;
    const int64_t at = gPictInput.InputPosition();
    const int op = PeekWord();
    if (op < 0 || op == 0xFF) {
      end = at;
      break;
    }
    if (IsText(op)) {
      const int skip = op == 0x28 ? 4 : op == 0x2B ? 2 : 1;
      bool cut = false;
      for (int i = 0; i < skip && !cut; ++i) cut = gPictInput.TryReadByte() < 0;
      const int count = cut ? -1 : gPictInput.TryReadByte();
      if (count < 0) break;
      for (int i = 0; i < count; ++i) {
        const int ch = gPictInput.TryReadByte();
        if (ch < 0) break;
        text += static_cast<char>(ch);
      }
      continue;
    }
    if (op == 0xA1) {  // a long comment: kind, size, data
      const int kind = PeekWord(), size = kind < 0 ? -1 : PeekWord();
      if (size < 0 || at + 6 + size > gPictInput.size()) break;
      gPictInput.InputSeek(static_cast<int32_t>(at + 6 + size));
      continue;
    }
    const int operands = StateOperandBytes(op);
    if (operands < 0 || at + 2 + operands > gPictInput.size()) break;
    gPictInput.InputSeek(static_cast<int32_t>(at + 2 + operands));
  }
  gPictInput.InputSeek(static_cast<int32_t>(back));
  // The product's name stands in the sentence in every language.
  return text.find("QuickTime") != std::string::npos ? end : -1;
}

// The picture QuickTime records for readers without it right after the
// image: the same image (or an icon of QuickTime's) as an ordinary bitmap
// opcode drawn at the image's rectangle.  Passed over when it is there;
// true when it was.
bool SkipFallbackBitmap(const PictRect &destination) {
  const int64_t back = gPictInput.InputPosition();
  if (((back - gPict.pictureStart) & 1) != 0 && gPictInput.TryReadByte() < 0) return false;
  const int op = PeekWord();
  if (op != 0x90 && op != 0x91 && op != 0x98 && op != 0x99) {
    gPictInput.InputSeek(static_cast<int32_t>(back));
    return false;
  }
  const int rowBytesWord = static_cast<uint16_t>(ReadPictWord());
  const PictRect bounds = ReadPictRect();
  if ((rowBytesWord & 0x8000) != 0) {
    SkipPictBytes(36 + 6);  // pixel map fields, ctSeed, ctFlags
    const int entries = ReadPictWord() + 1;
    if (entries > 0) SkipPictBytes(int64_t{entries} * 8);
  }
  ReadPictRect();  // source
  const PictRect to = ReadPictRect();
  ReadPictWord();  // mode
  if (to.top != destination.top || to.left != destination.left || to.bottom != destination.bottom ||
      to.right != destination.right) {
    gPictInput.InputSeek(static_cast<int32_t>(back));
    return false;
  }
  if (op == 0x91 || op == 0x99) SkipSized();  // mask region
  const int rowBytes = rowBytesWord & 0x3FFF, height = bounds.bottom - bounds.top;
  if (op >= 0x98)
    SkipPackedRows(rowBytes, height);
  else if (height > 0)
    SkipPictBytes(int64_t{rowBytes} * height);
  return true;
}

}  // namespace

void TranslateCompressedQuickTime() {
  const auto length = static_cast<uint32_t>(ReadPictLong());
  const int64_t start = gPictInput.InputPosition();
  const int64_t end = start + length;
  if (end > gPictInput.size()) ThrowError(kEndOfFile);
  if (length < kHeaderBytes + kDescriptionBytes) {
    SkipPictBytes(length);
    return;
  }
  ReadPictWord();  // version
  const Matrix matrix = ReadMatrix();
  const auto matteSize = static_cast<uint32_t>(ReadPictLong());
  ReadPictRect();  // matte rectangle
  ReadPictWord();  // transfer mode: the image is copied
  PictRect source = ReadPictRect();
  ReadPictLong();  // accuracy
  const auto maskSize = static_cast<uint32_t>(ReadPictLong());
  // The matte and the mask region would need a mask the bitmap record does
  // not have; the image is drawn whole.
  if (int64_t{matteSize} + maskSize > end - gPictInput.InputPosition()) ThrowError(kEndOfFile);
  SkipPictBytes(int64_t{matteSize} + maskSize);
  Description d = ReadDescription(end);

  if (!imagecodec::Decodes(d.encoded.codec)) {
    KernelAddNote(("a QuickTime image compressed as '" + CodecName(d.encoded.codec) +
                   "' is left out: no decoder for it")
                      .c_str());
    SkipPictBytes(end - gPictInput.InputPosition());
    return;
  }
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[d.dataSize]);
  ThrowIfNull(data.get());
  gPictInput.ReadBytes(data.get(), d.dataSize);
  d.encoded.data = data.get();
  d.encoded.size = d.dataSize;

  imagecodec::Shape shape;
  Status status = imagecodec::ReadShape(d.encoded, kLimits, &shape);
  std::unique_ptr<uint8_t[]> pixels;
  if (status == Status::kOk) {
    pixels.reset(new (std::nothrow) uint8_t[shape.Bytes()]);
    ThrowIfNull(pixels.get());
    status = imagecodec::Decode(d.encoded, shape, pixels.get());
  }
  if (status == Status::kUnsupported) {
    KernelAddNote(("a QuickTime image compressed as '" + CodecName(d.encoded.codec) +
                   "' is left out: its decoder does not read this form of it")
                      .c_str());
    SkipPictBytes(end - gPictInput.InputPosition());
    return;
  }
  ThrowOnFailure(status);
  data.reset();

  // The part of the image to draw, in the image's own pixels (the
  // description's size and the stream's may differ); the matrix places it.
  const PictRect bounds{0, 0, static_cast<int16_t>(shape.height), static_cast<int16_t>(shape.width)};
  if (d.encoded.width > 0 && d.encoded.height > 0 &&
      (d.encoded.width != shape.width || d.encoded.height != shape.height)) {
    auto scale = [](int v, int from, int to) { return static_cast<int16_t>(int64_t{v} * to / from); };
    source = PictRect{scale(source.top, d.encoded.height, shape.height), scale(source.left, d.encoded.width, shape.width),
                      scale(source.bottom, d.encoded.height, shape.height),
                      scale(source.right, d.encoded.width, shape.width)};
  }
  PictRect part{std::max(source.top, bounds.top), std::max(source.left, bounds.left),
                std::min(source.bottom, bounds.bottom), std::min(source.right, bounds.right)};
  if (part.top >= part.bottom || part.left >= part.right) part = bounds;
  const PictRect destination = Transform(matrix, part);

  struct Image {
    const uint8_t *pixels;
    int width;
  } image{pixels.get(), shape.width};
  DrawPictRgbBitmap(bounds, part, destination, [](void *context, int y) {
    const Image &i = *static_cast<const Image *>(context);
    PutImageRow(i.pixels + size_t(y) * size_t(i.width) * 4, i.width);
  }, &image);
  pixels.reset();

  gPictInput.InputSeek(static_cast<int32_t>(end));
  SkipFallbackBitmap(destination);
  const int64_t sentenceEnd = FallbackSentenceEnd();
  if (sentenceEnd >= 0) gPictInput.InputSeek(static_cast<int32_t>(sentenceEnd));
}

void TranslateUncompressedQuickTime() { SkipPictBytes(static_cast<uint32_t>(ReadPictLong())); }
