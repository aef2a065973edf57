// Every real PCX and BMP file of the corpus, many malformed on purpose,
// either converts into a sound metafile or ends with one of the filters'
// result codes and leaves no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "raster_fixture.h"

namespace {

std::vector<std::string> CorpusFiles(const std::string &folder) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(std::string(KEEL_CORPUS) + "/" + folder))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

struct Sweep {
  const char *folder;
  const char *filter;
  std::set<int16_t> defined;
};

void PrintTo(const Sweep &s, std::ostream *os) { *os << s.folder; }

class RasterCorpus : public RasterTest, public ::testing::WithParamInterface<Sweep> {};

TEST_P(RasterCorpus, ConvertsOrFailsCleanly) {
  const Sweep &s = GetParam();
  const std::vector<std::string> files = CorpusFiles(s.folder);
  ASSERT_GT(files.size(), 20u);
  int converted = 0;
  for (const std::string &in : files) {
    SCOPED_TRACE(in);
    RasterConversion c = ConvertFile(s.filter, in);  // checks the output, or that there is none
    EXPECT_TRUE(s.defined.count(c.result)) << c.result;
    if (c.result == 0) ++converted;
  }
  EXPECT_GT(converted, static_cast<int>(files.size()) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RasterCorpus,
    ::testing::Values(Sweep{"pcx", "pcxmeta", {kNoErr, kBadSignature, kBadHeader, kEndOfFile}},
                      Sweep{"bmp", "bmpmeta", {kNoErr, kBadHeader, kEndOfFile}}),
    [](const auto &c) { return std::string(c.param.folder); });

}  // namespace
