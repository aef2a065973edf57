// Attaching to a machine directory, the shared memory, boot, the memory
// arena chain and the programs' PSPs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

struct Attachment {
  bool attached = false;
  char dir[kPcPathMax] = {};
  PcMachine machine;
  int lockFd = -1;
  bool ownLock = false;   // false: the parent's turn, passed down
  int memFd = -1;
  uint8_t *mem = nullptr;
  bool damagedMemory = false;  // booted afresh over a memory file that held no PC
};

Attachment g;
pcimpl::ProgramState gProgram;

struct GateEntry {
  uint16_t gate;
  PcNativeHandler fn;
};
constexpr int kMaxGates = 64;
GateEntry gGates[kMaxGates];
int gGateCount = 0;

void SetErr(char *err, size_t n, const char *fmt, const char *a = "", const char *b = "", const char *c = "") {
  if (err != nullptr && n > 0) std::snprintf(err, n, fmt, a, b, c);
}

bool SameFile(int fd, const char *path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool TakeLock(char *err, size_t errSize) {
  char path[kPcPathMax + 16];
  std::snprintf(path, sizeof path, "%s/lock", g.dir);
  const char *passed = std::getenv("KEELHAVEN_PC_LOCK_FD");
  if (passed != nullptr && *passed != '\0') {
    char *end = nullptr;
    long fd = std::strtol(passed, &end, 10);
    if (*end == '\0' && fd >= 0 && fd < 65536 && SameFile(static_cast<int>(fd), path)) {
      g.lockFd = static_cast<int>(fd);
      g.ownLock = false;
      return true;
    }
  }
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetErr(err, errSize, "cannot open %s: %s", path, PcCause(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    SetErr(err, errSize, "the PC in %s is busy: another program is running on it", g.dir);
    return false;
  }
  g.lockFd = fd;
  g.ownLock = true;
  return true;
}

void PutName8(FarPtr p, const char *name) {
  for (int i = 0; i < 8; ++i) {
    char c = *name != '\0' ? *name++ : ' ';
    PcPoke8(FarAdd(p, static_cast<uint16_t>(i)), static_cast<uint8_t>(c));
  }
}

void PutDeviceHeader(uint16_t off, uint16_t attr, const char *name, uint8_t units, FarPtr next) {
  FarPtr h{pcimpl::kDeviceSeg, off};
  PcPokeFar(h, next);
  PcPoke16(FarAdd(h, 4), attr);
  PcPoke16(FarAdd(h, 6), 0);
  PcPoke16(FarAdd(h, 8), 0);
  if (name != nullptr) {
    PutName8(FarAdd(h, 10), name);
  } else {
    PcPoke8(FarAdd(h, 10), units);
  }
}

// Fills a DPB for one boot drive.  Geometry only; the free count as DOS
// would cache it.
void PutDpb(FarPtr dpb, uint8_t drive, uint8_t unit, PcDriveKind kind, FarPtr driver) {
  uint16_t bps = 512, reserved = 1, rootEntries = 224, fatSectors = 9, highestCluster = 2848,
           freeClusters = 0xFFFF;
  uint8_t spcMask = 0, shift = 0, fats = 2, media = 0xF0;
  if (kind == PcDriveKind::Disk) {
    spcMask = 7;
    shift = 3;
    rootEntries = 512;
    fatSectors = 250;
    highestCluster = 64001;
    freeClusters = 32000;
    media = 0xF8;
  } else if (kind == PcDriveKind::Keelhaven) {
    freeClusters = 0;  // the stand-in's volume is read-only
  }
  uint16_t firstDir = static_cast<uint16_t>(reserved + fats * fatSectors);
  uint16_t firstData = static_cast<uint16_t>(firstDir + rootEntries * 32 / bps);
  PcPoke8(FarAdd(dpb, 0x00), drive);
  PcPoke8(FarAdd(dpb, 0x01), unit);
  pcimpl::PutDpbGeometry(dpb, pcimpl::DpbGeometry{bps, spcMask, shift, reserved, fats,
                                                  rootEntries, firstData, highestCluster,
                                                  fatSectors, firstDir, media, freeClusters});
  PcPokeFar(FarAdd(dpb, PcDpbDriverOffset()), driver);
  PcPokeFar(FarAdd(dpb, PcDpbNextOffset()), FarPtr{0xFFFF, 0xFFFF});
}

void McbWrite(uint16_t mcb, uint8_t kind, uint16_t owner, uint16_t size, const char *name) {
  FarPtr p{mcb, 0};
  PcPoke8(p, kind);
  PcPoke16(FarAdd(p, 1), owner);
  PcPoke16(FarAdd(p, 3), size);
  for (uint16_t i = 5; i < 16; ++i) PcPoke8(FarAdd(p, i), 0);
  if (name != nullptr && pcimpl::DosIsV4()) PutName8(FarAdd(p, 8), name);
}

// Environment of the command interpreter; programs get a copy.
size_t RootEnvironment(const PcMachine &m, char *out, size_t n) {
  const char *comspec = m.comspec[0] != '\0' ? m.comspec : "C:\\COMMAND.COM";
  int len = std::snprintf(out, n, "COMSPEC=%s", comspec);
  if (len < 0 || static_cast<size_t>(len) + 1 >= n) return 0;
  size_t k = static_cast<size_t>(len) + 1;
  if (m.path[0] != '\0') {
    len = std::snprintf(out + k, n - k, "PATH=%s", m.path);
    if (len < 0 || k + static_cast<size_t>(len) + 2 >= n) return 0;
    k += static_cast<size_t>(len) + 1;
  }
  out[k++] = '\0';
  return k;
}

uint16_t EnvLength(uint16_t envSeg) {
  // Variables end at a double zero; the program name part is not copied.
  uint8_t *p = PcMem(FarPtr{envSeg, 0}, 1);
  if (p == nullptr) return 0;
  for (uint16_t i = 0; i < 0x7FFE; ++i) {
    if (PcPeek8(FarPtr{envSeg, i}) == 0 && PcPeek8(FarPtr{envSeg, static_cast<uint16_t>(i + 1)}) == 0)
      return static_cast<uint16_t>(i + 2);
  }
  return 0;
}

void FillPsp(uint16_t psp, uint16_t blockEnd, uint16_t parent, uint16_t env, const char *tail) {
  FarPtr p{psp, 0};
  uint8_t *raw = PcMem(p, 256);
  std::memset(raw, 0, 256);
  PcPoke8(p, 0xCD);
  PcPoke8(FarAdd(p, 1), 0x20);
  PcPoke16(FarAdd(p, 2), blockEnd);
  PcPokeFar(FarAdd(p, 0x0A), PcPeekFar(FarPtr{0, 0x22 * 4}));
  PcPokeFar(FarAdd(p, 0x0E), PcPeekFar(FarPtr{0, 0x23 * 4}));
  PcPokeFar(FarAdd(p, 0x12), PcPeekFar(FarPtr{0, 0x24 * 4}));
  PcPoke16(FarAdd(p, 0x16), parent);
  static const uint8_t jft[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(raw + 0x18, jft, sizeof jft);
  PcPoke16(FarAdd(p, 0x2C), env);
  PcPoke16(FarAdd(p, 0x32), 20);
  PcPokeFar(FarAdd(p, 0x34), FarPtr{psp, 0x18});
  PcPokeFar(FarAdd(p, 0x38), FarPtr{0xFFFF, 0xFFFF});
  raw[0x50] = 0xCD;
  raw[0x51] = 0x21;
  raw[0x52] = 0xCB;
  std::memset(raw + 0x5D, ' ', 11);
  std::memset(raw + 0x6D, ' ', 11);
  size_t n = std::strlen(tail);
  if (n > 126) n = 126;
  raw[0x80] = static_cast<uint8_t>(n);
  std::memcpy(raw + 0x81, tail, n);
  raw[0x81 + n] = 0x0D;
}

// Splits the tail at blanks and tabs as a DOS C runtime builds argv.
void SplitTail(pcimpl::ProgramState &ps) {
  ps.paramCount = 0;
  uint8_t len = PcPeek8(FarPtr{ps.psp, 0x80});
  const uint8_t *t = PcMem(FarPtr{ps.psp, 0x81}, 127);
  int i = 0;
  while (i < len && ps.paramCount < 64) {
    while (i < len && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= len) break;
    size_t k = 0;
    char *out = ps.params[ps.paramCount++];
    while (i < len && t[i] != ' ' && t[i] != '\t') {
      if (k < 127) out[k++] = static_cast<char>(t[i]);
      ++i;
    }
    out[k] = '\0';
  }
}

// Frees what programs that died without terminating left allocated: every
// PSP between the current one and the command interpreter.
void ReclaimStalePrograms() {
  uint16_t root = PcPeek16(pcimpl::Priv(pcimpl::kPrivRootPsp));
  uint16_t cur = PcPeek16(pcimpl::Priv(pcimpl::kPrivCurrentPsp));
  for (int guard = 0; cur != root && cur != 0 && guard < 64; ++guard) {
    uint16_t parent = PcPeek16(FarPtr{cur, 0x16});
    pcimpl::McbFreeOwnedBy(cur);
    cur = parent;
  }
  PcPoke16(pcimpl::Priv(pcimpl::kPrivCurrentPsp), root);
}

}  // namespace

namespace pcimpl {

ProgramState &Program() { return gProgram; }

bool DosIsV4() { return PcPeek8(Priv(kPrivDosMajor)) >= 4; }

PcNativeHandler GateHandler(uint16_t gate) {
  for (int i = 0; i < gGateCount; ++i) {
    if (gGates[i].gate == gate) return gGates[i].fn;
  }
  return nullptr;
}

uint16_t McbAlloc(uint16_t paragraphs, uint16_t owner, const char *name) {
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 4096; ++guard) {
    uint8_t kind = PcPeek8(FarPtr{mcb, 0});
    if (kind != 'M' && kind != 'Z') return 0;  // chain damaged
    uint16_t size = PcPeek16(FarPtr{mcb, 3});
    if (PcPeek16(FarPtr{mcb, 1}) == 0 && size >= paragraphs) {
      if (size > paragraphs) {
        uint16_t rest = static_cast<uint16_t>(mcb + 1 + paragraphs);
        McbWrite(rest, kind, 0, static_cast<uint16_t>(size - paragraphs - 1), nullptr);
        McbWrite(mcb, 'M', owner, paragraphs, name);
      } else {
        McbWrite(mcb, kind, owner, paragraphs, name);
      }
      return static_cast<uint16_t>(mcb + 1);
    }
    if (kind == 'Z') return 0;
    mcb = static_cast<uint16_t>(mcb + 1 + size);
  }
  return 0;
}

namespace {
void McbMerge() {
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 4096; ++guard) {
    uint8_t kind = PcPeek8(FarPtr{mcb, 0});
    if (kind != 'M') return;
    uint16_t size = PcPeek16(FarPtr{mcb, 3});
    uint16_t next = static_cast<uint16_t>(mcb + 1 + size);
    uint8_t nextKind = PcPeek8(FarPtr{next, 0});
    if (nextKind != 'M' && nextKind != 'Z') return;
    if (PcPeek16(FarPtr{mcb, 1}) == 0 && PcPeek16(FarPtr{next, 1}) == 0) {
      uint16_t merged = static_cast<uint16_t>(size + 1 + PcPeek16(FarPtr{next, 3}));
      McbWrite(mcb, nextKind, 0, merged, nullptr);
      continue;
    }
    mcb = next;
  }
}
}  // namespace

void McbFree(uint16_t blockSeg) {
  uint16_t mcb = static_cast<uint16_t>(blockSeg - 1);
  uint8_t kind = PcPeek8(FarPtr{mcb, 0});
  if (kind != 'M' && kind != 'Z') return;
  PcPoke16(FarPtr{mcb, 1}, 0);
  for (uint16_t i = 8; i < 16; ++i) PcPoke8(FarPtr{mcb, i}, 0);
  McbMerge();
}

void McbFreeOwnedBy(uint16_t owner) {
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 4096; ++guard) {
    uint8_t kind = PcPeek8(FarPtr{mcb, 0});
    if (kind != 'M' && kind != 'Z') break;
    if (PcPeek16(FarPtr{mcb, 1}) == owner) {
      PcPoke16(FarPtr{mcb, 1}, 0);
      for (uint16_t i = 8; i < 16; ++i) PcPoke8(FarPtr{mcb, i}, 0);
    }
    if (kind == 'Z') break;
    mcb = static_cast<uint16_t>(mcb + 1 + PcPeek16(FarPtr{mcb, 3}));
  }
  McbMerge();
}

}  // namespace pcimpl

using namespace pcimpl;

uint8_t *PcMemLinear(uint32_t linear, size_t len) {
  if (g.mem == nullptr || linear >= kPcMemorySize || len > kPcMemorySize - linear) return nullptr;
  return g.mem + linear;
}
uint8_t *PcMem(FarPtr p, size_t len) { return PcMemLinear(PcLinear(p), len); }

uint8_t PcPeek8(FarPtr p) {
  uint8_t *m = PcMem(p, 1);
  return m ? *m : 0;
}
uint16_t PcPeek16(FarPtr p) {
  return static_cast<uint16_t>(PcPeek8(p) | (PcPeek8(FarAdd(p, 1)) << 8));
}
uint32_t PcPeek32(FarPtr p) {
  return PcPeek16(p) | (static_cast<uint32_t>(PcPeek16(FarAdd(p, 2))) << 16);
}
FarPtr PcPeekFar(FarPtr p) { return FarPtr{PcPeek16(FarAdd(p, 2)), PcPeek16(p)}; }
void PcPoke8(FarPtr p, uint8_t v) {
  uint8_t *m = PcMem(p, 1);
  if (m) *m = v;
}
void PcPoke16(FarPtr p, uint16_t v) {
  PcPoke8(p, static_cast<uint8_t>(v & 0xFF));
  PcPoke8(FarAdd(p, 1), static_cast<uint8_t>(v >> 8));
}
void PcPoke32(FarPtr p, uint32_t v) {
  PcPoke16(p, static_cast<uint16_t>(v & 0xFFFF));
  PcPoke16(FarAdd(p, 2), static_cast<uint16_t>(v >> 16));
}
void PcPokeFar(FarPtr p, FarPtr v) {
  PcPoke16(p, v.off);
  PcPoke16(FarAdd(p, 2), v.seg);
}

uint16_t PcCdsEntrySize() { return DosIsV4() ? 0x58 : 0x51; }
uint16_t PcDpbDriverOffset() { return DosIsV4() ? 0x13 : 0x12; }
uint16_t PcDpbNextOffset() { return DosIsV4() ? 0x19 : 0x18; }
uint16_t PcDpbFreeOffset() { return DosIsV4() ? 0x1F : 0x1E; }
uint16_t PcFirstMcb() { return PcPeek16(Dos(kLolOff - 2)); }

const char *PcCause(int err) {
  static char text[128];
  std::snprintf(text, sizeof text, "%s", std::strerror(err));
  if (text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

void PcPutMessage(FILE *stream, const char *text) {
  for (const char *p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n') std::fputs("\\n", stream);
    else if (c == '\t') std::fputs("\\t", stream);
    else if (c < 0x20 || c == 0x7F) std::fprintf(stream, "\\x%02x", c);
    else std::fputc(c, stream);
  }
}

const char *PcDefaultDirectory() {
  static char dir[kPcPathMax];
  const char *e = std::getenv("KEELHAVEN_PC");
  if (e != nullptr && *e != '\0') {
    std::snprintf(dir, sizeof dir, "%s", e);
    return dir;
  }
  const char *state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') {
    std::snprintf(dir, sizeof dir, "%s/keelhaven/pc", state);
    return dir;
  }
  const char *home = std::getenv("HOME");
  std::snprintf(dir, sizeof dir, "%s/.local/state/keelhaven/pc", home ? home : ".");
  return dir;
}

bool PcAttach(const char *dir, char *err, size_t errSize) {
  if (g.attached) PcDetach();
  if (std::strlen(dir) >= sizeof g.dir) {
    SetErr(err, errSize, "machine directory path too long");
    return false;
  }
  std::strcpy(g.dir, dir);
  if (!PcReadDescription(dir, g.machine, err, errSize)) return false;
  if (!TakeLock(err, errSize)) return false;
  char path[kPcPathMax + 16];
  std::snprintf(path, sizeof path, "%s/memory", dir);
  // A memory file made here is a first boot; one that was there but is of
  // another size (empty included) held no PC.
  bool made = false;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    made = fd >= 0;
  }
  struct stat st;
  bool fresh = false;
  bool damaged = false;
  int failure = fd < 0 ? errno : 0;
  const char *doing = "cannot open";
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size != static_cast<off_t>(kPcMemorySize)) {
    damaged = !made;
    fresh = true;
    if (ftruncate(fd, 0) != 0) failure = errno;
  }
  // Every block of the memory is reserved before it is mapped: a page the
  // disk has no room for would end the program with SIGBUS at the first
  // store into it.  A memory that could not be made is left empty, which
  // the next program boots afresh.
  if (failure == 0 && (failure = posix_fallocate(fd, 0, kPcMemorySize)) != 0) {
    doing = "cannot make the PC's memory file";
    if (fresh) (void)!ftruncate(fd, 0);
  }
  void *m = MAP_FAILED;
  if (failure == 0) {
    m = mmap(nullptr, kPcMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
      failure = errno;
      doing = "cannot map";
    }
  }
  if (m == MAP_FAILED) {
    SetErr(err, errSize, "%s %s: %s", doing, path, PcCause(failure));
    if (fd >= 0) close(fd);
    if (g.ownLock) close(g.lockFd);
    g.lockFd = -1;
    return false;
  }
  g.memFd = fd;
  g.mem = static_cast<uint8_t *>(m);
  g.attached = true;
  gGateCount = 0;
  if (!fresh && std::memcmp(PcMem(Priv(kPrivMagic), 4), "KHPC", 4) != 0) damaged = true;
  if (fresh || damaged) {
    if (!PcBoot(err, errSize)) {
      PcDetach();
      return false;
    }
  }
  g.damagedMemory = damaged;
  return true;
}

bool PcMemoryWasDamaged() { return g.attached && g.damagedMemory; }

void PcDetach() {
  DosFlush();
  DisketteDetach();
  FilesDetach();
  RealModeDetach();
  if (g.mem != nullptr) munmap(g.mem, kPcMemorySize);
  if (g.memFd >= 0) close(g.memFd);
  if (g.ownLock && g.lockFd >= 0) close(g.lockFd);
  g = Attachment{};
  gProgram = ProgramState{};
  gGateCount = 0;
}

bool PcAttached() { return g.attached; }
const PcMachine &PcDescription() { return g.machine; }
const char *PcDirectoryPath() { return g.dir; }
int PcLockFd() { return g.lockFd; }

bool PcBoot(char *err, size_t errSize) {
  if (!g.attached) {
    SetErr(err, errSize, "not attached to a PC");
    return false;
  }
  const PcMachine &m = g.machine;
  uint32_t boots = PcPeek32(Priv(kPrivBootCount));
  std::memset(g.mem, 0, kPcMemorySize);
  std::memcpy(PcMem(Priv(kPrivMagic), 4), "KHPC", 4);
  PcPoke8(Priv(kPrivDosMajor), m.dosMajor);
  PcPoke8(Priv(kPrivDosMinor), m.dosMinor);
  PcPoke32(Priv(kPrivBootCount), boots + 1);
  PcPoke16(Priv(kPrivNextGate), kGateFirstDynamic);

  // BIOS: an IRET for unused vectors, the standard 1.44 MB diskette table,
  // gates marked by HLT for an emulator to trap.
  PcPoke8(FarPtr{kBiosSeg, kBiosIretOff}, 0xCF);
  static const uint8_t diskTable[11] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                        0xFF, 0x6C, 0xF6, 0x0F, 0x08};
  std::memcpy(PcMem(FarPtr{kBiosSeg, kBiosDisketteTableOff}, 11), diskTable, 11);
  std::memset(PcMem(FarPtr{kPcGateSegment, 0}, 0x10000), 0xF4, 0x10000);
  for (unsigned v = 0; v < 256; ++v) {
    PcPokeFar(FarPtr{0, static_cast<uint16_t>(v * 4)}, FarPtr{kBiosSeg, kBiosIretOff});
  }
  auto gate = [](uint16_t k) { return FarPtr{kPcGateSegment, static_cast<uint16_t>(k * 4)}; };
  PcPokeFar(FarPtr{0, 0x13 * 4}, gate(kGateInt13));
  PcPokeFar(FarPtr{0, 0x21 * 4}, gate(kGateInt21));
  PcPokeFar(FarPtr{0, 0x23 * 4}, gate(kGateBreak));
  PcPokeFar(FarPtr{0, 0x24 * 4}, gate(kGateCritical));
  PcPokeFar(FarPtr{0, 0x1E * 4}, FarPtr{kBiosSeg, kBiosDisketteTableOff});

  // BIOS data area: equipment word (diskette count in bits 6-7, bit 0 set),
  // 640 KiB of memory.
  int units = 0;
  for (const PcUnitDesc &u : m.units) units += u.present ? 1 : 0;
  uint16_t equipment = units > 0 ? static_cast<uint16_t>(1 | ((units - 1) << 6)) : 0;
  PcPoke16(FarPtr{kBiosDataSeg, 0x10}, equipment);
  PcPoke16(FarPtr{kBiosDataSeg, 0x13}, 640);

  // Device chain: NUL -> CON -> diskettes -> hard disk -> Keelhaven drives.
  uint8_t diskUnits = 0, khUnits = 0;
  for (int d = 2; d < 26; ++d) {
    if (m.drives[d] == PcDriveKind::Disk) ++diskUnits;
    if (m.drives[d] == PcDriveKind::Keelhaven) ++khUnits;
  }
  FarPtr end{0xFFFF, 0xFFFF};
  FarPtr kh{kDeviceSeg, kKhDevOff}, disk{kDeviceSeg, kDiskDevOff},
      floppy{kDeviceSeg, kFloppyDevOff}, con{kDeviceSeg, kConDevOff};
  FarPtr afterFloppy = diskUnits ? disk : (khUnits ? kh : end);
  PutDeviceHeader(kConDevOff, 0x8013, "CON", 0, floppy);
  PutDeviceHeader(kFloppyDevOff, 0x0800, nullptr, 2, afterFloppy);
  if (diskUnits) PutDeviceHeader(kDiskDevOff, 0x0000, nullptr, diskUnits, khUnits ? kh : end);
  if (khUnits) PutDeviceHeader(kKhDevOff, 0x0800, nullptr, khUnits, end);

  // List of lists.
  PcPoke16(Dos(kLolOff - 2), kFirstMcbSeg);
  PcPokeFar(Lol(kLolFirstDpb), FarPtr{kDosSeg, kDpbOff});
  PcPokeFar(Lol(0x04), end);
  PcPokeFar(Lol(0x08), end);
  PcPokeFar(Lol(0x0C), con);
  PcPoke16(Lol(kLolMaxSector), 512);
  PcPokeFar(Lol(0x12), end);
  PcPokeFar(Lol(kLolCds), FarPtr{kCdsSeg, 0});
  PcPokeFar(Lol(0x1A), end);
  FarPtr nul = Lol(kLolNul);
  PcPokeFar(nul, con);
  PcPoke16(FarAdd(nul, 4), 0x8004);
  PutName8(FarAdd(nul, 10), "NUL");
  uint8_t lastDrive = static_cast<uint8_t>(m.lastDrive - 'A' + 1);
  PcPoke8(Lol(kLolLastDrive), lastDrive);

  // DPB chain and drive table.
  uint16_t cdsSize = PcCdsEntrySize();
  FarPtr prev{0, 0};
  uint8_t blockDevices = 0, diskUnit = 0, khUnit = 0;
  for (uint8_t d = 0; d < lastDrive; ++d) {
    FarPtr cds{kCdsSeg, static_cast<uint16_t>(d * cdsSize)};
    PcPoke8(cds, static_cast<uint8_t>('A' + d));
    PcPoke8(FarAdd(cds, 1), ':');
    PcPoke8(FarAdd(cds, 2), '\\');
    PcPoke16(FarAdd(cds, 0x4F), 2);
    PcDriveKind kind = m.drives[d];
    if (kind == PcDriveKind::None) continue;
    FarPtr dpb{kDosSeg, static_cast<uint16_t>(kDpbOff + blockDevices * 0x21)};
    FarPtr driver = floppy;
    uint8_t unit = d;
    if (kind == PcDriveKind::Disk) {
      driver = disk;
      unit = diskUnit++;
    } else if (kind == PcDriveKind::Keelhaven) {
      driver = kh;
      unit = khUnit++;
    }
    PutDpb(dpb, d, unit, kind, driver);
    if (prev.seg != 0) PcPokeFar(FarAdd(prev, PcDpbNextOffset()), dpb);
    prev = dpb;
    ++blockDevices;
    PcPoke16(FarAdd(cds, kCdsFlags), kCdsPhysical);
    PcPokeFar(FarAdd(cds, kCdsDpb), dpb);
    PcPoke16(FarAdd(cds, 0x49), 0xFFFF);
    PcPokeFar(FarAdd(cds, 0x4B), FarPtr{0xFFFF, 0xFFFF});
  }
  PcPoke8(Lol(kLolBlockDevices), blockDevices);
  uint8_t current = m.drives[2] != PcDriveKind::None ? 2 : 0;
  PcPoke8(Priv(kPrivCurrentDrive), current);

  // Arena: DOS's own block, the command interpreter's environment and PSP,
  // then all the rest free.
  McbWrite(kFirstMcbSeg, 'Z', 0, static_cast<uint16_t>(kMemTopSeg - kFirstMcbSeg - 1), nullptr);
  // DOS's own block holds its sector buffer.
  uint16_t sys = McbAlloc(0x30, 0x0008, "SC");
  (void)sys;
  uint16_t env = McbAlloc(0x20, 0, nullptr);
  uint16_t root = McbAlloc(0x30, 0, "COMMAND");
  if (env == 0 || root == 0) {
    SetErr(err, errSize, "cannot lay out the memory");
    return false;
  }
  PcPoke16(FarPtr{static_cast<uint16_t>(env - 1), 1}, root);
  PcPoke16(FarPtr{static_cast<uint16_t>(root - 1), 1}, root);
  char rootEnv[0x200];
  size_t envSize = RootEnvironment(m, rootEnv, sizeof rootEnv);
  if (envSize == 0) {
    SetErr(err, errSize, "PATH and COMSPEC do not fit the environment");
    return false;
  }
  std::memcpy(PcMem(FarPtr{env, 0}, envSize), rootEnv, envSize);
  FillPsp(root, static_cast<uint16_t>(root + 0x30), root, env, "");
  PcPoke16(Priv(kPrivRootPsp), root);
  PcPoke16(Priv(kPrivCurrentPsp), root);
  return true;
}

bool PcBeginProgram(const char *name, const char *tail, char *err, size_t errSize) {
  if (!g.attached) {
    SetErr(err, errSize, "not attached to a PC");
    return false;
  }
  const char *nested = std::getenv("KEELHAVEN_PC_NESTED");
  bool isNested = nested != nullptr && *nested != '\0';
  if (!isNested) ReclaimStalePrograms();
  char chainErr[128];
  if (!PcCheckMemoryChain(chainErr, sizeof chainErr)) {
    SetErr(err, errSize, "%s; keelpc reboot starts the PC afresh (what is resident is lost)",
           chainErr);
    return false;
  }
  uint16_t parent = PcPeek16(Priv(kPrivCurrentPsp));
  uint16_t parentEnv = PcPeek16(FarPtr{parent, 0x2C});
  // A program that DOS executes for another gets the environment its parent
  // named (0: a copy of the parent's own) and the full name it was run by.
  const char *given = isNested ? std::getenv("KEELHAVEN_PC_ENV") : nullptr;
  if (given != nullptr && std::atoi(given) > 0) parentEnv = static_cast<uint16_t>(std::atoi(given));
  uint16_t envLen = parentEnv ? EnvLength(parentEnv) : 0;
  char progPath[kPcDosPathMax];
  char upper[64];
  const char *dosName = isNested ? std::getenv("KEELHAVEN_PC_PROGRAM") : nullptr;
  if (dosName != nullptr && *dosName != '\0' && std::strlen(dosName) < sizeof progPath) {
    std::strcpy(progPath, dosName);
    const char *b = std::strrchr(dosName, '\\');
    b = b ? b + 1 : dosName;
    size_t k = 0;
    for (; b[k] != '\0' && b[k] != '.' && k + 1 < sizeof upper; ++k) upper[k] = b[k];
    upper[k] = '\0';
  } else {
    size_t k = 0;
    for (const char *p = name; *p != '\0' && k + 1 < sizeof upper; ++p) {
      char c = *p;
      upper[k++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    upper[k] = '\0';
    std::snprintf(progPath, sizeof progPath, "C:\\%.60s.EXE", upper);
  }
  size_t pathLen = std::strlen(progPath) + 1;
  uint16_t envBytes = static_cast<uint16_t>(envLen + 2 + pathLen);
  uint16_t envParas = static_cast<uint16_t>((envBytes + 15) / 16);
  uint16_t env = McbAlloc(envParas, 0, nullptr);
  // 64 KiB as a small-model program asks for; on a fuller PC what is left,
  // if that is enough to run in at all.
  uint16_t kBlock = 0x1000;
  uint16_t psp = env ? McbAlloc(kBlock, 0, upper) : 0;
  if (env != 0 && psp == 0) {
    uint16_t largest = 0;
    DosAllocate(0xFFFF, &largest);
    if (largest >= 0x400) {
      kBlock = largest;
      psp = McbAlloc(kBlock, 0, upper);
    }
  }
  if (env == 0 || psp == 0) {
    if (env) McbFree(env);
    SetErr(err, errSize, "not enough memory on the PC to run %s", name);
    return false;
  }
  PcPoke16(FarPtr{static_cast<uint16_t>(env - 1), 1}, psp);
  PcPoke16(FarPtr{static_cast<uint16_t>(psp - 1), 1}, psp);
  uint8_t *e = PcMem(FarPtr{env, 0}, envBytes);
  if (envLen) std::memcpy(e, PcMem(FarPtr{parentEnv, 0}, envLen), envLen);
  e[envLen] = 1;
  e[envLen + 1] = 0;
  std::memcpy(e + envLen + 2, progPath, pathLen);
  FillPsp(psp, static_cast<uint16_t>(psp + kBlock), parent, env, tail);
  PcPoke16(Priv(kPrivCurrentPsp), psp);
  gProgram = ProgramState{};
  gProgram.psp = psp;
  gProgram.parent = parent;
  gProgram.dataNext = static_cast<uint16_t>(psp + 0x10);
  gProgram.dataEnd = static_cast<uint16_t>(psp + kBlock);
  SplitTail(gProgram);
  return true;
}

namespace pcimpl {

void EndProgramAs(uint8_t code, uint8_t how, bool keep, uint16_t keepParagraphs) {
  DosFlush();
  if (!g.attached || gProgram.psp == 0) return;
  // DOS puts back the vectors the PSP saved at start.
  FarPtr p{gProgram.psp, 0};
  PcPokeFar(FarPtr{0, 0x22 * 4}, PcPeekFar(FarAdd(p, 0x0A)));
  PcPokeFar(FarPtr{0, 0x23 * 4}, PcPeekFar(FarAdd(p, 0x0E)));
  PcPokeFar(FarPtr{0, 0x24 * 4}, PcPeekFar(FarAdd(p, 0x12)));
  if (keep) {
    // The program's block shrinks to what it keeps (at least its PSP); any
    // other block it allocated stays its own as well.
    uint16_t paras = keepParagraphs < 6 ? 6 : keepParagraphs;
    DosResize(gProgram.psp, paras, nullptr);
  } else {
    McbFreeOwnedBy(gProgram.psp);
  }
  FilesDetach();
  PcPoke16(Priv(kPrivExitCode), RegPair(how, code));
  PcPoke16(Priv(kPrivCurrentPsp), gProgram.parent);
  gProgram = ProgramState{};
}

}  // namespace pcimpl

void PcEndProgram() { EndProgramAs(0, 0, false, 0); }

namespace {
char gProgramName[64] = "keelpc";
}  // namespace

namespace pcimpl {

void AbortProgram(const char *message) {
  DosFlush();
  std::fprintf(stderr, "%s: ", gProgramName);
  PcPutMessage(stderr, message);
  std::fputc('\n', stderr);
  EndProgramAs(0xFF, 0, false, 0);
  PcDetach();
  std::exit(kPcExitNoMachine);
}

}  // namespace pcimpl

void PcStartProgram(int argc, char **argv) {
  const char *slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char *name = argc > 0 ? (slash ? slash + 1 : argv[0]) : "PROGRAM";
  std::snprintf(gProgramName, sizeof gProgramName, "%s", name);
  char err[kPcPathMax + 128];
  if (!PcAttach(PcDefaultDirectory(), err, sizeof err)) {
    std::fprintf(stderr, "%s: ", name);
    PcPutMessage(stderr, err);
    std::fputc('\n', stderr);
    std::exit(kPcExitNoMachine);
  }
  if (PcMemoryWasDamaged()) std::fprintf(stderr, "%s: %s\n", name, kPcDamagedMemoryNote);
  char tail[256] = {};
  size_t n = 0;
  for (int i = 1; i < argc && n < 126; ++i) {
    tail[n++] = ' ';
    for (const char *p = argv[i]; *p != '\0' && n < 126; ++p) tail[n++] = *p;
  }
  tail[n] = '\0';
  // A program executed through DOS gets its command tail as DOS passed it.
  const char *nestedTail = std::getenv("KEELHAVEN_PC_NESTED") != nullptr &&
                                   *std::getenv("KEELHAVEN_PC_NESTED") != '\0'
                               ? std::getenv("KEELHAVEN_PC_TAIL")
                               : nullptr;
  if (nestedTail != nullptr) std::snprintf(tail, sizeof tail, "%.126s", nestedTail);
  if (!PcBeginProgram(name, tail, err, sizeof err)) {
    std::fprintf(stderr, "%s: ", name);
    PcPutMessage(stderr, err);
    std::fputc('\n', stderr);
    PcDetach();
    std::exit(kPcExitNoMachine);
  }
  InstallBreakSignal();
}

FarPtr PcProgramAlloc(uint16_t bytes) {
  uint16_t paras = static_cast<uint16_t>((bytes + 15u) / 16u);
  if (gProgram.psp == 0 || paras == 0 ||
      static_cast<uint32_t>(gProgram.dataNext) + paras > gProgram.dataEnd) {
    return FarPtr{0, 0};
  }
  FarPtr p{gProgram.dataNext, 0};
  gProgram.dataNext = static_cast<uint16_t>(gProgram.dataNext + paras);
  std::memset(PcMem(p, static_cast<size_t>(paras) * 16), 0, static_cast<size_t>(paras) * 16);
  return p;
}

bool PcProgramMoveHigh(uint16_t paragraphs) {
  if (gProgram.psp == 0 || static_cast<uint32_t>(gProgram.psp) + 0x10 + paragraphs > gProgram.dataEnd)
    return false;
  gProgram.dataNext = static_cast<uint16_t>(gProgram.dataEnd - paragraphs);
  gProgram.scratch = FarPtr{0, 0};
  return true;
}

uint16_t PcProgramBlockEnd() { return gProgram.dataEnd; }

FarPtr PcNativeGate(PcNativeHandler fn) {
  if (!g.attached || gGateCount >= kMaxGates) return FarPtr{0, 0};
  uint16_t k = PcPeek16(Priv(kPrivNextGate));
  if (k < kGateFirstDynamic || k >= kGateCount) k = kGateFirstDynamic;
  PcPoke16(Priv(kPrivNextGate), static_cast<uint16_t>(k + 1));
  gGates[gGateCount++] = GateEntry{k, fn};
  return FarPtr{kPcGateSegment, static_cast<uint16_t>(k * 4)};
}

uint16_t DosCurrentPsp() { return PcPeek16(Priv(kPrivCurrentPsp)); }
int DosParamCount() { return gProgram.paramCount; }
const char *DosParam(int i) {
  return (i >= 0 && i < gProgram.paramCount) ? gProgram.params[i] : "";
}
