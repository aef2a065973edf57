// What the tests of the import filters share: running a filter through its
// real exports on a file built in code, reading back the metafile it wrote,
// and holding the records to what a case expects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filter_library.h"
#include "kernel.h"
#include "test_support.h"
#include "wmf_records.h"

struct ImportConversion {
  int16_t result = 0;
  bool outputExists = false;
  WmfFile wmf;
  // The records after the first `prologue` and before the closing three.
  std::vector<WmfRecord> Between(size_t prologue) const {
    const auto &r = wmf.records;
    if (r.size() < prologue + 3) return {};
    return std::vector<WmfRecord>(r.begin() + static_cast<long>(prologue), r.end() - 3);
  }
};

// What every metafile a filter completes must be: well formed, its header's
// checksum, size and largest record true to the file, and every object it
// selects or deletes created first.
inline void ExpectSoundMetafile(const WmfFile &f) {
  EXPECT_TRUE(f.wellFormed);
  EXPECT_EQ(f.ChecksumXor(), 0);
  EXPECT_EQ(f.mtSize(), (f.bytes.size() - 22) / 2);
  uint32_t largest = 0;
  for (const auto &r : f.records) largest = std::max(largest, r.size);
  EXPECT_EQ(f.mtMaxRecord(), largest);
  EXPECT_EQ(CheckObjectTable(f), "");
}

// What a conversion into a fresh output must leave: a sound metafile after
// success, nothing after a failure.  (A host whose file objects cannot be
// allocated gets 0 and no output.)
inline void ExpectCleanOutcome(const ImportConversion &c) {
  if (c.result == 0 && c.outputExists) {
    ExpectSoundMetafile(c.wmf);
  } else if (c.result != 0) {
    EXPECT_FALSE(c.outputExists) << "a failed conversion left its output";
  }
}

// One filter library, loaded for each test, and a folder for its files that
// stays when the environment variable `keepVariable` is set.
class ImportFilterTest : public ::testing::Test {
 protected:
  ImportFilterTest(const char *filter, const char *keepVariable) : filter_(filter), keepVariable_(keepVariable) {}

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(library_.Load(KEEL_LIB_DIR, filter_, &error)) << error;
    if (std::getenv(keepVariable_) != nullptr) dir_.Keep();
  }

  std::string PathOf(const std::string &name) const { return dir_ / name; }

  // Converts `in` to `out` (as a picture embedded in another file when
  // asked): no block may stay allocated.
  ImportConversion ConvertImport(const std::string &in, const std::string &out, bool embedded = false,
                                 ProgressProc progress = nullptr) {
    const uint32_t blocks = KernelLiveBlocks();
    ImportConversion c;
    c.result = embedded ? library_.ConvertEmbedded(in, out) : library_.Convert(in, out, progress);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    c.outputExists = std::filesystem::exists(out);
    if (c.outputExists) c.wmf = ParseWmf(ReadFile(out));
    return c;
  }

  const char *filter_;
  const char *keepVariable_;
  FilterLibrary library_;
  TempDir dir_;
};

// A record as expected: function and its parameter words.
struct WmfExpect {
  uint16_t function;
  std::vector<int> words;
};

inline void ExpectRecords(const std::vector<WmfRecord> &got, const std::vector<WmfExpect> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(got[i].function, want[i].function);
    EXPECT_EQ(got[i].Words(), want[i].words);
    EXPECT_EQ(got[i].size, 3 + got[i].params.size() / 2);
  }
}

// A progress callback that keeps every percentage it is given and answers
// `abortWith` (0 lets the conversion go on).
struct ProgressLog {
  static inline std::vector<int16_t> percentages;
  static inline int16_t abortWith = 0;
  static int16_t Record(FilterParams *, int16_t percentage) {
    percentages.push_back(percentage);
    return abortWith;
  }
};
