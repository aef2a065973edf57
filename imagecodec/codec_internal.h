// What the decoders of the codec library share among themselves.
#pragma once

#include "image_codec.h"

namespace imagecodec::detail {

Status TiffShape(const Encoded &image, size_t maxBytes, Shape *shape);
Status TiffDecode(const Encoded &image, const Shape &shape, size_t maxBytes, uint8_t *rgba);

// The QuickTime video codecs that libavcodec decodes.
bool VideoDecodes(uint32_t codec);
Status VideoDecode(const Encoded &image, const Shape &shape, uint8_t *rgba);

// The kit's own: QuickTime's uncompressed 'raw ' and the Windows bitmap
// rows of its BMP codec.
bool RowsFit(const Encoded &image, const Shape &shape);
Status RawDecode(const Encoded &image, const Shape &shape, uint8_t *rgba);
Status BmpDecode(const Encoded &image, const Shape &shape, uint8_t *rgba);

// The colours of an indexed image as 256 entries of red, green, blue and
// 255: the image's own table, else QuickTime's standard one for the depth
// (grey ramps for the grey depths).
void IndexedColours(const Encoded &image, uint8_t table[256 * 4]);

}  // namespace imagecodec::detail
