// keelconv as a user runs it: format detection, filter choice, messages and
// exit statuses, the batch form.  The test filter stands in for real ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "../metaread/wmf_builder.h"
#include "picture_format.h"
#include "test_support.h"

namespace {

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";

CommandResult Keelconv(std::vector<std::string> args) {
  args.insert(args.begin(), kKeelconv);
  return RunCommand(args);
}

int Lines(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

Bytes Header(std::initializer_list<std::pair<size_t, Bytes>> pieces, size_t size = 600) {
  Bytes b(size, 0);
  for (const auto &[offset, bytes] : pieces) std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(offset));
  return b;
}

}  // namespace

TEST(PictureFormat, IsFoundFromTheFirstBytes) {
  struct Case {
    const char *name;
    Bytes bytes;
    std::optional<PictureFormat> format;
    bool headerless;
    bool standard = false;
  } cases[] = {
      {"metafile", Header({{0, {0xD7, 0xCD, 0xC6, 0x9A}}}), PictureFormat::Metafile, false},
      {"pict 2 after the leading block", Header({{522, {0x00, 0x11, 0x02, 0xFF}}}), PictureFormat::Pict, false},
      {"pict 1 after the leading block", Header({{522, {0x11, 0x01}}}), PictureFormat::Pict, false},
      {"pict 2 without the leading block", Header({{10, {0x00, 0x11, 0x02, 0xFF}}}), PictureFormat::Pict, true},
      {"wpg 1.0", Header({{0, {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0}}}), PictureFormat::Wpg1, false},
      {"wpg 2.0", Header({{0, {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 2, 0}}}), PictureFormat::Wpg2, false},
      {"pcx", Header({{0, {0x0A, 5, 1, 8}}}), PictureFormat::Pcx, false},
      {"bmp", Header({{0, {'B', 'M'}}}), PictureFormat::Bmp, false},
      {"standard metafile in memory", Header({{0, {1, 0, 9, 0, 0, 3}}}), PictureFormat::Metafile, false, true},
      {"standard metafile on disk", Header({{0, {2, 0, 9, 0, 0, 1}}}), PictureFormat::Metafile, false, true},
      {"enhanced metafile", Header({{0, {1, 0, 0, 0}}, {40, {' ', 'E', 'M', 'F'}}}), std::nullopt, false},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, std::nullopt, false},
      {"empty", Bytes{}, std::nullopt, false},
  };
  TempDir dir;
  for (const auto &c : cases) {
    WriteFile(dir / "f", c.bytes);
    std::string why;
    auto found = DetectFormat(dir / "f", &why);
    ASSERT_EQ(found.has_value(), c.format.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->format, *c.format) << c.name;
      EXPECT_EQ(found->headerless, c.headerless) << c.name;
      EXPECT_EQ(found->standardMetafile, c.standard) << c.name;
    } else {
      EXPECT_FALSE(why.empty());
      bool enhanced = std::string(c.name).find("enhanced") != std::string::npos;
      EXPECT_EQ(why.find("enhanced metafile (EMF)") != std::string::npos, enhanced) << c.name << ": " << why;
    }
  }
}

TEST(PictureFormat, EachPairHasItsRoute) {
  using F = PictureFormat;
  using T = TargetFormat;
  const ConversionStep toMeta{"pictmeta", T::Wmf};
  struct Case {
    PictureFormat from;
    TargetFormat to;
    std::vector<ConversionStep> route;
  } cases[] = {
      {F::Metafile, T::Pict, {{"metapict", T::Pict}}},
      {F::Metafile, T::Wpg, {{"metawpg", T::Wpg}}},
      {F::Metafile, T::Wpg2, {{"metawpg2", T::Wpg2}}},
      {F::Metafile, T::Svg, {{"metasvg", T::Svg}}},
      {F::Metafile, T::Png, {{"metasvg", T::Svg}, {"", T::Png}}},
      {F::Metafile, T::Wmf, {}},
      {F::Pict, T::Wmf, {toMeta}},
      {F::Wpg1, T::Wmf, {{"wpgmeta", T::Wmf}}},
      {F::Wpg2, T::Wmf, {{"wpg2meta", T::Wmf}}},
      {F::Pcx, T::Wmf, {{"pcxmeta", T::Wmf}}},
      {F::Bmp, T::Wmf, {{"bmpmeta", T::Wmf}}},
      {F::Pict, T::Pict, {toMeta, {"metapict", T::Pict}}},
      {F::Pict, T::Wpg, {toMeta, {"metawpg", T::Wpg}}},
      {F::Wpg1, T::Wpg2, {{"wpgmeta", T::Wmf}, {"metawpg2", T::Wpg2}}},
      {F::Wpg2, T::Wpg, {{"wpg2meta", T::Wmf}, {"metawpg", T::Wpg}}},
      {F::Bmp, T::Pict, {{"bmpmeta", T::Wmf}, {"metapict", T::Pict}}},
      {F::Pict, T::Pdf, {toMeta, {"metasvg", T::Svg}, {"", T::Pdf}}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RouteFor(c.from, c.to), c.route) << FormatName(c.from) << " to " << TargetName(c.to);
  EXPECT_EQ(TargetFromExtension("a/b.PCT"), TargetFormat::Pict);
  EXPECT_EQ(TargetFromExtension("a/b.pict"), TargetFormat::Pict);
  EXPECT_EQ(TargetFromExtension("b.wpg"), TargetFormat::Wpg) << "WPG 2.0 only by name";
  EXPECT_EQ(TargetFromExtension("b.wmf"), TargetFormat::Wmf);
  EXPECT_EQ(TargetFromExtension("b.SVG"), TargetFormat::Svg);
  EXPECT_EQ(TargetFromExtension("b.png"), TargetFormat::Png);
  EXPECT_EQ(TargetFromExtension("b.pdf"), TargetFormat::Pdf);
  EXPECT_EQ(TargetFromName("PDF"), TargetFormat::Pdf);
  EXPECT_EQ(TargetFromExtension("dir.pct/b"), std::nullopt);
}

TEST(Keelconv, HelpDocumentsEveryOption) {
  auto r = Keelconv({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char *option : {"--to", "--output-dir", "--jobs", "--embedded", "--filter", "--pict-dpi", "--dpi",
                             "--quiet",
                             "--help", "--version", "-t,", "-o,", "-j,", "-e,", "-q,", "-h,", "-V,", "KEELCONV_FILTERS"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  auto v = Keelconv({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("keelconv ", 0), 0u);
}

TEST(Keelconv, WrongUsageExitsWithTwo) {
  for (auto args : std::vector<std::vector<std::string>>{
           {}, {"one"}, {"a", "b", "c"}, {"--to", "gif", "a", "b"}, {"--bogus", "a", "b"}, {"-j", "0", "-o", ".", "--to", "wmf", "a"},
           {"-o", ".", "a"}, {"--to"}, {"--pict-dpi", "71", "a.wmf", "b.pct"},
           {"--pict-dpi", "300dpi", "a.wmf", "b.pct"}, {"--pict-dpi", "32768", "a.wmf", "b.pct"},
           {"--dpi", "0", "a.wmf", "b.png"}, {"--dpi", "9601", "a.wmf", "b.png"}}) {
    auto r = Keelconv(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("keelconv: "), std::string::npos);
  }
}

TEST(Keelconv, EachFailureIsOneClearLineAndExitOne) {
  TempDir dir;
  WriteText(dir / "notes.txt", "not a picture at all\n");
  WriteFile(dir / "pic.wmf", Header({{0, {0xD7, 0xCD, 0xC6, 0x9A}}}));
  WriteFile(dir / "pic.pct", Header({{522, {0x00, 0x11, 0x02, 0xFF}}}));
  mkdir((dir / "nofilters").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    std::string says;
    bool emptyFilterDir;
  } cases[] = {
      {{dir / "notes.txt", dir / "out.pct"}, "notes.txt: not a picture", false},
      {{dir / "missing.wmf", dir / "out.pct"}, "missing.wmf: no such file", false},
      {{dir / "pic.wmf", dir / "out.pct"}, "libmetapict.so not found", true},
      {{dir / "pic.wmf", dir / "again.wmf"}, "no filter converts a Windows metafile", false},
  };
  for (const auto &c : cases) {
    if (c.emptyFilterDir) setenv("KEELCONV_FILTERS", (dir / "nofilters").c_str(), 1);
    auto r = Keelconv(c.args);
    unsetenv("KEELCONV_FILTERS");
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir / "out.pct"));
  }
}

TEST(Keelconv, ConvertsThroughTheNamedFilterAndReportsItsResult) {
  TempDir dir;
  WriteText(dir / "in.tst", "KEELTEST\nhello");
  auto ok = Keelconv({"--filter", "testfilter", dir / "in.tst", dir / "out.bin"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.err, "");
  EXPECT_EQ(ReadText(dir / "out.bin"), "PROLOGUE 00000000\nhello" "EPILOGUE\n");

  auto embedded = Keelconv({"--filter", "testfilter", "--embedded", dir / "in.tst", dir / "out.bin"});
  EXPECT_EQ(embedded.status, 0) << embedded.err;
  EXPECT_EQ(ReadText(dir / "out.bin").substr(0, 18), "PROLOGUE 80000000\n");

  WriteText(dir / "bad.tst", "KEELTESTfail=record:-34\nhello");
  auto failed = Keelconv({"--filter", "testfilter", dir / "bad.tst", dir / "bad.out"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("bad.out: disk full (-34)"), std::string::npos) << "a failed write names the output: "
                                                                               << failed.err;
  EXPECT_FALSE(FileExists(dir / "bad.out"));

  auto same = Keelconv({"--filter", "testfilter", dir / "in.tst", dir / "in.tst"});
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("same file"), std::string::npos);
  EXPECT_EQ(ReadText(dir / "in.tst"), "KEELTEST\nhello") << "the input survives";
}

TEST(Keelconv, BatchConvertsEveryInputIntoTheFolder) {
  TempDir dir;
  mkdir((dir / "a").c_str(), 0755);
  mkdir((dir / "out").c_str(), 0755);
  std::vector<std::string> args = {"--filter", "testfilter", "--to", "wmf", "-o", dir / "out", "-j", "3"};
  for (int i = 0; i < 6; ++i) {
    std::string name = dir / ("p" + std::to_string(i) + ".tst");
    WriteText(name, "KEELTEST\n" + std::to_string(i));
    args.push_back(name);
  }
  WriteText(dir / "a/p0.tst", "KEELTEST\nclash");
  args.push_back(dir / "a/p0.tst");
  WriteText(dir / "broken.tst", "NOTATEST");
  args.push_back(dir / "broken.tst");

  auto r = Keelconv(args);
  EXPECT_EQ(r.status, 1) << "two inputs failed";
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ReadText(dir / ("out/p" + std::to_string(i) + ".wmf")),
              "PROLOGUE 00000000\n" + std::to_string(i) + "EPILOGUE\n");
  EXPECT_NE(r.err.find("a/p0.tst: not converted: " + (dir / "out/p0.wmf") + " is also the output name of " +
                       (dir / "p0.tst") + ", which comes first"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("broken.tst: bad input signature (-208)"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "out/broken.wmf"));
}

TEST(Keelconv, AnInputThatCannotBeConvertedTakesNoOutputNameInABatch) {
  TempDir dir;
  mkdir((dir / "out").c_str(), 0755);
  WriteText(dir / "drawing.emf", "not a picture");
  WriteFile(dir / "drawing.wmf", ReadFile(std::string(KEEL_SOURCE_DIR) + "/examples/shapes.wmf"));
  auto r = Keelconv({"--to", "pict", "-o", dir / "out", dir / "drawing.emf", dir / "drawing.wmf"});
  EXPECT_EQ(r.status, 1);
  // The one failure, then the batch's summary.
  EXPECT_EQ(Lines(r.err), 2) << r.err;
  EXPECT_NE(r.err.find("drawing.emf: not a picture"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("keelconv: 1 converted, 1 failed, "), std::string::npos) << r.err;
  EXPECT_FALSE(ReadFile(dir / "out/drawing.pct").empty()) << "the metafile still converts";
}

TEST(Keelconv, TurnsAMetafileIntoWpgAlsoEmbedded) {
  TempDir dir;
  const std::string shapes = std::string(KEEL_SOURCE_DIR) + "/examples/shapes.wmf";
  ASSERT_EQ(Keelconv({"--to", "wpg", shapes, dir / "plain"}).status, 0);
  ASSERT_EQ(Keelconv({"--embedded", shapes, dir / "embedded.wpg"}).status, 0);
  const Bytes plain = ReadFile(dir / "plain");
  const Bytes embedded = ReadFile(dir / "embedded.wpg");
  ASSERT_GT(plain.size(), 18u);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 4), (Bytes{0xFF, 'W', 'P', 'C'}));
  // The embedded form is the same picture without the file header.
  EXPECT_EQ(embedded, Bytes(plain.begin() + 16, plain.end()));
  EXPECT_EQ(plain[plain.size() - 2], 0x10) << "End WPG Data closes the file";
}

TEST(Keelconv, AnInputThatIsNoRegularFileIsRefusedBeforeItIsRead) {
  TempDir dir;
  // A pipe no one writes to would block a plain open for ever.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  WriteFile(dir / "pic.wmf", ReadFile(std::string(KEEL_SOURCE_DIR) + "/examples/shapes.wmf"));
  for (const std::string &input : {dir / "pipe", dir / "folder", std::string("/dev/null")}) {
    for (bool named : {false, true}) {
      std::vector<std::string> args = {"timeout", "20", kKeelconv};
      if (named) args.insert(args.end(), {"--filter", "testfilter"});
      args.insert(args.end(), {input, dir / "out.pct"});
      auto r = RunCommand(args);
      EXPECT_EQ(r.status, 1) << input << (named ? " through --filter" : "") << ": " << r.err;
      EXPECT_EQ(r.err, "keelconv: " + input + ": not a regular file\n");
      EXPECT_FALSE(FileExists(dir / "out.pct"));
    }
  }
  auto batch = RunCommand({"timeout", "20", kKeelconv, "--to", "pict", "-o", dir / "out", dir / "pipe", dir / "pic.wmf"});
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_NE(batch.err.find(dir / "pipe: not a regular file"), std::string::npos) << batch.err;
  EXPECT_TRUE(FileExists(dir / "out/pic.pct"));
}

TEST(Keelconv, AUsageErrorNamesTheArgumentThatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"in.wmf", "-x.pct"}, "unknown option '-x' in '-x.pct'"},
      {{"-q", "in.wmf", "-qx"}, "unknown option '-x' in '-qx'"},
      {{"-t", "pict", "-y", "in.wmf", "out.pct"}, "unknown option '-y'\n"},
      {{"--bogus", "in.wmf", "out.pct"}, "unknown option '--bogus'"},
      {{"in.wmf"}, "missing OUTPUT after 'in.wmf'"},
      {{"in.wmf", "out.pct", "extra.pct"}, "unexpected argument 'extra.pct'"},
  };
  for (const auto &c : cases) {
    auto r = Keelconv(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(Keelconv, ControlCharactersInANameReachNoMessageRaw) {
  TempDir dir;
  const std::string name = "a\nb\x1b[2J\t\xc2\x9b" "caf\xc3\xa9";
  const std::string shown = "a\\nb\\x1b[2J\\t\\xc2\\x9bcaf\xc3\xa9";
  WriteText(dir / name, "not a picture");
  auto r = Keelconv({dir / name, dir / "out.pct"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "keelconv: " + (dir / shown) + ": not a picture this kit can read\n");
  r = Keelconv({dir / "in.wmf", "-" + name});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err), 2) << r.err;
}

TEST(Keelconv, PictDpiChoosesThePictResolution) {
  // A 1440-per-inch metafile: its own resolution by default, the fixed
  // 72-dpi header with --pict-dpi 72, and the resolution asked for
  // otherwise.  The HeaderOp's first word tells them apart: -1 for the
  // fixed header, -2 for the extended one, followed by hRes.
  TempDir dir;
  WmfBuilder w(0, 0, 2880, 1440, 1440);
  w.Rectangle(100, 100, 2000, 1000).End().WriteTo(dir / "in.wmf");
  struct Case {
    std::vector<std::string> dpi;
    int version, hRes;
  } cases[] = {{{}, -2, 1440}, {{"--pict-dpi", "72"}, -1, -1}, {{"--pict-dpi", "300"}, -2, 300}};
  for (const auto &c : cases) {
    std::vector<std::string> args = c.dpi;
    args.insert(args.end(), {dir / "in.wmf", dir / "out.pct"});
    auto r = Keelconv(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes pict = ReadFile(dir / "out.pct");
    ASSERT_GT(pict.size(), 534u);
    EXPECT_EQ(int16_t(pict[528] << 8 | pict[529]), c.version) << r.err;
    EXPECT_EQ(int16_t(pict[532] << 8 | pict[533]), c.hRes);
  }
}
