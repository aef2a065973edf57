// DOS paths on host folders: the current drive and directory, and file
// handles over host files.
//
// A Disk drive is a host folder; a mount makes a DOS folder show another
// host folder.  Names are matched without regard to case, as DOS has them,
// and a new file gets the upper-case name DOS would store.  A DOS name is
// never handed to a shell: every character but the few DOS itself refuses
// is a character of the name.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

// Carries out DOS file functions with host system calls. Int21Files reads a path from PC memory,
// PcFullDosPath makes it absolute and upper-case, and PcHostPath maps that through a mount or the
// drive's folder to a host path. Open files live in gFds, while current directories live in the
// CDS entries in PC memory, which both function 3Bh and PcSetCurrentDirectory write. Failures
// travel as DOS error codes, with 0 for success.
constexpr int kHandles = 20;
// Handles 0 to 4 are DOS's standard devices and have no entry in use in gFds, which leaves 15
// handles for files.
constexpr int kFirstFileHandle = 5;
// Indexed by DOS handle; the value is the host descriptor, or -1 for a free slot.
int gFds[kHandles] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

constexpr uint16_t kErrNoFunction = 1, kErrFileNotFound = 2, kErrPathNotFound = 3,
                   kErrTooManyFiles = 4, kErrAccessDenied = 5, kErrBadHandle = 6,
                   kErrBadDrive = 0x0F;
// Size of the CDS path field with its NUL, so a current directory has at most 66 characters, drive
// included.
constexpr uint16_t kCdsPathMax = 67;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The unsigned cast lets characters from 0x80 up through. NUL is caught by the first test, before
// strchr could match its own terminator.
bool BadNameChar(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*?<>|:+=,[]", c) != nullptr;
}

// Host errors without a closer DOS equivalent become access denied.
uint16_t HostError(int e) {
  switch (e) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
    default: return kErrAccessDenied;
  }
}

void Fail(Regs &r, uint16_t code) { pcimpl::FailWith(r, code); }

bool DriveHasFolder(uint8_t d) {
  const PcMachine &m = PcDescription();
  if (d >= 26 || m.drives[d] != PcDriveKind::Disk) return false;
  FarPtr cds = pcimpl::CdsEntry(d);
  // With both top flag bits clear, the CDS entry describes no usable drive.
  return cds.seg != 0 && (PcPeek16(FarAdd(cds, kCdsFlags)) & 0xC000) != 0;
}

void DriveFolder(uint8_t d, char *out, size_t n) {
  const PcMachine &m = PcDescription();
  // A drive without a configured folder gets one named after its letter: number 2 gives drive-c, 3
  // gives drive-d.
  if (m.driveDir[d][0] != '\0') std::snprintf(out, n, "%s", m.driveDir[d]);
  else std::snprintf(out, n, "%s/drive-%c", PcDirectoryPath(), 'c' + (d - 2));
}

// The entry of dir whose name equals name without regard to case.
bool FindEntry(const char *dir, const char *name, char *found, size_t n) {
  DIR *dp = opendir(dir);
  if (dp == nullptr) return false;
  bool ok = false;
  while (dirent *e = readdir(dp)) {
    const char *a = e->d_name;
    const char *b = name;
    while (*a != '\0' && *b != '\0' && Upper(*a) == Upper(*b)) ++a, ++b;
    // Both names must end together, or a prefix would count as a match. Where host names differ
    // only in case, the first that readdir returns wins.
    if (*a == '\0' && *b == '\0') {
      ok = std::snprintf(found, n, "%s", e->d_name) < static_cast<int>(n);
      break;
    }
  }
  closedir(dp);
  return ok;
}

}  // namespace

namespace pcimpl {

// False means no NUL was found within max bytes; out is then full but not terminated.
bool ReadDosString(FarPtr p, char *out, size_t max) {
  for (size_t i = 0; i < max; ++i) {
    out[i] = static_cast<char>(PcPeek8(FarAdd(p, static_cast<uint16_t>(i))));
    if (out[i] == '\0') return true;
  }
  return false;
}

// Yields segment 0 for a drive past LASTDRIVE, which callers must test before using the entry.
FarPtr CdsEntry(uint8_t drive) {
  if (drive >= PcPeek8(Lol(kLolLastDrive))) return FarPtr{0, 0};
  return FarAdd(PcPeekFar(Lol(kLolCds)), static_cast<uint16_t>(drive * PcCdsEntrySize()));
}

// Resetting each slot to -1 makes a second call harmless and the handles free again.
void FilesDetach() {
  for (int &fd : gFds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace pcimpl

using namespace pcimpl;

uint16_t PcFullDosPath(const char *path, char *out, size_t n) {
  uint8_t drive = PcPeek8(Priv(kPrivCurrentDrive));
  const char *p = path;
  if (p[0] != '\0' && p[1] == ':') {
    char c = Upper(p[0]);
    if (c < 'A' || c > 'Z') return kErrBadDrive;
    drive = static_cast<uint8_t>(c - 'A');
    p += 2;
  }
  FarPtr cds = CdsEntry(drive);
  if (cds.seg == 0 || (PcPeek16(FarAdd(cds, kCdsFlags)) & 0xC000) == 0) return kErrBadDrive;
  // Components: from the drive's current directory unless the path starts
  // at the root.
  char parts[32][kPcDosPathMax];
  int count = 0;
  auto add = [&](const char *s, size_t len) -> uint16_t {
    // Doubled or trailing separators yield empty components, which are dropped like ".".
    if (len == 0 || (len == 1 && s[0] == '.')) return 0;
    if (len == 2 && s[0] == '.' && s[1] == '.') {
      // At the root ".." has nothing to remove and stays there.
      if (count > 0) --count;
      return 0;
    }
    // Keeps the writes below inside parts: 32 components, each with room for its NUL.
    if (count == 32 || len >= kPcDosPathMax) return kErrPathNotFound;
    for (size_t i = 0; i < len; ++i) {
      if (BadNameChar(s[i])) return kErrPathNotFound;
      parts[count][i] = Upper(s[i]);
    }
    parts[count++][len] = '\0';
    return 0;
  };
  auto addAll = [&](const char *s) -> uint16_t {
    while (*s != '\0') {
      const char *e = s;
      while (*e != '\0' && *e != '\\' && *e != '/') ++e;
      if (uint16_t err = add(s, static_cast<size_t>(e - s))) return err;
      s = *e != '\0' ? e + 1 : e;
    }
    return 0;
  };
  // A drive letter alone does not make a path absolute: D:FILE starts from the current directory
  // of D:.
  if (*p != '\\' && *p != '/') {
    char cur[kCdsPathMax + 1];
    ReadDosString(cds, cur, sizeof cur);
    // ReadDosString leaves no NUL when it finds none, so one is forced before strlen.
    cur[kCdsPathMax] = '\0';
    // Skips the "C:\" in front; a longer string has components behind it.
    if (std::strlen(cur) > 3) {
      if (uint16_t err = addAll(cur + 3)) return err;
    }
  }
  if (uint16_t err = addAll(p)) return err;
  // snprintf returns the length it wanted, so a len of n or more means truncation; it stops the
  // appending and becomes an error at the end.
  int len = std::snprintf(out, n, "%c:", 'A' + drive);
  for (int i = 0; i < count && len < static_cast<int>(n); ++i)
    len += std::snprintf(out + len, n - static_cast<size_t>(len), "\\%s", parts[i]);
  // Only the root ends in a backslash; other paths got theirs in front of each component.
  if (count == 0 && len < static_cast<int>(n)) len += std::snprintf(out + len, n - len, "\\");
  return len < static_cast<int>(n) ? 0 : kErrPathNotFound;
}

// Success does not prove that the file exists: a missing last component is allowed so that create
// can use the path. Callers that need an existing file must check for themselves.
uint16_t PcHostPath(const char *dosPath, char *out, size_t n) {
  char full[kPcDosPathMax * 2];
  if (uint16_t err = PcFullDosPath(dosPath, full, sizeof full)) return err;
  uint8_t drive = static_cast<uint8_t>(full[0] - 'A');
  const PcMachine &m = PcDescription();
  char host[kPcPathMax];
  const char *rest = nullptr;
  // The first mount in the list that matches wins, so a mount nested in another must come before
  // it.
  for (int i = 0; i < m.mountCount && rest == nullptr; ++i) {
    size_t ml = std::strlen(m.mounts[i].dosPath);
    // This comparison is case-sensitive and full is upper-case, so mount paths must be upper-case
    // as well.
    if (std::strncmp(full, m.mounts[i].dosPath, ml) != 0) continue;
    // The match must end at a component: a mount on C:\GAMES does not take C:\GAMES2.
    if (full[ml] == '\\' || full[ml] == '\0') {
      std::snprintf(host, sizeof host, "%s", m.mounts[i].hostDir);
      rest = full + ml;
    }
  }
  if (rest == nullptr) {
    if (!DriveHasFolder(drive)) return kErrPathNotFound;
    DriveFolder(drive, host, sizeof host);
    // Skips the drive and colon, leaving rest on the backslash that the loop below expects.
    rest = full + 2;
  }
  // Each component is looked up in the host folder; one that is not there
  // keeps its upper-case name (a file about to be created), but only the
  // last one may be missing.
  size_t len = std::strlen(host);
  while (*rest == '\\') {
    const char *s = rest + 1;
    const char *e = std::strchr(s, '\\');
    size_t cl = e ? static_cast<size_t>(e - s) : std::strlen(s);
    // The root is a lone backslash with no component behind it, so host stays the folder itself.
    if (cl == 0) break;
    char name[kPcDosPathMax];
    std::memcpy(name, s, cl);
    name[cl] = '\0';
    char found[256];
    const char *use = FindEntry(host, name, found, sizeof found) ? found : name;
    if (use == name && e != nullptr) return kErrPathNotFound;
    // Counts the slash, and >= keeps a byte for the NUL that strcpy writes.
    if (len + 1 + std::strlen(use) >= sizeof host) return kErrPathNotFound;
    host[len++] = '/';
    std::strcpy(host + len, use);
    len += std::strlen(use);
    rest = s + cl;
  }
  if (std::snprintf(out, n, "%s", host) >= static_cast<int>(n)) return kErrPathNotFound;
  return 0;
}

namespace pcimpl {

// Returns true when the function was dealt with, even if it failed, and false to leave it to the
// caller. Carry is cleared first and Fail reports errors; "return Fail(...), true" does that and
// still answers "handled".
bool Int21Files(Regs &r) {
  r.carry = false;
  uint8_t ah = RegHi(r.ax);
  char dosPath[kPcDosPathMax];
  char host[kPcPathMax];
  auto pathArg = [&](uint16_t &err) {
    err = ReadDosString(FarPtr{r.ds, r.dx}, dosPath, sizeof dosPath) ? 0 : kErrPathNotFound;
    if (err == 0) err = PcHostPath(dosPath, host, sizeof host);
    return err == 0;
  };
  uint16_t err = 0;
  switch (ah) {
    case 0x3B: {  // change directory
      char full[kPcDosPathMax * 2];
      if (!pathArg(err)) return Fail(r, err == kErrFileNotFound ? kErrPathNotFound : err), true;
      struct stat st;
      // PcHostPath lets a missing last component through, so the folder must be checked here.
      if (stat(host, &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(r, kErrPathNotFound), true;
      // The CDS keeps the full DOS spelling, not the host path. The current drive stays as it is,
      // even when the path names another one.
      PcFullDosPath(dosPath, full, sizeof full);
      if (std::strlen(full) >= kCdsPathMax) return Fail(r, kErrPathNotFound), true;
      FarPtr cds = CdsEntry(static_cast<uint8_t>(full[0] - 'A'));
      // The <= copies the NUL as well.
      for (size_t i = 0; i <= std::strlen(full); ++i)
        PcPoke8(FarAdd(cds, static_cast<uint16_t>(i)), static_cast<uint8_t>(full[i]));
      return true;
    }
    case 0x47: {  // current directory, without drive and root backslash
      uint8_t d = RegLo(r.dx);
      d = d == 0 ? PcPeek8(Priv(kPrivCurrentDrive)) : static_cast<uint8_t>(d - 1);
      FarPtr cds = CdsEntry(d);
      if (cds.seg == 0 || (PcPeek16(FarAdd(cds, kCdsFlags)) & 0xC000) == 0)
        return Fail(r, kErrBadDrive), true;
      char cur[kCdsPathMax + 1];
      ReadDosString(cds, cur, sizeof cur);
      cur[kCdsPathMax] = '\0';
      const char *rel = std::strlen(cur) > 3 ? cur + 3 : "";
      size_t i = 0;
      // The program's buffer holds 64 bytes: up to 63 characters and the NUL. C:\GAMES\ACE is
      // returned as GAMES\ACE.
      for (; rel[i] != '\0' && i < 63; ++i)
        PcPoke8(FarPtr{r.ds, static_cast<uint16_t>(r.si + i)}, static_cast<uint8_t>(rel[i]));
      PcPoke8(FarPtr{r.ds, static_cast<uint16_t>(r.si + i)}, 0);
      r.ax = 0x0100;
      return true;
    }
    case 0x3C:
    case 0x3D: {  // create, open
      if (!pathArg(err)) return Fail(r, err), true;
      int slot = kFirstFileHandle;
      while (slot < kHandles && gFds[slot] >= 0) ++slot;
      // Tested before the host open, so that a full table cannot leave a file newly created or
      // emptied.
      if (slot == kHandles) return Fail(r, kErrTooManyFiles), true;
      int fd;
      if (ah == 0x3C) {
        // DOS runs a file by its name: a program made here can be run.
        size_t hl = std::strlen(host);
        bool program = hl > 4 && (strcasecmp(host + hl - 4, ".COM") == 0 ||
                                  strcasecmp(host + hl - 4, ".EXE") == 0);
        // Create empties an existing file. O_CLOEXEC keeps the descriptor from host programs
        // started through exec.
        fd = open(host, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, program ? 0777 : 0666);
      } else {
        int modes[3] = {O_RDONLY, O_WRONLY, O_RDWR};
        // The low two bits choose the access mode. Value 3 must be refused before it indexes the
        // three-entry table; the other mode bits are ignored.
        if ((r.ax & 3) == 3) return Fail(r, 0x0C), true;  // invalid access code
        fd = open(host, modes[r.ax & 3] | O_CLOEXEC);
      }
      struct stat st;
      // The host lets a folder be opened for reading, but DOS does not, so it is closed again and
      // refused.
      if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return Fail(r, kErrAccessDenied), true;
      }
      // errno is still the one from open, because fstat is skipped when fd is negative.
      if (fd < 0) return Fail(r, HostError(errno)), true;
      gFds[slot] = fd;
      r.ax = static_cast<uint16_t>(slot);
      return true;
    }
    case 0x3E: {
      uint16_t h = r.bx;
      if (h < kFirstFileHandle || h >= kHandles || gFds[h] < 0) {
        if (h < kFirstFileHandle) return true;  // the standard devices stay open
        return Fail(r, kErrBadHandle), true;
      }
      close(gFds[h]);
      gFds[h] = -1;
      return true;
    }
    case 0x3F:
    case 0x40: {
      uint16_t h = r.bx;
      if (h < kFirstFileHandle) return false;  // the console, in dos.cpp
      uint8_t *p = PcMem(FarPtr{r.ds, r.dx}, r.cx);
      if (h >= kHandles || gFds[h] < 0) return Fail(r, kErrBadHandle), true;
      if (p == nullptr) return Fail(r, kErrAccessDenied), true;
      ssize_t done;
      // A signal can interrupt the host call before any data moves; that is no DOS error, so it is
      // repeated.
      do {
        done = ah == 0x3F ? read(gFds[h], p, r.cx) : write(gFds[h], p, r.cx);
      } while (done < 0 && errno == EINTR);
      if (done < 0) return Fail(r, kErrAccessDenied), true;
      // A count below CX is still success, and a read at end of file gives 0. CX limits the count
      // to 16 bits, so it fits in AX.
      r.ax = static_cast<uint16_t>(done);
      return true;
    }
    case 0x41: {
      if (!pathArg(err)) return Fail(r, err), true;
      struct stat st;
      // lstat looks at a link itself, as unlink does, so a link with a missing target can still be
      // deleted.
      if (lstat(host, &st) != 0) return Fail(r, kErrFileNotFound), true;
      if (S_ISDIR(st.st_mode) || unlink(host) != 0) return Fail(r, kErrAccessDenied), true;
      return true;
    }
    case 0x42: {
      uint16_t h = r.bx;
      if (h < kFirstFileHandle || h >= kHandles || gFds[h] < 0) return Fail(r, kErrBadHandle), true;
      if (RegLo(r.ax) > 2) return Fail(r, kErrNoFunction), true;
      int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
      // CX:DX is a signed 32-bit distance: FFFFh:FFF6h is -10. The int32_t cast carries the sign
      // into off_t.
      off_t delta = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
      off_t at = lseek(gFds[h], delta, whence[RegLo(r.ax)]);
      if (at < 0) return Fail(r, 0x19), true;  // seek error
      // The new position goes back in DX:AX: 12345h gives DX 1 and AX 2345h.
      r.ax = static_cast<uint16_t>(at & 0xFFFF);
      r.dx = static_cast<uint16_t>((at >> 16) & 0xFFFF);
      return true;
    }
    case 0x43: {
      if (RegLo(r.ax) != 0) return Fail(r, kErrAccessDenied), true;  // attributes stay
      if (!pathArg(err)) return Fail(r, err), true;
      struct stat st;
      if (stat(host, &st) != 0) return Fail(r, HostError(errno)), true;
      // Attribute bits: 10h directory, 20h archive, and 01h read-only, which is added when the
      // host denies writing.
      uint16_t attr = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
      if (access(host, W_OK) != 0) attr |= 0x01;
      r.cx = attr;
      r.ax = attr;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace pcimpl

// Unlike function 3Bh, this also makes the path's drive current. PC memory is written only after
// all checks have passed, so a failure leaves drive and directory as they were and puts a message
// in err.
bool PcSetCurrentDirectory(const char *dosPath, char *err, size_t errSize) {
  char full[kPcDosPathMax * 2], host[kPcPathMax];
  uint16_t e = PcFullDosPath(dosPath, full, sizeof full);
  if (e == 0) e = PcHostPath(full, host, sizeof host);
  struct stat st;
  if (e == 0 && (stat(host, &st) != 0 || !S_ISDIR(st.st_mode))) e = kErrPathNotFound;
  if (e == 0 && std::strlen(full) >= kCdsPathMax) e = kErrPathNotFound;
  if (e != 0) {
    std::snprintf(err, errSize, "%s: %s", dosPath,
                  e == kErrBadDrive ? "no such drive on the PC" : "no such directory on the PC");
    return false;
  }
  uint8_t drive = static_cast<uint8_t>(full[0] - 'A');
  FarPtr cds = CdsEntry(drive);
  for (size_t i = 0; i <= std::strlen(full); ++i)
    PcPoke8(FarAdd(cds, static_cast<uint16_t>(i)), static_cast<uint8_t>(full[i]));
  PcPoke8(Priv(kPrivCurrentDrive), drive);
  return true;
}
