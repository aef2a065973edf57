#include "svg_render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct GObjectUnref {
  void operator()(void *p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
  void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, ContextDestroy>;

std::string Take(GError *error, const char *fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

std::string CairoWhy(cairo_status_t status) { return cairo_status_to_string(status); }

// Where cairo writes: the output file, with the system's reason kept when
// a write fails (cairo itself only says that one did).
struct Sink {
  FILE *file = nullptr;
  int err = 0;
  static cairo_status_t Write(void *closure, const unsigned char *data, unsigned int length) {
    auto *sink = static_cast<Sink *>(closure);
    if (sink->err == 0 && std::fwrite(data, 1, length, sink->file) != length) sink->err = errno != 0 ? errno : EIO;
    return sink->err == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
  ~Sink() {
    if (file != nullptr) std::fclose(file);
  }
};

bool Render(const RenderRequest &request, std::string *why, int *systemError) {
  *systemError = 0;
  GError *error = nullptr;
  // The SVG is the kit's own output: an image as large as the picture's
  // bitmaps is a long attribute, which the parser's default limits refuse.
  GFile *file = g_file_new_for_path(request.svg.c_str());
  Handle handle(rsvg_handle_new_from_gfile_sync(
      file, static_cast<RsvgHandleFlags>(RSVG_HANDLE_FLAG_UNLIMITED | RSVG_HANDLE_FLAG_KEEP_IMAGE_DATA), nullptr,
      &error));
  g_object_unref(file);
  if (!handle) {
    *why = "the SVG cannot be read: " + Take(error, "unknown error");
    return false;
  }
  const double dpi = request.format == RenderedFormat::Pdf ? 72.0 : request.dpi;
  rsvg_handle_set_dpi(handle.get(), dpi);
  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || !(width > 0) || !(height > 0)) {
    *why = "the picture has no size";
    return false;
  }
  // The picture is drawn at exactly the asked scale; a PNG's last column
  // and row take what is left of a pixel.
  const RsvgRectangle viewport{0, 0, width, height};
  cairo_status_t status;
  Sink sink;
  sink.file = std::fopen(request.output.c_str(), "wb");
  if (sink.file == nullptr) {
    *systemError = errno;
    *why = std::strerror(errno);
    return false;
  }
  Surface surface;
  if (request.format == RenderedFormat::Pdf) {
    surface.reset(cairo_pdf_surface_create_for_stream(Sink::Write, &sink, width, height));
  } else {
    width = std::ceil(width - 1e-6), height = std::ceil(height - 1e-6);
    if (width > kMostPngSide || height > kMostPngSide || width * height > kMostPngPixels) {
      *why = "a PNG of " + std::to_string(static_cast<long long>(width)) + " x " +
             std::to_string(static_cast<long long>(height)) + " pixels is too large; ask for a lower --dpi";
      return false;
    }
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  }
  status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    *why = CairoWhy(status);
    return false;
  }
  Context cr(cairo_create(surface.get()));
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
    *why = "the SVG cannot be drawn: " + Take(error, "unknown error");
    return false;
  }
  cr.reset();
  if (request.format == RenderedFormat::Png) {
    status = cairo_surface_write_to_png_stream(surface.get(), Sink::Write, &sink);
  } else {
    cairo_surface_finish(surface.get());
    status = cairo_surface_status(surface.get());
  }
  if (status == CAIRO_STATUS_SUCCESS && sink.err == 0) {
    const int closed = std::fclose(sink.file);
    sink.file = nullptr;
    if (closed != 0) sink.err = errno;
  }
  if (sink.err != 0) {
    *systemError = sink.err;
    *why = std::strerror(sink.err);
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    *why = CairoWhy(status);
    return false;
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool KeelRenderSvg(const RenderRequest &request, std::string *why,
                                                                       int *systemError) {
  return Render(request, why, systemError);
}
