#include "png_encode.h"

#include <png.h>
#include <setjmp.h>
#include <string.h>

struct PngEncoder {
  PngEncodeCallbacks callbacks;
  png_structp png;
  png_infop info;
  int failure; /* why libpng was stopped, when the reason is ours */
};

static png_voidp Allocate(png_structp png, png_alloc_size_t bytes) {
  PngEncoder *e = (PngEncoder *)png_get_mem_ptr(png);
  void *block = e->callbacks.allocate(e->callbacks.context, bytes);
  if (block == NULL) e->failure = kPngEncodeNoMemory;
  return block;
}

static void Release(png_structp png, png_voidp block) {
  PngEncoder *e = (PngEncoder *)png_get_mem_ptr(png);
  if (block != NULL) e->callbacks.release(e->callbacks.context, block);
}

/* libpng's own messages are not shown: the caller turns the result into
 * its own report. */
static void Stop(png_structp png, png_const_charp message) {
  (void)message;
  png_longjmp(png, 1);
}

static void Warn(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

static void Write(png_structp png, png_bytep bytes, png_size_t count) {
  PngEncoder *e = (PngEncoder *)png_get_io_ptr(png);
  if (e->callbacks.write(e->callbacks.context, bytes, count) != 0) {
    e->failure = kPngEncodeWriteFailed;
    png_error(png, "write");
  }
}

static void Flush(png_structp png) { (void)png; }

static int Failure(const PngEncoder *e) { return e->failure != kPngEncodeOk ? e->failure : kPngEncodeBadImage; }

static void Free(PngEncoder *e) {
  const PngEncodeCallbacks callbacks = e->callbacks;
  if (e->png != NULL) png_destroy_write_struct(&e->png, e->info != NULL ? &e->info : NULL);
  callbacks.release(callbacks.context, e);
}

int PngEncodeBegin(PngEncoder **encoder, const PngEncodeCallbacks *callbacks, uint32_t width, uint32_t height,
                   int bitDepth, int colourType, const uint8_t *palette, int paletteSize, int compressionLevel) {
  *encoder = NULL;
  PngEncoder *e = (PngEncoder *)callbacks->allocate(callbacks->context, sizeof *e);
  if (e == NULL) return kPngEncodeNoMemory;
  memset(e, 0, sizeof *e);
  e->callbacks = *callbacks;
  e->png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, e, Stop, Warn, e, Allocate, Release);
  if (e->png == NULL) {
    Free(e);
    return kPngEncodeNoMemory;
  }
  if (setjmp(png_jmpbuf(e->png))) {
    const int failure = Failure(e);
    Free(e);
    return failure;
  }
  e->info = png_create_info_struct(e->png);
  if (e->info == NULL) png_error(e->png, "memory");
  png_set_write_fn(e->png, e, Write, Flush);
  png_set_compression_level(e->png, compressionLevel);
  png_set_IHDR(e->png, e->info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colourType == kPngPalette) {
    png_color entries[256];
    int n = paletteSize > 256 ? 256 : paletteSize;
    for (int i = 0; i < n; ++i) {
      entries[i].red = palette[3 * i];
      entries[i].green = palette[3 * i + 1];
      entries[i].blue = palette[3 * i + 2];
    }
    png_set_PLTE(e->png, e->info, entries, n);
    /* Filters rarely help indexed rows and cost time. */
    png_set_filter(e->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_write_info(e->png, e->info);
  *encoder = e;
  return kPngEncodeOk;
}

int PngEncodeRow(PngEncoder *e, const uint8_t *row) {
  if (setjmp(png_jmpbuf(e->png))) return Failure(e);
  png_write_row(e->png, (png_const_bytep)row);
  return kPngEncodeOk;
}

int PngEncodeEnd(PngEncoder *e) {
  if (setjmp(png_jmpbuf(e->png))) {
    const int failure = Failure(e);
    Free(e);
    return failure;
  }
  png_write_end(e->png, e->info);
  Free(e);
  return kPngEncodeOk;
}

void PngEncodeDiscard(PngEncoder *e) {
  if (e != NULL) Free(e);
}
