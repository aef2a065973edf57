// Running the PICT import filter through its real exports on pictures built
// in code, and reading back what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "filter_library.h"
#include "meta_writer.h"
#include "pict_builder.h"
#include "test_support.h"
#include "wmf_records.h"

struct Conversion {
  int16_t result = 0;
  bool outputExists = false;
  WmfFile wmf;
  // The records the picture itself produced: between the prologue (16
  // records with the default objects) and the closing three.
  std::vector<WmfRecord> Body() const {
    const auto &r = wmf.records;
    if (r.size() < 19) return {};
    return std::vector<WmfRecord>(r.begin() + 16, r.end() - 3);
  }
};

class PictMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(library_.Load(KEEL_LIB_DIR, "pictmeta", &error)) << error;
    if (std::getenv("PICTMETA_KEEP_FILES") != nullptr) dir_.Keep();
  }

  std::string PathOf(const std::string &name) const { return dir_ / name; }

  Conversion ConvertFile(const std::string &in, const std::string &out, bool embedded = false,
                         ProgressProc progress = nullptr) {
    uint32_t blocks = KernelLiveBlocks();
    Conversion c;
    c.result = embedded ? library_.ConvertEmbedded(in, out) : library_.Convert(in, out, progress);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    c.outputExists = std::filesystem::exists(out);
    if (c.outputExists) c.wmf = ParseWmf(ReadFile(out));
    return c;
  }

  Conversion Run(const PictBuilder &pict, bool leadingBlock = true, bool embedded = false) {
    std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
    std::filesystem::remove(out);
    pict.Write(in, leadingBlock);
    Conversion c = ConvertFile(in, out, embedded);
    if (c.result == 0) {
      EXPECT_TRUE(c.wmf.wellFormed);
      EXPECT_EQ(c.wmf.ChecksumXor(), 0);
      EXPECT_EQ(c.wmf.mtSize(), (c.wmf.bytes.size() - 22) / 2);
      EXPECT_EQ(CheckObjectTable(c.wmf), "");
    } else {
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
    EXPECT_EQ(got[i].size, 3 + got[i].params.size() / 2);
  }
}
