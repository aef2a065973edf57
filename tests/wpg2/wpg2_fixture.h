// Running the WPG 2.0 filters through their real exports on files built in
// code, and reading back what they wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filter_library.h"
#include "kernel.h"
#include "test_support.h"
#include "wmf_records.h"
#include "wpg2_bytes.h"

struct Conversion {
  int16_t result = 0;
  bool outputExists = false;
  std::vector<uint8_t> bytes;
  WmfFile wmf;  // when the output is a metafile
  // The records the picture produced: after the 13 records of the WPG
  // prologue, before the closing three.
  std::vector<WmfRecord> Body() const {
    const auto &r = wmf.records;
    if (r.size() < 16) return {};
    return std::vector<WmfRecord>(r.begin() + 13, r.end() - 3);
  }
  // The body without the object records (create, select, delete).
  std::vector<WmfRecord> Drawing() const {
    std::vector<WmfRecord> out;
    for (const auto &r : Body())
      if (r.function != 0x02FA && r.function != 0x02FC && r.function != 0x012D && r.function != 0x01F0)
        out.push_back(r);
    return out;
  }
};

class Wpg2FilterTest : public ::testing::Test {
 protected:
  void LoadFilter(const std::string &name) {
    std::string error;
    ASSERT_TRUE(library_.Load(KEEL_LIB_DIR, name, &error)) << error;
  }
  std::string PathOf(const std::string &name) const { return dir_ / name; }

  Conversion ConvertFile(const std::string &in, const std::string &out) {
    std::filesystem::remove(out);
    const uint32_t blocks = KernelLiveBlocks();
    Conversion c;
    c.result = library_.Convert(in, out);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    c.outputExists = std::filesystem::exists(out);
    if (c.outputExists) c.bytes = ReadFile(out);
    if (c.result != 0) {
      EXPECT_FALSE(c.outputExists) << "a failed conversion left its output";
    }
    return c;
  }

  FilterLibrary library_;
  TempDir dir_;
};

// A record as expected: function and its parameter words.
struct Expect {
  uint16_t function;
  std::vector<int> words;
};

inline void ExpectRecords(const std::vector<WmfRecord> &got, const std::vector<Expect> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(got[i].function, want[i].function);
    EXPECT_EQ(got[i].Words(), want[i].words);
  }
}
