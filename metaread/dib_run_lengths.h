// The run-length codes of 4- and 8-bit DIBs, decoded into plain rows in the
// order they are stored (bottom row first).  What the codes leave untouched
// (skipped by a delta, or after an early end) is colour 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "byte_source.h"

// Reads at most `available` bytes of codes from `in`.  `row` holds one
// stored row of `rowBytes` bytes; after each of the `height` rows has been
// decoded into it, rowDone(y) is called with the row's place (0 for the
// first stored row), once for every row in turn, then the row is cleared.
template <typename RowDone>
void DecodeDibRunLengths(ByteSource &in, int64_t available, int64_t width, int64_t height, bool four, uint8_t *row,
                         size_t rowBytes, RowDone rowDone) {
  std::fill(row, row + rowBytes, uint8_t{0});
  int64_t y = 0, x = 0, left = available;
  auto next = [&]() -> int {
    if (left <= 0) return -1;
    --left;
    return in.ReadByte();
  };
  auto put = [&](int64_t at, int value) {
    if (at < 0 || at >= width) return;
    if (!four) {
      row[at] = static_cast<uint8_t>(value);
    } else if ((at & 1) == 0) {
      row[at / 2] = static_cast<uint8_t>((row[at / 2] & 0x0F) | (value << 4));
    } else {
      row[at / 2] = static_cast<uint8_t>((row[at / 2] & 0xF0) | (value & 0x0F));
    }
  };
  auto endRow = [&] {
    if (y < height) rowDone(y);
    std::fill(row, row + rowBytes, uint8_t{0});
    ++y;
    x = 0;
  };
  while (y < height) {
    const int count = next();
    const int value = next();
    if (count < 0 || value < 0) break;
    if (count > 0) {
      // A run: one index repeated, or for four bits two alternating.
      if (!four) {
        const int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(x + count, width);
        if (from < to) std::fill(row + from, row + to, static_cast<uint8_t>(value));
        x += count;
        continue;
      }
      for (int k = 0; k < count; ++k, ++x) put(x, (k & 1) ? value & 0x0F : value >> 4);
      continue;
    }
    if (value == 0) {
      endRow();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      const int dx = next();
      const int dy = next();
      if (dx < 0 || dy < 0) break;
      for (int k = 0; k < dy && y < height; ++k) {
        const int64_t keep = x;
        endRow();
        x = keep;
      }
      x += dx;
    } else {
      // Literal pixels, padded to a whole word.
      const int bytes = four ? (value + 1) / 2 : value;
      int got = 0;
      for (int k = 0; k < bytes; ++k) {
        const int c = next();
        if (c < 0) break;
        ++got;
        if (four) {
          put(x++, c >> 4);
          if (2 * k + 1 < value) put(x++, c & 0x0F);
        } else {
          put(x++, c);
        }
      }
      if (got < bytes) break;
      if (bytes & 1) next();
    }
  }
  // The rest of the rows, as far as the codes went and then empty.
  while (y < height) endRow();
}
