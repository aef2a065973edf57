// DOS memory, files on host folders and load overlay, called in the test
// process on an attached PC.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using harness::InProcessPc;

::testing::AssertionResult ChainWhole() {
  // Turns the checker's yes or no into an assertion result, so a failing EXPECT_TRUE prints the
  // text left in err instead of a bare "false".
  char err[256];
  if (PcCheckMemoryChain(err, sizeof err)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << err;
}

TEST(DosMemory, AllocateResizeAndFreeKeepTheChainWhole) {
  InProcessPc pc(harness::MachineWithFloppy(0, ""));
  ASSERT_TRUE(pc.ok()) << pc.error();
  uint16_t largest = 0;
  // FFFFh paragraphs is almost 1 MB, more than DOS has below A000h, so the call must fail. It is
  // made for its side result, the size of the largest free block, which is the baseline for the
  // last check.
  EXPECT_EQ(DosAllocate(0xFFFF, &largest), 0);
  EXPECT_GT(largest, 0x1000);
  uint16_t a = DosAllocate(0x100, nullptr);
  uint16_t b = DosAllocate(0x100, nullptr);
  ASSERT_NE(a, 0);
  // One extra paragraph lies between the blocks for b's arena header: with a at 2000h, the header
  // is at 2100h and b at 2101h.
  ASSERT_EQ(b, a + 0x101);
  // The header is the paragraph just before the block, and the word at offset 1 names the owner by
  // its PSP.
  EXPECT_EQ(PcPeek16(FarPtr{static_cast<uint16_t>(a - 1), 1}), DosCurrentPsp());
  uint16_t most = 0;
  EXPECT_TRUE(DosResize(a, 0x80, &most));
  EXPECT_TRUE(ChainWhole());
  // Growing is bounded by the block behind it: a's own and the freed tail.
  EXPECT_FALSE(DosResize(a, 0x200, &most));
  // The shrink left a with 80h paragraphs, then a header and 7Fh free ones. Merging wins the
  // header back: 80h + 1 + 7Fh = 100h.
  EXPECT_EQ(most, 0x100);
  EXPECT_TRUE(DosFreeMemory(b));
  EXPECT_FALSE(DosFreeMemory(b));  // not an allocated block any more
  // With b free, a can reach at least to b's end, 100h + 1 + 100h = 201h paragraphs, which covers
  // the 200h asked for.
  EXPECT_TRUE(DosResize(a, 0x200, &most));
  EXPECT_TRUE(ChainWhole());
  EXPECT_TRUE(DosFreeMemory(a));
  uint16_t after = 0;
  DosAllocate(0xFFFF, &after);
  EXPECT_EQ(after, largest);  // every block merged back
  EXPECT_FALSE(DosFreeMemory(0x9999));  // no arena header there
}

class DosFiles : public ::testing::Test {
 protected:
  static PcMachine Machine(const std::string &c, const std::string &kit) {
    PcMachine m = harness::MachineWithFloppy(0, "");
    m.drives[2] = PcDriveKind::Disk;
    std::snprintf(m.driveDir[2], sizeof m.driveDir[2], "%s", c.c_str());
    PcSetMount(m.mounts[0], "C:\\KIT", kit.c_str());
    m.mountCount = 1;
    return m;
  }
  // pc_ is built before SetUp runs, so the PC is attached while the host folders do not exist yet.
  // They only have to be there by the first file call.
  void SetUp() override {
    fs::create_directories(c_ / "Sub");
    fs::create_directories(kit_);
    std::ofstream(c_ / "MixedCase.Txt") << "mixed";
    std::ofstream(kit_ / "tool.sys") << "tool";
    ASSERT_TRUE(pc_.ok()) << pc_.error();
    char err[256];
    ASSERT_TRUE(PcSetCurrentDirectory("C:\\", err, sizeof err)) << err;
  }
  std::string Read(const char *dosName) {
    int h = DosOpen(dosName, 0);
    if (h < 0) return "<none>";
    char buf[64];
    int n = DosRead(h, buf, sizeof buf);
    DosClose(h);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  // The order of these members matters: both paths are built from dir_ and pc_ from both paths.
  // Destruction runs the other way, so the PC is detached before the folder goes.
  TempDir dir_;
  fs::path c_ = fs::path(dir_.path()) / "c";
  fs::path kit_ = fs::path(dir_.path()) / "kit files";
  InProcessPc pc_{Machine(c_, kit_)};
};

TEST_F(DosFiles, NamesAreFoundWithoutRegardToCaseAndMadeInUpperCase) {
  EXPECT_EQ(Read("c:\\mixedcase.txt"), "mixed");
  EXPECT_EQ(Read("MIXEDCASE.TXT"), "mixed");
  int h = DosCreate("new file.txt");
  ASSERT_GE(h, 0);
  EXPECT_EQ(DosWrite(h, "abc", 3), 3);
  EXPECT_TRUE(DosClose(h));
  EXPECT_TRUE(fs::exists(c_ / "NEW FILE.TXT"));
  EXPECT_EQ(Read("C:\\SUB\\..\\New File.TXT"), "abc");
  // A path never climbs out of the drive's folder.
  h = DosCreate("C:\\..\\..\\ESCAPE.TXT");
  ASSERT_GE(h, 0);
  DosClose(h);
  EXPECT_TRUE(fs::exists(c_ / "ESCAPE.TXT"));
  EXPECT_TRUE(DosDelete("escape.txt"));
  uint16_t err = 0;
  EXPECT_FALSE(DosDelete("escape.txt", &err));
  EXPECT_EQ(err, 2);
}

TEST_F(DosFiles, CurrentDirectoryAndMountsResolveRelativeNames) {
  EXPECT_TRUE(DosChangeDir("sub"));
  char cur[80];
  ASSERT_TRUE(DosCurrentDir(0, cur, sizeof cur));
  // The answer is in upper case, without drive letter or leading backslash, though the host folder
  // is "Sub".
  EXPECT_STREQ(cur, "SUB");
  int h = DosCreate("inner.txt");
  ASSERT_GE(h, 0);
  DosClose(h);
  EXPECT_TRUE(fs::exists(c_ / "Sub" / "INNER.TXT"));
  EXPECT_EQ(Read("..\\MixedCase.txt"), "mixed");
  EXPECT_FALSE(DosChangeDir("MIXEDCASE.TXT"));
  EXPECT_EQ(Read("C:\\KIT\\TOOL.SYS"), "tool");
  // The codes are DOS's own: 2 file not found, 3 path not found, 0Fh invalid drive. A: exists but
  // holds no diskette, hence 3 and not 0Fh.
  struct Bad {
    const char *name;
    uint16_t error;
  } bad[] = {{"C:\\NOPE\\X.TXT", 3}, {"Q:\\X.TXT", 0x0F}, {"A:\\X.TXT", 3},
             {"C:\\BAD|NAME", 3},   {"C:\\NONE.TXT", 2}};
  for (const Bad &b : bad) {
    uint16_t e = 0;
    EXPECT_LT(DosOpen(b.name, 0, &e), 0) << b.name;
    EXPECT_EQ(e, b.error) << b.name;
  }
}

// A small EXE image: 2-paragraph header, one relocation at image offset 2.
std::vector<uint8_t> TinyExe() {
  std::vector<uint8_t> f(0x20 + 6, 0);
  auto w = [&](size_t o, uint16_t v) {
    f[o] = static_cast<uint8_t>(v);
    f[o + 1] = static_cast<uint8_t>(v >> 8);
  };
  w(0, 0x5A4D);
  w(2, static_cast<uint16_t>(f.size()));  // bytes in the last page
  w(4, 1);                                 // pages
  w(6, 1);                                 // relocations
  w(8, 2);                                 // header paragraphs
  w(0x18, 0x1C);                           // relocation table
  w(0x1C, 2);                              // at 0000:0002
  w(0x1E, 0);
  w(0x20, 0xBEEF);
  // This is the word the relocation entry points at. Loading adds the factor to it: 0100h + 1234h
  // = 1334h, while the words on either side stay as they are.
  w(0x22, 0x0100);
  w(0x24, 0xCAFE);
  return f;
}

TEST_F(DosFiles, LoadOverlayPlacesTheImageAndRelocatesAnExe) {
  std::vector<uint8_t> exe = TinyExe();
  std::ofstream(c_ / "TINY.EXE", std::ios::binary).write(reinterpret_cast<const char *>(exe.data()),
                                                         static_cast<std::streamsize>(exe.size()));
  FarPtr area = PcProgramAlloc(64);
  FarPtr name = PcProgramAlloc(32);
  FarPtr block = PcProgramAlloc(16);
  // Nine bytes are copied, the eight of the name and its terminating zero. The load lambda reads
  // the name from here, so overwriting it selects another file.
  std::memcpy(PcMem(name, 9), "TINY.EXE", 9);
  auto load = [&](uint16_t seg, uint16_t factor) {
    return DosLoadOverlay(name, block, seg, factor);
  };
  ASSERT_EQ(load(area.seg, 0x1234), 0);
  EXPECT_EQ(PcPeek16(area), 0xBEEF);
  EXPECT_EQ(PcPeek16(FarAdd(area, 2)), 0x1334);
  EXPECT_EQ(PcPeek16(FarAdd(area, 4)), 0xCAFE);
  // Free memory, or an image running past its block, is not loaded into.
  EXPECT_EQ(load(0x9000, 0), 8);
  std::ofstream(c_ / "BIG.BIN") << std::string(64, 'x');
  std::memcpy(PcMem(name, 8), "BIG.BIN", 8);
  // 64 bytes are 4 paragraphs, so an image placed 4 below the end just fits. One paragraph higher
  // it would overrun by 16 bytes and gets error 8, insufficient memory.
  EXPECT_EQ(load(static_cast<uint16_t>(PcProgramBlockEnd() - 4), 0), 0);
  EXPECT_EQ(load(static_cast<uint16_t>(PcProgramBlockEnd() - 3), 0), 8);
  std::memcpy(PcMem(name, 9), "NONE.EXE", 9);
  EXPECT_EQ(load(area.seg, 0), 2);
}

}  // namespace
