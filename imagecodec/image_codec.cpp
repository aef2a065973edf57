// Which decoder serves which codec, and the checks every decoding passes:
// a sane size, the memory limit, and what alpha means.
#include "image_codec.h"

#include "codec_internal.h"
#include "jpeg_decode.h"
#include "png_decode.h"

namespace imagecodec {

namespace {

constexpr uint32_t kJpeg = FourCC("jpeg");
constexpr uint32_t kPng = FourCC("png ");
constexpr uint32_t kTiff = FourCC("tiff");
constexpr uint32_t kRaw = FourCC("raw ");
// QuickTime's BMP codec carries the four-character code 'WRLE'.
constexpr uint32_t kBmp = FourCC("WRLE");

Status FromJpeg(int code) {
  switch (code) {
    case KEEL_JPEG_OK: return Status::kOk;
    case KEEL_JPEG_UNSUPPORTED: return Status::kUnsupported;
    default: return Status::kCorrupt;
  }
}

// A stream whose alpha is 0 everywhere has no alpha at all: QuickTime's
// 32-bit pixels keep an unused byte there, and drawn as coverage the image
// would vanish.
void OpaqueWhenAllClear(const Shape &s, uint8_t *rgba) {
  const size_t n = size_t(s.width) * size_t(s.height);
  for (size_t i = 0; i < n; ++i)
    if (rgba[4 * i + 3] != 0) return;
  for (size_t i = 0; i < n; ++i) rgba[4 * i + 3] = 255;
}

}  // namespace

bool Decodes(uint32_t codec) {
  return codec == kJpeg || codec == kPng || codec == kTiff || codec == kRaw || codec == kBmp ||
         detail::VideoDecodes(codec);
}

Status ReadShape(const Encoded &e, const Limits &limits, Shape *shape) {
  if (!Decodes(e.codec)) return Status::kUnsupported;
  if (e.data == nullptr || e.size == 0) return Status::kCorrupt;
  Status status = Status::kOk;
  Shape s{e.width, e.height};
  if (e.codec == kJpeg) {
    status = FromJpeg(KeelJpegShape(e.data, e.size, &s.width, &s.height));
  } else if (e.codec == kPng) {
    status = KeelPngShape(e.data, e.size, &s.width, &s.height) == KEEL_PNG_OK ? Status::kOk : Status::kCorrupt;
  } else if (e.codec == kTiff) {
    status = detail::TiffShape(e, limits.maxBytes, &s);
  }
  if (status != Status::kOk) return status;
  if (s.width <= 0 || s.height <= 0) return Status::kCorrupt;
  if (s.width > limits.maxSide || s.height > limits.maxSide || s.Bytes() > limits.maxBytes) return Status::kTooLarge;
  // Plain rows: the data must hold them all.
  if ((e.codec == kRaw || e.codec == kBmp) && !detail::RowsFit(e, s)) return Status::kCorrupt;
  *shape = s;
  return Status::kOk;
}

Status Decode(const Encoded &e, const Shape &s, uint8_t *rgba) {
  Status status;
  if (e.codec == kJpeg) {
    status = FromJpeg(KeelJpegDecode(e.data, e.size, s.width, s.height, static_cast<long>(s.Bytes()) + (64 << 20), rgba));
  } else if (e.codec == kPng) {
    return KeelPngDecode(e.data, e.size, s.width, s.height, rgba) == KEEL_PNG_OK ? Status::kOk : Status::kCorrupt;
  } else if (e.codec == kTiff) {
    return detail::TiffDecode(e, s, s.Bytes() + (size_t{64} << 20), rgba);
  } else if (e.codec == kRaw) {
    status = detail::RawDecode(e, s, rgba);
  } else if (e.codec == kBmp) {
    status = detail::BmpDecode(e, s, rgba);
  } else {
    status = detail::VideoDecode(e, s, rgba);
  }
  if (status == Status::kOk) OpaqueWhenAllClear(s, rgba);
  return status;
}

}  // namespace imagecodec
