// Every real PICT in the corpus either converts into a well-formed metafile
// or ends with one of the filter's result codes and leaves no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "picture_format.h"
#include "pictmeta_fixture.h"

namespace {

std::vector<std::string> CorpusPictures() {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(KEEL_CORPUS "/pict"))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(PictMetaTest, CorpusConvertsOrFailsCleanly) {
  const std::set<int16_t> defined = {kNoErr, kNoPictVersion, kEndOfFile, kNoMemory, kBadSignature};
  std::vector<std::string> files = CorpusPictures();
  ASSERT_GT(files.size(), 20u);
  int converted = 0;
  for (const std::string &in : files) {
    SCOPED_TRACE(in);
    std::string error;
    auto format = DetectFormat(in, &error);
    bool headerless = format && format->headerless;
    std::string out = PathOf("out.wmf");
    std::filesystem::remove(out);
    Conversion c = ConvertFile(in, out, headerless);
    EXPECT_TRUE(defined.count(c.result)) << c.result;
    if (c.result != 0) {
      EXPECT_FALSE(c.outputExists);
      continue;
    }
    ++converted;
    ASSERT_TRUE(c.outputExists);
    ExpectSoundMetafile(c.wmf);
  }
  EXPECT_GT(converted, static_cast<int>(files.size()) / 2);
}

}  // namespace
