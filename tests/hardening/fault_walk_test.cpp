// Faults injected at every point a conversion reaches, rather than at a few
// picked by hand: an allocation refused at each allocation, the disk filling
// up at each output write, the host aborting at each progress call.  Every
// one must end with its own result code, no output, the input untouched and
// every memory block given back; the run without a fault must still succeed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filter_library.h"
#include "kernel.h"
#include "test_support.h"

namespace {

constexpr int16_t kAbortCode = 77;

std::string Corpus(const std::string &rel) { return std::string(KEEL_CORPUS) + "/" + rel; }
std::string Example(const std::string &name) { return std::string(KEEL_SOURCE_DIR) + "/examples/" + name; }

// A sample: the filter under test and where its input comes from: a file, or
// the output of an export filter run on a file first, so that every import
// filter is walked with a picture holding what its export twin writes.
struct Sample {
  const char *label;
  const char *filter;
  std::string source;
  const char *madeBy = nullptr;
};

std::vector<Sample> Samples() {
  const std::string shapes = Example("shapes.wmf");
  const std::string fulltest = Corpus("wmf/libwmf__examples__fulltest.wmf");  // text, bitmaps, patterns
  return {
      {"metapict_shapes", "metapict", shapes},
      {"metapict_fulltest", "metapict", fulltest},
      {"metawpg_shapes", "metawpg", shapes},
      {"metawpg_fulltest", "metawpg", fulltest},
      {"metawpg2_shapes", "metawpg2", shapes},
      {"metawpg2_fulltest", "metawpg2", fulltest},
      {"metasvg_fulltest", "metasvg", fulltest},
      {"metasvg_bitmap", "metasvg",
       Corpus("wmf/tika__tika-parsers__tika-parsers-standard__tika-parsers-standard-modules__tika-parser-"
              "microsoft-module__test-documents__testWMF.wmf")},
      {"pictmeta_exported", "pictmeta", fulltest, "metapict"},
      {"pictmeta_macdraft", "pictmeta", Corpus("pict/qdviewer__docs__samples__MacDraft.pict")},
      {"pictmeta_pixpattern", "pictmeta", Corpus("pict/qdviewer__docs__samples__PixPattern.PICT")},
      // QuickTime images: Apple Video, and JPEG bands each with its fallback bitmap.
      {"pictmeta_quicktime_rpza", "pictmeta", Corpus("pict/qdviewer__docs__samples__MireRpza.pict")},
      {"pictmeta_quicktime_jpeg", "pictmeta", Corpus("pict/twelvemonkeys__imageio__imageio-pict__pict__J19.pict")},
      {"wpgmeta_exported", "wpgmeta", fulltest, "metawpg"},
      {"wpgmeta_real", "wpgmeta", Corpus("wpg/exiftool__t__images__WPG.wpg")},
      {"wpg2meta_exported", "wpg2meta", fulltest, "metawpg2"},
      {"pcxmeta_indexed8", "pcxmeta", Corpus("pcx/kimageformats__autotests__read__pcx__indexed8.pcx")},
      {"pcxmeta_planes", "pcxmeta", Corpus("pcx/pillow__Tests__images__p_4_planes.pcx")},
      {"bmpmeta_8bit", "bmpmeta", Corpus("bmp/fuzzcorpus__bmp__mozilla__bmp-size-33x33-8bpp.bmp")},
      {"bmpmeta_24bit", "bmpmeta", Corpus("bmp/fuzzcorpus__bmp__mozilla__bmp-size-5x5-24bpp.bmp")},
  };
}

void PrintTo(const Sample &s, std::ostream *os) { *os << s.filter << " on " << s.source; }

int gProgressCalls = 0;
int gAbortAtCall = 0;

int16_t CountingProgress(FilterParams *, int16_t) {
  ++gProgressCalls;
  return gProgressCalls == gAbortAtCall ? kAbortCode : 0;
}

class FaultWalk : public ::testing::TestWithParam<Sample> {
 protected:
  TempDir dir;
  FilterLibrary filter;
  std::string input;
  std::string output = dir / "out";
  Bytes inputBytes;
  Bytes cleanOutput;

  void SetUp() override {
    const Sample &s = GetParam();
    std::string error;
    if (!filter.Load(KEEL_LIB_DIR, s.filter, &error)) GTEST_SKIP() << error;
    input = s.source;
    if (s.madeBy != nullptr) {
      FilterLibrary exporter;
      if (!exporter.Load(KEEL_LIB_DIR, s.madeBy, &error)) GTEST_SKIP() << error;
      input = dir / "in";
      ASSERT_EQ(exporter.Convert(s.source, input), 0) << s.madeBy << " on " << s.source;
    }
    inputBytes = ReadFile(input);
    ASSERT_EQ(Run(), 0) << "the sample converts without a fault";
    cleanOutput = ReadFile(output);
  }

  int16_t Run() {
    std::remove(output.c_str());
    gProgressCalls = 0;
    return filter.Convert(input, output, CountingProgress);
  }

  // Runs the conversion with one fault armed by `arm` and checks what it left.
  // Returns the result so the walk can tell a fault that was survived.
  int16_t RunWithFault(const std::string &where, int16_t expected) {
    uint32_t blocks = KernelLiveBlocks();
    int16_t result = Run();
    KernelFailAllocation(0);
    KernelFailWrite(0);
    gAbortAtCall = 0;
    EXPECT_EQ(KernelLiveBlocks(), blocks) << where << ": blocks left allocated";
    EXPECT_EQ(ReadFile(input), inputBytes) << where << ": the input changed";
    if (result == 0) {
      // A fault the filter may work round; then the output is the whole one.
      EXPECT_EQ(ReadFile(output), cleanOutput) << where << ": survived the fault with a different output";
    } else {
      EXPECT_EQ(result, expected) << where;
      EXPECT_FALSE(FileExists(output)) << where << ": output left after result " << result;
    }
    return result;
  }
};

TEST_P(FaultWalk, EveryAllocationRefused) {
  uint32_t before = KernelAllocations();
  Run();
  uint32_t count = KernelAllocations() - before;
  ASSERT_GT(count, 0u);
  int failed = 0;
  for (uint32_t n = 1; n <= count; ++n) {
    KernelFailAllocation(n);
    if (RunWithFault("allocation " + std::to_string(n) + " of " + std::to_string(count), -108) != 0) ++failed;
  }
  EXPECT_GT(failed, 0) << "no refused allocation was noticed";
}

TEST_P(FaultWalk, DiskFullAtEveryWrite) {
  uint32_t before = KernelWrites();
  Run();
  uint32_t count = KernelWrites() - before;
  ASSERT_GT(count, 0u);
  for (uint32_t n = 1; n <= count; ++n) {
    KernelFailWrite(n);
    EXPECT_NE(RunWithFault("write " + std::to_string(n) + " of " + std::to_string(count), -34), 0)
        << "a full disk at write " << n << " went unnoticed";
  }
}

TEST_P(FaultWalk, AbortAtEveryProgressCall) {
  Run();
  int count = gProgressCalls;
  for (int n = 1; n <= count; ++n) {
    gAbortAtCall = n;
    EXPECT_NE(RunWithFault("progress call " + std::to_string(n) + " of " + std::to_string(count), kAbortCode), 0)
        << "the abort at call " << n << " was ignored";
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, FaultWalk, ::testing::ValuesIn(Samples()),
                         [](const ::testing::TestParamInfo<Sample> &p) { return std::string(p.param.label); });

}  // namespace
