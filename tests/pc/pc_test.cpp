// The simulated PC: DOS's tables after boot, free space, the diskette BIOS
// with its status codes and faults, the command tail, the lock, memory that
// stays resident, and keelpc as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "pc/pc.h"

using harness::InProcessPc;
using harness::MachineWithFloppy;
using harness::TempPc;

namespace {

Regs Call13(uint8_t ah, uint8_t al, uint8_t ch, uint8_t cl, uint8_t dh, uint8_t dl, FarPtr buf = {}) {
  Regs r;
  r.ax = RegPair(ah, al);
  r.cx = RegPair(ch, cl);
  r.dx = RegPair(dh, dl);
  r.es = buf.seg;
  r.bx = buf.off;
  Int13(r);
  return r;
}

std::string Name8(FarPtr p) {
  std::string s;
  for (uint16_t i = 0; i < 8; ++i) s += static_cast<char>(PcPeek8(FarAdd(p, i)));
  return s;
}

struct TableCase {
  uint8_t major, minor;
  uint16_t cdsSize, dpbDriver, dpbNext;
};

class BootTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(BootTables, ListOfListsDriveTableAndDpbChainFollowTheVersion) {
  const TableCase &c = GetParam();
  PcMachine m = MachineWithFloppy(0, "");
  m.dosMajor = c.major;
  m.dosMinor = c.minor;
  m.lastDrive = 'G';
  m.drives[2] = PcDriveKind::Disk;
  m.drives[4] = PcDriveKind::Keelhaven;  // C: and E:, a gap at D:
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();

  DosVersion v = DosGetVersion();
  EXPECT_EQ(v.major, c.major);
  EXPECT_EQ(v.minor, c.minor);
  FarPtr lol = DosListOfLists();
  EXPECT_EQ(PcPeek8(FarAdd(lol, kLolLastDrive)), 7);
  EXPECT_EQ(PcPeek8(FarAdd(lol, kLolBlockDevices)), 4);
  EXPECT_EQ(PcPeek16(FarAdd(lol, kLolMaxSector)), 512);
  EXPECT_EQ(Name8(FarAdd(FarAdd(lol, kLolNul), 10)), "NUL     ");
  EXPECT_EQ(PcCdsEntrySize(), c.cdsSize);
  EXPECT_EQ(PcDpbDriverOffset(), c.dpbDriver);
  EXPECT_EQ(PcDpbNextOffset(), c.dpbNext);

  // Drive table: A: B: C: E: physical, D: F: G: free, each "X:\".
  FarPtr cds = PcPeekFar(FarAdd(lol, kLolCds));
  const bool present[7] = {true, true, true, false, true, false, false};
  std::vector<FarPtr> dpbs;
  for (uint16_t d = 0; d < 7; ++d) {
    FarPtr e = FarAdd(cds, static_cast<uint16_t>(d * c.cdsSize));
    EXPECT_EQ(PcPeek8(e), 'A' + d);
    EXPECT_EQ(PcPeek8(FarAdd(e, 1)), ':');
    EXPECT_EQ(PcPeek16(FarAdd(e, kCdsFlags)), present[d] ? kCdsPhysical : 0) << "drive " << d;
    if (present[d]) dpbs.push_back(PcPeekFar(FarAdd(e, kCdsDpb)));
  }
  // The DPB chain runs A:, B:, C:, E: and ends at FFFFh.
  FarPtr dpb = PcPeekFar(FarAdd(lol, kLolFirstDpb));
  const uint8_t drives[4] = {0, 1, 2, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(PcLinear(dpb), PcLinear(dpbs[i]));
    EXPECT_EQ(PcPeek8(dpb), drives[i]);
    dpb = PcPeekFar(FarAdd(dpb, c.dpbNext));
  }
  EXPECT_EQ(dpb.off, 0xFFFF);
  // The arena chain ends with the last paragraph below A000h.
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 100 && PcPeek8(FarPtr{mcb, 0}) == 'M'; ++guard)
    mcb = static_cast<uint16_t>(mcb + 1 + PcPeek16(FarPtr{mcb, 3}));
  EXPECT_EQ(PcPeek8(FarPtr{mcb, 0}), 'Z');
  EXPECT_EQ(mcb + 1 + PcPeek16(FarPtr{mcb, 3}), 0xA000);
}

INSTANTIATE_TEST_SUITE_P(Versions, BootTables,
                         ::testing::Values(TableCase{3, 30, 0x51, 0x12, 0x18},
                                           TableCase{4, 0, 0x58, 0x13, 0x19},
                                           TableCase{6, 22, 0x58, 0x13, 0x19}),
                         [](const ::testing::TestParamInfo<TableCase> &p) {
                           return "Dos" + std::to_string(p.param.major) + "_" +
                                  std::to_string(p.param.minor);
                         });

TEST(DosFreeSpace, ComesFromTheDriveParameterBlock) {
  PcMachine m = MachineWithFloppy(0, "");
  m.drives[2] = PcDriveKind::Disk;
  m.drives[3] = PcDriveKind::Keelhaven;
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  DosFreeSpace kh = DosGetFreeSpace(4);
  EXPECT_EQ(kh.sectorsPerCluster, 1);
  EXPECT_EQ(kh.totalClusters, 2847);
  EXPECT_EQ(kh.bytesPerSector, 512);
  DosFreeSpace c = DosGetFreeSpace(3);
  EXPECT_EQ(c.sectorsPerCluster, 8);
  EXPECT_GT(c.totalClusters, 3071);
  EXPECT_EQ(DosGetFreeSpace(0).sectorsPerCluster, 8);  // default drive is C:
  EXPECT_EQ(DosGetFreeSpace(5).sectorsPerCluster, 0xFFFF);   // E: no drive
  EXPECT_EQ(DosGetFreeSpace(6).sectorsPerCluster, 0xFFFF);   // beyond LASTDRIVE
  EXPECT_EQ(DosGetFreeSpace(26).sectorsPerCluster, 0xFFFF);
}

// ------------------------------------------------------------ diskette BIOS

class Diskette : public ::testing::Test {
 protected:
  TempDir dir;
  std::string image = dir / "disk.img";
  void SetUp() override { ASSERT_NO_THROW(WriteFile(image, harness::NumberedImage())); }
};

TEST_F(Diskette, ReadAndWriteReachTheSectorOfTheLogicalBlock) {
  InProcessPc pc(MachineWithFloppy(1, image));
  ASSERT_TRUE(pc.ok()) << pc.error();
  FarPtr buf = PcProgramAlloc(18 * 512);
  // Block 2878 = cylinder 79, head 1, sector 17.
  Regs r = Call13(0x02, 1, 79, 17, 1, 1, buf);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(RegHi(r.ax), 0);
  EXPECT_EQ(RegLo(r.ax), 1);
  EXPECT_EQ(PcPeek8(buf) * 256 + PcPeek8(FarAdd(buf, 1)), 2878);
  // A whole track from sector 1: blocks 36*5+18 .. +17.
  r = Call13(0x02, 18, 5, 1, 1, 1, buf);
  ASSERT_FALSE(r.carry);
  for (uint16_t s = 0; s < 18; ++s) {
    FarPtr p = FarAdd(buf, static_cast<uint16_t>(512 * s));
    EXPECT_EQ(PcPeek8(p) * 256 + PcPeek8(FarAdd(p, 1)), 5 * 36 + 18 + s);
  }
  std::memset(PcMem(buf, 512), 0xA5, 512);
  r = Call13(0x03, 1, 0, 3, 0, 1, buf);  // block 2
  ASSERT_FALSE(r.carry);
  PcEndProgram();
  PcDetach();
  std::vector<uint8_t> img = ReadFile(image);
  ASSERT_EQ(img.size(), kPcImageSize);
  EXPECT_EQ(img[1024], 0xA5);
  EXPECT_EQ(img[1535], 0xA5);
  EXPECT_EQ(img[1536], 0x00);  // block 3 untouched
  EXPECT_EQ(img[1537], 0x03);
}

struct StatusCase {
  const char *what;
  uint8_t function;
  uint8_t unit;
  uint8_t cylinder, head, sector;
  int setup;  // 0 image as is, 1 no image named, 2 file missing, 3 read-only
  uint8_t status;
};

class DisketteStatus : public Diskette, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DisketteStatus, IsWhatARealBiosAnswers) {
  const StatusCase &c = GetParam();
  PcMachine m = MachineWithFloppy(0, c.setup == 1 ? "" : (c.setup == 2 ? dir / "gone.img" : image));
  if (c.setup == 3) chmod(image.c_str(), 0444);
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  FarPtr buf = PcProgramAlloc(512);
  Regs r = Call13(c.function, 1, c.cylinder, c.sector, c.head, c.unit, buf);
  EXPECT_EQ(RegHi(r.ax), c.status) << c.what;
  EXPECT_EQ(r.carry, c.status != 0) << c.what;
  if (c.setup == 3) {
    // Without write bits the image was not changed, also when root runs.
    std::vector<uint8_t> img = ReadFile(image);
    EXPECT_EQ(img[0], 0);
    EXPECT_EQ(img[1], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisketteStatus,
    ::testing::Values(StatusCase{"read", 0x02, 0, 0, 0, 1, 0, 0x00},
                      StatusCase{"no diskette", 0x02, 0, 0, 0, 1, 1, 0x80},
                      StatusCase{"image file missing", 0x02, 0, 0, 0, 1, 2, 0x80},
                      StatusCase{"write, no write bits", 0x03, 0, 0, 0, 1, 3, 0x03},
                      StatusCase{"read, no write bits", 0x02, 0, 0, 0, 1, 3, 0x00},
                      StatusCase{"sector 19", 0x02, 0, 0, 0, 19, 0, 0x04},
                      StatusCase{"sector 0", 0x02, 0, 0, 0, 0, 0, 0x04},
                      StatusCase{"head 2", 0x02, 0, 0, 2, 1, 0, 0x04},
                      StatusCase{"cylinder 80", 0x02, 0, 80, 0, 1, 0, 0x04},
                      StatusCase{"unit without drive", 0x02, 2, 0, 0, 1, 0, 0x01},
                      StatusCase{"unknown function", 0x33, 0, 0, 0, 1, 0, 0x01}),
    [](const ::testing::TestParamInfo<StatusCase> &tp) {
      std::string name;
      for (const char *p = tp.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(Diskette, FaultsFailTheirCountOfCallsThenTheSectorReads) {
  PcMachine m = MachineWithFloppy(0, image);
  PcFault f;
  ASSERT_TRUE(PcParseFault("A", "read", "0/0/3", "02", "2", f));
  m.faults[m.faultCount++] = f;
  ASSERT_TRUE(PcParseFault("A", "read", "1/1/*", "04", nullptr, f));
  m.faults[m.faultCount++] = f;
  ASSERT_TRUE(PcParseFault("A", "corrupt", "2/0/5", nullptr, nullptr, f));
  m.faults[m.faultCount++] = f;
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  FarPtr buf = PcProgramAlloc(512);
  EXPECT_EQ(RegHi(Call13(0x02, 1, 0, 3, 0, 0, buf).ax), 0x02);
  EXPECT_EQ(RegHi(Call13(0x02, 1, 0, 4, 0, 0, buf).ax), 0x00);  // another sector
  EXPECT_EQ(RegHi(Call13(0x02, 1, 0, 3, 0, 0, buf).ax), 0x02);
  EXPECT_EQ(RegHi(Call13(0x02, 1, 0, 3, 0, 0, buf).ax), 0x00);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RegHi(Call13(0x02, 1, 1, 9, 1, 0, buf).ax), 0x04);
  // A corrupt sector reads without error but not as written.
  Regs r = Call13(0x02, 1, 2, 5, 0, 0, buf);
  EXPECT_EQ(RegHi(r.ax), 0x00);
  EXPECT_NE(PcPeek8(buf) * 256 + PcPeek8(FarAdd(buf, 1)), 2 * 36 + 4);
  EXPECT_EQ(PcDisketteCalls(0x02), 10u);
}

TEST(DisketteParameters, ReportTheDescribedDriveTypes) {
  PcMachine m = MachineWithFloppy(1, "", 4);
  m.units[2].present = true;
  m.units[2].type = 3;
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  Regs r = Call13(0x08, 0, 0, 0, 0, 1);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.bx, 4);
  EXPECT_EQ(RegHi(r.cx), 79);
  EXPECT_EQ(RegLo(r.cx), 18);
  EXPECT_EQ(RegLo(r.dx), 2);  // two units
  r = Call13(0x08, 0, 0, 0, 0, 2);
  EXPECT_EQ(r.bx, 3);
  EXPECT_EQ(RegLo(r.cx), 9);
  EXPECT_TRUE(Call13(0x08, 0, 0, 0, 0, 0).carry);  // no unit 0
  EXPECT_TRUE(Call13(0x08, 0, 0, 0, 0, 3).carry);
}

TEST_F(Diskette, FormatFillsTheTrackWithTheFillByteOfTheInt1ETable) {
  PcMachine m = MachineWithFloppy(0, image);
  PcFault f;
  ASSERT_TRUE(PcParseFault("A", "format", "7/0/*", "02", "1", f));
  m.faults[m.faultCount++] = f;
  ASSERT_TRUE(PcParseFault("A", "verify", "7/1/*", "10", "1", f));
  m.faults[m.faultCount++] = f;
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  // Set media type for 80 cylinders of 18 sectors answers with the table.
  Regs r = Call13(0x18, 0, 79, 18, 0, 0);
  EXPECT_FALSE(r.carry);
  FarPtr table{r.es, r.di};
  EXPECT_EQ(PcPeek8(FarAdd(table, 4)), 18);
  EXPECT_EQ(PcPeek8(FarAdd(table, 8)), 0xF6);
  EXPECT_EQ(RegHi(Call13(0x18, 0, 79, 9, 0, 0).ax), 0x0C);
  FarPtr fields = PcProgramAlloc(18 * 4);
  for (uint8_t s = 0; s < 18; ++s) {
    uint8_t *af = PcMem(FarAdd(fields, static_cast<uint16_t>(4 * s)), 4);
    af[0] = 7;
    af[1] = 1;
    af[2] = static_cast<uint8_t>(s + 1);
    af[3] = 2;
  }
  EXPECT_EQ(RegHi(Call13(0x05, 18, 7, 0, 1, 0, fields).ax), 0x00);  // with the BIOS's F6h
  // A table of the program's own, with another fill byte, behind INT 1Eh.
  FarPtr own = PcProgramAlloc(16);
  std::memcpy(PcMem(own, 11), PcMem(table, 11), 11);
  PcPoke8(FarAdd(own, 8), 0x6D);
  DosSetVector(0x1E, own);
  EXPECT_EQ(RegHi(Call13(0x05, 18, 7, 0, 1, 0, fields).ax), 0x00);
  EXPECT_EQ(RegHi(Call13(0x04, 18, 7, 1, 1, 0, fields).ax), 0x10);  // injected once
  EXPECT_EQ(RegHi(Call13(0x04, 18, 7, 1, 1, 0, fields).ax), 0x00);
  for (uint8_t s = 0; s < 18; ++s) PcMem(FarAdd(fields, static_cast<uint16_t>(4 * s)), 4)[1] = 0;
  EXPECT_EQ(RegHi(Call13(0x05, 18, 7, 0, 0, 0, fields).ax), 0x02);  // injected once
  PcEndProgram();
  PcDetach();
  std::vector<uint8_t> img = ReadFile(image);
  size_t track = (7 * 36 + 18) * 512;
  for (size_t i = 0; i < 18 * 512; ++i) ASSERT_EQ(img[track + i], 0x6D) << i;
  EXPECT_EQ(img[track + 18 * 512 + 1], (8 * 36) & 0xFF);  // the next track untouched
  EXPECT_EQ(img[(7 * 36) * 512 + 1], (7 * 36) & 0xFF);    // the failed format wrote nothing
}

// The image is held open for the run, but every call still finds out what
// a drive would: the tab flipped, or a file that is no 1.44 MB image any more.
TEST_F(Diskette, AnOpenImageIsAskedForItsTabAndSizeAtEveryCall) {
  InProcessPc pc(MachineWithFloppy(0, image));
  ASSERT_TRUE(pc.ok()) << pc.error();
  FarPtr buf = PcProgramAlloc(512);
  auto status = [&](uint8_t function) { return RegHi(Call13(function, 1, 0, 3, 0, 0, buf).ax); };
  ASSERT_EQ(status(0x03), 0x00);
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  EXPECT_EQ(status(0x03), 0x03);
  EXPECT_EQ(status(0x02), 0x00);
  EXPECT_EQ(status(0x04), 0x00);
  ASSERT_EQ(chmod(image.c_str(), 0644), 0);
  EXPECT_EQ(status(0x03), 0x00);
  std::filesystem::resize_file(image, kPcImageSize - 512);
  EXPECT_EQ(status(0x02), 0x80);
  EXPECT_EQ(status(0x04), 0x80);
  std::filesystem::resize_file(image, kPcImageSize);
  EXPECT_EQ(status(0x02), 0x00);
}

TEST_F(Diskette, FormatOnAWriteProtectedImageFailsWithStatus3) {
  chmod(image.c_str(), 0444);
  InProcessPc pc(MachineWithFloppy(0, image));
  ASSERT_TRUE(pc.ok()) << pc.error();
  FarPtr fields = PcProgramAlloc(18 * 4);
  Regs r = Call13(0x05, 18, 0, 0, 0, 0, fields);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(RegHi(r.ax), 0x03);
  EXPECT_EQ(RegHi(Call13(0x01, 0, 0, 0, 0, 0).ax), 0x03);  // the last status
}

TEST(DosClock, StandsStillWhereTheDescriptionSetsIt) {
  PcMachine m = MachineWithFloppy(0, "");
  m.fixedClock = true;
  m.clockYear = 1993;
  m.clockMonth = 8;
  m.clockDay = 17;
  m.clockHour = 13;
  m.clockMinute = 51;
  m.clockSecond = 36;
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  Regs r;
  r.ax = 0x2A00;
  Int21(r);
  EXPECT_EQ(r.cx, 1993);
  EXPECT_EQ(r.dx, 0x0811);
  EXPECT_EQ(RegLo(r.ax), 2);  // a Tuesday
  r.ax = 0x2C00;
  Int21(r);
  EXPECT_EQ(r.cx, 0x0D33);
  EXPECT_EQ(RegHi(r.dx), 36);
}

TEST(Description, SurvivesWritingAndReading) {
  TempDir dir;
  PcMachine m = MachineWithFloppy(0, "/some where/disk one.img", 6);
  m.dosMajor = 3;
  m.dosMinor = 10;
  m.lastDrive = 'Z';
  m.drives[25] = PcDriveKind::Keelhaven;
  PcFault f;
  ASSERT_TRUE(PcParseFault("A", "format", "5/1/*", "02", "3", f));
  m.faults[m.faultCount++] = f;
  m.fixedClock = true;
  m.clockYear = 1993;
  m.clockMonth = 8;
  m.clockDay = 17;
  m.clockHour = 13;
  char err[256];
  ASSERT_TRUE(PcWriteDescription(dir.path().c_str(), m, err, sizeof err)) << err;
  PcMachine back;
  ASSERT_TRUE(PcReadDescription(dir.path().c_str(), back, err, sizeof err)) << err;
  EXPECT_STREQ(back.units[0].image, "/some where/disk one.img");
  EXPECT_EQ(back.units[0].type, 6);
  EXPECT_EQ(back.dosMajor, 3);
  EXPECT_EQ(back.dosMinor, 10);
  EXPECT_EQ(back.lastDrive, 'Z');
  EXPECT_EQ(back.drives[25], PcDriveKind::Keelhaven);
  ASSERT_EQ(back.faultCount, 1);
  EXPECT_EQ(back.faults[0].op, PcFaultOp::Format);
  EXPECT_EQ(back.faults[0].cylinder, 5);
  EXPECT_EQ(back.faults[0].sector, 0);
  EXPECT_EQ(back.faults[0].count, 3);
  EXPECT_TRUE(back.fixedClock);
  EXPECT_EQ(back.clockHour, 13);
}

TEST(Description, RefusesWhatItCannotRead) {
  const char *bad[] = {"dos 6\n", "lastdrive 1\n", "floppy E type 4\n", "drive A disk\n",
                       "drive F disk\n" /* above LASTDRIVE E */, "fault A read 0/0 status 02\n",
                       "fault A read 0/0/1 status 00\n", "clock 1993-13-01 00:00:00\n", "frobnicate\n"};
  for (const char *text : bad) {
    TempDir dir;
    std::string t(text);
    ASSERT_NO_THROW(WriteText(dir / "machine.txt", t));
    PcMachine m;
    char err[256] = {};
    EXPECT_FALSE(PcReadDescription(dir.path().c_str(), m, err, sizeof err)) << text;
    EXPECT_NE(err[0], '\0') << text;
  }
}

// keelpc --clock and the clock statement of machine.txt share this parser.
TEST(Description, ClockTakesAMomentFrom1980To2099) {
  struct Case {
    const char *text;
    bool ok;
  } cases[] = {{"1993-08-17 13:51:36", true}, {"1980-01-01 00:00:00", true},
               {"2099-12-31 23:59:59", true}, {"1979-12-31 23:59:59", false},
               {"2100-01-01 00:00:00", false}, {"1993-00-17 13:51:36", false},
               {"1993-08-32 13:51:36", false}, {"1993-08-17 24:00:00", false},
               {"1993-08-17 13:60:00", false}, {"1993-08-17 13:51:60", false},
               {"1993-08-17 13:51", false},    {"1993-08-17 13:51:36x", false},
               {"1993-08-17T13:51:36", false}, {"", false}};
  for (const Case &c : cases) {
    PcMachine m;
    EXPECT_EQ(PcParseClock(c.text, m), c.ok) << c.text;
    EXPECT_EQ(m.fixedClock, c.ok) << c.text;
  }
  PcMachine m;
  ASSERT_TRUE(PcParseClock("2001-02-03 04:05:06", m));
  EXPECT_EQ(m.clockYear, 2001);
  EXPECT_EQ(m.clockMonth, 2);
  EXPECT_EQ(m.clockDay, 3);
  EXPECT_EQ(m.clockHour, 4);
  EXPECT_EQ(m.clockMinute, 5);
  EXPECT_EQ(m.clockSecond, 6);
}

TEST(CommandTail, IsStoredAsDosPassesItAndSplitAtBlanks) {
  InProcessPc pc(MachineWithFloppy(0, ""));
  ASSERT_TRUE(pc.ok()) << pc.error();
  PcEndProgram();
  char err[128];
  ASSERT_TRUE(PcBeginProgram("KEELDIR", " /?  two\tthree ", err, sizeof err)) << err;
  uint16_t psp = DosCurrentPsp();
  EXPECT_EQ(PcPeek8(FarPtr{psp, 0}), 0xCD);
  EXPECT_EQ(PcPeek8(FarPtr{psp, 0x80}), 15);
  EXPECT_EQ(PcPeek8(FarPtr{psp, 0x81}), ' ');
  EXPECT_EQ(PcPeek8(FarPtr{psp, 0x81 + 15}), 0x0D);
  ASSERT_EQ(DosParamCount(), 3);
  EXPECT_STREQ(DosParam(0), "/?");
  EXPECT_STREQ(DosParam(2), "three");
  // The environment names the program after its variables.
  uint16_t env = PcPeek16(FarPtr{psp, 0x2C});
  const char *e = reinterpret_cast<const char *>(PcMem(FarPtr{env, 0}, 256));
  EXPECT_STREQ(e, "COMSPEC=C:\\COMMAND.COM");
}

TEST(Memory, StaysResidentUntilReboot) {
  TempDir dir;
  std::string pcDir = dir / "pc";
  std::filesystem::create_directories(pcDir);
  char err[256];
  ASSERT_TRUE(PcWriteDescription(pcDir.c_str(), MachineWithFloppy(0, ""), err, sizeof err));
  ASSERT_TRUE(PcAttach(pcDir.c_str(), err, sizeof err)) << err;
  PcPoke16(FarPtr{0x9000, 0x10}, 0xBEEF);
  PcDetach();
  ASSERT_TRUE(PcAttach(pcDir.c_str(), err, sizeof err)) << err;
  EXPECT_EQ(PcPeek16(FarPtr{0x9000, 0x10}), 0xBEEF);
  ASSERT_TRUE(PcBoot(err, sizeof err));
  EXPECT_EQ(PcPeek16(FarPtr{0x9000, 0x10}), 0);
  PcDetach();
  // Deleting the memory file is a reboot too.
  ASSERT_TRUE(PcAttach(pcDir.c_str(), err, sizeof err)) << err;
  PcPoke16(FarPtr{0x9000, 0x10}, 0xBEEF);
  PcDetach();
  std::filesystem::remove(pcDir + "/memory");
  ASSERT_TRUE(PcAttach(pcDir.c_str(), err, sizeof err)) << err;
  EXPECT_EQ(PcPeek16(FarPtr{0x9000, 0x10}), 0);
  PcDetach();
}

// ------------------------------------------------------------ keelpc

TEST(Keelpc, RunPassesBytesBothWaysAndTheExitStatus) {
  TempPc pc;
  ASSERT_TRUE(pc.Init({"--drive", "C"}));
  std::string input("line one\r\n\x01\xB3\xFF", 13);
  CommandResult r = pc.RunProgram(PCPROBE, {"echo", "7"}, input);
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.out, input);
  r = pc.RunProgram(PCPROBE, {"bytes"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), 256u);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(static_cast<uint8_t>(r.out[c]), c);
  r = pc.RunProgram(PCPROBE, {"tail", "a b", "c"});
  EXPECT_EQ(r.out, "tail\na\nb\nc\n");  // DOS sees one command tail
}

TEST(Keelpc, MissingProgramOrPcIsAClearError) {
  TempPc pc;
  CommandResult r = pc.RunProgram(PCPROBE, {"bytes"});
  EXPECT_EQ(r.status, kPcExitNoMachine);
  EXPECT_NE(r.err.find("keelpc init"), std::string::npos) << r.err;
  ASSERT_TRUE(pc.Init({"--drive", "C"}));
  r = pc.RunProgram("no-such-program");
  EXPECT_EQ(r.status, 127);
  EXPECT_NE(r.err.find("no-such-program"), std::string::npos);
  r = pc.Keelpc({"init", "--floppy", "E=x.img"});
  EXPECT_EQ(r.status, 2);
  r = pc.Keelpc({"init", "--drive", "F"});  // above LASTDRIVE E
  EXPECT_EQ(r.status, 2);
}

// A memory file that holds no PC is booted afresh, which loses what was
// resident: whoever attached first says so once.  A missing file is the
// documented reboot and is not remarked on.
TEST(Keelpc, ADamagedMemoryFileIsBootedAfreshAndSaidSo) {
  auto resize = [](std::streamoff size) {
    return [size](const std::string &memory) { std::filesystem::resize_file(memory, size); };
  };
  auto scribble = [](const std::string &memory) {
    std::fstream f(memory, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0x1100);  // where a boot leaves its mark
    f.write("JUNK", 4);
  };
  struct Case {
    const char *what;
    std::function<void(const std::string &)> damage;
    bool told;
  };
  const Case cases[] = {
      {"cut short", resize(1000), true},
      {"grown", resize(2 << 20), true},
      {"scribbled over", scribble, true},
      {"emptied", resize(0), true},
      {"deleted", [](const std::string &m) { std::filesystem::remove(m); }, false},
      {"left alone", [](const std::string &) {}, false},
  };
  for (const Case &c : cases) {
    for (bool direct : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (direct ? ", program started directly" : ", keelpc run"));
      TempPc pc;
      ASSERT_TRUE(pc.Init({"--drive", "C"}));
      ASSERT_EQ(pc.RunProgram(PCPROBE, {"bytes"}).status, 0);
      c.damage(pc.pcDir() + "/memory");
      CommandResult r = direct ? RunCommand({PCPROBE, "bytes"}, pc.Env()) : pc.RunProgram(PCPROBE, {"bytes"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.size(), 256u);
      EXPECT_EQ(r.err.find(kPcDamagedMemoryNote) != std::string::npos, c.told) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.told ? 1 : 0) << r.err;
      r = pc.Keelpc({"show"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "") << "told once";
    }
  }
  TempPc pc;
  ASSERT_TRUE(pc.Init({"--drive", "C"}));
  std::filesystem::resize_file(pc.pcDir() + "/memory", 1000);
  CommandResult r = pc.Keelpc({"show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string("keelpc: ") + kPcDamagedMemoryNote + "\n");
}

// A named image that is not there is an empty drive, as an image made later
// is the diskette put in; init says so, since a mistyped name looks the same.
TEST(Keelpc, InitTakesAMissingImageAsAnEmptyDriveAndSaysSo) {
  TempPc pc;
  std::string made = pc.dir() / "made.img";
  WriteFile(made, std::vector<uint8_t>(kPcImageSize, 0));
  std::string missing = pc.dir() / "mistyped.img";
  struct Case {
    std::string floppy, note;
  } cases[] = {
      {"B=" + missing, "keelpc: note: " + missing + " does not exist; drive B: has no diskette until it does\n"},
      {"A=" + made, ""},
      {"A=", ""},  // no diskette, asked for
  };
  for (const Case &c : cases) {
    CommandResult r = pc.Keelpc({"init", "--floppy", c.floppy});
    EXPECT_EQ(r.status, 0) << c.floppy;
    EXPECT_EQ(r.err, c.note) << c.floppy;
  }
}

TEST(Keelpc, TheLockKeepsASecondProgramOff) {
  TempPc pc;
  ASSERT_TRUE(pc.Init({"--drive", "C"}));
  char err[256];
  ASSERT_TRUE(PcAttach(pc.pcDir().c_str(), err, sizeof err)) << err;
  CommandResult r = pc.RunProgram(PCPROBE, {"bytes"});
  EXPECT_EQ(r.status, kPcExitNoMachine);
  EXPECT_NE(r.err.find("busy"), std::string::npos) << r.err;
  PcDetach();
  EXPECT_EQ(pc.RunProgram(PCPROBE, {"bytes"}).status, 0);
}

TEST(Keelpc, AProgramThatDiesLeavesNoMemoryAllocated) {
  TempPc pc;
  ASSERT_TRUE(pc.Init({"--drive", "C"}));
  std::string fresh = pc.Keelpc({"show"}).out;
  EXPECT_NE(fresh.find("free"), std::string::npos);
  EXPECT_EQ(pc.RunProgram(PCPROBE, {"die"}).status, 128 + SIGKILL);
  EXPECT_NE(pc.Keelpc({"show"}).out, fresh);  // its PSP is still there
  EXPECT_EQ(pc.RunProgram(PCPROBE, {"bytes"}).status, 0);
  EXPECT_EQ(pc.Keelpc({"show"}).out, fresh);
  // A reboot clears it as well.
  EXPECT_EQ(pc.RunProgram(PCPROBE, {"die"}).status, 128 + SIGKILL);
  EXPECT_EQ(pc.Keelpc({"reboot"}).status, 0);
  EXPECT_EQ(pc.Keelpc({"show"}).out, fresh);
}

TEST(Keelpc, CtrlBreakTakesTheInt23Vector) {
  TempPc pc;
  ASSERT_TRUE(pc.Init({"--drive", "C"}));
  std::string before = pc.RunProgram(PCPROBE, {"vector23"}).out;
  CommandResult r = pc.RunProgram(PCPROBE, {"break"});
  EXPECT_EQ(r.status, 130);  // DOS's own handler ends the program
  EXPECT_EQ(r.out, "^C\r\n");
  r = pc.RunProgram(PCPROBE, {"gate"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "^C\r\nxcaught");
  // DOS restored the vector from the PSP when the program ended.
  EXPECT_EQ(pc.RunProgram(PCPROBE, {"vector23"}).out, before);
}

TEST(Keelpc, ShowAndNewdisk) {
  TempPc pc;
  std::string img = pc.dir() / "blank.img";
  ASSERT_EQ(pc.Keelpc({"newdisk", img}).status, 0);
  std::vector<uint8_t> bytes = ReadFile(img);
  EXPECT_EQ(bytes.size(), kPcImageSize);
  EXPECT_NE(pc.Keelpc({"newdisk", img}).status, 0);  // nothing overwritten by accident
  EXPECT_EQ(pc.Keelpc({"newdisk", "--force", img}).status, 0);
  ASSERT_TRUE(pc.Init({"--dos", "5.0", "--lastdrive", "F", "--floppy", "B=" + img + ",type=4",
                       "--drive", "C", "--drive", "E,keelhaven"}));
  CommandResult r = pc.Keelpc({"show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("DOS 5.00, LASTDRIVE F"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B: unit 1, drive type 4, " + img + " (1474560 bytes)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("E:  Keelhaven"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("D:  no drive"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("COMMAND"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// keelpc runs the PC's programs only: the kit's disk programs and what the
// PC finds on its own drives.  A host program never runs in the PC's turn.
TEST(Keelpc, RunRunsOnlyThePcsPrograms) {
  TempPc pc;
  ASSERT_TRUE(pc.Init({"--drive", "C", "--path", "C:\\TOOLS;C:\\KEELHAVE"}));
  const std::string description = ReadText(pc.pcDir() + "/machine.txt");
  const std::string touched = pc.dir() / "touched";
  struct Case {
    std::vector<std::string> command;
  } refused[] = {
      {{"/bin/sh", "-c", "touch " + touched}},
      {{"/usr/bin/touch", touched}},
      {{"sh", "-c", "touch " + touched}},
      {{"keelpc", "init", "--dos", "3.30"}},
      {{"KEELPC.EXE", "reboot"}},
      {{"keelconv", "--help"}},
      {{"../bin/keelpc", "init"}},
  };
  for (const auto &c : refused) {
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    CommandResult r = pc.Keelpc(args);
    EXPECT_EQ(r.status, 127) << c.command[0] << ": " << r.err;
    EXPECT_EQ(r.err, "keelpc: no disk program " + c.command[0] +
                         " (the kit's disk programs and those on the PC's drives run)\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(FileExists(touched));
  EXPECT_EQ(ReadText(pc.pcDir() + "/machine.txt"), description) << "the PC was not remade";

  // A program on a drive of the PC is found as DOS finds one: along the
  // PATH, with or without its extension, by its full DOS name.
  std::filesystem::create_directories(pc.pcDir() + "/drive-c/tools");
  std::filesystem::copy_file(PCPROBE, pc.pcDir() + "/drive-c/tools/probe.exe");
  for (const char *name : {"probe", "PROBE.EXE", "C:\\TOOLS\\PROBE"}) {
    CommandResult r = pc.Keelpc({"run", name, "echo", "5"}, "x");
    EXPECT_EQ(r.status, 5) << name << ": " << r.err;
    EXPECT_EQ(r.out, "x") << name;
  }
  // The command interpreter, seen in C:\KEELHAVE.
  CommandResult r = pc.Keelpc({"run", "command"});
  EXPECT_NE(r.status, 127) << r.err;
}

// With the machine folder on a full disk, keelpc says so and fails; it
// never dies of SIGBUS over a memory file the disk had no room for.
TEST(Keelpc, AFullDiskIsSaidAndLeavesNoSparseMemory) {
  SmallDisk disk(2048, 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string dir = disk / "pc";
  Environment env{{"KEELHAVEN_PC", dir}, {"KEELHAVEN_PC_LOCK_FD", ""}, {"KEELHAVEN_PC_NESTED", ""}};
  auto keelpc = [&](std::vector<std::string> args) {
    args.insert(args.begin(), harness::Bin("keelpc"));
    return RunCommand(args, env);
  };
  ASSERT_EQ(keelpc({"init"}).status, 0);
  ASSERT_EQ(keelpc({"show"}).status, 0);
  // A reboot by deleting the memory, then a disk with no room for a new one.
  ASSERT_EQ(unlink((dir + "/memory").c_str()), 0);
  disk.Fill();
  const std::string says = dir + "/memory: no space left on device\n";
  const std::string description = ReadText(dir + "/machine.txt");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string file;  // what could not be written
  } cases[] = {{{"run", "keeldir"}, kPcExitNoMachine, "memory"},
               {{"show"}, 1, "memory"},
               {{"reboot"}, 1, "memory"},
               {{"init", "--dos", "5.0"}, 1, "machine.txt"}};
  for (const auto &c : cases) {
    CommandResult r = keelpc(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    const std::string line = dir + "/" + c.file + ": no space left on device\n";
    EXPECT_GE(r.err.size(), line.size()) << c.args[0];
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), line.size())), line) << r.err;
    struct stat st;
    EXPECT_TRUE(stat((dir + "/memory").c_str(), &st) != 0 || st.st_size == 0) << c.args[0] << ": no sparse memory";
  }
  EXPECT_EQ(ReadText(dir + "/machine.txt"), description);
  EXPECT_FALSE(FileExists(dir + "/machine.txt.new"));
  // A disk program started directly says the same.
  CommandResult r = RunCommand({harness::Bin("keeldir")}, env);
  EXPECT_EQ(r.status, kPcExitNoMachine);
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(Keelpc, ContradictoryOrUnknownInitOptionsAreRefused) {
  TempPc pc;
  ASSERT_TRUE(pc.Init({"--drive", "C"}));
  const std::string description = ReadText(pc.pcDir() + "/machine.txt");
  const std::string folder = pc.dir().path();
  struct Case {
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"--drive", "C", "--drive", "C=" + folder}, "drive C: is given twice"},
      {{"--drive", "D,keelhaven", "--drive", "d"}, "drive D: is given twice"},
      {{"--floppy", "A=x.img", "--floppy", "A=y.img"}, "diskette unit A is given twice"},
      {{"--no-floppy", "--floppy", "A=x.img"}, "--floppy contradicts --no-floppy"},
      {{"--floppy", "B=", "--no-floppy"}, "--no-floppy contradicts --floppy"},
      {{"--dos", "99.99"}, "bad DOS version 99.99"},
      {{"--dos", "9.0"}, "bad DOS version 9.0"},
      {{"--floppy", "A=x.img,type=9"}, "bad drive type in A=x.img,type=9"},
      {{"--floppy", "A=x.img,type="}, "bad drive type"},
      {{"--drive", "C=/nonexistent"}, "--drive C=/nonexistent: the folder /nonexistent does not exist"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args{"init"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CommandResult r = pc.Keelpc(args);
    EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
    EXPECT_EQ(r.err.rfind("keelpc: " + c.says, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.size() > 26 && r.err.substr(r.err.size() - 26) == "(keelpc --help for usage)\n") << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(ReadText(pc.pcDir() + "/machine.txt"), description) << c.says << ": the PC was not remade";
  }
  // A name with control characters reaches no message raw.
  CommandResult r = pc.Keelpc({"init", "--floppy", "A=" + folder + "/new\nline.img"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("keelpc: " + folder + "/new\\nline.img: a name with a line break cannot be kept", 0), 0u) << r.err;
  EXPECT_EQ(ReadText(pc.pcDir() + "/machine.txt"), description);
  r = pc.Keelpc({"init", "--floppy", "A=" + folder + "/\x1b[2Jnew.img"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "keelpc: note: " + folder + "/\\x1b[2Jnew.img does not exist; drive A: has no diskette until it does\n");
  // The versions that are meant to be refused by programs are still taken.
  for (const char *dos : {"2.11", "3.0", "7.10", "10.0", "20.0", "30.0"})
    EXPECT_EQ(pc.Keelpc({"init", "--dos", dos}).status, 0) << dos;
}

TEST(Keelpc, ShowSaysWhatIsWrongAndFailsOnADamagedChain) {
  TempPc pc;
  const std::string folder = pc.dir() / "folder.img";
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + folder, "--floppy", "B=" + (pc.dir() / "short.img")}));
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteText(pc.dir() / "short.img", "short");
  CommandResult r = pc.Keelpc({"show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("A: unit 0, drive type 4, " + folder + " (a folder, not a diskette image: not ready)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("(5 bytes, not a 1.44 MB diskette: not ready)"), std::string::npos) << r.out;

  // A scribbled arena header: the PC still boots as it is, show says so and fails.
  {
    std::fstream f(pc.pcDir() + "/memory", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0x2000);
    f.write("X", 1);
  }
  r = pc.Keelpc({"show"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("chain damaged"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("memory chain is damaged"), std::string::npos) << r.err;
  EXPECT_EQ(pc.Keelpc({"reboot"}).status, 0);
  EXPECT_EQ(pc.Keelpc({"show"}).status, 0);
}

// An image the user may not open is said to be one: never taken for a
// disk that is not an HFS volume or for a write-protected diskette.
TEST(Keelpc, AnImageTheUserMayNotReadOrWriteIsSaidToBeOne) {
  TempPc pc;
  chmod(pc.dir().path().c_str(), 0755);
  const std::string image = pc.dir() / "mac.img";
  WriteFile(image, Bytes(kPcImageSize, 0));
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + image, "--drive", "D,keelhaven"}));
  if (AsNobody({"true"}).empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(pc.pcDir(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    ASSERT_EQ(lchown(it->path().c_str(), NobodyUid(), NobodyGid()), 0);
  ASSERT_EQ(chown(pc.pcDir().c_str(), NobodyUid(), NobodyGid()), 0);
  auto asNobody = [&](std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), harness::Bin("keelpc"));
    return RunCommand(AsNobody(args), pc.Env(), input);
  };
  struct Case {
    mode_t mode;
    const char *program;
    std::string says;
  } cases[] = {
      {0600, "keeldir", "keeldir: cannot read " + image + ": permission denied\n"},
      {0600, "keelfmt", "keelfmt: cannot read " + image + ": permission denied\n"},
      {0644, "keelfmt", "keelfmt: cannot write " + image + ": permission denied\n"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(chmod(image.c_str(), c.mode), 0);
    CommandResult r = asNobody({"run", c.program}, "Y\n");
    EXPECT_EQ(r.status, kPcExitNoMachine) << c.says << r.out;
    EXPECT_EQ(r.err, c.says);
    EXPECT_EQ(r.out.find("not recognized"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("rotected"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(image), Bytes(kPcImageSize, 0));
  }
  ASSERT_EQ(chmod(image.c_str(), 0600), 0);
  CommandResult r = asNobody({"show"});
  EXPECT_NE(r.out.find(image + " (cannot read: permission denied)"), std::string::npos) << r.out << r.err;
}

}  // namespace
