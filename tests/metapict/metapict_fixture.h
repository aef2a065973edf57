// The metapict library, loaded once for a test program through its real
// exports, and a scratch folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filter_library.h"
#include "test_support.h"

class MetapictFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(lib_.Load(KEEL_LIB_DIR, "metapict", &error)) << error;
  }

  std::string Path(const std::string &name) const { return dir_ / name; }

  inline static FilterLibrary lib_;
  TempDir dir_;
};
