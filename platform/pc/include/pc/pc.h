// The simulated PC: what a DOS disk program of the kit sees instead of a real
// BIOS and DOS.
//
// A PC is a machine directory (KEELHAVEN_PC, else
// $XDG_STATE_HOME/keelhaven/pc, else ~/.local/state/keelhaven/pc) holding
//   machine.txt  the description: DOS version, LASTDRIVE, diskette units,
//                block drives present at boot, faults to inject, clock, trace
//   memory       the 1 MiB of conventional memory, mapped shared into every
//                program that runs on the PC, so what one program leaves
//                resident is there for the next (deleting it is a reboot)
//   lock         held by the program whose turn it is
//
// A disk program is an ordinary host program that calls PcStartProgram()
// first, then the BIOS and DOS services below, and ends with DosExit().
// Everything the programs share through the machine lives in the simulated
// memory at real-mode addresses; native pointers into it come from PcMem().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- registers

// The register file of one service call.  Only what the services use.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  bool carry = false;
};

inline uint8_t RegHi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t RegLo(uint16_t r) { return static_cast<uint8_t>(r & 0xFFu); }
inline void SetRegHi(uint16_t &r, uint8_t v) {
  r = static_cast<uint16_t>((r & 0x00FFu) | (static_cast<unsigned>(v) << 8));
}
inline void SetRegLo(uint16_t &r, uint8_t v) {
  r = static_cast<uint16_t>((r & 0xFF00u) | v);
}
inline uint16_t RegPair(uint8_t hi, uint8_t lo) {
  return static_cast<uint16_t>((static_cast<unsigned>(hi) << 8) | lo);
}

// ------------------------------------------------------------------- memory

struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;
};

constexpr uint32_t kPcMemorySize = 0x100000;  // 1 MiB, A20 off

// 20-bit linear address of seg:off (wraps at 1 MiB like an 8086).
inline uint32_t PcLinear(FarPtr p) {
  return ((static_cast<uint32_t>(p.seg) << 4) + p.off) & (kPcMemorySize - 1);
}
// Native view of len bytes at p; nullptr when not attached or when the range
// would run past the end of the 1 MiB.
uint8_t *PcMem(FarPtr p, size_t len);
uint8_t *PcMemLinear(uint32_t linear, size_t len);

// Little-endian access to the simulated memory (words as the 8086 stores
// them).  Out-of-range accesses read 0 and write nothing.
uint8_t PcPeek8(FarPtr p);
uint16_t PcPeek16(FarPtr p);
uint32_t PcPeek32(FarPtr p);
FarPtr PcPeekFar(FarPtr p);  // offset word, then segment word
void PcPoke8(FarPtr p, uint8_t v);
void PcPoke16(FarPtr p, uint16_t v);
void PcPoke32(FarPtr p, uint32_t v);
void PcPokeFar(FarPtr p, FarPtr v);
inline FarPtr FarAdd(FarPtr p, uint16_t delta) {
  return FarPtr{p.seg, static_cast<uint16_t>(p.off + delta)};
}

// ------------------------------------------------------ machine description

constexpr int kPcUnits = 4;          // BIOS diskette units 0..3 (A..D)
constexpr int kPcMaxFaults = 32;
constexpr size_t kPcPathMax = 1024;
constexpr uint32_t kPcImageSize = 1474560;  // 80 x 2 x 18 x 512

enum class PcDriveKind : uint8_t {
  None = 0,
  Floppy,     // A: and B:, the diskette driver of the BIOS
  Disk,       // a hard-disk partition
  Keelhaven,  // a drive with the Keelhaven driver's geometry, as if loaded
              // from CONFIG.SYS: 1 sector per cluster, 2847 clusters
};

enum class PcFaultOp : uint8_t { Read, Write, Verify, Format, Corrupt, Any, Break };

// An injected diskette fault: calls of `op` on the unit that touch the given
// track (and sector, unless sector is 0 = any) fail with `status`, `count`
// times in each program run (count < 0: always).  Corrupt makes a read of
// the sector succeed but deliver altered bytes.  Break presses Ctrl-Break
// (SIGINT to the program) when a read, write, verify or format call touches
// the track (sector); its status, if not 0, names the one BIOS function
// (02h to 05h) that presses it.
struct PcFault {
  PcFaultOp op = PcFaultOp::Read;
  uint8_t unit = 0;
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 0;
  uint8_t status = 0;
  int32_t count = -1;
};

struct PcUnitDesc {
  bool present = false;
  uint8_t type = 4;               // BIOS drive type of function 08h
  char image[kPcPathMax] = {};    // empty: no diskette in the drive
};

constexpr int kPcMaxMounts = 4;
constexpr size_t kPcDosPathMax = 128;

// A DOS folder (such as C:\KEELHAVE) that shows a host folder: the kit's
// own files reach the PC through it without being copied onto its drive.
struct PcMount {
  char dosPath[kPcDosPathMax] = {};  // upper case, "X:\NAME[\NAME...]"
  char hostDir[kPcPathMax] = {};
};

struct PcMachine {
  uint8_t dosMajor = 6;
  uint8_t dosMinor = 22;
  char lastDrive = 'E';
  PcUnitDesc units[kPcUnits];
  PcDriveKind drives[26] = {};    // index 0 = A:; A: and B: are always Floppy
  PcFault faults[kPcMaxFaults];
  int faultCount = 0;
  bool fixedClock = false;        // the clock stands still at clock*
  uint16_t clockYear = 0;
  uint8_t clockMonth = 0, clockDay = 0, clockHour = 0, clockMinute = 0,
          clockSecond = 0;
  char trace[kPcPathMax] = {};    // diskette BIOS call log, empty = none
  // The host folder behind each Disk drive (absolute); empty: the folder
  // drive-x inside the machine directory.
  char driveDir[26][kPcPathMax] = {};
  PcMount mounts[kPcMaxMounts];
  int mountCount = 0;
  char path[kPcDosPathMax] = {};     // PATH of the command interpreter
  char comspec[kPcDosPathMax] = {};  // COMSPEC; empty: C:\COMMAND.COM
};

// The machine directory as the environment names it (static storage).
const char *PcDefaultDirectory();

// Parses/writes machine.txt.  On failure err holds one line (no newline).
bool PcReadDescription(const char *dir, PcMachine &m, char *err, size_t errSize);
bool PcWriteDescription(const char *dir, const PcMachine &m, char *err,
                        size_t errSize);

// A mount from "X:\\NAME" (no trailing backslash, drive C: or above) and
// an absolute host folder; false when either is not one.
bool PcSetMount(PcMount &mt, const char *dosPath, const char *hostDir);
// A drive letter, either case, with or without its colon: "c", "C:" -> 2.
// -1 for anything else.
int PcParseDriveLetter(const char *text);
// Every drive present lies at or below LASTDRIVE; else err names the first
// that does not.
bool PcDrivesWithinLastDrive(const PcMachine &m, char *err, size_t errSize);
// "6.22" -> 6, 22; "3.1" -> 3, 10 (DOS reports the minor in hundredths).
bool PcParseDosVersion(const char *text, uint8_t &major, uint8_t &minor);
// A fault from its parts: unit "A".."D", op "read|write|verify|format|
// corrupt|any|break", "C/H/S" (S "*" = every sector of the track), status
// in hex (nullptr for corrupt; for break the BIOS function, nullptr = any),
// count (nullptr = always).
bool PcParseFault(const char *unit, const char *op, const char *chs, const char *status,
                  const char *count, PcFault &f);
// "YYYY-MM-DD HH:MM:SS" (years 1980 to 2099) sets m's clock standing still
// at that moment; m is left as it was when the text is not such a moment.
bool PcParseClock(const char *text, PcMachine &m);

// ------------------------------------------------------------ attaching

// Attaches this process to the PC in dir: reads the description, takes the
// lock (or shares the turn of the parent that passed it down), maps the
// memory and boots when the memory file is missing, not 1 MiB or holds no
// PC.
bool PcAttach(const char *dir, char *err, size_t errSize);
// The system's reason for a failed file call, as the PC's messages give it
// ("no space left on device").
const char *PcCause(int err);
// Writes a message that may hold file names with every control character
// escaped (\n, \t, \xHH), so that no name reaches a terminal raw.
void PcPutMessage(FILE *stream, const char *text);
// Whether the last PcAttach found a memory file that was there but held no
// PC (another size, or not what a boot leaves) and so booted afresh: what
// programs had left resident is gone, which the user should be told.
bool PcMemoryWasDamaged();
// The line (after "PROGRAM: ") that says so on standard error.
constexpr const char *kPcDamagedMemoryNote =
    "the memory of the PC was damaged, so it was booted afresh: what programs left resident is "
    "gone";
// Rebuilds DOS's tables in the memory from the description: a reboot.
bool PcBoot(char *err, size_t errSize);
void PcDetach();
bool PcAttached();
const PcMachine &PcDescription();
const char *PcDirectoryPath();
// File descriptor of the held lock (passed to children through
// KEELHAVEN_PC_LOCK_FD so that they share this program's turn), -1 if none.
int PcLockFd();

// What a disk program calls first: attaches to the PC that the environment
// names, makes a PSP and memory block for the program (command tail built
// from argv as DOS would pass it), installs the Ctrl-Break hook.  On failure
// prints one line to standard error and exits with kPcExitNoMachine.
// A program started by another disk program (DOS program execution) shares
// its parent's turn: the parent passes KEELHAVEN_PC_LOCK_FD and sets
// KEELHAVEN_PC_NESTED=1, and the child's PSP names the parent's.  A program
// started afresh first frees what programs that died without terminating
// left allocated.
constexpr int kPcExitNoMachine = 125;
void PcStartProgram(int argc, char **argv);
// In-process variant for tests and tools: a program with the given command
// tail (without the leading blank or CR) on an attached PC.
bool PcBeginProgram(const char *name, const char *tail, char *err,
                    size_t errSize);
// Ends the program the way terminate (4Ch) does, without leaving the
// process: output flushed, its memory freed.  Tests use it.
void PcEndProgram();

// Scratch memory inside the running program's own memory block (its data
// segment): paragraph-aligned, zeroed, lives until the program ends.
// {0,0} when the block is full.
FarPtr PcProgramAlloc(uint16_t bytes);
// Moves the program's scratch memory to the top paragraphs of its block
// (what was allocated before is given up), leaving the area above its PSP
// free for a file to be loaded there.  False when the block is smaller.
bool PcProgramMoveHigh(uint16_t paragraphs);
// The first paragraph after the running program's block.
uint16_t PcProgramBlockEnd();

// ------------------------------------------------------------ diskette BIOS

// INT 13h for diskette units.  Functions: 00h reset, 01h last status,
// 02h read, 03h write, 04h verify, 05h format track (fills the named
// sectors with the fill byte of the table INT 1Eh points at), 08h drive
// parameters, 18h set media type.  Status in AH, carry set on failure.
void Int13(Regs &r);

// Diskette BIOS calls since attach, by function (AH), for tests that count
// attempts; reset clears all counters.
uint32_t PcDisketteCalls(uint8_t function);
void PcResetDisketteCalls();

// ----------------------------------------------------------------- vectors

// A native gate is a far address in segment kPcGateSegment that stands for
// a C++ function: a vector may point at it, and DOS (or the emulator, later)
// calls the function when that vector is taken.  A gate registered by a
// program that has ended does nothing (like an IRET).
constexpr uint16_t kPcGateSegment = 0xE000;
using PcNativeHandler = void (*)(Regs &);
FarPtr PcNativeGate(PcNativeHandler fn);
// Runs what the vector points at if it is a native gate of this process
// (true), else leaves r unchanged and returns false.
bool PcCallVector(uint8_t vector, Regs &r);

// ----------------------------------------------------------------- DOS

// INT 21h.  Functions: 01h/07h/08h character input, 02h character output,
// 09h string output, 0Eh select drive, 19h current drive, 25h/35h set/get
// vector, 2Ah/2Ch date/time, 30h version, 31h keep process, 32h get DPB,
// 36h free space, 3Bh change directory, 3Ch-42h files (create, open, close,
// read, write, delete, seek), 4300h attributes, 4408h/440Eh IOCTL, 47h
// current directory, 48h/49h/4Ah memory, 4B00h execute, 4B03h load overlay,
// 4Ch terminate, 4Dh exit code, 52h list of lists, 53h BPB to DPB, 62h
// current PSP.  A loaded driver's failure goes to the INT 24h handler.
void Int21(Regs &r);

// Thin functions over Int21 for native programs.
void DosPutChar(uint8_t c);                    // 02h
void DosPutString(const char *s);              // 02h for each byte
void DosPutBytes(const char *s, size_t n);     // 02h for each byte
int DosReadChar();                             // 08h: the byte, or 1Ah at EOF
struct DosFreeSpace {
  uint16_t sectorsPerCluster;  // AX; FFFFh for an invalid drive
  uint16_t freeClusters;       // BX
  uint16_t bytesPerSector;     // CX
  uint16_t totalClusters;      // DX
};
DosFreeSpace DosGetFreeSpace(uint8_t drive);   // 36h, drive 0 = default, 1 = A:
struct DosVersion {
  uint8_t major, minor;
};
DosVersion DosGetVersion();                    // 30h
FarPtr DosGetVector(uint8_t n);                // 35h
void DosSetVector(uint8_t n, FarPtr handler);  // 25h
FarPtr DosListOfLists();                       // 52h
[[noreturn]] void DosExit(uint8_t status);     // 4Ch

// The running program's PSP segment and its command tail as DOS stored it
// at PSP:80h (length byte, text, CR).
uint16_t DosCurrentPsp();
// The command tail split into parameters at blanks and tabs, as a DOS C
// runtime does for argv.  Count excludes the program name.
int DosParamCount();
const char *DosParam(int i);

// Writes buffered console output to standard output now (done by DOS at
// exit and before console input).
void DosFlush();

// DOS paths.  The full form ("C:\\DIR\\NAME", upper case) of a path relative
// to the current drive and its directory, and the host file behind it (a
// last component that does not exist keeps its upper-case name).  0 or the
// DOS error code (2, 3, 0Fh).
uint16_t PcFullDosPath(const char *dosPath, char *out, size_t n);
uint16_t PcHostPath(const char *dosPath, char *out, size_t n);
// Makes dosPath (a folder) the current drive and directory, as the prompt
// of a freshly started command interpreter would be.
bool PcSetCurrentDirectory(const char *dosPath, char *err, size_t errSize);

// DOS memory: 48h (0 on failure, *largest the biggest free block), 49h,
// 4Ah (*most what the block could have), 31h.
uint16_t DosAllocate(uint16_t paragraphs, uint16_t *largest);
bool DosFreeMemory(uint16_t segment);
bool DosResize(uint16_t segment, uint16_t paragraphs, uint16_t *most);
[[noreturn]] void DosKeep(uint8_t status, uint16_t paragraphs);
// Every arena header reachable, the last one ending at A000h.  err says
// where it is not.
bool PcCheckMemoryChain(char *err, size_t errSize);

// File and program services for native programs, over INT 21h with the
// names in the program's own memory.  Handles, or -1 with *error the DOS
// error code.
int DosCreate(const char *path, uint16_t *error = nullptr);        // 3Ch
int DosOpen(const char *path, uint8_t mode, uint16_t *error = nullptr);  // 3Dh
bool DosClose(int handle);                                         // 3Eh
int DosRead(int handle, void *buf, uint16_t n);                    // 3Fh, -1 on error
int DosWrite(int handle, const void *buf, uint16_t n);             // 40h, -1 on error
bool DosDelete(const char *path, uint16_t *error = nullptr);       // 41h
bool DosChangeDir(const char *path);                               // 3Bh
bool DosCurrentDir(uint8_t drive, char *out, size_t n);            // 47h, 0 = default
uint8_t DosGetDrive();                                             // 19h, 0 = A:
uint8_t DosSetDrive(uint8_t drive);                                // 0Eh: LASTDRIVE
// 4B00h with the command tail (without its length byte and CR); the DOS
// error code, 0 when the program ran.  4Dh then gives its exit code.
uint16_t DosExec(const char *path, const char *tail);
// 4B03h: the file named by the zero-ended text at name loaded at segment,
// an EXE's relocations adjusted by factor; the 4-byte parameter block is
// built at block.  0, or the DOS error code.  Names and block are the
// caller's, for a program that must know where each byte of its memory is.
uint16_t DosLoadOverlay(FarPtr name, FarPtr block, uint16_t segment, uint16_t factor);
// 53h through DOS: the DPB at dpb filled from the BPB at bpb.
void DosTranslateBpb(FarPtr bpb, FarPtr dpb);
uint16_t DosExitCode();                                            // 4Dh
// A variable of the running program's environment (static storage), or
// nullptr.
const char *DosGetEnv(const char *name);

// ------------------------------------------------------------ real mode

// A far call into real-mode code at target, with r's registers and the
// stack ending at stackTop; r holds the registers at the return.  False
// when the code did not return (stopped after too many instructions).
bool PcFarCall(FarPtr target, Regs &r, FarPtr stackTop);
// DOS's call of a device driver: its strategy entry with ES:BX = request,
// then its interrupt entry.
bool PcCallDriver(FarPtr header, FarPtr request, FarPtr stackTop);
// 53h: the DPB fields DOS derives from a BPB (geometry, media, never
// accessed, free count unknown); drive, unit, driver and next stay.
void PcTranslateBpb(FarPtr bpb, FarPtr dpb);

// ------------------------------------------------- DOS tables (for tools)

// Offsets into the list of lists that the substitute lays out (DOS 3.1 and
// later layout; the installer reads them the same way).
constexpr uint16_t kLolFirstDpb = 0x00;
constexpr uint16_t kLolMaxSector = 0x10;
constexpr uint16_t kLolCds = 0x16;
constexpr uint16_t kLolBlockDevices = 0x20;
constexpr uint16_t kLolLastDrive = 0x21;
constexpr uint16_t kLolNul = 0x22;
// Drive-table (CDS) entry size and fields.
uint16_t PcCdsEntrySize();  // 51h before DOS 4, 58h from DOS 4
constexpr uint16_t kCdsFlags = 0x43;
constexpr uint16_t kCdsDpb = 0x45;
constexpr uint16_t kCdsPhysical = 0x4000;
// DPB fields that move with DOS 4.
uint16_t PcDpbDriverOffset();   // 12h / 13h
uint16_t PcDpbNextOffset();     // 18h / 19h
uint16_t PcDpbFreeOffset();     // 1Eh / 1Fh
uint16_t PcFirstMcb();          // segment of the first memory arena header
