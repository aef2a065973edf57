#include "wpg_quantise.h"

#include <libimagequant.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "file_layer.h"
#include "filter_entry.h"

namespace {

uint32_t Key(const uint8_t *p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// The picture's own colours, if there are no more than 256.
bool ExactColours(const uint8_t *rgb, size_t pixels, uint8_t palette[256][3], uint8_t *indices, int *count) {
  std::unordered_map<uint32_t, uint8_t> seen;
  seen.reserve(512);
  for (size_t i = 0; i < pixels; ++i, rgb += 3) {
    const auto [at, added] = seen.try_emplace(Key(rgb), static_cast<uint8_t>(seen.size()));
    if (added) {
      if (seen.size() > 256) return false;
      std::memcpy(palette[at->second], rgb, 3);
    }
    indices[i] = at->second;
  }
  *count = static_cast<int>(seen.size());
  return true;
}

struct LiqDeleter {
  void operator()(liq_attr *a) const { liq_attr_destroy(a); }
  void operator()(liq_image *i) const { liq_image_destroy(i); }
  void operator()(liq_result *r) const { liq_result_destroy(r); }
};

// libimagequant runs its loops in OpenMP threads, and those do not survive
// a fork: a host that forks after a conversion (as hosts that convert in
// parallel do) would leave its child waiting for them for ever.  The work
// stays on the calling thread, which also makes the colours chosen the
// same from run to run.
class OnOneThread {
 public:
  OnOneThread() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
  ~OnOneThread() { omp_set_num_threads(saved_); }
  OnOneThread(const OnOneThread &) = delete;
  OnOneThread &operator=(const OnOneThread &) = delete;

 private:
  int saved_;
};

void Check(liq_error e) {
  if (e == LIQ_OUT_OF_MEMORY) ThrowError(kNoMemory);
  if (e != LIQ_OK) ThrowError(kIoError);
}

}  // namespace

int WpgIndexColours(const uint8_t *rgb, int32_t width, int32_t height, uint8_t palette[256][3], uint8_t *indices) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  int count = 0;
  if (ExactColours(rgb, pixels, palette, indices, &count)) return count;

  const OnOneThread oneThread;
  std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[pixels * 4]);
  ThrowIfNull(rgba.get());
  for (size_t i = 0; i < pixels; ++i) {
    std::memcpy(&rgba[4 * i], rgb + 3 * i, 3);
    rgba[4 * i + 3] = 255;
  }
  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  ThrowIfNull(attr.get());
  Check(liq_set_max_colors(attr.get(), 256));
  std::unique_ptr<liq_image, LiqDeleter> image(liq_image_create_rgba(attr.get(), rgba.get(), width, height, 0));
  ThrowIfNull(image.get());
  liq_result *quantised = nullptr;
  Check(liq_image_quantize(image.get(), attr.get(), &quantised));
  std::unique_ptr<liq_result, LiqDeleter> result(quantised);
  Check(liq_set_dithering_level(result.get(), 1.0f));
  Check(liq_write_remapped_image(result.get(), image.get(), indices, pixels));
  // Remapping refines the palette: it is read afterwards.
  const liq_palette *chosen = liq_get_palette(result.get());
  for (unsigned i = 0; i < chosen->count && i < 256; ++i) {
    palette[i][0] = chosen->entries[i].r;
    palette[i][1] = chosen->entries[i].g;
    palette[i][2] = chosen->entries[i].b;
  }
  return static_cast<int>(chosen->count);
}
