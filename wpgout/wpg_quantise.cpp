#include "wpg_quantise.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <climits>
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

// libimagequant's choice of at most 256 colours for an RGBA picture; the
// caller holds OnOneThread so that a picture always gets the same colours.
struct Quantisation {
  std::unique_ptr<liq_attr, LiqDeleter> attr;
  std::unique_ptr<liq_image, LiqDeleter> image;
  std::unique_ptr<liq_result, LiqDeleter> result;
};

Quantisation Quantise(const uint8_t *rgba, int32_t width, int32_t height) {
  Quantisation q;
  q.attr.reset(liq_attr_create());
  ThrowIfNull(q.attr.get());
  Check(liq_set_max_colors(q.attr.get(), 256));
  q.image.reset(liq_image_create_rgba(q.attr.get(), rgba, width, height, 0));
  ThrowIfNull(q.image.get());
  liq_result *quantised = nullptr;
  Check(liq_image_quantize(q.image.get(), q.attr.get(), &quantised));
  q.result.reset(quantised);
  return q;
}

// The colours a quantisation settled on, copied into `palette`; their count.
int ChosenColours(liq_result *result, uint8_t palette[256][3]) {
  const liq_palette *chosen = liq_get_palette(result);
  const int count = static_cast<int>(std::min(chosen->count, 256u));
  for (int i = 0; i < count; ++i) {
    palette[i][0] = chosen->entries[i].r;
    palette[i][1] = chosen->entries[i].g;
    palette[i][2] = chosen->entries[i].b;
  }
  return count;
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
  const Quantisation q = Quantise(rgba.get(), width, height);
  Check(liq_set_dithering_level(q.result.get(), 1.0f));
  Check(liq_write_remapped_image(q.result.get(), q.image.get(), indices, pixels));
  // Remapping refines the palette: it is read afterwards.
  return ChosenColours(q.result.get(), palette);
}

namespace {

// Pixels of the sample the colours of a large picture are chosen from.
constexpr int64_t kSamplePixels = int64_t{1} << 20;
// Entries of the nearest-colour cache before it starts again.
constexpr size_t kCachedColours = size_t{1} << 20;

}  // namespace

struct WpgStreamedColours::State {
  int32_t width = 0, step = 1, sampleWidth = 0, sampleHeight = 0, row = 0;
  std::unordered_map<uint32_t, uint8_t> colours;  // own colours, later the cache
  bool exact = true;
  std::unique_ptr<uint8_t[]> sample;  // red, green, blue, alpha
  uint8_t palette[256][3] = {};
  int count = 0;
};

WpgStreamedColours::WpgStreamedColours(int32_t width, int32_t height) : state_(new (std::nothrow) State) {
  ThrowIfNull(state_);
  State &s = *state_;
  s.width = width;
  const double pixels = double(width) * height;
  while (double(s.step) * s.step * kSamplePixels < pixels) ++s.step;
  s.sampleWidth = (width + s.step - 1) / s.step;
  s.sampleHeight = (height + s.step - 1) / s.step;
  s.sample.reset(new (std::nothrow) uint8_t[size_t(s.sampleWidth) * size_t(s.sampleHeight) * 4]);
  ThrowIfNull(s.sample.get());
}

WpgStreamedColours::~WpgStreamedColours() { delete state_; }

void WpgStreamedColours::AddRow(const uint8_t *rgb) {
  State &s = *state_;
  for (int32_t x = 0; s.exact && x < s.width; ++x) {
    const auto [at, added] = s.colours.try_emplace(Key(rgb + 3 * x), static_cast<uint8_t>(s.colours.size()));
    if (!added) continue;
    if (s.colours.size() > 256) s.exact = false;
    else std::memcpy(s.palette[at->second], rgb + 3 * x, 3);
  }
  if (s.row % s.step == 0) {
    uint8_t *out = &s.sample[size_t(s.row / s.step) * size_t(s.sampleWidth) * 4];
    for (int32_t x = 0; x < s.width; x += s.step, out += 4) {
      std::memcpy(out, rgb + 3 * x, 3);
      out[3] = 255;
    }
  }
  ++s.row;
}

int WpgStreamedColours::Settle(uint8_t palette[256][3]) {
  State &s = *state_;
  if (s.exact) {
    s.count = static_cast<int>(s.colours.size());
  } else {
    const OnOneThread oneThread;
    const Quantisation q = Quantise(s.sample.get(), s.sampleWidth, s.sampleHeight);
    s.count = ChosenColours(q.result.get(), s.palette);
    s.colours.clear();
  }
  s.sample.reset();
  std::memcpy(palette, s.palette, sizeof s.palette);
  return s.count;
}

uint8_t WpgStreamedColours::IndexOf(const uint8_t *rgb) {
  State &s = *state_;
  const uint32_t key = Key(rgb);
  const auto found = s.colours.find(key);
  if (found != s.colours.end()) return found->second;
  // The nearest by the squared distance; own colours are all in the map.
  int best = 0;
  int32_t bestDistance = INT32_MAX;
  for (int i = 0; i < s.count; ++i) {
    const int32_t dr = rgb[0] - s.palette[i][0], dg = rgb[1] - s.palette[i][1], db = rgb[2] - s.palette[i][2];
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) bestDistance = d, best = i;
  }
  if (s.colours.size() >= kCachedColours) s.colours.clear();
  s.colours.emplace(key, static_cast<uint8_t>(best));
  return static_cast<uint8_t>(best);
}
