/* A streaming PNG encoder over libpng: rows go in one at a time, the file
 * comes out through a callback, and every allocation (libpng's and zlib's)
 * goes through the caller's allocator, so a filter keeps its memory
 * accounting and its failure codes.  Written in C because libpng reports
 * its errors by longjmp, which must not cross C++ frames.  No function
 * prints anything. */
#ifndef KEEL_PNG_ENCODE_H
#define KEEL_PNG_ENCODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PngEncoder PngEncoder;

typedef struct {
  void *context;
  /* A block of at least `bytes` bytes, aligned for any type; null when
   * memory is exhausted. */
  void *(*allocate)(void *context, size_t bytes);
  void (*release)(void *context, void *block);
  /* Takes `count` bytes of the file; nonzero when they could not be kept.
   * It must not unwind (no C++ exception may leave it). */
  int (*write)(void *context, const uint8_t *bytes, size_t count);
} PngEncodeCallbacks;

enum {
  kPngEncodeOk = 0,
  kPngEncodeNoMemory = 1,
  kPngEncodeWriteFailed = 2,
  kPngEncodeBadImage = 3, /* sizes or depths libpng refuses */
};

/* Colour types as PNG numbers them. */
enum { kPngGrey = 0, kPngRgb = 2, kPngPalette = 3 };

/* Starts a picture and writes its header (and, for a palette picture, the
 * `paletteSize` entries of red, green, blue).  On success *encoder is
 * set; on failure it is null and nothing is left allocated. */
int PngEncodeBegin(PngEncoder **encoder, const PngEncodeCallbacks *callbacks, uint32_t width, uint32_t height,
                   int bitDepth, int colourType, const uint8_t *palette, int paletteSize, int compressionLevel);
/* One row, top row first, packed as PNG packs it. */
int PngEncodeRow(PngEncoder *encoder, const uint8_t *row);
/* Ends the picture (after its last row) and frees the encoder, also when
 * ending fails. */
int PngEncodeEnd(PngEncoder *encoder);
/* Frees an encoder whose picture is given up (after a failure); null is
 * allowed. */
void PngEncodeDiscard(PngEncoder *encoder);

#ifdef __cplusplus
}
#endif

#endif
