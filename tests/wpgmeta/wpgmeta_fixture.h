// Running the WPG 1.0 import filter through its real exports on files built
// in code, and reading back the metafile it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "filter_library.h"
#include "meta_writer.h"
#include "test_support.h"
#include "wmf_records.h"
#include "wpg_builder.h"

struct WpgConversion {
  int16_t result = 0;
  bool outputExists = false;
  WmfFile wmf;
  // The records the picture produced: after the prologue (seven records and
  // the three default objects, created and selected) and before the closing
  // three.
  std::vector<WmfRecord> Body() const {
    const auto &r = wmf.records;
    if (r.size() < 16) return {};
    return std::vector<WmfRecord>(r.begin() + 13, r.end() - 3);
  }
  // The same without the start record's two window records.
  std::vector<WmfRecord> Drawing() const {
    std::vector<WmfRecord> b = Body();
    if (b.size() >= 2 && b[0].function == metarecord::kSetWindowOrg) b.erase(b.begin(), b.begin() + 2);
    return b;
  }
};

class WpgMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(library_.Load(KEEL_LIB_DIR, "wpgmeta", &error)) << error;
    if (std::getenv("WPGMETA_KEEP_FILES") != nullptr) dir_.Keep();
  }

  std::string PathOf(const std::string &name) const { return dir_ / name; }

  WpgConversion ConvertFile(const std::string &in, const std::string &out, bool embedded = false,
                            ProgressProc progress = nullptr) {
    uint32_t blocks = KernelLiveBlocks();
    WpgConversion c;
    c.result = embedded ? library_.ConvertEmbedded(in, out) : library_.Convert(in, out, progress);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    c.outputExists = std::filesystem::exists(out);
    if (c.outputExists) c.wmf = ParseWmf(ReadFile(out));
    // A host whose file objects cannot be allocated gets 0 and no output.
    if (c.result == 0 && c.outputExists) {
      EXPECT_TRUE(c.wmf.wellFormed);
      EXPECT_EQ(c.wmf.ChecksumXor(), 0);
      EXPECT_EQ(c.wmf.mtSize(), (c.wmf.bytes.size() - 22) / 2);
      uint32_t largest = 0;
      for (const auto &r : c.wmf.records) largest = std::max(largest, r.size);
      EXPECT_EQ(c.wmf.mtMaxRecord(), largest);
      EXPECT_EQ(CheckObjectTable(c.wmf), "");
    } else if (c.result != 0) {
      EXPECT_FALSE(c.outputExists) << "a failed conversion left its output";
    }
    return c;
  }

  WpgConversion Run(const WpgBuilder &wpg, bool embedded = false) {
    std::string in = PathOf("in.wpg"), out = PathOf("out.wmf");
    std::filesystem::remove(out);
    wpg.Write(in);
    return ConvertFile(in, out, embedded);
  }

  // A picture of 2400 x 1200 units holding what `draw` adds.
  template <typename Draw>
  WpgConversion RunPicture(Draw draw) {
    WpgBuilder w;
    w.Start(2400, 1200);
    draw(w);
    w.End();
    return Run(w);
  }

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

// A COLORREF as the two words a record carries it in.
inline std::vector<int> ColourWords(int r, int g, int b) { return {static_cast<int16_t>(r | (g << 8)), b}; }
