// keelfmt: formats the diskette in the first 3.5-inch drive and leaves an
// empty Macintosh volume named Untitled on it.
#include <cstdint>

#include "build_volume.h"
#include "console.h"
#include "format_disk.h"
#include "macdisk/floppy.h"
#include "pc/pc.h"

namespace {

constexpr std::uint8_t kExitOk = 0;
constexpr std::uint8_t kExitFailed = 1;
constexpr std::uint8_t kExitUnsupported = 2;
constexpr std::uint8_t kExitNoSuchDrive = 3;
constexpr std::uint8_t kExitUsage = 4;
constexpr std::uint8_t kExitNotConfirmed = 9;

constexpr std::uint8_t kVectorDisketteTable = 0x1E;
constexpr std::uint8_t kVectorBreak = 0x23;

// Interrupt vectors are read and written in the vector table itself.
FarPtr VectorSlot(std::uint8_t n) { return FarPtr{0, static_cast<std::uint16_t>(4 * n)}; }
FarPtr ReadVector(std::uint8_t n) { return PcPeekFar(VectorSlot(n)); }
void WriteVector(std::uint8_t n, FarPtr v) { PcPokeFar(VectorSlot(n), v); }

// DOS calls this when Ctrl-Break is pressed; the loops notice the flag.
void OnBreak(Regs& r) {
  gAbortFlag = 1;
  r.carry = false;  // carry on with the program
}

// The one format keelfmt knows, "1440", and the drive types that take it.
bool LookUpFormat1440(std::uint8_t driveType, FormatParams& params) {
  if (driveType != 4 && driveType != 5 && driveType != 6) return false;
  params = FormatParams{};
  return true;
}

// The drive to format: the first whose type takes the 1.44 MB format, as
// the lister finds it; failing that the first 3.5-inch 720 KB drive (type
// 3), which the format table then refuses with its own message instead of
// claiming that the PC has no 3.5-inch drive.
std::uint8_t FindDriveToFormat() {
  std::uint8_t drive = FindFloppyDrive();
  if (drive != kNoFloppyDrive) return drive;
  for (std::uint8_t d = 0; d < 4; ++d)
    if (GetDriveType(d) == 3) return d;
  return kNoFloppyDrive;
}

void PrintUsage() {
  FmtPrint("\n\nKeelfmt command usage is:");
  FmtPrint("\n      KEELFMT       to begin formatting a floppy disk");
  FmtPrint("\n  or  KEELFMT /?    for more information");
  FmtPrint("\n\nKeelfmt will format a 1.44MB high-density 3.5 inch floppy disk");
  FmtPrint("\nin Macintosh 1.44MB format.  No parameters are allowed.  Keelfmt");
  FmtPrint("\nwill search for the first available 3.5 inch floppy disk drive in");
  FmtPrint("\nyour PC and use that drive to format the floppy disk.");
  FmtPrint("\n\nThe formatted disk holds an empty Macintosh volume named Untitled;");
  FmtPrint("\nKEELDIR lists the files that a Macintosh later puts on it.");
  FmtPrint("\nCtrl-Break stops formatting; the disk is left partly formatted.");
  FmtPrint("\nRev 1.09\n");
}

}  // namespace

int main(int argc, char** argv) {
  PcStartProgram(argc, argv);

  const FarPtr savedBreak = ReadVector(kVectorBreak);
  gAbortFlag = 0;

  FmtPrint("\nKeelfmt: Keelhaven Macintosh floppy-disk formatter utility.");
  FmtPrint("\nFormats a 1.44MB diskette as an empty Macintosh volume.");
  FmtPrint("\nType:   KEELFMT /?   for further information.");
  const int params = DosParamCount();
  if (params >= 4) FmtPrint("\nKeelfmt takes no parameters; the ones given are ignored.");

  const std::uint8_t drive = FindDriveToFormat();
  if (drive == kNoFloppyDrive) {
    FmtPrint("\n\nKeelfmt cannot find a 3.5 inch floppy drive\n");
    DosExit(kExitOk);
  }
  if (params > 0) {
    PrintUsage();
    DosExit(kExitUsage);
  }

  const std::uint8_t type = GetDriveType(drive);
  if (type == 0) {
    FmtPrint("\n\nError - The specified disk drive does not exist\n");
    DosExit(kExitNoSuchDrive);
  }
  FormatParams format;
  if (!LookUpFormat1440(type, format)) {
    FmtPrint("\n\nError - This drive does not support that format\n");
    DosExit(kExitUnsupported);
  }

  FmtPrint("\n\nInsert a 1.44MB high-density diskette into drive %c: ", 'A' + drive);
  FmtPrint("\n\nAre you sure that you want to ERASE ALL DATA and format this disk (Y/N)? ");
  // Escape ends the program at once without a word, like every answer but
  // yes; the disk was not formatted either way, hence the same status.
  const int answer = DosReadChar();
  if (answer != 'Y' && answer != 'y') DosExit(kExitNotConfirmed);
  FmtPrint("\n");

  // The buffers the BIOS reads and writes live in the program's memory.
  format.parameterTable = PcProgramAlloc(sizeof kDisketteParameterTable);
  if (format.parameterTable.seg == 0 || !ReserveFormatBuffers() || !ReserveVolumeBuffers()) {
    FmtPrint("\nError - not enough memory\n");
    DosExit(kExitFailed);
  }
  for (std::uint16_t i = 0; i < sizeof kDisketteParameterTable; ++i)
    PcPoke8(FarAdd(format.parameterTable, i), kDisketteParameterTable[i]);

  SetMediaType(drive, format);
  const FarPtr savedTable = ReadVector(kVectorDisketteTable);
  WriteVector(kVectorBreak, PcNativeGate(OnBreak));
  WriteVector(kVectorDisketteTable, format.parameterTable);

  int result = FormatDisk(drive, format, 1);
  if (result == 1) result = BuildVolume(drive);

  WriteVector(kVectorDisketteTable, savedTable);
  // A break that DOS took while the last sector's line was printed leaves
  // the work done; it still counts as aborted, or the run would report
  // both "NOT formatted" and "Formatted OK".
  if (gAbortFlag != 0) {
    result = 0;
    FmtPrint("\n\nAborted...   Disk NOT formatted\n");
  }
  std::uint8_t status;
  if (result == 1) {
    FmtPrint("\n\nFormatted OK                          \n");
    status = kExitOk;
  } else {
    FmtPrint("\nError - format cancelled               \n");
    status = kExitFailed;
  }
  WriteVector(kVectorBreak, savedBreak);
  DosExit(status);
}
