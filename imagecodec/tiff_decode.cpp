// TIFF through libtiff, read from memory.  Its messages go to handlers of
// this open only, which keep quiet; the open's own memory limit keeps a
// stream that claims huge strips from allocating them.
#include <tiffio.h>

#include <cstring>

#include "codec_internal.h"

namespace imagecodec::detail {

namespace {

struct MemoryFile {
  const uint8_t *data;
  toff_t size;
  toff_t at = 0;
};

tmsize_t Read(thandle_t h, void *buffer, tmsize_t n) {
  auto *f = static_cast<MemoryFile *>(h);
  if (n < 0) return -1;
  toff_t left = f->at < f->size ? f->size - f->at : 0;
  toff_t take = static_cast<toff_t>(n) < left ? static_cast<toff_t>(n) : left;
  std::memcpy(buffer, f->data + f->at, static_cast<size_t>(take));
  f->at += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t Write(thandle_t, void *, tmsize_t) { return -1; }
toff_t Seek(thandle_t h, toff_t offset, int whence) {
  auto *f = static_cast<MemoryFile *>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->size;
  f->at = base + offset;
  return f->at;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<MemoryFile *>(h)->size; }
int Quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

class TiffReader {
 public:
  TiffReader(const Encoded &e, size_t maxBytes) : file_{e.data, static_cast<toff_t>(e.size)} {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxBytes));
    // "m": no memory mapping of what is already in memory.
    tiff_ = TIFFClientOpenExt("image", "rm", &file_, Read, Write, Seek, Close, Size, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
  }
  ~TiffReader() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffReader(const TiffReader &) = delete;
  TiffReader &operator=(const TiffReader &) = delete;
  TIFF *get() const { return tiff_; }

 private:
  MemoryFile file_;
  TIFF *tiff_ = nullptr;
};

}  // namespace

Status TiffShape(const Encoded &e, size_t maxBytes, Shape *shape) {
  TiffReader tiff(e, maxBytes);
  if (tiff.get() == nullptr) return Status::kCorrupt;
  uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
    return Status::kCorrupt;
  char why[1024];
  if (TIFFRGBAImageOK(tiff.get(), why) == 0) return Status::kUnsupported;
  shape->width = width > 0x7FFFFFFF ? -1 : static_cast<int>(width);
  shape->height = height > 0x7FFFFFFF ? -1 : static_cast<int>(height);
  return Status::kOk;
}

Status TiffDecode(const Encoded &e, const Shape &shape, size_t maxBytes, uint8_t *rgba) {
  TiffReader tiff(e, maxBytes);
  if (tiff.get() == nullptr) return Status::kCorrupt;
  // Each pixel comes as one 32-bit value with red in its low byte, which in
  // memory on this little-endian platform is red, green, blue, alpha.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  auto *raster = reinterpret_cast<uint32_t *>(rgba);
  if (TIFFReadRGBAImageOriented(tiff.get(), static_cast<uint32_t>(shape.width), static_cast<uint32_t>(shape.height),
                                raster, ORIENTATION_TOPLEFT, 1) == 0)
    return Status::kCorrupt;
  return Status::kOk;
}

}  // namespace imagecodec::detail
