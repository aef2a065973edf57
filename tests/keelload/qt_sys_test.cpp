// QT.SYS run under the emulator as DOS runs a driver: strategy, then
// interrupt, ES:BX the request header.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::InProcessPc;
using harness::MachineWithFloppy;

// Each test starts with a freshly loaded driver that has already answered its initialise request.
// The request still holds that answer, which the first test reads before any other call clears it.
class QtSys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pc_.ok()) << pc_.error();
    std::vector<uint8_t> image = ReadFile(QT_SYS);
    ASSERT_FALSE(image.empty());
    driver_ = PcProgramAlloc(0x1200);
    request_ = PcProgramAlloc(32);
    FarPtr stack = PcProgramAlloc(512);
    buffer_ = PcProgramAlloc(3 * 512);
    ASSERT_NE(buffer_.seg, 0);
    // The stack grows downwards, so the pointer starts just past the end of its 512 bytes.
    stackTop_ = FarPtr{stack.seg, 512};
    std::memcpy(PcMem(driver_, image.size()), image.data(), image.size());
    testing::internal::CaptureStdout();
    Request(0, 0, 0);
    // This has to follow Request, which clears the header and uses the same field for the sector
    // count. For initialise, the field carries the address of the command line, at 81h in the PSP.
    PcPokeFar(FarAdd(request_, 18), FarPtr{DosCurrentPsp(), 0x81});
    ASSERT_TRUE(PcCallDriver(driver_, request_, stackTop_));
    // Output still held by the DOS layer must be written out before the capture ends, or
    // initOutput_ would miss it.
    DosFlush();
    initOutput_ = testing::internal::GetCapturedStdout();
  }

  // A request for command with a transfer of count sectors from start.
  void Request(uint8_t command, uint16_t start, uint16_t count) {
    // Clearing the whole header first keeps the last answer's status and count from being mistaken
    // for those of the new call.
    std::memset(PcMem(request_, 32), 0, 32);
    PcPoke8(request_, 26);
    PcPoke8(FarAdd(request_, 2), command);
    PcPoke8(FarAdd(request_, 13), 0xFE);
    PcPokeFar(FarAdd(request_, 14), buffer_);
    PcPoke16(FarAdd(request_, 18), count);
    PcPoke16(FarAdd(request_, 20), start);
  }
  uint16_t Call(uint8_t command, uint16_t start = 0, uint16_t count = 0) {
    Request(command, start, count);
    EXPECT_TRUE(PcCallDriver(driver_, request_, stackTop_));
    // The status word: 0100h is done, 8000h marks an error, and the low byte then holds the error
    // code.
    return PcPeek16(FarAdd(request_, 3));
  }
  const uint8_t *Buffer() { return PcMem(buffer_, 3 * 512); }

  InProcessPc pc_{MachineWithFloppy(0, "")};
  FarPtr driver_, request_, buffer_, stackTop_;
  std::string initOutput_;
};

TEST_F(QtSys, InitialisationPrintsItsDotAndReportsOneUnitAndItsEnd) {
  EXPECT_EQ(initOutput_, ". ");
  // Initialise answered with done, one unit, end 11A0h bytes after the start.
  EXPECT_EQ(PcPeek16(FarAdd(request_, 3)), 0x0100);
  EXPECT_EQ(PcPeek8(FarAdd(request_, 13)), 1);
  // On the way in this field held the transfer address; the driver replaces it with the end of the
  // memory it wants to keep.
  FarPtr end = PcPeekFar(FarAdd(request_, 14));
  EXPECT_EQ(end.seg, driver_.seg);
  EXPECT_EQ(end.off, 0x11A0);
  // Bit 14 announces the IOCTL commands and bit 11 the open, close and removable-media commands.
  EXPECT_EQ(PcPeek16(FarAdd(driver_, 4)), 0x4800);
  EXPECT_EQ(PcPeek32(driver_), 0xFFFFFFFFu);
  FarPtr array = PcPeekFar(FarAdd(request_, 18));
  // The answer points to an array of near pointers, one for each unit, so the BPB lies in the
  // array's segment at the offset stored there.
  FarPtr bpb{array.seg, PcPeek16(array)};
  const uint8_t expected[13] = {0x00, 0x02, 1, 1, 0, 1, 64, 0, 0x40, 0x01, 0xFE, 1, 0};
  EXPECT_EQ(std::memcmp(PcMem(bpb, 13), expected, 13), 0);
  // DOS's own translation gives the 314 clusters the release looks for.
  FarPtr dpb = PcProgramAlloc(64);
  PcTranslateBpb(bpb, dpb);
  // Of the 320 sectors, one is reserved, one is the FAT and 64 root entries of 32 bytes take four,
  // which leaves 314 of one sector each. The DPB stores the highest cluster number, 315, because
  // numbering starts at 2.
  EXPECT_EQ(PcPeek16(FarAdd(dpb, 0x0D)) - 1, 314);
}

TEST_F(QtSys, SectorsHoldBootSectorFatAndVolumeLabel) {
  ASSERT_EQ(Call(4, 0, 3), 0x0100);
  const uint8_t *s = Buffer();
  EXPECT_EQ(std::memcmp(s, "\0\0\0ABCD 1.0", 11), 0);
  EXPECT_EQ(s[11], 0x00);  // BPB: 512 bytes per sector
  EXPECT_EQ(s[12], 0x02);
  EXPECT_EQ(std::memcmp(s + 24, "DEVFIL", 6), 0);
  const uint8_t *fat = s + 512;
  EXPECT_EQ(fat[0], 0xFE);
  EXPECT_EQ(fat[1], 0xFF);
  EXPECT_EQ(fat[2], 0xFF);
  // The first three bytes are the two reserved 12-bit entries. The 314 clusters bring the table to
  // 316 entries, or 474 bytes, and zeros there mean that every cluster is free.
  for (int i = 3; i < 475; ++i) ASSERT_EQ(fat[i], 0) << i;
  const uint8_t *root = s + 1024;
  EXPECT_EQ(std::memcmp(root, "DEVFILL    ", 11), 0);
  EXPECT_EQ(root[11], 0x08);
  for (int i = 12; i < 512; ++i) ASSERT_EQ(root[i], 0) << i;
}

struct TransferCase {
  friend void PrintTo(const TransferCase &c, std::ostream *os) { *os << c.what; }
  const char *what;
  uint8_t command;
  uint16_t start, count;
  uint16_t status;
  uint16_t transferred;
};

class QtSysTransfers : public QtSys, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(QtSysTransfers, AreAnsweredAsTheCommandTableSays) {
  const TransferCase &c = GetParam();
  // The pattern makes a stray write visible: a refused transfer has to leave all three sectors at
  // A5h.
  std::memset(PcMem(buffer_, 3 * 512), 0xA5, 3 * 512);
  EXPECT_EQ(Call(c.command, c.start, c.count), c.status) << c.what;
  EXPECT_EQ(PcPeek16(FarAdd(request_, 18)), c.transferred) << c.what;
  if (c.status & 0x8000) {
    // A refused transfer touches no byte of the caller's buffer.
    for (int i = 0; i < 3 * 512; ++i) ASSERT_EQ(Buffer()[i], 0xA5) << c.what;
  }
}

// The driver holds sectors 0 to 7, although its BPB claims 320. A transfer from 6 of 3 sectors
// would reach 8, so it is refused as a whole with a count of 0, and 319 is refused even though DOS
// may ask for it. Code 8 is sector not found and code 3 unknown command.
INSTANTIATE_TEST_SUITE_P(
    Commands, QtSysTransfers,
    ::testing::Values(TransferCase{"last in-memory sector", 4, 7, 1, 0x0100, 1},
                      TransferCase{"IOCTL input reads too", 3, 2, 1, 0x0100, 1},
                      TransferCase{"first sector past the image", 4, 8, 1, 0x8108, 0},
                      TransferCase{"a transfer that runs past the image", 4, 6, 3, 0x8108, 0},
                      TransferCase{"a 32-bit start sector", 4, 0xFFFF, 1, 0x8108, 0},
                      TransferCase{"a write past the image", 8, 319, 1, 0x8108, 0},
                      TransferCase{"device open does nothing", 13, 0, 0, 0x0100, 0},
                      TransferCase{"removable media", 15, 0, 0, 0x0100, 0},
                      TransferCase{"a command above 16", 17, 0, 0, 0x8103, 0},
                      TransferCase{"command 255", 255, 0, 0, 0x8103, 0}),
    [](const auto &p) {
      std::string name;
      for (const char *c = p.param.what; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

TEST_F(QtSys, WrittenSectorsReadBackAndMediaIsNeverChanged) {
  for (uint8_t command : {uint8_t{8}, uint8_t{9}, uint8_t{12}, uint8_t{16}}) {
    // Filling with the command number gives each round its own data, so a command that wrote
    // nothing would be caught by the previous round's bytes.
    std::memset(PcMem(buffer_, 512), command, 512);
    ASSERT_EQ(Call(command, 6, 1), 0x0100);
    std::memset(PcMem(buffer_, 512), 0, 512);
    ASSERT_EQ(Call(4, 6, 1), 0x0100);
    EXPECT_EQ(Buffer()[0], command);
    EXPECT_EQ(Buffer()[511], command);
  }
  EXPECT_EQ(Call(1), 0x0100);
  // 1 means the medium has not changed, even after the writes above.
  EXPECT_EQ(PcPeek8(FarAdd(request_, 14)), 1);
  EXPECT_EQ(Call(2), 0x0100);
  FarPtr bpb = PcPeekFar(FarAdd(request_, 18));
  EXPECT_EQ(bpb.seg, driver_.seg);
  EXPECT_EQ(PcPeek16(FarAdd(bpb, 8)), 320);
}

}  // namespace
