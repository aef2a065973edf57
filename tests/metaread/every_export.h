// The export filters loaded once, for tests that hold a behaviour of
// the shared reader to every one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "export_checks.h"
#include "filter_library.h"
#include "test_support.h"
#include "wmf_builder.h"

class EveryExportTest : public testing::Test {
 protected:
  static constexpr int kExports = 4;
  static constexpr const char *kNames[kExports] = {"metapict", "metawpg", "metawpg2", "metasvg"};

  static void SetUpTestSuite() {
    for (int i = 0; i < kExports; ++i) {
      std::string error;
      ASSERT_TRUE(libraries_[i].Load(KEEL_LIB_DIR, kNames[i], &error)) << error;
    }
  }
  // The output of export `i`; the conversion must succeed and leave no
  // block behind.
  Bytes Convert(int i, const WmfBuilder &wmf) {
    wmf.WriteTo(input());
    const std::string out = dir_ / "out";
    EXPECT_EQ(ConvertLeavingNoBlock(libraries_[i], input(), out), 0) << kNames[i];
    return ReadFile(out);
  }
  std::string input() const { return dir_ / "in.wmf"; }

  inline static FilterLibrary libraries_[kExports];
  TempDir dir_;
};
