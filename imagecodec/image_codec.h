// Decoding of compressed images into 8-bit RGBA pixels.  A caller describes
// what it holds (the codec's four-character code, the size and depth its
// container gives, the bytes), asks for the image's shape, which checks the
// memory it will need against a limit before anything is decoded, provides
// the pixel buffer itself and then decodes into it.  Nothing here prints,
// throws or aborts: every outcome is a Status.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagecodec {

// A four-character code as QuickTime spells it, first character highest.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t{static_cast<uint8_t>(code[0])} << 24 | uint32_t{static_cast<uint8_t>(code[1])} << 16 |
         uint32_t{static_cast<uint8_t>(code[2])} << 8 | uint32_t{static_cast<uint8_t>(code[3])};
}

enum class Status {
  kOk,
  kUnsupported,  // no decoder for this codec, or for this variant of it
  kCorrupt,      // the data is cut short or damaged
  kTooLarge,     // the image would need more memory than the limit allows
  kNoMemory,     // a decoder could not get its working memory
};

struct Encoded {
  uint32_t codec = 0;
  // As the container describes the image; the codecs whose streams carry
  // their own size (JPEG, PNG, TIFF) go by the stream.
  int width = 0;
  int height = 0;
  // QuickTime's depth: 1 to 32 bits of colour, 33 to 40 grey levels of
  // 1 to 8 bits.
  int depth = 0;
  // The colours of an indexed image (red, green, blue, unused; up to 256
  // entries); none means QuickTime's standard table for the depth.
  const uint8_t *palette = nullptr;
  int paletteEntries = 0;
  const uint8_t *data = nullptr;
  size_t size = 0;
};

struct Shape {
  int width = 0;
  int height = 0;
  size_t Bytes() const { return size_t(width) * size_t(height) * 4; }
};

struct Limits {
  int maxSide = 32767;
  size_t maxBytes = size_t{256} << 20;  // of decoded RGBA pixels
};

// Whether this codec has a decoder here at all.
bool Decodes(uint32_t codec);
// The shape Decode will give, read from the stream's header where it has
// one; kTooLarge when its pixels would pass the limit.
Status ReadShape(const Encoded &image, const Limits &limits, Shape *shape);
// Decodes into `rgba`, shape.Bytes() bytes, rows top first, alpha straight
// (255 where the image has none).  `shape` is what ReadShape gave.
Status Decode(const Encoded &image, const Shape &shape, uint8_t *rgba);

}  // namespace imagecodec
