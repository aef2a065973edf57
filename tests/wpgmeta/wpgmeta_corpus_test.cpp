// Every real WPG file of the corpus, the malformed ones too, either converts
// into a well-formed metafile or ends with one of the filter's result codes
// and leaves no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "wpgmeta_fixture.h"

namespace {

TEST_F(WpgMetaTest, CorpusConvertsOrFailsCleanly) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(KEEL_CORPUS "/wpg"))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 10u);
  const std::set<int16_t> defined = {kNoErr, kBadHeader, kEndOfFile, kNoMemory};
  int converted = 0;
  for (const std::string &in : files) {
    SCOPED_TRACE(in);
    std::string out = PathOf("out.wmf");
    std::filesystem::remove(out);
    WpgConversion c = ConvertFile(in, out);  // checks the metafile, or that none is left
    EXPECT_TRUE(defined.count(c.result)) << c.result;
    if (c.result == 0) {
      ++converted;
      EXPECT_TRUE(c.outputExists);
    }
  }
  EXPECT_GT(converted, 0);
}

}  // namespace
