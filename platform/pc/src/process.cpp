// DOS memory (allocate, free, resize on the arena chain), program
// execution, load overlay, terminate and keep process.
//
// A DOS program here is a host executable.  Executing one starts that host
// process on the same PC: it shares this program's turn through the lock
// descriptor, makes its own PSP and memory block (naming this PSP as its
// parent), and records its exit code in DOS's data, where 4Dh finds it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

// DOS error numbers. The helpers below return them as plain values, with 0 for success, and
// Int21Process passes them on through Fail.
constexpr uint16_t kErrNoFunction = 1, kErrFileNotFound = 2, kErrAccessDenied = 5,
                   kErrArenaDamaged = 7, kErrNoMemory = 8, kErrBadBlock = 9,
                   kErrBadFormat = 0x0B;

void Fail(Regs &r, uint16_t code) { pcimpl::FailWith(r, code); }

// An arena header starts with 'M' when another block follows it and with 'Z' when it is the last
// one.
bool IsMcb(uint16_t mcb) {
  uint8_t k = PcPeek8(FarPtr{mcb, 0});
  return k == 'M' || k == 'Z';
}

// The largest free block, in paragraphs.
uint16_t LargestFree() {
  uint16_t best = 0;
  uint16_t mcb = PcFirstMcb();
  // The guard ends the walk on a damaged chain that loops, and a bad header ends it early; the
  // best size found so far is then the answer.
  for (int guard = 0; guard < 4096 && IsMcb(mcb); ++guard) {
    uint16_t size = PcPeek16(FarPtr{mcb, 3});
    // In a header, the word at 1 is the owner, 0 meaning free, and the word at 3 is the size in
    // paragraphs without the header itself. The next header is thus size + 1 further on: from
    // 1000h with size 20h it is at 1021h.
    if (PcPeek16(FarPtr{mcb, 1}) == 0 && size > best) best = size;
    if (PcPeek8(FarPtr{mcb, 0}) == 'Z') break;
    mcb = static_cast<uint16_t>(mcb + 1 + size);
  }
  return best;
}

// Resizes the block at seg; on failure the most it could have.
bool Resize(uint16_t seg, uint16_t paras, uint16_t &most) {
  // The caller has already checked that this header is valid and that its block is owned; nothing
  // here repeats that.
  uint16_t mcb = static_cast<uint16_t>(seg - 1);
  uint8_t kind = PcPeek8(FarPtr{mcb, 0});
  uint16_t size = PcPeek16(FarPtr{mcb, 3});
  uint16_t owner = PcPeek16(FarPtr{mcb, 1});
  uint32_t avail = size;
  uint16_t next = static_cast<uint16_t>(mcb + 1 + size);
  // Only an 'M' block has a neighbour. Behind a 'Z' block there is no header to read.
  uint8_t nextKind = kind == 'M' ? PcPeek8(FarPtr{next, 0}) : 0;
  bool nextFree = kind == 'M' && (nextKind == 'M' || nextKind == 'Z') &&
                  PcPeek16(FarPtr{next, 1}) == 0;
  // Taking in a free neighbour also gains its header paragraph: 10h paragraphs before a free block
  // of 20h can grow to 31h. The sum is kept in 32 bits because it need not fit in 16.
  if (nextFree) avail += 1u + PcPeek16(FarPtr{next, 3});
  // Refused before anything is written, so a failed resize leaves the chain as it was. Shrinking
  // cannot fail here, as avail is at least the present size.
  if (paras > avail) {
    most = static_cast<uint16_t>(avail);
    return false;
  }
  // Whatever comes last in the joined range takes over the mark of the block that ended it, so a
  // final 'Z' is not lost.
  uint8_t endKind = nextFree ? nextKind : kind;
  if (avail > paras) {
    uint16_t rest = static_cast<uint16_t>(mcb + 1 + paras);
    PcPoke8(FarPtr{rest, 0}, endKind);
    PcPoke16(FarPtr{rest, 1}, 0);
    // The remainder pays for its own header. With 31h available and 20h wanted, the header goes
    // 21h past this one and has size 10h. If just one paragraph is left over, it becomes a free
    // block of size 0.
    PcPoke16(FarPtr{rest, 3}, static_cast<uint16_t>(avail - paras - 1));
    for (uint16_t i = 5; i < 16; ++i) PcPoke8(FarPtr{rest, i}, 0);
    PcPoke8(FarPtr{mcb, 0}, 'M');
    PcPoke16(FarPtr{mcb, 3}, paras);
    // A freed tail merges with a free block behind it.
    pcimpl::McbFree(static_cast<uint16_t>(rest + 1));
  } else {
    // An exact fit leaves no room for a remainder's header, so this block itself takes the closing
    // mark.
    PcPoke8(FarPtr{mcb, 0}, endKind);
    PcPoke16(FarPtr{mcb, 3}, paras);
  }
  PcPoke16(FarPtr{mcb, 1}, owner);
  return true;
}

// A file no larger than the PC's memory, as DOS would read it: into a fixed
// buffer, like the disk programs' other tables, so that the programs need
// no allocator of the C++ runtime (whose start every program would pay).
uint8_t gHostFile[kPcMemorySize];

bool ReadHostFile(const char *path, size_t &size, uint16_t &err) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : kErrAccessDenied;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kPcMemorySize)) {
    close(fd);
    err = kErrAccessDenied;
    return false;
  }
  size = static_cast<size_t>(st.st_size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, gHostFile + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != size) {
    err = kErrAccessDenied;
    return false;
  }
  return true;
}

// The block that holds paragraph seg: its first and end paragraph; false
// when seg lies in no allocated block.
bool OwningBlock(uint16_t seg, uint16_t &first, uint32_t &end) {
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 4096 && IsMcb(mcb); ++guard) {
    uint16_t size = PcPeek16(FarPtr{mcb, 3});
    uint32_t blockEnd = static_cast<uint32_t>(mcb) + 1 + size;
    // The header paragraph itself does not count as part of the block. A block with its header at
    // 1000h and size 20h holds 1001h to 1020h, and its end is 1021h.
    if (seg > mcb && seg < blockEnd) {
      first = static_cast<uint16_t>(mcb + 1);
      end = blockEnd;
      return PcPeek16(FarPtr{mcb, 1}) != 0;
    }
    if (PcPeek8(FarPtr{mcb, 0}) == 'Z') break;
    mcb = static_cast<uint16_t>(blockEnd);
  }
  return false;
}

// 4B03h: the file's image at loadSeg, an EXE's relocations by factor.  The
// image must fit the caller's block: DOS itself would write past it, but
// nothing here is to be overwritten by a file.
uint16_t LoadOverlay(const char *host, uint16_t loadSeg, uint16_t factor) {
  const uint8_t *f = gHostFile;
  size_t fileSize = 0;
  uint16_t err = 0;
  if (!ReadHostFile(host, fileSize, err)) return err;
  auto w = [&](size_t o) { return static_cast<uint16_t>(f[o] | (f[o + 1] << 8)); };
  size_t start = 0, size = fileSize;
  uint16_t count = 0, table = 0;  // the EXE's relocations: segment:offset pairs
  if (fileSize >= 0x1C && f[0] == 'M' && f[1] == 'Z') {
    uint32_t total = w(4) * 512u - (w(2) ? 512u - w(2) : 0u);
    start = static_cast<size_t>(w(8)) * 16;
    count = w(6);
    table = w(0x18);
    if (total > fileSize || start > total || table + count * 4u > fileSize) return kErrBadFormat;
    size = total - start;
  }
  uint16_t first = 0;
  uint32_t end = 0;
  if (!OwningBlock(loadSeg, first, end) ||
      static_cast<uint32_t>(loadSeg) * 16 + size > end * 16)
    return kErrNoMemory;
  uint8_t *dst = PcMem(FarPtr{loadSeg, 0}, size);
  if (dst == nullptr) return kErrNoMemory;
  if (size > 0) std::memcpy(dst, f + start, size);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t off = w(table + i * 4u), seg = w(table + i * 4u + 2);
    FarPtr at{static_cast<uint16_t>(loadSeg + seg), off};
    if (PcLinear(at) + 2 > static_cast<uint32_t>(loadSeg) * 16 + size) return kErrBadFormat;
    PcPoke16(at, static_cast<uint16_t>(PcPeek16(at) + factor));
  }
  return 0;
}

// 4B00h: runs the host program behind dosPath and waits for it.
uint16_t Execute(const char *dosPath, const char *host, uint16_t env, const char *tail) {
  // Both checks come before any DOS state changes, so these errors leave the last exit code as it
  // was.
  if (access(host, F_OK) != 0) return kErrFileNotFound;
  if (access(host, X_OK) != 0) return kErrAccessDenied;
  DosFlush();
  uint16_t self = DosCurrentPsp();
  // Marked as not yet ended: a program that never started leaves it so.
  PcPoke16(pcimpl::Priv(pcimpl::kPrivExitCode), 0xFFFF);
  int lock = PcLockFd();
  char lockText[16], envText[16];
  std::snprintf(lockText, sizeof lockText, "%d", lock);
  std::snprintf(envText, sizeof envText, "%u", env);
  const char *base = std::strrchr(dosPath, '\\');
  // The program's own name is what follows the last backslash, or else the drive: C:\BIN\A.EXE and
  // C:A.EXE both give A.EXE.
  base = base ? base + 1 : (dosPath[0] != '\0' && dosPath[1] == ':' ? dosPath + 2 : dosPath);
  pid_t pid = fork();
  if (pid < 0) return kErrNoMemory;
  if (pid == 0) {
    // The lock descriptor has to stay open across execv. The flag is cleared after the fork, so
    // this process's own descriptor keeps it.
    int flags = fcntl(lock, F_GETFD);
    if (flags >= 0) fcntl(lock, F_SETFD, flags & ~FD_CLOEXEC);
    setenv("KEELHAVEN_PC", PcDirectoryPath(), 1);
    setenv("KEELHAVEN_PC_LOCK_FD", lockText, 1);
    setenv("KEELHAVEN_PC_NESTED", "1", 1);
    setenv("KEELHAVEN_PC_TAIL", tail, 1);
    setenv("KEELHAVEN_PC_ENV", envText, 1);
    setenv("KEELHAVEN_PC_PROGRAM", dosPath, 1);
    char *argv[] = {const_cast<char *>(base), nullptr};
    execv(host, argv);
    // _exit skips the exit handlers and buffered output that the child copied from this process.
    // The marker is still FFFFh then, so the parent reports an error.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that ended without terminating leaves its PSP current: DOS
  // takes back what it held, as it does for an aborted program.
  uint16_t cur = DosCurrentPsp();
  // Climbs from the PSP left current to this program's, by the parent word at 16h, which is read
  // before the block holding it is freed. Nested programs that died together are cleaned up one by
  // one; the guard stops a loop of parents.
  for (int guard = 0; cur != self && cur != 0 && guard < 64; ++guard) {
    uint16_t parent = PcPeek16(FarPtr{cur, 0x16});
    pcimpl::McbFreeOwnedBy(cur);
    cur = parent;
    PcPoke16(pcimpl::Priv(pcimpl::kPrivCurrentPsp), cur);
    uint8_t code = WIFEXITED(status) ? static_cast<uint8_t>(WEXITSTATUS(status)) : 0xFF;
    // The high byte 2 records an abnormal end, the low byte the host's exit code, or FFh if a
    // signal ended it: exit code 3 is stored as 0203h.
    PcPoke16(pcimpl::Priv(pcimpl::kPrivExitCode), RegPair(2, code));
  }
  PcPoke16(pcimpl::Priv(pcimpl::kPrivCurrentPsp), self);
  // The marker is still there, so no program recorded an end. It is cleared so that a later 4Dh
  // does not return it.
  if (PcPeek16(pcimpl::Priv(pcimpl::kPrivExitCode)) == 0xFFFF) {
    // It could not be given a PSP and block: DOS's answer is no memory.
    PcPoke16(pcimpl::Priv(pcimpl::kPrivExitCode), 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kPcExitNoMachine) return kErrNoMemory;
    return kErrAccessDenied;
  }
  return 0;
}

}  // namespace

namespace pcimpl {

// Returns true when the function is one of those handled here, even if it failed; false leaves it
// to the caller. Carry is cleared first, so the success paths need not touch it.
bool Int21Process(Regs &r) {
  r.carry = false;
  switch (RegHi(r.ax)) {
    case 0x48: {
      uint16_t seg = McbAlloc(r.bx, DosCurrentPsp(), nullptr);
      if (seg == 0) {
        // BX tells the caller the most it can ask for on a second try.
        r.bx = LargestFree();
        return Fail(r, kErrNoMemory), true;
      }
      r.ax = seg;
      return true;
    }
    case 0x49: {
      uint16_t mcb = static_cast<uint16_t>(r.es - 1);
      // ES must be the block's first paragraph, one above its header. A wrong mark there counts as
      // a damaged arena; a right mark without an owner means that the block is already free.
      if (!IsMcb(mcb)) return Fail(r, kErrArenaDamaged), true;
      if (PcPeek16(FarPtr{mcb, 1}) == 0) return Fail(r, kErrBadBlock), true;
      McbFree(r.es);
      return true;
    }
    case 0x4A: {
      uint16_t mcb = static_cast<uint16_t>(r.es - 1);
      if (!IsMcb(mcb)) return Fail(r, kErrArenaDamaged), true;
      if (PcPeek16(FarPtr{mcb, 1}) == 0) return Fail(r, kErrBadBlock), true;
      uint16_t most = 0;
      if (!Resize(r.es, r.bx, most)) {
        r.bx = most;
        return Fail(r, kErrNoMemory), true;
      }
      return true;
    }
    case 0x4B: {
      char dosPath[kPcDosPathMax], host[kPcPathMax];
      if (!pcimpl::ReadDosString(FarPtr{r.ds, r.dx}, dosPath, sizeof dosPath))
        return Fail(r, kErrFileNotFound), true;
      if (uint16_t e = PcHostPath(dosPath, host, sizeof host)) return Fail(r, e), true;
      FarPtr block{r.es, r.bx};
      // The parameter block differs by subfunction. For 3 it holds the load segment and the
      // relocation factor; for 0 it holds the environment segment and then a far pointer to the
      // command tail.
      if (RegLo(r.ax) == 3) {
        uint16_t e = LoadOverlay(host, PcPeek16(block), PcPeek16(FarAdd(block, 2)));
        if (e != 0) Fail(r, e);
        return true;
      }
      if (RegLo(r.ax) != 0) return Fail(r, kErrNoFunction), true;
      FarPtr tailPtr = PcPeekFar(FarAdd(block, 2));
      char tail[128];
      uint8_t len = PcPeek8(tailPtr);
      // The tail starts with its length byte. The cap of 126 leaves room in the buffer for the
      // closing NUL, and a carriage return ends the text early.
      if (len > 126) len = 126;
      size_t k = 0;
      for (uint8_t i = 0; i < len; ++i) {
        char c = static_cast<char>(PcPeek8(FarAdd(tailPtr, static_cast<uint16_t>(1 + i))));
        if (c == '\0' || c == '\r') break;
        tail[k++] = c;
      }
      tail[k] = '\0';
      char full[kPcDosPathMax * 2];
      PcFullDosPath(dosPath, full, sizeof full);
      if (uint16_t e = Execute(full, host, PcPeek16(block), tail)) return Fail(r, e), true;
      return true;
    }
    case 0x4D:
      // The word is only read, so asking twice gives the same answer.
      r.ax = PcPeek16(Priv(kPrivExitCode));
      return true;
    case 0x31:
      // 3 is DOS's code for an end that stays resident, and DX is the number of paragraphs to
      // keep. The host process then exits, so this case does not return.
      EndProgramAs(RegLo(r.ax), 3, true, r.dx);
      PcDetach();
      std::exit(RegLo(r.ax));
    default:
      return false;
  }
}

}  // namespace pcimpl

// Returns the segment, or 0 on failure. largest may be null; it receives the request itself on
// success and the largest free block on failure.
uint16_t DosAllocate(uint16_t paragraphs, uint16_t *largest) {
  Regs r;
  r.ax = 0x4800;
  r.bx = paragraphs;
  Int21(r);
  if (largest != nullptr) *largest = r.carry ? r.bx : paragraphs;
  return r.carry ? 0 : r.ax;
}

bool DosFreeMemory(uint16_t segment) {
  Regs r;
  r.ax = 0x4900;
  r.es = segment;
  Int21(r);
  return !r.carry;
}

// most may be null; it receives the size asked for on success and the largest possible size on
// failure.
bool DosResize(uint16_t segment, uint16_t paragraphs, uint16_t *most) {
  Regs r;
  r.ax = 0x4A00;
  r.es = segment;
  r.bx = paragraphs;
  Int21(r);
  if (most != nullptr) *most = r.carry ? r.bx : paragraphs;
  return !r.carry;
}

void DosKeep(uint8_t status, uint16_t paragraphs) {
  Regs r;
  r.ax = RegPair(0x31, status);
  r.dx = paragraphs;
  Int21(r);
  std::exit(status);  // not reached
}

// Walks the whole chain and returns true if the sizes lead exactly to the top of memory. err is
// written only when the answer is false.
bool PcCheckMemoryChain(char *err, size_t errSize) {
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 8192; ++guard) {
    uint8_t kind = PcPeek8(FarPtr{mcb, 0});
    if (kind != 'M' && kind != 'Z') {
      std::snprintf(err, errSize, "the memory chain is damaged at %04X", mcb);
      return false;
    }
    // Kept in 32 bits so that a wild size cannot wrap to a low address that looks valid: 9000h
    // with size 8000h gives 11001h, not 1001h.
    uint32_t next = static_cast<uint32_t>(mcb) + 1 + PcPeek16(FarPtr{mcb, 3});
    if (kind == 'Z') {
      if (next != pcimpl::kMemTopSeg) {
        std::snprintf(err, errSize, "the memory chain ends at %04X, not at A000",
                      static_cast<unsigned>(next));
        return false;
      }
      return true;
    }
    // An 'M' block promises another header, which must lie below the top; even ending exactly
    // there is an error.
    if (next >= pcimpl::kMemTopSeg) {
      std::snprintf(err, errSize, "the memory chain runs past A000 at %04X", mcb);
      return false;
    }
    mcb = static_cast<uint16_t>(next);
  }
  std::snprintf(err, errSize, "the memory chain does not end");
  return false;
}
