// Conversions no single filter makes: the input's filter writes a private
// metafile and an export filter reads it.  A chain must give exactly what
// the two filters give when run by hand, and fail as one conversion does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "filter_library.h"
#include "picture_format.h"
#include "pict_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";

struct Sample {
  std::string path;
  DetectedFormat format;
};

// Runs the filter steps of `route` one after the other through files in
// `dir`, as a user with the bare filters would; the last file's bytes, or
// nothing when a step fails.
std::optional<Bytes> ByHand(const std::vector<ConversionStep> &route, const Sample &sample, const TempDir &dir) {
  std::string input = sample.path;
  for (size_t i = 0; i < route.size(); ++i) {
    FilterLibrary filter;
    std::string error;
    if (!filter.Load(KEEL_LIB_DIR, route[i].filter, &error)) return std::nullopt;
    const std::string output = dir / ("hand" + std::to_string(i));
    std::remove(output.c_str());
    const bool embedded = i == 0 && sample.format.headerless;
    if ((embedded ? filter.ConvertEmbedded(input, output) : filter.Convert(input, output)) != 0) return std::nullopt;
    input = output;
  }
  return ReadFile(input);
}

// The first sample of each format other than the metafile that its filter
// reads into a metafile, small ones first so that the tests stay quick.
const std::map<PictureFormat, Sample> &ImportSamples() {
  static const std::map<PictureFormat, Sample> samples = [] {
    std::map<PictureFormat, Sample> found;
    std::vector<fs::path> files;
    for (const char *folder : {"pict", "wpg", "pcx", "bmp"})
      for (const auto &e : fs::directory_iterator(std::string(KEEL_CORPUS) + "/" + folder))
        if (e.is_regular_file() && e.file_size() <= 64 * 1024) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    TempDir dir;
    for (const auto &file : files) {
      std::string why;
      auto format = DetectFormat(file, &why);
      if (!format || found.count(format->format) != 0) continue;
      Sample sample{file, *format};
      auto metafile = ByHand(RouteFor(format->format, TargetFormat::Wmf), sample, dir);
      if (metafile && metafile->size() > 200) found.emplace(format->format, sample);
    }
    return found;
  }();
  return samples;
}

std::string Stem(const std::string &path) { return fs::path(path).stem().string(); }

}  // namespace

// Every format into every export format through a metafile, in one batch
// run four at a time and, for one of them, the single form.
TEST(KeelconvChain, EachPairGivesWhatTheTwoFiltersGiveByHand) {
  const auto &samples = ImportSamples();
  ASSERT_EQ(samples.size(), 5u) << "a sample of PICT, WPG 1.0, WPG 2.0, PCX and BMP";
  TempDir dir;
  for (const char *to : {"pict", "wpg", "wpg2", "svg"}) {
    const TargetFormat target = *TargetFromName(to);
    FilterLibrary exporter;
    std::string error;
    if (!exporter.Load(KEEL_LIB_DIR, RouteFor(PictureFormat::Metafile, target)[0].filter, &error)) continue;
    const std::string out = dir / to;
    std::vector<std::string> args{kKeelconv, "-q", "--to", to, "-o", out, "-j", "4"};
    for (const auto &[format, sample] : samples) args.push_back(sample.path);
    auto r = RunCommand(args);
    ASSERT_EQ(r.status, 0) << to << ": " << r.err;
    for (const auto &[format, sample] : samples) {
      const auto route = RouteFor(format, target);
      ASSERT_EQ(route.size(), 2u);
      auto expected = ByHand(route, sample, dir);
      ASSERT_TRUE(expected) << sample.path << " to " << to;
      EXPECT_EQ(ReadFile(out + "/" + Stem(sample.path) + std::string(ExtensionFor(target))), *expected)
          << FormatName(format) << " to " << to << ": " << sample.path;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 5) << "nothing else left";
  }
  const Sample &bmp = samples.at(PictureFormat::Bmp);
  auto r = RunCommand({kKeelconv, bmp.path, dir / "single.wpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "single.wpg"), ByHand(RouteFor(PictureFormat::Bmp, TargetFormat::Wpg), bmp, dir));
}

TEST(KeelconvChain, AFailedStepIsNamedAndLeavesTheEarlierFileAndNoTemporary) {
  PictBuilder good;
  good.SetFrame(0, 0, 100, 100);
  good.Header().Op(0x0001).Words({10, 0, 0, 100, 100}).Op(0x0030).Words({10, 10, 90, 90}).End();
  Bytes cut = good.Build();
  cut.resize(cut.size() - 6);  // inside the rectangle's operands
  const std::string kEarlier = "an earlier output, which must survive\n";
  struct Case {
    const char *name;
    Bytes input;
    bool exportIsTestFilter;  // the second step is handed a filter that reads no metafile
    std::vector<std::string> says;
  } cases[] = {
      {"first step", cut, false, {"in.pct: ", "step 1 of 2 (pictmeta, into metafile)"}},
      {"second step", good.Build(), true,
       {"in.pct: not a placeable metafile (-208)", "step 2 of 2 (metawpg, into WPG 1.0)"}},
  };
  for (const auto &c : cases) {
    TempDir dir, filters;
    for (const char *name : {"pictmeta", "metawpg"}) {
      const std::string library = c.exportIsTestFilter && std::string(name) == "metawpg" ? "testfilter" : name;
      ASSERT_EQ(symlink((std::string(KEEL_LIB_DIR) + "/lib" + library + ".so").c_str(),
                        (filters / ("lib" + std::string(name) + ".so")).c_str()),
                0);
    }
    WriteFile(dir / "in.pct", c.input);
    WriteText(dir / "out.wpg", kEarlier);
    auto r = RunCommand({kKeelconv, dir / "in.pct", dir / "out.wpg"}, {{"KEELCONV_FILTERS", filters.path()}});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    for (const auto &text : c.says) EXPECT_NE(r.err.find(text), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(ReadText(dir / "out.wpg"), kEarlier) << c.name;
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.pct", "out.wpg"})) << c.name;
  }
}

// keelconv loads its renderer only to draw: a copy whose libraries lack it
// converts everything else, and a PNG fails as any step does.
TEST(KeelconvChain, WithoutItsRendererKeelconvStillConvertsAndARenderingFails) {
  FilterLibrary svg;
  std::string why;
  if (!svg.Load(KEEL_LIB_DIR, "metasvg", &why)) GTEST_SKIP() << "the SVG export is not built in this tree";
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "lib");
  fs::copy_file(kKeelconv, dir / "bin/keelconv");
  for (const auto &e : fs::directory_iterator(KEEL_LIB_DIR))
    if (e.path().filename() != "libkeelrender.so") fs::create_symlink(e.path(), dir / "lib" / e.path().filename());
  const std::string keelconv = dir / "bin/keelconv";
  const std::string wmf = std::string(KEEL_SOURCE_DIR) + "/examples/shapes.wmf";
  EXPECT_EQ(RunCommand({keelconv, "-q", wmf, dir / "out.pct"}).status, 0);
  const std::string kEarlier = "an earlier picture\n";
  WriteText(dir / "out.png", kEarlier);
  auto r = RunCommand({keelconv, "-q", wmf, dir / "out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("out.png: the renderer cannot be loaded: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; in step 2 of 2 (rendering the SVG into PNG)"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadText(dir / "out.png") == kEarlier);
}

TEST(KeelconvChain, ARenderingThatCannotBeMadeIsNamedAndKeepsTheEarlierFile) {
  FilterLibrary svg;
  std::string why;
  if (!svg.Load(KEEL_LIB_DIR, "metasvg", &why)) GTEST_SKIP() << "the SVG export is not built in this tree";
  TempDir dir;
  const std::string kEarlier = "an earlier picture\n";
  WriteText(dir / "out.png", kEarlier);
  // 581 x 400 pixels at 72 per inch: far more at 9600 than a PNG is drawn with.
  const std::string pcx = std::string(KEEL_CORPUS) + "/pcx/kimageformats__autotests__read__pcx__mono.pcx";
  auto r = RunCommand({kKeelconv, "--dpi", "9600", pcx, dir / "out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("out.png: a PNG of "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; in step 3 of 3 (rendering the SVG into PNG)"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadText(dir / "out.png") == kEarlier);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";
}
