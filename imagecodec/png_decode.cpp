// PNG through libpng's simplified interface, which keeps its errors in the
// image structure (no jump reaches this code, nothing is printed) and does
// every conversion to 8-bit RGBA itself.
#include <png.h>

#include "codec_internal.h"

namespace imagecodec::detail {

namespace {

struct PngReader {
  png_image image{};
  explicit PngReader(const Encoded &e) {
    image.version = PNG_IMAGE_VERSION;
    ok = png_image_begin_read_from_memory(&image, e.data, e.size) != 0;
  }
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader &) = delete;
  PngReader &operator=(const PngReader &) = delete;
  bool ok = false;
};

}  // namespace

Status PngShape(const Encoded &e, Shape *shape) {
  PngReader png(e);
  if (!png.ok) return Status::kCorrupt;
  shape->width = static_cast<int>(png.image.width);
  shape->height = static_cast<int>(png.image.height);
  if (png.image.width > 0x7FFFFFFF || png.image.height > 0x7FFFFFFF) shape->width = shape->height = -1;
  return Status::kOk;
}

Status PngDecode(const Encoded &e, const Shape &shape, uint8_t *rgba) {
  PngReader png(e);
  if (!png.ok) return Status::kCorrupt;
  if (static_cast<int>(png.image.width) != shape.width || static_cast<int>(png.image.height) != shape.height)
    return Status::kCorrupt;
  png.image.format = PNG_FORMAT_RGBA;
  if (png_image_finish_read(&png.image, nullptr, rgba, 0, nullptr) == 0) return Status::kCorrupt;
  return Status::kOk;
}

}  // namespace imagecodec::detail
