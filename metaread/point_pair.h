// A point's two coordinates side by side in one pair of doubles, so that a
// mapping works out x and y in the same steps at once, and their
// truncation to 16 bits as TruncateTo16 gives it for each alone.
#pragma once

#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pointpair {

using Pair = double __attribute__((vector_size(16)));
using Whole = int32_t __attribute__((vector_size(8)));
using Halves = int16_t __attribute__((vector_size(4)));

// TruncateTo16 of both is the truncation of these.
inline Pair Clamp(Pair t) {
  const Pair low{-32768.0, -32768.0}, high{32767.0, 32767.0};
#ifdef __SSE2__
  // The same three steps in the processor's own words: a NaN masked to 0,
  // then max and min, which pick as the comparisons below do.
  return _mm_min_pd(_mm_max_pd(_mm_and_pd(t, _mm_cmpord_pd(t, t)), low), high);
#else
  t = t == t ? t : Pair{};
  t = t > low ? t : low;
  return t < high ? t : high;
#endif
}

inline Whole Truncate(Pair t) { return __builtin_convertvector(Clamp(t), Whole); }

}  // namespace pointpair
