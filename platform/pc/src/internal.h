// State and helpers that the parts of the PC substitute share among
// themselves; nothing here is for the programs.
#pragma once

#include "pc/pc.h"

namespace pcimpl {

// Where the substitute lays out the machine (segments).
constexpr uint16_t kBiosDataSeg = 0x0040;
constexpr uint16_t kDeviceSeg = 0x0070;    // resident device headers
constexpr uint16_t kDosSeg = 0x0100;       // DOS kernel data
constexpr uint16_t kLolOff = 0x0026;       // list of lists; word at -2 = first MCB
constexpr uint16_t kPrivOff = 0x0100;      // the substitute's own state
constexpr uint16_t kDpbOff = 0x0200;       // boot DPBs, 21h bytes apart
constexpr uint16_t kCdsSeg = 0x0160;       // drive table
constexpr uint16_t kFirstMcbSeg = 0x0200;
constexpr uint16_t kMemTopSeg = 0xA000;    // end of conventional memory
constexpr uint16_t kBiosSeg = 0xF000;
constexpr uint16_t kBiosIretOff = 0xFF53;
constexpr uint16_t kBiosDisketteTableOff = 0xEFC7;

// Device headers at kDeviceSeg.
constexpr uint16_t kConDevOff = 0x0000;
constexpr uint16_t kFloppyDevOff = 0x0020;
constexpr uint16_t kDiskDevOff = 0x0040;
constexpr uint16_t kKhDevOff = 0x0060;

// Fixed native gates.
constexpr uint16_t kGateInt13 = 0;
constexpr uint16_t kGateInt21 = 1;
constexpr uint16_t kGateBreak = 2;       // DOS's own Ctrl-Break handler
constexpr uint16_t kGateCritical = 3;    // DOS's own critical-error handler
constexpr uint16_t kGateFirstDynamic = 16;
constexpr uint16_t kGateCount = 0x4000;  // gate k at kPcGateSegment:4k

// Private state block at kDosSeg:kPrivOff.
constexpr uint16_t kPrivMagic = 0x00;       // 4 bytes "KHPC"
constexpr uint16_t kPrivDosMajor = 0x04;
constexpr uint16_t kPrivDosMinor = 0x05;
constexpr uint16_t kPrivCurrentPsp = 0x06;
constexpr uint16_t kPrivRootPsp = 0x08;
constexpr uint16_t kPrivNextGate = 0x0A;
constexpr uint16_t kPrivCurrentDrive = 0x0C;  // 0 = A:
constexpr uint16_t kPrivBootCount = 0x10;     // 32 bits
constexpr uint16_t kPrivExitCode = 0x14;      // 4Dh: code in the low byte, how in the high
constexpr uint16_t kPrivRequest = 0x40;       // DOS's own request header to drivers
// DOS's own stack for calls into drivers, below the device headers.
constexpr uint16_t kDosStackSeg = 0x0050;
constexpr uint16_t kDosStackTop = 0x0200;
// The sentinel return address of a far call into real-mode code: a HLT
// near the end of the gate segment.
constexpr uint16_t kGateReturnOff = 0xFFF0;

inline FarPtr Dos(uint16_t off) { return FarPtr{kDosSeg, off}; }
inline FarPtr Priv(uint16_t off) {
  return FarPtr{kDosSeg, static_cast<uint16_t>(kPrivOff + off)};
}
inline FarPtr Lol(uint16_t off) {
  return FarPtr{kDosSeg, static_cast<uint16_t>(kLolOff + off)};
}

bool DosIsV4();  // DOS 4 layouts of DPB and drive table

// MCB chain.
uint16_t McbAlloc(uint16_t paragraphs, uint16_t owner, const char *name);
void McbFreeOwnedBy(uint16_t owner);
void McbFree(uint16_t blockSeg);  // segment of the block (MCB + 1)

// The program now running in this process (0 = none).
struct ProgramState {
  uint16_t psp = 0;
  uint16_t parent = 0;
  uint16_t dataNext = 0;   // next free paragraph in its block
  uint16_t dataEnd = 0;    // first paragraph after its block
  FarPtr scratch;          // where the DOS calls of native programs put names
  int paramCount = 0;
  char params[64][128] = {};
};
ProgramState &Program();

// Console output buffer of DOS.
void ConsoleOut(uint8_t c);
void ConsoleOut(const uint8_t *p, size_t n);
// Ctrl-Break pending from SIGINT; DOS looks at it during console I/O.
void CheckBreak();
void InstallBreakSignal();

// Registered native handlers of this process.
PcNativeHandler GateHandler(uint16_t gate);

// Diskette state kept per process (open images, fault counters).
void DisketteDetach();

// The DOS services beyond the console, each true when it knew the function.
bool Int21Files(Regs &r);     // drive, directory and file-handle calls
bool Int21Process(Regs &r);   // memory, program execution, terminate
bool Int21Drivers(Regs &r);   // DPBs, IOCTL, free space through a driver
// What DOS does at terminate and keep: vectors back from the PSP, the exit
// code recorded for the parent, the parent's PSP current again.
void EndProgramAs(uint8_t code, uint8_t how, bool keep, uint16_t keepParagraphs);
// Ends the running program at once over a fault of the PC itself (a
// diskette image the user may not read or write): one line naming the
// program and the cause on standard error, then kPcExitNoMachine.  What
// the program would have made of the BIOS's status would not be true.
[[noreturn]] void AbortProgram(const char *message);
// Per process file handles, closed at detach.
void FilesDetach();
void RealModeDetach();
// The DOS sector buffer inside DOS's own block (512 bytes).
FarPtr DosSectorBuffer();
// The DPB of a drive whose free count 36h may report (asking a loaded
// driver for its FAT when the count is not known yet).
bool DriveFreeSpace(uint8_t drive, FarPtr &dpb);
// A DOS call's failure: carry set, the error code in AX.
inline void FailWith(Regs &r, uint16_t code) {
  r.carry = true;
  r.ax = code;
}
// The zero-ended DOS text at p, at most max bytes with its zero; false
// when it does not end within them.
bool ReadDosString(FarPtr p, char *out, size_t max);
// What a DPB says of its drive's layout, in DPB terms (cluster mask and
// shift, first sectors, highest cluster number).
struct DpbGeometry {
  uint16_t bytesPerSector;
  uint8_t clusterMask;
  uint8_t clusterShift;
  uint16_t reserved;
  uint8_t fats;
  uint16_t rootEntries;
  uint16_t firstData;
  uint16_t highestCluster;
  uint16_t fatSectors;
  uint16_t firstDir;
  uint8_t media;
  uint16_t freeClusters;  // FFFFh: not counted yet
};
// Writes the geometry into a DPB in the layout of the DOS version, marked
// never accessed; drive, unit, driver and chain are left as they are.
void PutDpbGeometry(FarPtr dpb, const DpbGeometry &g);
// A drive-table entry, {0,0} when the letter lies above LASTDRIVE.
FarPtr CdsEntry(uint8_t drive);

}  // namespace pcimpl
