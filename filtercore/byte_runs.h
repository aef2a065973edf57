// Where three equal bytes in a row begin, and how far a run of equal bytes
// goes, looked for sixteen places at a time (eight without SSE2): the
// run-length encoders of the exports (PackBits, WPG 2.0 rows) end their
// literal stretches and runs there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace byteruns {

inline uint64_t Load8(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// 80 hex in each byte of v that is zero, nothing in the others.
inline uint64_t ZeroBytes(uint64_t v) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

#if defined(__SSE2__)
inline __m128i Load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
#endif

}  // namespace byteruns

// The first place j in [from, stop) where row[j], row[j + 1] and row[j + 2]
// are equal and lie inside the row's n bytes; stop when there is none.
// stop must not exceed n.
inline size_t FirstTriple(const uint8_t *row, size_t from, size_t stop, size_t n) {
  using namespace byteruns;
  size_t j = from;
#if defined(__SSE2__)
  for (; j < stop && j + 18 <= n; j += 16) {
    const __m128i a = Load16(row + j);
    const auto triples = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, Load16(row + j + 1)), _mm_cmpeq_epi8(a, Load16(row + j + 2)))));
    if (triples != 0) {
      const size_t at = j + static_cast<size_t>(__builtin_ctz(triples));
      return at < stop ? at : stop;
    }
  }
#endif
  for (; j < stop && j + 10 <= n; j += 8) {
    const uint64_t a = Load8(row + j);
    const uint64_t triples = ZeroBytes(a ^ Load8(row + j + 1)) & ZeroBytes(a ^ Load8(row + j + 2));
    if (triples != 0) {
      const size_t at = j + (__builtin_ctzll(triples) >> 3);
      return at < stop ? at : stop;
    }
  }
  for (; j < stop; ++j)
    if (j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2]) return j;
  return stop;
}

// How many bytes from row[i] on, before stop, equal row[i] (at least 1);
// stop must lie beyond i.
inline size_t RunLength(const uint8_t *row, size_t i, size_t stop) {
  using namespace byteruns;
  const uint64_t same = row[i] * 0x0101010101010101ull;
  size_t j = i + 1;
#if defined(__SSE2__)
  const __m128i same16 = _mm_set1_epi8(static_cast<char>(row[i]));
  for (; j + 16 <= stop; j += 16) {
    const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(row + j), same16)));
    if (equal != 0xFFFF) return j + static_cast<size_t>(__builtin_ctz(~equal)) - i;
  }
#endif
  for (; j + 8 <= stop; j += 8) {
    const uint64_t differ = Load8(row + j) ^ same;
    if (differ != 0) return j + (__builtin_ctzll(differ) >> 3) - i;
  }
  while (j < stop && row[j] == row[i]) ++j;
  return j - i;
}
