/* PNG through libpng.  Its errors reach a routine that must not return;
   that routine jumps back into the wrapper, which is C so that the jump
   crosses no C++ frame.  The samples are taken as stored: the file's
   gamma, which a Macintosh drew without correction, is not applied. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KEEL_PNG_OK = 0, KEEL_PNG_CORRUPT = 2 };

int KeelPngShape(const uint8_t *data, size_t size, int *width, int *height);
/* rgba: width * height * 4 bytes, rows top first. */
int KeelPngDecode(const uint8_t *data, size_t size, int width, int height, uint8_t *rgba);

#ifdef __cplusplus
}
#endif
