// The diskette BIOS over 1,474,560-byte image files in logical block order
// (block n at byte 512 n; block n is cylinder n / 36, head (n % 36) / 18,
// sector n % 18 + 1).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

constexpr uint8_t kCylinders = 80;
constexpr uint8_t kHeads = 2;
constexpr uint8_t kSectors = 18;
constexpr size_t kSectorSize = 512;

constexpr uint8_t kStOk = 0x00;
constexpr uint8_t kStBadCommand = 0x01;
constexpr uint8_t kStWriteProtected = 0x03;
constexpr uint8_t kStSectorNotFound = 0x04;
constexpr uint8_t kStDmaBoundary = 0x09;
constexpr uint8_t kStMediaUnsupported = 0x0C;
constexpr uint8_t kStNotReady = 0x80;

struct UnitState {
  int fd = -1;
  bool writable = false;
  off_t size = 0;  // of the image, as OpenUnit last saw it
};
UnitState gUnits[kPcUnits];
int32_t gFaultLeft[kPcMaxFaults];
bool gFaultsLoaded = false;
uint32_t gCalls[256];
FILE *gTrace = nullptr;
bool gTraceTried = false;

void LoadFaults() {
  if (gFaultsLoaded) return;
  const PcMachine &m = PcDescription();
  for (int i = 0; i < m.faultCount; ++i) gFaultLeft[i] = m.faults[i].count;
  gFaultsLoaded = true;
}

// The first fault that this call meets, consuming one of its count.
// sector 0 in the call = the whole track.
// A break fault's status names the BIOS function that presses it (0: any).
const PcFault *TakeFault(PcFaultOp op, uint8_t unit, uint8_t cyl, uint8_t head, uint8_t first,
                         uint8_t count, uint8_t function = 0) {
  LoadFaults();
  const PcMachine &m = PcDescription();
  for (int i = 0; i < m.faultCount; ++i) {
    const PcFault &f = m.faults[i];
    bool opMatch = f.op == op || (f.op == PcFaultOp::Any && op != PcFaultOp::Corrupt &&
                                  op != PcFaultOp::Break);
    if (!opMatch || f.unit != unit || f.cylinder != cyl || f.head != head) continue;
    if (f.sector != 0 && (f.sector < first || f.sector >= first + count)) continue;
    if (f.op == PcFaultOp::Break && f.status != 0 && f.status != function) continue;
    if (gFaultLeft[i] == 0) continue;
    if (gFaultLeft[i] > 0) --gFaultLeft[i];
    return &f;
  }
  return nullptr;
}

// The kind, size and permission bits of the image (through fd when it is
// open, else by path); 0 or -1 as stat gives.  Only those are asked
// for: a file asked for its times as well, as fstat does, makes the kernel
// give its next write a fine-grained time stamp, which costs an inode
// update in the journal on every write of a format that checks the
// diskette before each track.
int ImageStatus(int fd, const char *image, struct statx &sx) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_SIZE;
  return fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, kWanted, &sx) : statx(AT_FDCWD, image, 0, kWanted, &sx);
}

// Opens the unit's image; 0 or the status a real drive gives.
uint8_t OpenUnit(uint8_t unit, bool forWrite) {
  const PcMachine &m = PcDescription();
  if (unit >= kPcUnits || !m.units[unit].present) return kStBadCommand;
  const char *image = m.units[unit].image;
  if (image[0] == '\0') return kStNotReady;
  // Once open, the image is asked through its descriptor, which spares a
  // path lookup per call: the diskette stays in the drive for the rest of
  // the program run, while its tab (the permission bits) still counts.
  struct statx st;
  int got = ImageStatus(gUnits[unit].fd, image, st);
  // A file of any other size is no 1.44 MB diskette: the drive finds no
  // medium it can read, and nothing is ever written to the file.
  if (got != 0 || !S_ISREG(st.stx_mode) || st.stx_size != kPcImageSize) {
    if (gUnits[unit].fd >= 0) close(gUnits[unit].fd);
    gUnits[unit] = UnitState{};
    return kStNotReady;
  }
  UnitState &u = gUnits[unit];
  u.size = static_cast<off_t>(st.stx_size);
  // The tab of a diskette is its file's write permission bits, whoever
  // runs the program (root included).
  bool tabOpen = (st.stx_mode & 0222) != 0;
  if (forWrite && !tabOpen) return kStWriteProtected;
  if (u.fd >= 0 && (u.writable || !forWrite)) return kStOk;
  if (u.fd >= 0) close(u.fd);
  u = UnitState{};
  int fd = -1;
  int writeError = 0;
  if (tabOpen) {
    fd = open(image, O_RDWR | O_CLOEXEC);
    writeError = fd < 0 ? errno : 0;
  }
  if (fd >= 0) {
    u.writable = true;
  } else {
    // A file the user may not open is no diskette with its tab shut nor
    // one that is not there: the program could only say something false.
    int readFd = open(image, O_RDONLY | O_CLOEXEC);
    int readError = readFd < 0 ? errno : 0;
    if (readFd < 0 && readError != ENOENT) {
      char message[kPcPathMax + 64];
      std::snprintf(message, sizeof message, "cannot read %s: %s", image, PcCause(readError));
      pcimpl::AbortProgram(message);
    }
    if (forWrite && readFd >= 0 && (writeError == EACCES || writeError == EPERM)) {
      close(readFd);
      char message[kPcPathMax + 64];
      std::snprintf(message, sizeof message, "cannot write %s: %s", image, PcCause(writeError));
      pcimpl::AbortProgram(message);
    }
    if (forWrite) {
      if (readFd >= 0) close(readFd);
      return kStWriteProtected;
    }
    fd = readFd;
  }
  if (fd < 0) return kStNotReady;
  u.fd = fd;
  u.size = static_cast<off_t>(st.stx_size);
  return kStOk;
}

bool ValidChs(uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count) {
  return cyl < kCylinders && head < kHeads && sector >= 1 && count >= 1 &&
         sector + count - 1 <= kSectors;
}

off_t ImageOffset(uint8_t cyl, uint8_t head, uint8_t sector) {
  uint32_t block = (static_cast<uint32_t>(cyl) * kHeads + head) * kSectors + (sector - 1u);
  return static_cast<off_t>(block) * static_cast<off_t>(kSectorSize);
}

// Moves all n bytes with pread or pwrite, taking short transfers and
// interrupted calls; false on an error or the end of the image.
template <class Call, class Bytes>
bool TransferAll(Call call, int fd, Bytes p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t k = call(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
    at += k;
  }
  return true;
}

bool PreadAll(int fd, uint8_t *p, size_t n, off_t at) { return TransferAll(pread, fd, p, n, at); }

bool PwriteAll(int fd, const uint8_t *p, size_t n, off_t at, off_t limit) {
  if (at + static_cast<off_t>(n) > limit) return false;  // never grow an image
  return TransferAll(pwrite, fd, p, n, at);
}

void Trace(const Regs &in, const Regs &out) {
  const char *path = PcDescription().trace;
  if (path[0] == '\0') return;
  if (gTrace == nullptr && !gTraceTried) {
    gTraceTried = true;
    gTrace = std::fopen(path, "a");
  }
  if (gTrace == nullptr) return;
  std::fprintf(gTrace, "int13 ah=%02X al=%02X ch=%02X cl=%02X dh=%02X dl=%02X -> ah=%02X al=%02X cf=%d\n",
               RegHi(in.ax), RegLo(in.ax), RegHi(in.cx), RegLo(in.cx), RegHi(in.dx), RegLo(in.dx),
               RegHi(out.ax), RegLo(out.ax), out.carry ? 1 : 0);
  std::fflush(gTrace);
}

// The unit DL names; nullptr, with the call failed as a bad command, when
// the PC has no such unit.
const PcUnitDesc *NamedUnit(Regs &r) {
  uint8_t unit = RegLo(r.dx);
  if (unit < kPcUnits && PcDescription().units[unit].present) return &PcDescription().units[unit];
  r.ax = RegPair(kStBadCommand, 0);
  r.carry = true;
  return nullptr;
}

// The diskette parameter table INT 1Eh points at.
FarPtr DisketteTable() { return PcPeekFar(FarPtr{0, 0x1E * 4}); }

// Read (02h), write (03h), verify (04h): AL sectors from CH/CL/DH on DL.
void Transfer(Regs &r, PcFaultOp op) {
  uint8_t unit = RegLo(r.dx), count = RegLo(r.ax);
  uint8_t cyl = RegHi(r.cx), sector = static_cast<uint8_t>(RegLo(r.cx) & 0x3F);
  uint8_t head = RegHi(r.dx);
  // Cylinder bits 8-9 live in CL's top bits; a diskette has none.
  bool highCyl = (RegLo(r.cx) & 0xC0) != 0;
  uint8_t st = OpenUnit(unit, op == PcFaultOp::Write);
  if (st == kStOk && (highCyl || !ValidChs(cyl, head, sector, count))) st = kStSectorNotFound;
  const PcFault *f = st == kStOk ? TakeFault(op, unit, cyl, head, sector, count) : nullptr;
  if (f != nullptr) st = f->status;
  size_t bytes = static_cast<size_t>(count) * kSectorSize;
  uint8_t *buf = nullptr;
  if (st == kStOk && op != PcFaultOp::Verify) {
    buf = PcMem(FarPtr{r.es, r.bx}, bytes);
    if (buf == nullptr) st = kStDmaBoundary;
  }
  if (st == kStOk) {
    int fd = gUnits[unit].fd;
    off_t at = ImageOffset(cyl, head, sector);
    if (op == PcFaultOp::Read) {
      if (!PreadAll(fd, buf, bytes, at)) st = kStSectorNotFound;
      const PcFault *bad = st == kStOk ? TakeFault(PcFaultOp::Corrupt, unit, cyl, head, sector, count)
                                       : nullptr;
      if (bad != nullptr) {
        size_t i = bad->sector ? static_cast<size_t>(bad->sector - sector) * kSectorSize : 0;
        buf[i] = static_cast<uint8_t>(buf[i] ^ 0xFF);
      }
    } else if (op == PcFaultOp::Write) {
      if (!PwriteAll(fd, buf, bytes, at, gUnits[unit].size)) st = kStSectorNotFound;
    } else {
      if (at + static_cast<off_t>(bytes) > gUnits[unit].size) st = kStSectorNotFound;
    }
  }
  SetRegHi(r.ax, st);
  SetRegLo(r.ax, st == kStOk ? count : 0);
  r.carry = st != kStOk;
}

// Format track (05h): AL sectors, CH cylinder, DH head, ES:BX the address
// fields (C, H, R, N per sector).  Every sector named is filled with the
// fill byte of the parameter table that INT 1Eh points at.
void FormatTrack(Regs &r) {
  uint8_t unit = RegLo(r.dx), count = RegLo(r.ax);
  uint8_t cyl = RegHi(r.cx), head = RegHi(r.dx);
  uint8_t st = OpenUnit(unit, true);
  if (st == kStOk && (cyl >= kCylinders || head >= kHeads || count == 0 || count > kSectors))
    st = kStSectorNotFound;
  const PcFault *f = st == kStOk ? TakeFault(PcFaultOp::Format, unit, cyl, head, 1, kSectors)
                                 : nullptr;
  if (f != nullptr) st = f->status;
  uint8_t *fields = st == kStOk ? PcMem(FarPtr{r.es, r.bx}, static_cast<size_t>(count) * 4)
                                : nullptr;
  if (st == kStOk && fields == nullptr) st = kStDmaBoundary;
  if (st == kStOk) {
    // The fill byte hardly ever changes between tracks: the track of it is
    // made again only when it does.
    static uint8_t track[kSectors * kSectorSize];
    static int trackFill = -1;
    uint8_t fill = PcPeek8(FarAdd(DisketteTable(), 8));
    if (trackFill != fill) {
      std::memset(track, fill, sizeof track);
      trackFill = fill;
    }
    int fd = gUnits[unit].fd;
    off_t limit = gUnits[unit].size;
    // The image holds the standard layout only: fields that name another
    // track, a sector outside 1..18 or another size leave a track the image
    // cannot represent.
    auto valid = [&](uint8_t i) {
      const uint8_t *af = fields + 4 * i;
      return af[0] == cyl && af[1] == head && af[2] >= 1 && af[2] <= kSectors && af[3] == 2;
    };
    // Fields that name consecutive sectors go to the image in one write.
    for (uint8_t i = 0; i < count && st == kStOk;) {
      if (!valid(i)) {
        st = kStSectorNotFound;
        break;
      }
      uint8_t first = fields[4 * i + 2], run = 1;
      while (i + run < count && valid(static_cast<uint8_t>(i + run)) &&
             fields[4 * (i + run) + 2] == first + run)
        ++run;
      if (!PwriteAll(fd, track, run * kSectorSize, ImageOffset(cyl, head, first), limit))
        st = kStSectorNotFound;
      i = static_cast<uint8_t>(i + run);
    }
  }
  SetRegHi(r.ax, st);
  r.carry = st != kStOk;
}

void DriveParameters(Regs &r) {
  const PcUnitDesc *named = NamedUnit(r);
  if (named == nullptr) return;
  const PcMachine &m = PcDescription();
  uint8_t type = named->type;
  uint8_t maxCyl = 79, maxSector = 18;
  switch (type) {
    case 1: maxCyl = 39; maxSector = 9; break;
    case 2: maxSector = 15; break;
    case 3: maxSector = 9; break;
    case 5:
    case 6: maxSector = 36; break;
    default: break;
  }
  uint8_t units = 0;
  for (const PcUnitDesc &u : m.units) units = static_cast<uint8_t>(units + (u.present ? 1 : 0));
  r.ax = 0;
  r.bx = type;
  r.cx = RegPair(maxCyl, maxSector);
  r.dx = RegPair(1, units);
  FarPtr table = DisketteTable();
  r.es = table.seg;
  r.di = table.off;
  r.carry = false;
}

// Set media type for format (18h): CH max cylinder, CL sectors per track.
void SetMediaType(Regs &r) {
  const PcUnitDesc *named = NamedUnit(r);
  if (named == nullptr) return;
  uint8_t unit = RegLo(r.dx);
  uint8_t type = named->type;
  bool hd = RegHi(r.cx) == 79 && (RegLo(r.cx) & 0x3F) == 18;
  if (!hd || (type != 4 && type != 5 && type != 6)) {
    SetRegHi(r.ax, kStMediaUnsupported);
    r.carry = true;
    return;
  }
  uint8_t st = OpenUnit(unit, false);
  if (st != kStOk) {
    SetRegHi(r.ax, st);
    r.carry = true;
    return;
  }
  SetRegHi(r.ax, kStOk);
  r.carry = false;
  r.es = pcimpl::kBiosSeg;
  r.di = pcimpl::kBiosDisketteTableOff;
}

}  // namespace

namespace pcimpl {
void DisketteDetach() {
  for (UnitState &u : gUnits) {
    if (u.fd >= 0) close(u.fd);
    u = UnitState{};
  }
  gFaultsLoaded = false;
  if (gTrace != nullptr) std::fclose(gTrace);
  gTrace = nullptr;
  gTraceTried = false;
  std::memset(gCalls, 0, sizeof gCalls);
}
}  // namespace pcimpl

uint32_t PcDisketteCalls(uint8_t function) { return gCalls[function]; }
void PcResetDisketteCalls() { std::memset(gCalls, 0, sizeof gCalls); }

void Int13(Regs &r) {
  Regs in = r;
  uint8_t fn = RegHi(r.ax);
  ++gCalls[fn];
  if (RegLo(r.dx) >= 0x80 && fn != 0x00) {
    // No fixed disks behind the BIOS here.
    r.ax = RegPair(kStBadCommand, RegLo(r.ax));
    r.carry = true;
    Trace(in, r);
    return;
  }
  // An injected Ctrl-Break arrives as the user's would: a SIGINT that DOS
  // notices at its next console call.
  if (fn >= 0x02 && fn <= 0x05) {
    bool track = fn == 0x05;  // a format names the whole track
    uint8_t first = track ? 1 : static_cast<uint8_t>(RegLo(r.cx) & 0x3F);
    uint8_t count = track ? kSectors : RegLo(r.ax);
    const PcFault *f = TakeFault(PcFaultOp::Break, RegLo(r.dx), RegHi(r.cx), RegHi(r.dx), first,
                                 count, fn);
    if (f != nullptr) std::raise(SIGINT);
  }
  switch (fn) {
    case 0x00:
      SetRegHi(r.ax, kStOk);
      r.carry = false;
      break;
    case 0x01: {
      uint8_t last = PcPeek8(FarPtr{pcimpl::kBiosDataSeg, 0x41});
      r.ax = RegPair(last, last);
      r.carry = last != 0;
      Trace(in, r);
      return;  // does not change the last status
    }
    case 0x02: Transfer(r, PcFaultOp::Read); break;
    case 0x03: Transfer(r, PcFaultOp::Write); break;
    case 0x04: Transfer(r, PcFaultOp::Verify); break;
    case 0x05: FormatTrack(r); break;
    case 0x08: DriveParameters(r); break;
    case 0x18: SetMediaType(r); break;
    default:
      SetRegHi(r.ax, kStBadCommand);
      r.carry = true;
      break;
  }
  PcPoke8(FarPtr{pcimpl::kBiosDataSeg, 0x41}, RegHi(r.ax));
  Trace(in, r);
}
