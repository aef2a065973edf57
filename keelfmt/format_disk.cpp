#include "format_disk.h"

#include "console.h"
#include "macdisk/floppy.h"

volatile std::uint16_t gAbortFlag = 0;

namespace {

constexpr std::uint8_t kStatusWriteProtected = 0x03;
constexpr std::uint8_t kStatusNotReady = 0x80;
constexpr std::uint16_t kSectorSize = 512;
constexpr std::uint8_t kMaxSectors = 18;

// The address field list and the verify buffer.  A DOS program keeps them
// on its stack; here they sit in the program's block of simulated memory so
// that the BIOS reaches them at ES:BX.
FarPtr gAddressFieldList;
FarPtr gVerifyBuffer;

// Issues the call at most twice; a failed call resets the controller.
std::uint8_t CallWithOneRepeat(Regs request) {
  // The registers are loaded afresh for each call because the BIOS returns its status in AH, where
  // the function number was. A second failure also resets the controller, so the next request does
  // not start from the failed state.
  Regs r = request;
  for (int call = 1;; ++call) {
    r = request;
    Int13(r);
    if (!r.carry) break;
    ResetDiskController();
    if (call == 2) break;
  }
  return RegHi(r.ax);
}

}  // namespace

// Takes 72 bytes for the field list, four per sector, and 9216 for one track side of data.
bool ReserveFormatBuffers() {
  gAddressFieldList = PcProgramAlloc(4 * kMaxSectors);
  gVerifyBuffer = PcProgramAlloc(kMaxSectors * kSectorSize);
  return gAddressFieldList.seg != 0 && gVerifyBuffer.seg != 0;
}

void SetMediaType(std::uint8_t drive, const FormatParams& params) {
  Regs r;
  SetRegHi(r.ax, 0x18);
  // CH takes the highest cylinder number, not the count: 80 cylinders give 79, with 18 sectors in
  // CL.
  r.cx = RegPair(static_cast<std::uint8_t>(params.cylinders - 1), params.sectorsPerTrack);
  SetRegLo(r.dx, drive);
  Int13(r);
}

std::uint8_t FormatTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t cylinder,
                         std::uint8_t sectors) {
  if (sectors > kMaxSectors) sectors = kMaxSectors;
  FarPtr list = gAddressFieldList;
  std::uint8_t* entry = PcMem(list, 4 * kMaxSectors);
  for (std::uint8_t s = 0; s < sectors; ++s, entry += 4) {
    entry[0] = cylinder;
    entry[1] = head;
    entry[2] = static_cast<std::uint8_t>(s + 1);
    entry[3] = 2;  // 512 bytes
  }
  // Format takes no sector number: CL stays 0.
  return CallWithOneRepeat(DisketteRequest(0x05, drive, head, cylinder, 0, sectors, list));
}

std::uint8_t VerifyTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t cylinder,
                         std::uint8_t sectors) {
  // The BIOS checks that the sectors can be read with good checksums; it does not compare their
  // contents.
  return CallWithOneRepeat(DisketteRequest(0x04, drive, head, cylinder, 1, sectors, gVerifyBuffer));
}

int FormatDisk(std::uint8_t drive, const FormatParams& params, int verify) {
  for (int cylinder = 0; cylinder < params.cylinders; ++cylinder) {
    for (int head = 0; head < params.heads; ++head) {
      FmtPrint("\rFormatting disk:    Track: %d  Side: %d", cylinder, head);
      // Looked at before the side is touched; an abort returns without a message.
      if (gAbortFlag != 0) return 0;

      auto c = static_cast<std::uint8_t>(cylinder);
      auto h = static_cast<std::uint8_t>(head);
      std::uint8_t status = 0;
      // A failed verify also leads to a new format of the side. With the repeat inside each call,
      // a side gets up to four format calls.
      for (int attempt = 0; attempt < 2; ++attempt) {
        status = FormatTrack(drive, h, c, params.sectorsPerTrack);
        // Trying again cannot help here, so this ends at once, while other errors get the second
        // attempt.
        if (status == kStatusWriteProtected) {
          FmtPrint("\rDiskette is write/protected                  \n");
          return 0;
        }
        if (status == 0 && verify != 0) status = VerifyTrack(drive, h, c, params.sectorsPerTrack);
        if (status == 0) break;
        ResetDiskController();
      }
      if (status == kStatusNotReady) {
        FmtPrint("\rDrive not ready - please insert floppy disk into drive \n");
        return 0;
      }
      if (status != 0) {
        // The trailing blanks wipe out what is left of the progress line.
        FmtPrint("\rTrack defective                           \n");
        FmtPrint("Keelfmt only formats 1.44MB high-density floppies\n");
        return 0;
      }
    }
  }
  return 1;
}
