// Diskette access through the BIOS (drive search, block mapping, the read
// retry rule) and the Macintosh date.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness.h"
#include "macdisk/floppy.h"
#include "macdisk/hfs.h"

using harness::InProcessPc;
using harness::MachineWithFloppy;

namespace {

// The numbered image carries each block's number in its first two bytes, high byte first, so a
// sector that was read tells where it came from.
uint16_t BlockOf(const uint8_t *sector) { return static_cast<uint16_t>(sector[0] * 256 + sector[1]); }

class Floppy : public ::testing::Test {
 protected:
  TempDir dir;
  std::string image = dir / "disk.img";
  void SetUp() override {
    ASSERT_NO_THROW(WriteFile(image, harness::NumberedImage()));
    // The drive number is global and another test here sets it to 1, so it is put back before each
    // test.
    gSelectedDrive = 0;
  }
};

// A track has 18 sectors, a cylinder two tracks. Block 2878 is 79 * 36 + 34, so cylinder 79, and
// 34 is head 1 with 16 left over, sector 17. Block 3000 gives cylinder 83, which the disk does not
// have: the conversion itself checks no range.
TEST(BlockToChs, MapsLogicalBlocksOntoCylinderHeadSector) {
  struct Case {
    uint16_t block;
    uint8_t c, h, s;
  } cases[] = {{0, 0, 0, 1},   {2, 0, 0, 3},   {17, 0, 0, 18},  {18, 0, 1, 1},
               {20, 0, 1, 3},  {36, 1, 0, 1},  {2878, 79, 1, 17}, {2879, 79, 1, 18},
               {3000, 83, 0, 13}};
  for (const Case &c : cases) {
    ChsAddress a = BlockToChs(c.block);
    EXPECT_EQ(a.cylinder, c.c) << c.block;
    EXPECT_EQ(a.head, c.h) << c.block;
    EXPECT_EQ(a.sector, c.s) << c.block;
  }
}

TEST_F(Floppy, ReadBlockDeliversTheBlocksSector) {
  InProcessPc pc(MachineWithFloppy(0, image));
  ASSERT_TRUE(pc.ok()) << pc.error();
  uint8_t dest[512];
  // Blocks 2 and 20 differ only in the head, and 2879 is the last block of the disk.
  const uint16_t blocks[] = {2, 20, 1000, 2879};
  for (uint16_t block : blocks) {
    EXPECT_EQ(ReadBlock(dest, block, 512), 0);
    EXPECT_EQ(BlockOf(dest), block);
  }
  // Only the bytes asked for are copied.
  std::memset(dest, 0xEE, sizeof dest);
  ReadBlock(dest, 7, 100);
  EXPECT_EQ(BlockOf(dest), 7);
  EXPECT_EQ(dest[99], 7 * 7 % 251);
  EXPECT_EQ(dest[100], 0xEE);
}

TEST_F(Floppy, BlocksBeyondTheDiskNeverReachTheDrive) {
  InProcessPc pc(MachineWithFloppy(0, image));
  ASSERT_TRUE(pc.ok()) << pc.error();
  uint8_t dest[512];
  // Leaves block 5 in the transfer buffer, so that the next step can show where its data comes
  // from.
  ReadBlock(dest, 5, 512);
  PcResetDisketteCalls();
  // 3000 fails the address check and hands over the previous sector.
  std::memset(dest, 0, sizeof dest);
  // Cylinder 83 is refused without a read and 0 is returned, so ReadBlock copies what the buffer
  // still holds. The return value alone does not show that block 3000 was not read.
  EXPECT_EQ(ReadBlock(dest, 3000, 512), 0);
  EXPECT_EQ(BlockOf(dest), 5);
  // 3001 and above leave the destination alone.
  std::memset(dest, 0x5A, sizeof dest);
  EXPECT_EQ(ReadBlock(dest, 3001, 512), 0);
  EXPECT_EQ(dest[0], 0x5A);
  EXPECT_EQ(dest[511], 0x5A);
  EXPECT_EQ(PcDisketteCalls(0x02), 0u);
  // The checked read says so and leaves the destination alone.
  EXPECT_EQ(ReadBlockChecked(dest, 2880, 512), 0x04);
  EXPECT_EQ(dest[0], 0x5A);
}

struct RetryCase {
  const char *status;  // injected, nullptr = none
  const char *count;   // nullptr = always
  uint32_t calls;
  uint8_t result;
};

class ReadRetries : public Floppy, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ReadRetries, FollowTheStatusOfEachAttempt) {
  const RetryCase &c = GetParam();
  PcMachine m = MachineWithFloppy(0, image);
  if (c.status != nullptr) {
    // The fault is written as cylinder/head/sector, while ReadSectorChs takes cylinder, sector,
    // head. "3/1/7" and (3, 7, 1) are the same place.
    ASSERT_TRUE(PcParseFault("A", "read", "3/1/7", c.status, c.count, m.faults[0]));
    m.faultCount = 1;
  }
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  PcResetDisketteCalls();
  EXPECT_EQ(ReadSectorChs(3, 7, 1), c.result);
  EXPECT_EQ(PcDisketteCalls(0x02), c.calls);
  EXPECT_EQ(PcDisketteCalls(0x00), 0u);  // no reset between attempts
}

// The status decides how many attempts are made: 80h ends after one, 02h after two, 04h and 10h
// after three. With 02h injected twice both attempts are used up and the error is returned; with
// 04h twice the third attempt succeeds and the result is 0.
INSTANTIATE_TEST_SUITE_P(Statuses, ReadRetries,
                         ::testing::Values(RetryCase{nullptr, nullptr, 1, 0x00},
                                           RetryCase{"80", nullptr, 1, 0x80},
                                           RetryCase{"02", nullptr, 2, 0x02},
                                           RetryCase{"04", nullptr, 3, 0x04},
                                           RetryCase{"10", nullptr, 3, 0x10},
                                           RetryCase{"04", "1", 2, 0x00},
                                           RetryCase{"02", "2", 2, 0x02},
                                           RetryCase{"04", "2", 3, 0x00}));

TEST_F(Floppy, BadAddressesAreRefusedWithoutTouchingTheDrive) {
  InProcessPc pc(MachineWithFloppy(0, image));
  ASSERT_TRUE(pc.ok()) << pc.error();
  // A good read first puts block 4 in the buffer, which the refused addresses below must leave
  // there.
  ASSERT_EQ(ReadSectorChs(0, 5, 0), 0);
  PcResetDisketteCalls();
  const uint8_t before = TransferBuffer()[1];
  // Sectors run from 1 to 18, heads from 0 to 1 and cylinders from 0 to 79; each call is one step
  // outside a limit.
  EXPECT_EQ(ReadSectorChs(0, 0, 0), 0);
  EXPECT_EQ(ReadSectorChs(0, 19, 0), 0);
  EXPECT_EQ(ReadSectorChs(0, 1, 2), 0);
  EXPECT_EQ(ReadSectorChs(80, 1, 0), 0);
  EXPECT_EQ(PcDisketteCalls(0x02), 0u);
  EXPECT_EQ(TransferBuffer()[1], before);
}

// Types 4, 5 and 6 are accepted and lower ones passed over, so {3, 6, 5} gives drive 1. A missing
// unit does not end the search, which is how a type 5 on drive 3 is found.
TEST(FindFloppyDrive, TakesTheFirstHighDensityDrive) {
  struct Case {
    int types[4];  // -1 = no unit
    uint8_t expected;
  } cases[] = {{{-1, 4, -1, -1}, 1}, {{4, 4, -1, -1}, 0}, {{3, 6, 5, -1}, 1},
               {{2, 3, 1, 0}, kNoFloppyDrive}, {{-1, -1, -1, 5}, 3}, {{-1, -1, -1, -1}, kNoFloppyDrive}};
  for (const Case &c : cases) {
    PcMachine m;
    for (int u = 0; u < 4; ++u) {
      m.units[u].present = c.types[u] >= 0;
      m.units[u].type = static_cast<uint8_t>(c.types[u] < 0 ? 0 : c.types[u]);
    }
    InProcessPc pc(m);
    ASSERT_TRUE(pc.ok()) << pc.error();
    EXPECT_EQ(FindFloppyDrive(), c.expected) << c.types[0] << c.types[1] << c.types[2] << c.types[3];
    // The search stops at the drive it takes.
    EXPECT_EQ(PcDisketteCalls(0x08), c.expected == kNoFloppyDrive ? 4u : c.expected + 1u);
  }
}

TEST(GetDriveType, IsOneWhenTheQueryFails) {
  PcMachine m = MachineWithFloppy(1, "", 3);
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  EXPECT_EQ(GetDriveType(1), 3);
  // Drive 0 is absent, so its query fails, and the answer 1 is a type FindFloppyDrive does not
  // accept.
  EXPECT_EQ(GetDriveType(0), 1);
  EXPECT_EQ(GetDriveType(3), 1);
}

TEST_F(Floppy, FormatterPrimitivesMakeOneCallAndTheControllerResetNamesDriveZero) {
  std::string trace = dir / "trace.log";
  PcMachine m = MachineWithFloppy(1, image);
  std::snprintf(m.trace, sizeof m.trace, "%s", trace.c_str());
  InProcessPc pc(m);
  ASSERT_TRUE(pc.ok()) << pc.error();
  FarPtr buf = PcProgramAlloc(1024);
  // The arguments are drive, head, cylinder, sector, count and buffer. Two sectors from cylinder
  // 2, head 1, sector 3 are blocks 92 and 93.
  EXPECT_EQ(ReadSectorOnce(1, 1, 2, 3, 2, buf), 0);
  EXPECT_EQ(BlockOf(PcMem(buf, 2)), 2 * 36 + 18 + 2);
  EXPECT_EQ(BlockOf(PcMem(FarAdd(buf, 512), 2)), 2 * 36 + 18 + 3);
  EXPECT_EQ(WriteSectorOnce(1, 0, 0, 1, 1, buf), 0);
  // The controller reset goes to drive 0 whichever drive is in use; ResetDiskSystem names the one
  // in gSelectedDrive, set to 1 in between so that the trace can tell them apart.
  ResetDiskController();
  gSelectedDrive = 1;
  ResetDiskSystem();
  // The program is ended and the PC detached before the trace and the image are read back from
  // disk.
  PcEndProgram();
  PcDetach();
  std::ifstream f(trace);
  std::string l1, l2, l3, l4;
  std::getline(f, l1);
  std::getline(f, l2);
  std::getline(f, l3);
  std::getline(f, l4);
  EXPECT_EQ(l1, "int13 ah=02 al=02 ch=02 cl=03 dh=01 dl=01 -> ah=00 al=02 cf=0");
  EXPECT_EQ(l2, "int13 ah=03 al=01 ch=00 cl=01 dh=00 dl=01 -> ah=00 al=01 cf=0");
  // The first 42 characters cover the registers of the call; what the reset answers is left open.
  EXPECT_EQ(l3.substr(0, 42), "int13 ah=00 al=00 ch=00 cl=00 dh=00 dl=00 ");
  EXPECT_EQ(l4.substr(0, 42), "int13 ah=00 al=00 ch=00 cl=00 dh=00 dl=01 ");
  std::vector<uint8_t> img = ReadFile(image);
  EXPECT_EQ(img[0] * 256 + img[1], 2 * 36 + 18 + 2);  // block 0 now holds what was read
}

TEST(MacDateFromCalendar, CountsSecondsSince1904) {
  // The month table has to be built before the first conversion.
  HfsBuildMonthTable();
  EXPECT_EQ(MacDateFromCalendar(1904, 1, 1, 0, 0, 0), 0u);
  // 76 years of 365 days and 19 leap days make 27759 days, times 86400 seconds.
  EXPECT_EQ(MacDateFromCalendar(1980, 1, 1, 0, 0, 0), 2398377600u);
  EXPECT_EQ(MacDateFromCalendar(1993, 8, 17, 13, 51, 36), 0xA89692E8u);
  EXPECT_EQ(MacDateFromCalendar(1992, 1, 29, 0, 54, 9), 0xA5ABABB1u);
  // Dates read out by independent tools from the real floppies.
  EXPECT_EQ(MacDateFromCalendar(1995, 4, 6, 16, 18, 0), 2880029880u);
  EXPECT_EQ(MacDateFromCalendar(2017, 10, 22, 4, 15, 6), 3591490506u);
  // The last second that fits in 32 bits.
  EXPECT_EQ(MacDateFromCalendar(2040, 2, 6, 6, 28, 15), 0xFFFFFFFFu);
  // Leap days.
  EXPECT_EQ(MacDateFromCalendar(1996, 3, 1, 0, 0, 0) - MacDateFromCalendar(1996, 2, 29, 0, 0, 0), 86400u);
  EXPECT_EQ(MacDateFromCalendar(1993, 3, 1, 0, 0, 0) - MacDateFromCalendar(1993, 2, 28, 0, 0, 0), 86400u);
  EXPECT_EQ(MacDateFromCalendar(1997, 1, 1, 0, 0, 0) - MacDateFromCalendar(1996, 1, 1, 0, 0, 0), 366u * 86400u);
  // 2000 is divisible by 400 and so is a leap year, although 1900 was not.
  EXPECT_EQ(MacDateFromCalendar(2001, 1, 1, 0, 0, 0) - MacDateFromCalendar(2000, 1, 1, 0, 0, 0), 366u * 86400u);
}

}  // namespace
