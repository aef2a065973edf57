// Checks the metafile export filters' tests share: a conversion that must
// leave nothing behind, and the walk through every allocation it makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "filter_library.h"
#include "kernel.h"

// Converts through `lib`, checks that no block leaked and that the output
// exists only on success (or was there before); returns the result.
inline int16_t ConvertLeavingNoBlock(FilterLibrary &lib, const std::string &in, const std::string &out,
                                     ProgressProc progress = nullptr) {
  const uint32_t blocks = KernelLiveBlocks();
  const bool existed = std::filesystem::exists(out);
  int16_t r = lib.Convert(in, out, progress);
  EXPECT_EQ(KernelLiveBlocks(), blocks) << in;
  if (r != 0 && !existed) {
    EXPECT_FALSE(std::filesystem::exists(out)) << in << " left output after " << r;
  }
  return r;
}

// Has the first, second, ... allocation of `convert` fail until one run
// gets through: each failed run must end with "no memory" (-108), and one
// must succeed before allocation `limit`.  Returns how many runs failed.
inline int FailEachAllocationInTurn(const std::function<int16_t()> &convert, uint32_t limit = 64) {
  bool reachedSuccess = false;
  int failures = 0;
  for (uint32_t n = 1; n < limit && !reachedSuccess; ++n) {
    KernelFailAllocation(n);
    int16_t r = convert();
    KernelFailAllocation(0);
    if (r == 0) {
      reachedSuccess = true;
    } else {
      EXPECT_EQ(r, -108) << "allocation " << n;
      ++failures;
    }
  }
  EXPECT_TRUE(reachedSuccess);
  return failures;
}
