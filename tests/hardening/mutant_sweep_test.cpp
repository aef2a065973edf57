// Thousands of mutants of the real sample files through every filter that
// reads their format, in this process (so the sanitizer build watches every
// one): bits flipped, the file cut, 16-bit fields set to their extremes,
// chunks doubled and removed.  Each conversion either succeeds with its
// output or fails with no output, and gives back every memory block.  The
// mutants come from a fixed seed, so a failure names one that can be made
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "filter_library.h"
#include "kernel.h"
#include "picture_format.h"
#include "quicktime_pictures.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kLargestSample = 512 * 1024;  // larger files only slow the sweep down

Bytes Mutant(const Bytes &original, std::mt19937 &rng) {
  Bytes m = original;
  auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  switch (rng() % 5) {
    case 0:  // bit flips
      for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i) m[at(m.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
      break;
    case 1:  // cut
      m.resize(at(m.size()));
      break;
    case 2: {  // a 16-bit field at an extreme, in either byte order
      static const uint16_t extremes[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF};
      for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n && m.size() >= 2; ++i) {
        size_t p = at(m.size() - 1) & ~size_t{1};
        uint16_t v = extremes[rng() % 5];
        m[p] = static_cast<uint8_t>(v);
        m[p + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    }
    case 3: {  // a chunk doubled
      size_t from = at(m.size()), len = std::min<size_t>(m.size() - from, 1 + rng() % 512);
      Bytes chunk(m.begin() + static_cast<long>(from), m.begin() + static_cast<long>(from + len));
      m.insert(m.begin() + static_cast<long>(from), chunk.begin(), chunk.end());
      break;
    }
    default: {  // a chunk removed
      size_t from = at(m.size()), len = std::min<size_t>(m.size() - from, 1 + rng() % 512);
      m.erase(m.begin() + static_cast<long>(from), m.begin() + static_cast<long>(from + len));
      break;
    }
  }
  return m;
}

struct Area {
  const char *folder;
  int mutantsPerFile;
  // Pictures built in code instead of the folder's files, written into the
  // test's own folder (the folder then only names the area).
  std::vector<std::pair<std::string, Bytes>> (*build)() = nullptr;
};

void PrintTo(const Area &a, std::ostream *os) { *os << a.mutantsPerFile << " mutants of each file in " << a.folder; }

// A QuickTime-compressed picture for every codec, whose decoders the real
// files do not all reach.
std::vector<std::pair<std::string, Bytes>> QuickTimePictures() {
  std::vector<std::pair<std::string, Bytes>> pictures;
  for (const QtPayload &p : QtPayloads()) pictures.emplace_back(p.name + ".pict", QtPicture(p).Build());
  return pictures;
}

class MutantSweep : public ::testing::TestWithParam<Area> {};

TEST_P(MutantSweep, EveryMutantConvertsOrFailsCleanly) {
  const Area area = GetParam();
  TempDir dir;
  const std::string input = dir / "mutant", output = dir / "out";
  std::mt19937 rng(20261222u);
  int conversions = 0;
  std::vector<fs::path> files;
  if (area.build != nullptr) {
    for (const auto &[name, bytes] : area.build()) {
      WriteFile(dir / name, bytes);
      files.push_back(dir / name);
    }
  } else {
    for (const auto &e : fs::directory_iterator(std::string(KEEL_CORPUS) + "/" + area.folder))
      if (e.is_regular_file() && e.file_size() > 0 && e.file_size() <= kLargestSample) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  for (const fs::path &file : files) {
    std::string error;
    auto detected = DetectFormat(file, &error);
    if (!detected) continue;  // not a picture the kit reads: the fuzzers' business
    std::vector<std::string> filters;
    // Every filter that reads this format itself: each route's first step.
    for (TargetFormat t : {TargetFormat::Pict, TargetFormat::Wpg, TargetFormat::Wpg2, TargetFormat::Wmf,
                           TargetFormat::Svg}) {
      auto route = RouteFor(detected->format, t);
      if (!route.empty() && std::find(filters.begin(), filters.end(), route[0].filter) == filters.end())
        filters.push_back(route[0].filter);
    }
    const Bytes original = ReadFile(file);
    for (const std::string &name : filters) {
      FilterLibrary filter;
      if (!filter.Load(KEEL_LIB_DIR, name, &error)) continue;  // not built in this tree
      for (int i = 0; i < area.mutantsPerFile; ++i) {
        WriteFile(input, Mutant(original, rng));
        std::remove(output.c_str());
        const uint32_t blocks = KernelLiveBlocks();
        int16_t r = detected->headerless ? filter.ConvertEmbedded(input, output) : filter.Convert(input, output);
        ++conversions;
        const std::string what = name + " on mutant " + std::to_string(i) + " of " + file.filename().string();
        ASSERT_EQ(KernelLiveBlocks(), blocks) << what << ": blocks left allocated";
        ASSERT_EQ(r == 0, FileExists(output)) << what << ": result " << r;
      }
    }
  }
  EXPECT_GT(conversions, 0) << "no filter of this tree reads " << area.folder;
}

INSTANTIATE_TEST_SUITE_P(Corpus, MutantSweep,
                         ::testing::Values(Area{"wmf", 40}, Area{"pict", 60}, Area{"wpg", 300}, Area{"pcx", 100},
                                           Area{"bmp", 20}, Area{"quicktime", 200, QuickTimePictures}),
                         [](const ::testing::TestParamInfo<Area> &p) { return std::string(p.param.folder); });

}  // namespace
