#include "png_decode.h"

#include <png.h>

struct KeelPngInput {
  const uint8_t *data;
  size_t size;
  size_t at;
};

static void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  struct KeelPngInput *in = (struct KeelPngInput *)png_get_io_ptr(png);
  if (count > in->size - in->at) png_error(png, "cut");
  for (size_t i = 0; i < count; ++i) out[i] = in->data[in->at + i];
  in->at += count;
}

/* Nothing is printed: an error jumps back, a warning is dropped. */
static void Fail(png_structp png, png_const_charp message) {
  (void)message;
  png_longjmp(png, 1);
}
static void Ignore(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

/* Reads the header of the stream and, when rgba is given, its rows into
   it as 8-bit RGBA of the size asked for. */
static int Read(const uint8_t *data, size_t size, int *width, int *height, uint8_t *rgba) {
  struct KeelPngInput in = {data, size, 0};
  volatile int status = KEEL_PNG_CORRUPT;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, Fail, Ignore);
  if (png == NULL) return KEEL_PNG_CORRUPT;
  png_infop info = png_create_info_struct(png);
  if (info != NULL && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &in, ReadFromMemory);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (rgba == NULL) {
      *width = w > 0x7FFFFFFF ? -1 : (int)w;
      *height = h > 0x7FFFFFFF ? -1 : (int)h;
      status = KEEL_PNG_OK;
    } else if ((int)w == *width && (int)h == *height) {
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
      int passes = png_set_interlace_handling(png);
      png_read_update_info(png, info);
      if (png_get_rowbytes(png, info) == (size_t)w * 4) {
        for (int pass = 0; pass < passes; ++pass)
          for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, rgba + (size_t)y * w * 4, NULL);
        png_read_end(png, NULL);
        status = KEEL_PNG_OK;
      }
    }
  }
  png_destroy_read_struct(&png, info != NULL ? &info : NULL, NULL);
  return status;
}

int KeelPngShape(const uint8_t *data, size_t size, int *width, int *height) {
  return Read(data, size, width, height, NULL);
}

int KeelPngDecode(const uint8_t *data, size_t size, int width, int height, uint8_t *rgba) {
  return Read(data, size, &width, &height, rgba);
}
