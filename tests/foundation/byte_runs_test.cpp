#include <gtest/gtest.h>

#include <vector>

#include "byte_runs.h"

namespace {

// The byte-at-a-time answers the word-at-a-time scans must give.
size_t SlowFirstTriple(const std::vector<uint8_t> &row, size_t from, size_t stop) {
  for (size_t j = from; j < stop; ++j)
    if (j + 2 < row.size() && row[j] == row[j + 1] && row[j] == row[j + 2]) return j;
  return stop;
}

size_t SlowRunLength(const std::vector<uint8_t> &row, size_t i, size_t stop) {
  size_t j = i + 1;
  while (j < stop && row[j] == row[i]) ++j;
  return j - i;
}

// Rows of distinct bytes with one stretch of `length` equal bytes at
// `at`, in every place and size around the eight-byte steps.
std::vector<uint8_t> RowWithStretch(size_t n, size_t at, size_t length) {
  std::vector<uint8_t> row(n);
  for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = at; i < at + length && i < n; ++i) row[i] = 0xAA;
  return row;
}

TEST(ByteRuns, ScansAgreeWithTheByteLoopsAroundEveryStep) {
  for (size_t n : {1, 2, 3, 9, 10, 11, 17, 18, 19, 26, 35, 40, 52}) {
    for (size_t at = 0; at < n; ++at) {
      for (size_t length : {1, 2, 3, 4, 9, 16, 17, 33}) {
        const auto row = RowWithStretch(n, at, length);
        for (size_t from = 0; from < n; ++from) {
          for (size_t stop = from; stop <= n; ++stop) {
            ASSERT_EQ(FirstTriple(row.data(), from, stop, n), SlowFirstTriple(row, from, stop))
                << "n " << n << " stretch " << at << "+" << length << " from " << from << " stop " << stop;
            if (stop > from) {
              ASSERT_EQ(RunLength(row.data(), from, stop), SlowRunLength(row, from, stop))
                  << "n " << n << " stretch " << at << "+" << length << " from " << from << " stop " << stop;
            }
          }
        }
      }
    }
  }
}

TEST(ByteRuns, BytesWithTheTopBitSetAreNotTakenForEqualOnes) {
  // The zero-byte test must not borrow across bytes: 80 hex next to 00 and
  // FF next to 7F differ in one bit each.
  const std::vector<uint8_t> row = {0x80, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0x01, 0x81, 0x01, 0x80, 0x80, 0x80};
  EXPECT_EQ(FirstTriple(row.data(), 0, row.size(), row.size()), 9u);
  EXPECT_EQ(RunLength(row.data(), 0, row.size()), 1u);
  EXPECT_EQ(RunLength(row.data(), 9, row.size()), 3u);
}

}  // namespace
