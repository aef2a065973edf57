// Thin functions over INT 21h for native programs: the names they pass go
// through a small buffer in the program's own memory, as a DOS program's
// strings lie in its data segment.
#include <strings.h>

#include <cstring>

#include "internal.h"

namespace {

// Fills register sets for INT 21h and turns the answers into C results. C-string paths, file data
// and the exec block share one scratch buffer, so a call that uses it overwrites what the last one
// left there. HandleCall, Transfer and Exec hold the common sequences and take a set carry flag
// after Int21 as failure. DosGetEnv instead walks the environment block in PC memory.
constexpr uint16_t kScratch = 256;

// Allocates on first use and keeps the address in the program state. Segment 0 means no buffer
// yet, so callers must test for it.
FarPtr Scratch() {
  pcimpl::ProgramState &ps = pcimpl::Program();
  if (ps.scratch.seg == 0) ps.scratch = PcProgramAlloc(kScratch);
  return ps.scratch;
}

// The text at the scratch buffer; false when it does not fit.
bool Put(const char *s, FarPtr &at) {
  at = Scratch();
  size_t n = std::strlen(s);
  // The terminating NUL needs a byte too: 255 characters fit, 256 do not.
  if (at.seg == 0 || n >= kScratch) return false;
  std::memcpy(PcMem(at, n + 1), s, n + 1);
  return true;
}

// 4Bh with the name at DS:DX and the parameter block at ES:BX.
uint16_t Exec(uint8_t how, FarPtr name, FarPtr block) {
  Regs r;
  r.ax = RegPair(0x4B, how);
  r.ds = name.seg;
  r.dx = name.off;
  r.es = block.seg;
  r.bx = block.off;
  Int21(r);
  // AX is an error code only when carry is set, so 0 stands for success.
  return r.carry ? r.ax : 0;
}

// Returns AX, which is never negative here, or -1 with the DOS code in error when the caller wants
// it. A name that does not fit is reported as 3, path not found, without calling DOS.
int HandleCall(uint16_t ax, const char *path, uint16_t *error) {
  FarPtr at;
  if (!Put(path, at)) {
    if (error) *error = 3;
    return -1;
  }
  Regs r;
  r.ax = ax;
  r.ds = at.seg;
  r.dx = at.off;
  r.cx = 0;
  Int21(r);
  if (r.carry) {
    if (error) *error = r.ax;
    return -1;
  }
  return r.ax;
}

// Moves data in pieces of at most 256 bytes: 600 bytes go as 256, 256 and 88. A write fills the
// buffer before the interrupt, a read empties it afterwards.
int Transfer(uint8_t fn, int handle, void *buf, uint16_t n) {
  FarPtr at = Scratch();
  if (at.seg == 0) return -1;
  const uint16_t piece = kScratch;
  int total = 0;
  auto *bytes = static_cast<uint8_t *>(buf);
  while (n > 0) {
    uint16_t k = n < piece ? n : piece;
    if (fn == 0x40) std::memcpy(PcMem(at, k), bytes + total, k);
    Regs r;
    r.ax = RegPair(fn, 0);
    r.bx = static_cast<uint16_t>(handle);
    r.cx = k;
    r.ds = at.seg;
    r.dx = at.off;
    Int21(r);
    // Bytes moved by earlier pieces still count; -1 means that nothing was moved.
    if (r.carry) return total > 0 ? total : -1;
    if (fn == 0x3F) std::memcpy(bytes + total, PcMem(at, r.ax), r.ax);
    total += r.ax;
    n = static_cast<uint16_t>(n - r.ax);
    // A short piece means end of file or a full disk, so asking again is pointless.
    if (r.ax < k) break;
  }
  return total;
}

}  // namespace

int DosCreate(const char *path, uint16_t *error) { return HandleCall(0x3C00, path, error); }
int DosOpen(const char *path, uint8_t mode, uint16_t *error) {
  return HandleCall(RegPair(0x3D, mode), path, error);
}
bool DosDelete(const char *path, uint16_t *error) { return HandleCall(0x4100, path, error) >= 0; }
bool DosChangeDir(const char *path) { return HandleCall(0x3B00, path, nullptr) >= 0; }

bool DosClose(int handle) {
  Regs r;
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(handle);
  Int21(r);
  return !r.carry;
}

int DosRead(int handle, void *buf, uint16_t n) { return Transfer(0x3F, handle, buf, n); }
int DosWrite(int handle, const void *buf, uint16_t n) {
  return Transfer(0x40, handle, const_cast<void *>(buf), n);
}

bool DosCurrentDir(uint8_t drive, char *out, size_t n) {
  FarPtr at = Scratch();
  if (at.seg == 0) return false;
  Regs r;
  r.ax = 0x4700;
  r.dx = drive;
  r.ds = at.seg;
  r.si = at.off;
  Int21(r);
  if (r.carry) return false;
  const char *s = reinterpret_cast<const char *>(PcMem(at, 64));
  size_t len = strnlen(s, 64);
  // A path that does not fit with its NUL is refused, not cut.
  if (len >= n) return false;
  std::memcpy(out, s, len);
  out[len] = '\0';
  return true;
}

uint8_t DosGetDrive() {
  Regs r;
  r.ax = 0x1900;
  Int21(r);
  return RegLo(r.ax);
}

// Drives count from 0 = A: here, while DosCurrentDir takes 0 for the current drive and 1 for A:.
uint8_t DosSetDrive(uint8_t drive) {
  Regs r;
  r.ax = 0x0E00;
  r.dx = drive;
  Int21(r);
  return RegLo(r.ax);
}

uint16_t DosExec(const char *path, const char *tail) {
  FarPtr at = Scratch();
  size_t pl = std::strlen(path), tl = std::strlen(tail);
  // Name, then the command tail, then the parameter block.
  if (at.seg == 0 || pl + 1 + tl + 2 + 14 > kScratch || tl > 126) return 8;
  uint8_t *m = PcMem(at, kScratch);
  std::memcpy(m, path, pl + 1);
  uint16_t tailOff = static_cast<uint16_t>(pl + 1);
  m[tailOff] = static_cast<uint8_t>(tl);
  std::memcpy(m + tailOff + 1, tail, tl);
  m[tailOff + 1 + tl] = '\r';
  // With an 8-character path and a 3-character tail, the count byte is at 9, the carriage return
  // at 13 and the block at 14.
  uint16_t block = static_cast<uint16_t>(tailOff + tl + 2);
  FarPtr b = FarAdd(at, block);
  // Environment segment 0 gives the child a copy of its parent's environment.
  PcPoke16(b, 0);
  PcPokeFar(FarAdd(b, 2), FarAdd(at, tailOff));
  PcPokeFar(FarAdd(b, 6), FarPtr{0xFFFF, 0xFFFF});
  PcPokeFar(FarAdd(b, 10), FarPtr{0xFFFF, 0xFFFF});
  return Exec(0x00, at, b);
}

// The block must be 4 writable bytes in PC memory: load segment, then relocation factor.
uint16_t DosLoadOverlay(FarPtr name, FarPtr block, uint16_t segment, uint16_t factor) {
  PcPoke16(block, segment);
  PcPoke16(FarAdd(block, 2), factor);
  return Exec(0x03, name, block);
}

void DosTranslateBpb(FarPtr bpb, FarPtr dpb) {
  Regs r;
  r.ax = 0x5300;
  r.ds = bpb.seg;
  r.si = bpb.off;
  r.es = dpb.seg;
  r.bp = dpb.off;
  Int21(r);
}

uint16_t DosExitCode() {
  Regs r;
  r.ax = 0x4D00;
  Int21(r);
  return r.ax;
}

// The result lies in a static buffer that the next successful lookup overwrites; values over 255
// characters are cut.
const char *DosGetEnv(const char *name) {
  static char value[256];
  uint16_t psp = DosCurrentPsp();
  uint16_t env = PcPeek16(FarPtr{psp, 0x2C});
  if (env == 0) return nullptr;
  size_t nl = std::strlen(name);
  uint16_t off = 0;
  while (off < 0x7FF0) {
    const char *var = reinterpret_cast<const char *>(PcMem(FarPtr{env, off}, 1));
    // An empty string ends the environment.
    if (var == nullptr || *var == '\0') return nullptr;
    size_t len = strnlen(var, 0x8000 - off);
    // The '=' test keeps PATH from matching PATHEXT, and the length test comes first so that
    // var[nl] lies inside the string.
    if (len > nl && var[nl] == '=' && strncasecmp(var, name, nl) == 0) {
      size_t vl = len - nl - 1;
      if (vl >= sizeof value) vl = sizeof value - 1;
      std::memcpy(value, var + nl + 1, vl);
      value[vl] = '\0';
      return value;
    }
    off = static_cast<uint16_t>(off + len + 1);
  }
  return nullptr;
}
