// metawpg on bad, truncated and real-world input: every conversion ends
// with a result code, leaves no partial output and no temporary file, and
// frees every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../metaread/export_checks.h"
#include "kernel.h"
#include "metawpg_fixture.h"

namespace fs = std::filesystem;

namespace {

class MetawpgInputTest : public MetawpgFixture {
 protected:
  void SetUp() override {
    // The bitmap pass's temporary files are made here, where a test can
    // see any that is left behind.
    fs::create_directory(Path("tmp"));
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", Path("tmp").c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTmp_.c_str(), 1);
  }

  int TemporaryFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(Path("tmp"))) ++n;
    return n;
  }

  // Converts, checks that no block leaked, no temporary file stayed and
  // that the output exists only on success; returns the result.
  int16_t ConvertChecked(const std::string &in, const std::string &out, ProgressProc progress = nullptr) {
    const int16_t r = ConvertLeavingNoBlock(lib_, in, out, progress);
    EXPECT_EQ(TemporaryFiles(), 0) << in;
    return r;
  }

  std::string oldTmp_;
};

// A WPG as metawpg writes it: the header, Start WPG Data first, whole
// records, End WPG Data last.
void ExpectWpgShape(const Bytes &wpg, const std::string &what) {
  ASSERT_GE(wpg.size(), 18u) << what;
  EXPECT_EQ(Bytes(wpg.begin(), wpg.begin() + 4), (Bytes{0xFF, 0x57, 0x50, 0x43})) << what;
  const std::vector<WpgRecord> records = ParseWpg(wpg);
  ASSERT_GE(records.size(), 2u) << what;
  EXPECT_EQ(records.front().type, 0x0F) << what;
  EXPECT_EQ(records.back(), (WpgRecord{0x10, {}, 1})) << what;
}

std::vector<uint32_t> Grey() { return std::vector<uint32_t>(256, 0x808080); }

WmfBuilder WithBitmaps() {
  WmfBuilder w = Inch();
  w.Pen(0, 1, 0).Brush(0, 1).Select(0).Select(1);
  for (int i = 0; i < 300; ++i) w.MoveTo(i, 0).LineTo(i, 10);
  for (int s = 0; s < 3; ++s)
    w.StretchDib(0, 64 * s, 64, 64, 0, 0, 64, 64, WmfBuilder::Dib(64, 64, 8, 0, Grey(), Bytes(64 * 64, uint8_t(s))));
  for (int i = 0; i < 300; ++i) w.MoveTo(i, 0).LineTo(i, 10);
  w.End();
  return w;
}

TEST_F(MetawpgInputTest, BadInputEndsWithAResultCodeAndNoOutput) {
  Bytes good;
  {
    WmfBuilder w = Inch();
    w.Pen(0, 1, 0).Select(0).Rectangle(1, 1, 9, 9).TextOut(1, 1, "abc").End();
    good = w.bytes();
  }
  struct Case {
    const char *name;
    std::function<Bytes()> bytes;
    int16_t result;
  } cases[] = {
      {"empty file", [] { return Bytes{}; }, -39},
      {"wrong key", [&] { auto b = good; b[0] ^= 1; return b; }, -208},
      {"header cut short", [&] { return Bytes(good.begin(), good.begin() + 30); }, -39},
      {"no end record", [&] { return Bytes(good.begin(), good.end() - 6); }, -39},
      {"cut inside a record", [&] { return Bytes(good.begin(), good.end() - 14); }, -39},
      {"skip size far beyond the file",
       [] {
         WmfBuilder w = Inch();
         w.Long(0x7FFFFFFF).Word(0x0626).End();
         return w.bytes();
       },
       -39},
      {"records of size 0, 1 and 2",
       [] {
         WmfBuilder w = Inch();
         w.Long(0).Word(0x0626).Long(1).Word(0x001E).Long(2).Word(0x0035).Rectangle(1, 1, 2, 2).End();
         return w.bytes();
       },
       0},
      {"text count far beyond its record",
       [] {
         WmfBuilder w = Inch();
         w.Record(0x0521, {32000, 'a', 1, 1}).End();
         return w.bytes();
       },
       0},
      {"a bitmap whose record is cut short",
       [] {
         WmfBuilder w = Inch();
         w.StretchDib(0, 0, 8, 8, 0, 0, 8, 8, WmfBuilder::Dib(8, 30000, 8, 0, Grey(), {}));
         w.RecordBytes(0x0F43, {0x20, 0, 0xCC, 0});
         w.End();
         return w.bytes();
       },
       0},
      {"bitmaps of every bit count, compression and header size",
       [] {
         WmfBuilder w = Inch();
         for (int bits : {0, 1, 2, 4, 8, 16, 24, 32, -1, 1000})
           for (uint32_t compression : {0u, 1u, 3u, 0xFFFFFFFFu})
             w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4,
                          WmfBuilder::Dib(4, 4, bits, compression, std::vector<uint32_t>(16, 0x808080), Bytes(64, 0x5A)));
         for (uint32_t headerSize : {0u, 12u, 39u, 124u, 0x7FFFFFFFu}) {
           Bytes dib = WmfBuilder::Dib(4, 4, 8, 0, Grey(), Bytes(16, 1));
           for (int i = 0; i < 4; ++i) dib[size_t(i)] = uint8_t(headerSize >> (8 * i));
           w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4, dib);
         }
         w.End();
         return w.bytes();
       },
       0},
      {"a single bitmap with a header size that is not 40",
       [] {
         WmfBuilder w = Inch();
         Bytes dib = WmfBuilder::Dib(4, 4, 8, 0, Grey(), Bytes(16, 1));
         dib[0] = 12;
         w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4, dib).End();
         return w.bytes();
       },
       0},
      {"zero extents and units per inch 0",
       [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         w.SetWindowOrg(0, 0).SetWindowExt(0, -5).Rectangle(1, 1, 9, 9).Ellipse(0, 0, 0, 0);
         w.ArcLike(0x081A, 0, 0, 0, 0, 0, 0, 0, 0).RoundRect(0, 0, 0, 0, 0, 0).TextOut(0, 0, "x").End();
         return w.bytes();
       },
       0},
      {"coordinates at the ends of 16 bits",
       [] {
         WmfBuilder w(-32768, -32768, 32767, 32767, 1);
         w.MoveTo(-32768, 32767).LineTo(32767, -32768).Rectangle(-32768, -32768, 32767, 32767);
         w.Pie(-32768, -32768, 32767, 32767, 0, 0, 1, 1).RoundRect(-32768, -32768, 32767, 32767, 1, 1).End();
         return w.bytes();
       },
       0},
      {"seventeen objects and deletes of free slots",
       [] {
         WmfBuilder w = Inch();
         for (int i = 0; i < 17; ++i) w.Brush(0, uint32_t(i));
         w.Record(0x00F7, {0x300, 0}).Delete(3).Delete(3).Delete(99).Select(-1).Select(40).Select(3);
         w.Rectangle(1, 1, 5, 5).End();
         return w.bytes();
       },
       0},
  };
  for (const auto &c : cases) {
    WriteFile(Path("in.wmf"), c.bytes());
    fs::remove(Path("out.wpg"));
    int16_t r = ConvertChecked(Path("in.wmf"), Path("out.wpg"));
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(fs::exists(Path("out.wpg")), r == 0) << c.name;
    if (r == 0) ExpectWpgShape(ReadFile(Path("out.wpg")), c.name);
  }
}

TEST_F(MetawpgInputTest, RejectedInputLeavesAnExistingOutputAlone) {
  WriteFile(Path("in.wmf"), {1, 2, 3, 4, 5, 6, 7, 8});
  WriteFile(Path("out.wpg"), {'o', 'l', 'd'});
  EXPECT_EQ(ConvertChecked(Path("in.wmf"), Path("out.wpg")), -208);
  EXPECT_EQ(ReadFile(Path("out.wpg")), (Bytes{'o', 'l', 'd'}));
}

int gAbortAfter = -1;  // the call after which the callback aborts
std::vector<int16_t> gSeen;
std::string gTemporaryFolder;        // looked into at each call
std::set<std::string> gTemporaryNames;  // what was found there
int16_t Progress(FilterParams *, int16_t percentage) {
  gSeen.push_back(percentage);
  if (!gTemporaryFolder.empty()) {
    for (const auto &e : fs::directory_iterator(gTemporaryFolder)) gTemporaryNames.insert(e.path().filename());
  }
  return (gAbortAfter >= 0 && int(gSeen.size()) > gAbortAfter) ? int16_t{77} : int16_t{0};
}

TEST_F(MetawpgInputTest, ProgressFollowsTheInputThroughTheBitmap) {
  // A bitmap of 32 KB first, then 24 KB of lines: the bitmap is written
  // where it is drawn, its pixels read as the input passes them, so the
  // reports climb through it and on through the lines to the end.
  WmfBuilder w = Inch();
  w.StretchDib(0, 0, 128, 256, 0, 0, 128, 256, WmfBuilder::Dib(128, 256, 8, 0, Grey(), Bytes(128 * 256, 7)));
  for (int i = 0; i < 1200; ++i) w.MoveTo(i, 0).LineTo(i, 10);
  w.End();
  w.WriteTo(Path("in.wmf"));
  gAbortAfter = -1;
  gSeen.clear();
  ASSERT_EQ(ConvertChecked(Path("in.wmf"), Path("out.wpg"), Progress), 0);
  ASSERT_GT(gSeen.size(), 30u);
  EXPECT_EQ(gSeen.front(), 0);
  EXPECT_TRUE(std::is_sorted(gSeen.begin(), gSeen.end()));
  EXPECT_LE(gSeen.back(), 100);
  EXPECT_GE(gSeen.back(), 95);
  const auto inBitmap = std::count_if(gSeen.begin(), gSeen.end(), [](int16_t p) { return p < 55; });
  EXPECT_GE(inBitmap, 40);
}

TEST_F(MetawpgInputTest, TheBitmapPassWorksThroughOneTemporaryFile) {
  WithBitmaps().WriteTo(Path("in.wmf"));
  gAbortAfter = -1;
  gTemporaryFolder = Path("tmp");
  gTemporaryNames.clear();
  const int16_t r = ConvertChecked(Path("in.wmf"), Path("out.wpg"), Progress);
  gTemporaryFolder.clear();
  ASSERT_EQ(r, 0);
  // Made by the platform's temporary-file service with the kit's prefix,
  // and gone again at the end (ConvertChecked).
  ASSERT_EQ(gTemporaryNames.size(), 1u);
  const std::string name = *gTemporaryNames.begin();
  EXPECT_EQ(name.substr(0, 3), "$KW") << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".TMP") << name;
}

TEST_F(MetawpgInputTest, AnAbortAnywhereLeavesNothingBehind) {
  WithBitmaps().WriteTo(Path("in.wmf"));
  gAbortAfter = -1;
  gSeen.clear();
  ASSERT_EQ(ConvertChecked(Path("in.wmf"), Path("out.wpg"), Progress), 0);
  const int calls = int(gSeen.size());
  for (int after = 0; after < calls; ++after) {
    gAbortAfter = after;
    gSeen.clear();
    fs::remove(Path("out.wpg"));
    EXPECT_EQ(ConvertChecked(Path("in.wmf"), Path("out.wpg"), Progress), 77) << after;
    EXPECT_FALSE(fs::exists(Path("out.wpg"))) << after;
  }
  gAbortAfter = -1;
}

TEST_F(MetawpgInputTest, EveryAllocationFailureEndsWithNoMemory) {
  WmfBuilder w = Inch();
  w.Pen(0, 1, 0).Brush(0, 1).Font(10, 400, false, 0, "Arial").Select(0).Select(1);
  w.Points(0x0324, {{1, 1}, {5, 5}, {1, 5}}).TextOut(1, 1, "abc");
  w.StretchDib(0, 0, 4, 4, 0, 0, 4, 4, WmfBuilder::Dib(4, 4, 8, 0, Grey(), Bytes(16)));
  w.Rectangle(0, 0, 9, 9).End();
  w.WriteTo(Path("in.wmf"));
  const int failures = FailEachAllocationInTurn([&] { return ConvertChecked(Path("in.wmf"), Path("out.wpg")); });
  // Working areas, the drawing state, objects, the pass's two blocks and
  // its temporary file object.
  EXPECT_GE(failures, 8);
}

TEST_F(MetawpgInputTest, AFullDiskEndsTheConversionWithItsCode) {
  // Files may grow to `limit` bytes: with 1000 the temporary file of the
  // bitmap pass (4096 bytes a strip) fills first, with a little less than
  // the WPG the output does.  The limit is a process-wide one, so each run
  // is a child's.
  WithBitmaps().WriteTo(Path("in.wmf"));
  ASSERT_EQ(ConvertChecked(Path("in.wmf"), Path("out.wpg")), 0);
  const auto size = rlim_t(fs::file_size(Path("out.wpg")));
  ASSERT_GT(size, 4096u);
  fs::remove(Path("out.wpg"));
  for (rlim_t limit : {rlim_t{1000}, size - 100}) {
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      const uint32_t blocks = KernelLiveBlocks();
      const int16_t r = lib_.Convert(Path("in.wmf"), Path("out.wpg"));
      _exit(KernelLiveBlocks() != blocks ? 1 : r == -34 ? 34 : r == -54 ? 54 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << limit;
    EXPECT_TRUE(WEXITSTATUS(status) == 34 || WEXITSTATUS(status) == 54) << limit << ": " << WEXITSTATUS(status);
    EXPECT_FALSE(fs::exists(Path("out.wpg"))) << limit;
    EXPECT_EQ(TemporaryFiles(), 0) << limit;
  }
}

// Choosing 256 colours for a picture of more must leave no threads behind
// that a forked child would wait for: hosts that convert in parallel fork
// after converting.  A child that hangs is stopped by its alarm.
TEST_F(MetawpgInputTest, AChildForkedAfterChoosingColoursChoosesThemToo) {
  WmfBuilder w = Inch();
  Bytes rows;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) rows.insert(rows.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t(x + y)});
  w.StretchDib(0, 0, 600, 300, 0, 0, 64, 64, WmfBuilder::Dib(64, 64, 24, 0, {}, rows)).End();
  w.WriteTo(Path("in.wmf"));
  ASSERT_EQ(ConvertChecked(Path("in.wmf"), Path("parent.wpg")), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    _exit(lib_.Convert(Path("in.wmf"), Path("child.wpg")) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was stopped by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The same colours every time.
  EXPECT_EQ(ReadFile(Path("child.wpg")), ReadFile(Path("parent.wpg")));
}

TEST_F(MetawpgInputTest, CorpusSweep) {
  const fs::path corpus = fs::path(KEEL_CORPUS) / "wmf";
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  int converted = 0, placeable = 0;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    const std::string out = Path("out.wpg");
    fs::remove(out);
    const Bytes head = ReadFile(entry.path().string());
    if (head.size() >= 4 && head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A) ++placeable;
    int16_t r = ConvertChecked(entry.path().string(), out);
    const std::string name = entry.path().filename().string();
    if (r == 0) {
      ++converted;
      ExpectWpgShape(ReadFile(out), name);
    } else {
      EXPECT_TRUE(r == -208 || r == -39) << name << ": " << r;
    }
  }
  // Records padded beyond their parameters are common in real files; a
  // reader that fell out of step on them would end most of these early.
  EXPECT_GE(converted, placeable - 2);
  EXPECT_GT(converted, 0);
}

}  // namespace
