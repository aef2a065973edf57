/* JPEG through libjpeg-turbo.  The library reports errors through a
   routine that must not return; here that routine jumps back to the
   wrapper, which is C so that the jump crosses no C++ frame. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KEEL_JPEG_OK = 0, KEEL_JPEG_UNSUPPORTED = 1, KEEL_JPEG_CORRUPT = 2 };

int KeelJpegShape(const uint8_t *data, size_t size, int *width, int *height);
/* rgba: width * height * 4 bytes, rows top first.  maxMemory bounds the
   library's own working memory. */
int KeelJpegDecode(const uint8_t *data, size_t size, int width, int height, long maxMemory, uint8_t *rgba);

#ifdef __cplusplus
}
#endif
