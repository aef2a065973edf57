/*
 * Drives the diskette by loading registers, calling INT 13h and taking the status from AH. The
 * lister's path turns a block number into an address, reads that sector with retries into one
 * shared transfer buffer and copies it to the caller. The formatter's path makes a single call on
 * a buffer the caller supplies. The shared buffer holds one sector, so its content must be used
 * before the next lister read.
 */
#include "macdisk/floppy.h"

#include <cstring>

uint8_t gSelectedDrive = kNoFloppyDrive;

namespace {

constexpr uint8_t kStatusNotReady = 0x80;
constexpr uint8_t kStatusAddressMark = 0x02;
constexpr uint8_t kStatusSectorNotFound = 0x04;
constexpr uint8_t kStatusNoBuffer = 0xBB;  // BIOS "undefined error"
constexpr uint16_t kLastReadableBlock = 3000;

// The transfer buffer lives in the running program's data segment, where a
// real-mode BIOS can reach it; it is made again for each program.
FarPtr gTransfer{0, 0};
uint16_t gTransferPsp = 0;

// Allocates on first use and again when the PSP differs from the remembered one. A failed
// allocation leaves seg 0, so the next call tries again, and callers must test seg before using
// the address.
FarPtr Transfer() {
  uint16_t psp = DosCurrentPsp();
  if (gTransfer.seg == 0 || gTransferPsp != psp) {
    gTransfer = PcProgramAlloc(kFloppySectorSize);
    gTransferPsp = psp;
  }
  return gTransfer;
}

// BX of function 08h: BL the drive type, BH 0 for a diskette drive.
uint16_t DriveParameters(uint8_t drive, bool &failed) {
  Regs r;
  r.ax = 0x0800;
  r.dx = drive;
  Int13(r);
  failed = r.carry;
  return r.bx;
}

void Reset(uint8_t drive) {
  Regs r;
  r.ax = 0x0000;
  r.dx = drive;
  Int13(r);
}

uint8_t OneCall(uint8_t function, uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
                uint8_t count, FarPtr buffer) {
  Regs r = DisketteRequest(function, drive, head, cylinder, sector, count, buffer);
  Int13(r);
  // The carry flag is not consulted here: callers judge the call by AH alone, with 0 as success.
  return RegHi(r.ax);
}

}  // namespace

uint8_t FindFloppyDrive() {
  for (uint8_t drive = 0; drive < 4; ++drive) {
    bool failed = false;
    // The whole of BX is compared: BH is 0 for a diskette drive.
    uint16_t bx = DriveParameters(drive, failed);
    if (!failed && (bx == 4 || bx == 5 || bx == 6)) return drive;
  }
  return kNoFloppyDrive;
}

uint8_t GetDriveType(uint8_t drive) {
  bool failed = false;
  uint8_t type = RegLo(DriveParameters(drive, failed));
  return failed ? 1 : type;
}

void ResetDiskSystem() { Reset(gSelectedDrive); }
void ResetDiskController() { Reset(0); }

ChsAddress BlockToChs(uint16_t block) {
  uint16_t inCylinder = static_cast<uint16_t>(block % 36u);
  // Block 100, for example, gives cylinder 2 with 28 left over, hence head 1 and sector 28 % 18 +
  // 1 = 11.
  return ChsAddress{static_cast<uint8_t>(block / 36u), static_cast<uint8_t>(inCylinder >= 18 ? 1 : 0),
                    static_cast<uint8_t>(inCylinder % 18u + 1u)};
}

uint8_t ReadSectorChs(uint8_t cylinder, uint8_t sector, uint8_t head) {
  if (sector < 1 || sector > kFloppySectors || head > 1 || cylinder >= kFloppyCylinders) return 0;
  FarPtr buffer = Transfer();
  if (buffer.seg == 0) return kStatusNoBuffer;
  uint8_t status = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    status = OneCall(0x02, gSelectedDrive, head, cylinder, sector, 1, buffer);
    if (status == 0 || status == kStatusNotReady) break;
    // A missing address mark ends the loop here, while a repeated 04h uses up all three attempts.
    if (attempt == 2 && status == kStatusAddressMark) break;
  }
  return status;
}

const uint8_t *TransferBuffer() {
  FarPtr buffer = Transfer();
  return buffer.seg ? PcMem(buffer, kFloppySectorSize) : nullptr;
}

uint8_t ReadBlock(uint8_t *dest, uint16_t block, uint16_t count) {
  if (block > kLastReadableBlock) return 0;
  ChsAddress a = BlockToChs(block);
  ReadSectorChs(a.cylinder, a.sector, a.head);
  const uint8_t *buf = TransferBuffer();
  if (buf != nullptr) std::memcpy(dest, buf, count > kFloppySectorSize ? kFloppySectorSize : count);
  return 0;
}

uint8_t ReadBlockChecked(uint8_t *dest, uint16_t block, uint16_t count) {
  if (block >= kFloppyBlocks) return kStatusSectorNotFound;
  ChsAddress a = BlockToChs(block);
  uint8_t status = ReadSectorChs(a.cylinder, a.sector, a.head);
  const uint8_t *buf = TransferBuffer();
  if (status != 0 || buf == nullptr) return status != 0 ? status : kStatusNoBuffer;
  // Reached only after a good read, so a failure leaves dest alone. The count is cut to 512
  // because the buffer holds one sector.
  std::memcpy(dest, buf, count > kFloppySectorSize ? kFloppySectorSize : count);
  return 0;
}

Regs DisketteRequest(uint8_t function, uint8_t drive, uint8_t head, uint8_t cylinder,
                     uint8_t sector, uint8_t count, FarPtr buffer) {
  Regs r;
  r.ax = RegPair(function, count);
  // In this BIOS call CL also carries the top two cylinder bits. Cylinders up to 79 leave them
  // zero, so CL is the plain sector number.
  r.cx = RegPair(cylinder, sector);
  r.dx = RegPair(head, drive);
  r.es = buffer.seg;
  r.bx = buffer.off;
  return r;
}

uint8_t ReadSectorOnce(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count,
                       FarPtr buffer) {
  // The order here is head, cylinder, sector, unlike ReadSectorChs with cylinder, sector, head.
  // All are uint8_t, so the compiler accepts swapped arguments.
  return OneCall(0x02, drive, head, cylinder, sector, count, buffer);
}

uint8_t WriteSectorOnce(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
                        uint8_t count, FarPtr buffer) {
  return OneCall(0x03, drive, head, cylinder, sector, count, buffer);
}
