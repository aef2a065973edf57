// keelpc: sets up a simulated PC, runs disk programs on it and shows what is
// resident in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "pc/pc.h"

namespace {

const char kUsage[] =
    "usage: keelpc COMMAND [ARGS]\n"
    "\n"
    "  init [OPTIONS]          make (or remake) the PC and boot it\n"
    "      --dos X.Y           DOS version (default 6.22)\n"
    "      --lastdrive L       LASTDRIVE letter (default E)\n"
    "      --floppy UNIT=IMAGE[,type=N]\n"
    "                          diskette unit A to D with an image (IMAGE may be\n"
    "                          empty: no diskette); type is the BIOS drive type\n"
    "                          (default 4, 1.44 MB); default: A with no diskette\n"
    "      --no-floppy         a PC without diskette units\n"
    "      --drive L[=DIR|,keelhaven]\n"
    "                          a block drive present at boot: a hard disk whose\n"
    "                          files are the host folder DIR (default: a folder\n"
    "                          in the PC's directory), or a drive with the\n"
    "                          Keelhaven driver's geometry; any letter C to Z\n"
    "      --path P            the PATH of DOS (default C:\\KEELHAVE, where the\n"
    "                          kit's KH.SYS and command interpreter are seen)\n"
    "      --fault UNIT:OP:C/H/S[:STATUS[:COUNT]]\n"
    "                          inject a diskette fault; OP is read, write,\n"
    "                          verify, format, corrupt or any; S may be *;\n"
    "                          STATUS in hex; COUNT times per program run;\n"
    "                          OP break presses Ctrl-Break when a call reaches\n"
    "                          C/H/S (STATUS: only that BIOS function)\n"
    "      --clock 'YYYY-MM-DD HH:MM:SS'\n"
    "                          a clock that stands still at that moment\n"
    "      --trace FILE        log every diskette BIOS call to FILE\n"
    "  run [--cd DIR] PROGRAM [ARGS...]\n"
    "                          run a disk program of the kit, or a program on\n"
    "                          the PC's drives (found as DOS finds it), on the\n"
    "                          PC (its exit status; 127: no such program;\n"
    "                          125 when the PC is missing, busy or its memory\n"
    "                          chain damaged), in C:\\ or\n"
    "                          in the DOS directory DIR\n"
    "  reboot                  boot the PC again (resident programs are gone)\n"
    "  show                    print the drive table, diskette units, memory\n"
    "  newdisk [--force] IMAGE write a blank 1,474,560-byte diskette image\n"
    "\n"
    "The PC lives in $KEELHAVEN_PC (default ~/.local/state/keelhaven/pc).\n";

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Every message may name files; what a name holds reaches the terminal
// only escaped.
void Say(const char *fmt, const char *a, const char *b, const char *tail) {
  char text[kPcPathMax * 3];
  std::snprintf(text, sizeof text, fmt, a, b);
  std::fputs("keelpc: ", stderr);
  PcPutMessage(stderr, text);
  std::fputs(tail, stderr);
}

int Fail(const char *fmt, const char *a = "", const char *b = "") {
  Say(fmt, a, b, "\n");
  return kExitFailure;
}

int UsageError(const char *fmt, const char *a = "") {
  Say(fmt, a, "", "\n(keelpc --help for usage)\n");
  return kExitUsage;
}

bool MakeDirs(const char *path) {
  char buf[kPcPathMax];
  if (std::strlen(path) >= sizeof buf) return false;
  std::strcpy(buf, path);
  for (char *p = buf + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  return mkdir(buf, 0755) == 0 || errno == EEXIST;
}

// An absolute form of path (which need not exist yet).
bool Absolute(const char *path, char *out, size_t n) {
  if (path[0] == '/') return std::snprintf(out, n, "%s", path) < static_cast<int>(n);
  char cwd[kPcPathMax];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  return std::snprintf(out, n, "%s/%s", cwd, path) < static_cast<int>(n);
}

const char *MachineDir() {
  static char dir[kPcPathMax];
  if (!Absolute(PcDefaultDirectory(), dir, sizeof dir)) return PcDefaultDirectory();
  return dir;
}

// "C", "C=DIR" or "C,keelhaven"; false with the usage message in why.
bool ParseDriveOption(const char *val, PcMachine &m, bool seen[26], char *why, size_t n) {
  const char *sep = std::strpbrk(val, "=,");
  size_t ll = sep ? static_cast<size_t>(sep - val) : std::strlen(val);
  int d = -1;
  if (ll >= 1 && ll <= 2) {
    char letter[3] = {};
    std::memcpy(letter, val, ll);
    d = PcParseDriveLetter(letter);
  }
  if (d < 2 || (sep != nullptr && *sep == ',' && std::strcmp(sep + 1, "keelhaven") != 0)) {
    std::snprintf(why, n, "bad --drive %s (L[=DIR|,keelhaven], L from C to Z)", val);
    return false;
  }
  if (seen[d]) {
    std::snprintf(why, n, "drive %c: is given twice (--drive %s)", 'A' + d, val);
    return false;
  }
  seen[d] = true;
  m.drives[d] = PcDriveKind::Disk;
  m.driveDir[d][0] = '\0';
  if (sep == nullptr) return true;
  if (*sep == ',') {
    m.drives[d] = PcDriveKind::Keelhaven;
    return true;
  }
  struct stat st;
  if (sep[1] == '\0' || !Absolute(sep + 1, m.driveDir[d], sizeof m.driveDir[d])) {
    std::snprintf(why, n, "bad --drive %s (L[=DIR|,keelhaven], L from C to Z)", val);
    return false;
  }
  if (stat(m.driveDir[d], &st) != 0) {
    std::snprintf(why, n, "--drive %s: the folder %s does not exist (%s)", val, m.driveDir[d], PcCause(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::snprintf(why, n, "--drive %s: %s is not a folder", val, m.driveDir[d]);
    return false;
  }
  return true;
}

// The versions the simulated DOS can be made to report: DOS 2 to 8, and
// the numbers OS/2 (10, 20) and Windows (30) give, so that programs'
// refusals of them can be tried.
bool KnownDosVersion(uint8_t major) { return (major >= 2 && major <= 8) || major == 10 || major == 20 || major == 30; }

// The kit's data files (KH.SYS and the command interpreter) beside the
// programs, in ../share/keelhaven, appear as C:\KEELHAVE.
void AddKitFiles(PcMachine &m, bool pathGiven) {
  char self[kPcPathMax];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return;
  self[len] = '\0';
  char *slash = std::strrchr(self, '/');
  if (slash == nullptr) return;
  *slash = '\0';
  char data[kPcPathMax + 32];
  std::snprintf(data, sizeof data, "%s/../share/keelhaven", self);
  char real[kPcPathMax];
  if (realpath(data, real) == nullptr) return;
  if (m.mountCount < kPcMaxMounts && PcSetMount(m.mounts[m.mountCount], "C:\\KEELHAVE", real))
    ++m.mountCount;
  std::strcpy(m.comspec, "C:\\KEELHAVE\\COMMAND.COM");
  if (!pathGiven) std::strcpy(m.path, "C:\\KEELHAVE");
}

// A hard disk without a folder of its own gets drive-x in the PC's
// directory.
bool MakeDriveFolders(const PcMachine &m, const char *dir) {
  for (int d = 2; d < 26; ++d) {
    if (m.drives[d] != PcDriveKind::Disk || m.driveDir[d][0] != '\0') continue;
    char path[kPcPathMax + 16];
    std::snprintf(path, sizeof path, "%s/drive-%c", dir, 'a' + d);
    if (!MakeDirs(path)) return false;
  }
  return true;
}

int CmdInit(int argc, char **argv) {
  PcMachine m;
  m.drives[0] = PcDriveKind::Floppy;
  m.drives[1] = PcDriveKind::Floppy;
  bool floppyGiven = false;
  bool pathGiven = false;
  bool noFloppy = false, floppyOption = false;
  bool unitSeen[kPcUnits] = {};
  bool driveSeen[26] = {};
  for (int i = 0; i < argc; ++i) {
    const char *opt = argv[i];
    const char *val = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&]() { return val != nullptr; };
    if (std::strcmp(opt, "--no-floppy") == 0) {
      if (floppyOption) return UsageError("--no-floppy contradicts --floppy");
      noFloppy = true;
      floppyGiven = true;
      for (PcUnitDesc &u : m.units) u = PcUnitDesc{};
      continue;
    }
    if (!need()) return UsageError("%s needs a value", opt);
    ++i;
    if (std::strcmp(opt, "--dos") == 0) {
      if (!PcParseDosVersion(val, m.dosMajor, m.dosMinor) || !KnownDosVersion(m.dosMajor))
        return UsageError("bad DOS version %s (2.0 to 8.x, or 10.x, 20.x, 30.x)", val);
    } else if (std::strcmp(opt, "--lastdrive") == 0) {
      int d = PcParseDriveLetter(val);
      if (d < 2) return UsageError("bad LASTDRIVE %s (C to Z)", val);
      m.lastDrive = static_cast<char>('A' + d);
    } else if (std::strcmp(opt, "--floppy") == 0) {
      if (noFloppy) return UsageError("--floppy contradicts --no-floppy");
      floppyOption = true;
      if (!floppyGiven) {
        for (PcUnitDesc &u : m.units) u = PcUnitDesc{};
        floppyGiven = true;
      }
      char unitText[4] = {};
      const char *eq = std::strchr(val, '=');
      size_t ul = eq ? static_cast<size_t>(eq - val) : std::strlen(val);
      if (ul != 1) return UsageError("bad --floppy %s (UNIT=IMAGE[,type=N])", val);
      unitText[0] = val[0];
      int u = PcParseDriveLetter(unitText);
      if (u < 0 || u >= kPcUnits) return UsageError("bad diskette unit in %s (A to D)", val);
      if (unitSeen[u]) return UsageError("diskette unit %s is given twice", unitText);
      unitSeen[u] = true;
      PcUnitDesc &ud = m.units[u];
      ud = PcUnitDesc{};
      ud.present = true;
      char image[kPcPathMax] = {};
      if (eq != nullptr) {
        const char *rest = eq + 1;
        const char *comma = std::strstr(rest, ",type=");
        size_t il = comma ? static_cast<size_t>(comma - rest) : std::strlen(rest);
        if (il >= sizeof image) return UsageError("image path too long in %s", val);
        std::memcpy(image, rest, il);
        if (comma != nullptr) {
          char *end = nullptr;
          long t = std::strtol(comma + 6, &end, 10);
          // The BIOS drive types: 1 360 KB, 2 1.2 MB, 3 720 KB, 4 1.44 MB, 5 and 6 2.88 MB.
          if (end == comma + 6 || *end != '\0' || t < 1 || t > 6)
            return UsageError("bad drive type in %s (1 to 6)", val);
          ud.type = static_cast<uint8_t>(t);
        }
      }
      if (image[0] != '\0' && !Absolute(image, ud.image, sizeof ud.image))
        return UsageError("image path too long in %s", val);
    } else if (std::strcmp(opt, "--drive") == 0) {
      char why[kPcPathMax * 2 + 128];
      if (!ParseDriveOption(val, m, driveSeen, why, sizeof why)) return UsageError("%s", why);
    } else if (std::strcmp(opt, "--path") == 0) {
      if (std::strlen(val) >= sizeof m.path) return UsageError("--path too long");
      std::strcpy(m.path, val);
      pathGiven = true;
    } else if (std::strcmp(opt, "--fault") == 0) {
      char buf[128];
      if (std::strlen(val) >= sizeof buf) return UsageError("bad --fault %s", val);
      std::strcpy(buf, val);
      char *parts[5] = {};
      int n = 0;
      for (char *p = buf; n < 5;) {
        parts[n++] = p;
        char *c = std::strchr(p, ':');
        if (c == nullptr) break;
        *c = '\0';
        p = c + 1;
      }
      if (n < 3 || m.faultCount >= kPcMaxFaults ||
          !PcParseFault(parts[0], parts[1], parts[2], n > 3 ? parts[3] : nullptr,
                        n > 4 ? parts[4] : nullptr, m.faults[m.faultCount])) {
        return UsageError("bad --fault %s (UNIT:OP:C/H/S[:STATUS[:COUNT]])", val);
      }
      ++m.faultCount;
    } else if (std::strcmp(opt, "--clock") == 0) {
      if (!PcParseClock(val, m)) return UsageError("bad --clock %s (YYYY-MM-DD HH:MM:SS)", val);
    } else if (std::strcmp(opt, "--trace") == 0) {
      if (!Absolute(val, m.trace, sizeof m.trace)) return UsageError("trace path too long");
    } else {
      return UsageError("unknown option %s", opt);
    }
  }
  if (!floppyGiven) m.units[0].present = true;
  // machine.txt keeps one statement a line: a name with a line break in it
  // would be read back as something else.
  auto broken = [](const char *name) { return std::strpbrk(name, "\r\n") != nullptr; };
  for (const PcUnitDesc &u : m.units)
    if (broken(u.image)) return UsageError("%s: a name with a line break cannot be kept in machine.txt", u.image);
  for (const auto &folder : m.driveDir)
    if (broken(folder)) return UsageError("%s: a name with a line break cannot be kept in machine.txt", folder);
  if (broken(m.trace) || broken(m.path))
    return UsageError("%s: a name with a line break cannot be kept in machine.txt", broken(m.trace) ? m.trace : m.path);
  // An image of the wrong size would be taken for a diskette and partly
  // overwritten by a format before it failed; a missing one is an empty drive,
  // which is said, since a mistyped name would look just like it.
  for (int i = 0; i < kPcUnits; ++i) {
    const PcUnitDesc &u = m.units[i];
    struct stat st;
    if (!u.present || u.image[0] == '\0') continue;
    if (stat(u.image, &st) != 0) {
      char letter[2] = {static_cast<char>('A' + i), '\0'};
      Say("note: %s does not exist; drive %s: has no diskette until it does", u.image, letter, "\n");
      continue;
    }
    if (!S_ISREG(st.st_mode)) return Fail("%s is not a diskette image (not a regular file)", u.image);
    if (st.st_size != static_cast<off_t>(kPcImageSize)) {
      char found[32];
      std::snprintf(found, sizeof found, "%lld", static_cast<long long>(st.st_size));
      return Fail("%s is %s bytes; a 1.44 MB diskette image is 1474560 bytes (keelpc newdisk makes one)",
                  u.image, found);
    }
  }
  char err[kPcPathMax + 128];
  if (!PcDrivesWithinLastDrive(m, err, sizeof err)) return UsageError("%s", err);
  const char *dir = MachineDir();
  AddKitFiles(m, pathGiven);
  if (!MakeDirs(dir)) return Fail("cannot make %s: %s", dir, PcCause(errno));
  if (!MakeDriveFolders(m, dir)) return Fail("cannot make the drive folders in %s: %s", dir, PcCause(errno));
  if (!PcWriteDescription(dir, m, err, sizeof err)) return Fail("%s", err);
  // A remade PC is booted afresh: nothing of the old one stays resident.
  if (!PcAttach(dir, err, sizeof err)) return Fail("%s", err);
  if (!PcBoot(err, sizeof err)) return Fail("%s", err);
  PcDetach();
  return 0;
}

int CmdReboot() {
  char err[kPcPathMax + 128];
  if (!PcAttach(MachineDir(), err, sizeof err)) return Fail("%s", err);
  bool ok = PcBoot(err, sizeof err);
  PcDetach();
  return ok ? 0 : Fail("%s", err);
}

bool IsExecutable(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// The kit's DOS programs that live beside keelpc: the disk programs, the
// loader's auxiliary programs and the command interpreter.  keelpc itself,
// keelconv or anything else there is no program of the PC.
const char *const kKitPrograms[] = {"keeldir", "keelfmt", "keelload", "keelaux1", "keelaux2", "keelaux3", "keelcmd"};

// A DOS program name as users type it: any case, with or without .EXE or
// .COM.  The kit's program of that name beside keelpc, or false.
bool FindKitProgram(const char *name, char *out, size_t n) {
  char lower[64];
  size_t k = 0;
  for (const char *p = name; *p != '\0'; ++p) {
    if (k + 1 >= sizeof lower) return false;
    char c = *p;
    lower[k++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  lower[k] = '\0';
  char *dot = std::strrchr(lower, '.');
  if (dot != nullptr && (std::strcmp(dot, ".exe") == 0 || std::strcmp(dot, ".com") == 0)) *dot = '\0';
  bool known = false;
  for (const char *kit : kKitPrograms) known = known || std::strcmp(lower, kit) == 0;
  if (!known) return false;
  char self[kPcPathMax];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return false;
  self[len] = '\0';
  char *slash = std::strrchr(self, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  return std::snprintf(out, n, "%s/%s", self, lower) < static_cast<int>(n) && IsExecutable(out);
}

// A program on the PC's own drives, found as DOS finds one typed at the
// prompt: as named when it names a drive or folder, else in the current
// directory and then along the PATH; with the extension given, else as
// .COM and .EXE.  Needs the PC attached.
bool FindDosProgram(const char *name, char *out, size_t n) {
  if (std::strlen(name) >= kPcDosPathMax - 8) return false;
  bool located = std::strchr(name, '\\') != nullptr || (name[0] != '\0' && name[1] == ':');
  const char *base = std::strrchr(name, '\\');
  base = base != nullptr ? base + 1 : name;
  bool hasExtension = std::strchr(base, '.') != nullptr;
  char places[kPcDosPathMax * 8] = "";
  if (!located) std::snprintf(places, sizeof places, ";%s", PcDescription().path);
  const char *at = places;
  do {
    const char *end = std::strchr(at, ';');
    size_t pl = end ? static_cast<size_t>(end - at) : std::strlen(at);
    for (const char *ext : {"", ".COM", ".EXE"}) {
      if (hasExtension && ext[0] != '\0') continue;
      char dos[kPcDosPathMax * 2];
      bool slash = pl > 0 && at[pl - 1] != '\\';
      std::snprintf(dos, sizeof dos, "%.*s%s%s%s", static_cast<int>(pl), at, slash ? "\\" : "", name, ext);
      if (PcHostPath(dos, out, n) == 0 && IsExecutable(out)) return true;
    }
    at = end != nullptr ? end + 1 : nullptr;
  } while (at != nullptr);
  return false;
}

int NoSuchProgram(const char *name) {
  Say("no disk program %s (the kit's disk programs and those on the PC's drives run)", name, "", "\n");
  return 127;
}

int CmdRun(int argc, char **argv) {
  const char *cd = nullptr;
  if (argc >= 2 && std::strcmp(argv[0], "--cd") == 0) {
    cd = argv[1];
    argc -= 2;
    argv += 2;
  }
  if (argc < 1) return UsageError("run needs a PROGRAM");
  char program[kPcPathMax];
  // A host path would run any host program (a shell, keelpc itself) in the
  // PC's turn; only DOS programs run on the PC.
  bool kit = std::strchr(argv[0], '/') == nullptr && FindKitProgram(argv[0], program, sizeof program);
  if (!kit && std::strchr(argv[0], '/') != nullptr) return NoSuchProgram(argv[0]);
  const char *dir = MachineDir();
  char err[kPcPathMax + 128];
  if (!PcAttach(dir, err, sizeof err)) {
    // The status a disk program gives when it cannot attach by itself.
    Fail("%s", err);
    return kPcExitNoMachine;
  }
  if (PcMemoryWasDamaged()) Fail("%s", kPcDamagedMemoryNote);
  // Every run starts at the prompt of C:\ (or of the directory asked for),
  // as a user would type the program's name there.
  if (!PcSetCurrentDirectory(cd != nullptr ? cd : "C:\\", err, sizeof err) && cd != nullptr) {
    PcDetach();
    return UsageError("%s", err);
  }
  if (!kit && !FindDosProgram(argv[0], program, sizeof program)) {
    PcDetach();
    return NoSuchProgram(argv[0]);
  }
  int lockFd = PcLockFd();
  int flags = fcntl(lockFd, F_GETFD);
  if (flags >= 0) fcntl(lockFd, F_SETFD, flags & ~FD_CLOEXEC);
  char fdText[16];
  std::snprintf(fdText, sizeof fdText, "%d", lockFd);
  setenv("KEELHAVEN_PC", dir, 1);
  setenv("KEELHAVEN_PC_LOCK_FD", fdText, 1);
  unsetenv("KEELHAVEN_PC_NESTED");
  // keelpc becomes the program: its standard streams, its signals (Ctrl-Break
  // is SIGINT) and its exit status are the program's own, and the lock,
  // held by the open lock file, stays with it across exec.
  argv[0] = program;
  execv(program, argv);
  int e = errno;
  PcDetach();
  Fail("cannot run %s: %s", program, PcCause(e));
  return 127;
}

// The program name DOS 4 and later keep in an arena header (blank-padded).
void McbName(uint16_t mcb, char *name);

// What serves a drive: one of DOS's own drivers, or the program whose
// resident memory holds a loaded one.
void DriverName(FarPtr driver, char *out, size_t n) {
  if (driver.seg == 0x0070 && driver.off == 0x0020) return (void)std::snprintf(out, n, "diskette");
  if (driver.seg == 0x0070 && driver.off == 0x0040) return (void)std::snprintf(out, n, "hard disk");
  if (driver.seg == 0x0070 && driver.off == 0x0060) return (void)std::snprintf(out, n, "Keelhaven");
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 4096; ++guard) {
    uint8_t kind = PcPeek8(FarPtr{mcb, 0});
    if (kind != 'M' && kind != 'Z') break;
    uint16_t size = PcPeek16(FarPtr{mcb, 3});
    if (driver.seg > mcb && driver.seg <= mcb + size && PcPeek16(FarPtr{mcb, 1}) != 0) {
      char name[9] = {};
      McbName(mcb, name);
      std::snprintf(out, n, "%s", name[0] ? name : "loaded");
      return;
    }
    if (kind == 'Z') break;
    mcb = static_cast<uint16_t>(mcb + 1 + size);
  }
  std::snprintf(out, n, "loaded");
}

// The program name DOS 4 and later keep in an arena header (blank-padded).
void McbName(uint16_t mcb, char *name) {
  int len = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t c = PcPeek8(FarPtr{mcb, static_cast<uint16_t>(8 + i)});
    if (c < 0x20 || c >= 0x7F) break;
    name[i] = static_cast<char>(c);
    if (c != ' ') len = i + 1;
  }
  name[len] = '\0';
}

int CmdShow() {
  char err[kPcPathMax + 128];
  if (!PcAttach(MachineDir(), err, sizeof err)) return Fail("%s", err);
  if (PcMemoryWasDamaged()) Fail("%s", kPcDamagedMemoryNote);
  const PcMachine &m = PcDescription();
  DosVersion v = DosGetVersion();
  FarPtr lol = DosListOfLists();
  std::printf("PC in %s\n", PcDirectoryPath());
  std::printf("DOS %u.%02u, LASTDRIVE %c, list of lists at %04X:%04X\n", v.major, v.minor,
              'A' + PcPeek8(FarAdd(lol, kLolLastDrive)) - 1, lol.seg, lol.off);
  std::printf("\nDiskette units:\n");
  bool any = false;
  for (int u = 0; u < kPcUnits; ++u) {
    const PcUnitDesc &ud = m.units[u];
    if (!ud.present) continue;
    any = true;
    std::printf("  %c: unit %d, drive type %u, ", 'A' + u, u, ud.type);
    // What was opened is what is described; only an image that cannot be
    // opened is looked up by its name.
    struct stat st;
    int readable = ud.image[0] != '\0' ? open(ud.image, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    int readError = readable < 0 ? errno : 0;
    const bool found = readable >= 0 ? fstat(readable, &st) == 0 : ud.image[0] != '\0' && stat(ud.image, &st) == 0;
    if (readable >= 0) close(readable);
    if (ud.image[0] == '\0') {
      std::printf("no diskette\n");
    } else if (!found) {
      PcPutMessage(stdout, ud.image);
      std::printf(" (missing: not ready)\n");
    } else if (S_ISDIR(st.st_mode)) {
      PcPutMessage(stdout, ud.image);
      std::printf(" (a folder, not a diskette image: not ready)\n");
    } else if (!S_ISREG(st.st_mode)) {
      PcPutMessage(stdout, ud.image);
      std::printf(" (not a regular file: not ready)\n");
    } else if (readable < 0) {
      PcPutMessage(stdout, ud.image);
      std::printf(" (cannot read: %s)\n", PcCause(readError));
    } else if (st.st_size != static_cast<off_t>(kPcImageSize)) {
      PcPutMessage(stdout, ud.image);
      std::printf(" (%lld bytes, not a 1.44 MB diskette: not ready)\n", static_cast<long long>(st.st_size));
    } else {
      PcPutMessage(stdout, ud.image);
      std::printf(" (%lld bytes%s)\n", static_cast<long long>(st.st_size),
                  (st.st_mode & 0222) == 0 ? ", write-protected" : "");
    }
  }
  if (!any) std::printf("  none\n");
  for (int i = 0; i < m.faultCount; ++i) {
    const PcFault &f = m.faults[i];
    std::printf("  fault: unit %c cylinder %u head %u sector %u status %02Xh count %d\n",
                'A' + f.unit, f.cylinder, f.head, f.sector, f.status, f.count);
  }
  std::printf("\nDrive table (%u block devices):\n", PcPeek8(FarAdd(lol, kLolBlockDevices)));
  FarPtr cds = PcPeekFar(FarAdd(lol, kLolCds));
  uint8_t last = PcPeek8(FarAdd(lol, kLolLastDrive));
  for (uint8_t d = 0; d < last; ++d) {
    FarPtr e = FarAdd(cds, static_cast<uint16_t>(d * PcCdsEntrySize()));
    uint16_t flags = PcPeek16(FarAdd(e, kCdsFlags));
    if ((flags & 0xC000) == 0) {
      std::printf("  %c:  no drive\n", 'A' + d);
      continue;
    }
    FarPtr dpb = PcPeekFar(FarAdd(e, kCdsDpb));
    FarPtr driver = PcPeekFar(FarAdd(dpb, PcDpbDriverOffset()));
    DosFreeSpace fs = DosGetFreeSpace(static_cast<uint8_t>(d + 1));
    char driverName[16];
    DriverName(driver, driverName, sizeof driverName);
    if (fs.sectorsPerCluster == 0xFFFF) {
      std::printf("  %c:  %-13s DPB %04X:%04X  driver %04X:%04X  not ready\n", 'A' + d,
                  driverName, dpb.seg, dpb.off, driver.seg, driver.off);
      continue;
    }
    std::printf("  %c:  %-13s DPB %04X:%04X  driver %04X:%04X  %u bytes/sector, %u sector(s)/cluster, %u clusters, %u free\n",
                'A' + d, driverName, dpb.seg, dpb.off, driver.seg, driver.off,
                fs.bytesPerSector, fs.sectorsPerCluster, fs.totalClusters, fs.freeClusters);
  }
  std::printf("\nMemory chain:\n");
  uint16_t mcb = PcFirstMcb();
  for (int guard = 0; guard < 4096; ++guard) {
    uint8_t kind = PcPeek8(FarPtr{mcb, 0});
    if (kind != 'M' && kind != 'Z') {
      std::printf("  %04X  chain damaged\n", mcb);
      break;
    }
    uint16_t owner = PcPeek16(FarPtr{mcb, 1});
    uint16_t size = PcPeek16(FarPtr{mcb, 3});
    char name[32] = {};
    McbName(mcb, name);
    if (name[0] == '\0' && owner != 0 && owner != 8) {
      char ownerName[9] = {};
      McbName(static_cast<uint16_t>(owner - 1), ownerName);
      bool env = PcPeek16(FarPtr{owner, 0x2C}) == mcb + 1;
      std::snprintf(name, sizeof name, "%s of %s", env ? "environment" : "memory", ownerName);
    }
    const char *what = owner == 0 ? "free" : owner == 8 ? "DOS" : name;
    std::printf("  %04X  %6u bytes  owner %04X  %s\n", static_cast<unsigned>(mcb + 1),
                static_cast<unsigned>(size) * 16u, owner, what);
    if (kind == 'Z') break;
    mcb = static_cast<uint16_t>(mcb + 1 + size);
  }
  char chainErr[128];
  bool consistent = PcCheckMemoryChain(chainErr, sizeof chainErr);
  if (consistent) std::printf("  memory chain consistent\n");
  else std::printf("  %s\n", chainErr);
  PcDetach();
  // What show found wrong is its result too, for scripts that check a PC.
  if (!consistent) return Fail("the memory chain is damaged; keelpc reboot starts the PC afresh");
  return 0;
}

int CmdNewdisk(int argc, char **argv) {
  bool force = false;
  const char *image = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--force") == 0) force = true;
    else if (image == nullptr) image = argv[i];
    else return UsageError("newdisk takes one IMAGE");
  }
  if (image == nullptr) return UsageError("newdisk needs an IMAGE");
  struct stat st;
  if (!force && stat(image, &st) == 0) return Fail("%s exists (use --force to replace it)", image);
  char tmp[kPcPathMax + 16];
  std::snprintf(tmp, sizeof tmp, "%s.new", image);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("cannot write %s: %s", tmp, PcCause(errno));
  static const char zeros[18 * 512] = {};
  bool ok = true;
  for (int t = 0; t < 160 && ok; ++t) ok = write(fd, zeros, sizeof zeros) == sizeof zeros;
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(tmp, image) != 0) {
    int e = errno;
    unlink(tmp);
    return Fail("cannot write %s: %s", image, PcCause(e));
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const char *cmd = argv[1];
  if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0 ||
      std::strcmp(cmd, "help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(cmd, "--version") == 0) {
    std::puts("keelpc 0.1.0");
    return 0;
  }
  if (std::strcmp(cmd, "init") == 0) return CmdInit(argc - 2, argv + 2);
  if (std::strcmp(cmd, "run") == 0) return CmdRun(argc - 2, argv + 2);
  if (std::strcmp(cmd, "reboot") == 0 && argc == 2) return CmdReboot();
  if (std::strcmp(cmd, "show") == 0 && argc == 2) return CmdShow();
  if (std::strcmp(cmd, "newdisk") == 0) return CmdNewdisk(argc - 2, argv + 2);
  return UsageError("unknown command %s", cmd);
}
