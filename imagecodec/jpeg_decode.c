#include "jpeg_decode.h"

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>
#include <jerror.h>

struct KeelJpegError {
  struct jpeg_error_mgr base;
  jmp_buf back;
  int cut; /* the data ended before the image did */
};

static void JumpBack(j_common_ptr cinfo) {
  struct KeelJpegError *e = (struct KeelJpegError *)cinfo->err;
  longjmp(e->back, 1);
}

/* Nothing is printed.  Of the warnings only the end of the data before the
   end of the image matters: the library would fill the rest with grey,
   where a damaged picture must fail instead.  Other warnings (stray bytes
   between markers) leave a sound image. */
static void Silent(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) ((struct KeelJpegError *)cinfo->err)->cut = 1;
}

static void Prepare(struct jpeg_decompress_struct *cinfo, struct KeelJpegError *err) {
  cinfo->err = jpeg_std_error(&err->base);
  err->base.error_exit = JumpBack;
  err->base.emit_message = Silent;
  err->cut = 0;
}

/* The colour spaces decoded to RGBA directly; CMYK and YCCK are left out. */
static int Decodable(const struct jpeg_decompress_struct *cinfo) {
  return cinfo->jpeg_color_space == JCS_GRAYSCALE || cinfo->jpeg_color_space == JCS_YCbCr ||
         cinfo->jpeg_color_space == JCS_RGB;
}

/* Reads the header of the stream and, when rgba is given, its rows into
   it as RGBA of the size asked for. */
static int Read(const uint8_t *data, size_t size, int *width, int *height, long maxMemory, uint8_t *rgba) {
  struct jpeg_decompress_struct cinfo;
  struct KeelJpegError err;
  volatile int status = KEEL_JPEG_CORRUPT;
  Prepare(&cinfo, &err);
  if (setjmp(err.back) == 0) {
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = maxMemory;
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    if (!Decodable(&cinfo)) {
      status = KEEL_JPEG_UNSUPPORTED;
    } else if (rgba == NULL) {
      *width = (int)cinfo.image_width;
      *height = (int)cinfo.image_height;
      status = KEEL_JPEG_OK;
    } else if ((int)cinfo.image_width == *width && (int)cinfo.image_height == *height) {
      cinfo.out_color_space = JCS_EXT_RGBA;
      jpeg_start_decompress(&cinfo);
      while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgba + (size_t)cinfo.output_scanline * (size_t)*width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      jpeg_finish_decompress(&cinfo);
      status = err.cut ? KEEL_JPEG_CORRUPT : KEEL_JPEG_OK;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return status;
}

int KeelJpegShape(const uint8_t *data, size_t size, int *width, int *height) {
  return Read(data, size, width, height, 64L << 20, NULL);
}

int KeelJpegDecode(const uint8_t *data, size_t size, int width, int height, long maxMemory, uint8_t *rgba) {
  return Read(data, size, &width, &height, maxMemory, rgba);
}
