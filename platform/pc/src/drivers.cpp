// DOS and block device drivers: BPB to DPB, get DPB, the IOCTL calls the
// loader asks, and the free count that DOS works out from a driver's FAT.
//
// The drives present at boot are served by DOS's own drivers, whose DPBs
// are complete.  A drive whose driver was loaded later is asked the way
// DOS asks it: media check, build BPB when the medium may have changed or
// the DPB was never used, and reads of the FAT for the free count.  A
// driver's error goes to the critical-error handler (INT 24h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

constexpr uint16_t kStatusError = 0x8000;
constexpr uint16_t kStatusBusy = 0x0200;
constexpr uint16_t kCritIgnore = 0, kCritRetry = 1, kCritAbort = 2;

bool NativeDriver(FarPtr driver) { return driver.seg == pcimpl::kDeviceSeg; }

FarPtr Request() { return pcimpl::Priv(pcimpl::kPrivRequest); }
FarPtr DosStack() { return FarPtr{pcimpl::kDosStackSeg, pcimpl::kDosStackTop}; }

uint16_t AccessFlagOffset() { return pcimpl::DosIsV4() ? 0x18 : 0x17; }

// Sends one request to the driver of dpb; the returned status word (with
// the error bit when the call itself went astray).
uint16_t Send(FarPtr dpb, uint8_t command, uint8_t length) {
  FarPtr rq = Request();
  for (uint16_t i = 0; i < 0x20; ++i) PcPoke8(FarAdd(rq, i), 0);
  PcPoke8(rq, length);
  PcPoke8(FarAdd(rq, 1), PcPeek8(FarAdd(dpb, 1)));
  PcPoke8(FarAdd(rq, 2), command);
  PcPoke8(FarAdd(rq, 13), PcPeek8(FarAdd(dpb, static_cast<uint16_t>(AccessFlagOffset() - 1))));
  return 0;
}

uint16_t Call(FarPtr dpb) {
  FarPtr driver = PcPeekFar(FarAdd(dpb, PcDpbDriverOffset()));
  if (!PcCallDriver(driver, Request(), DosStack())) return kStatusError | 0x0C;  // general failure
  return PcPeek16(FarAdd(Request(), 3));
}

// The critical-error handler's answer for a failed request; DOS itself
// aborts the program when told to.
uint16_t CriticalError(uint8_t drive, uint16_t status, bool write, FarPtr driver) {
  Regs r;
  r.ax = RegPair(static_cast<uint8_t>(write ? 0x01 : 0x00), drive);
  r.di = static_cast<uint16_t>(status & 0xFF);
  r.bp = driver.seg;
  r.si = driver.off;
  if (!PcCallVector(0x24, r)) SetRegLo(r.ax, 3);  // a handler only real code knows: fail
  uint8_t action = RegLo(r.ax);
  if (action == kCritAbort) {
    pcimpl::EndProgramAs(0, 2, false, 0);
    PcDetach();
    std::exit(0);
  }
  return action;
}

// A request that the critical-error handler may have retried; true when it
// succeeded in the end.
template <typename Prepare>
bool Ask(FarPtr dpb, Prepare prepare, bool write = false) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    prepare();
    uint16_t st = Call(dpb);
    if ((st & kStatusError) == 0) return true;
    uint16_t action =
        CriticalError(PcPeek8(dpb), st, write, PcPeekFar(FarAdd(dpb, PcDpbDriverOffset())));
    if (action == kCritIgnore) return true;
    if (action != kCritRetry) return false;
  }
  return false;
}

// Media check and, when needed, build BPB.  False when the drive failed.
bool Refresh(FarPtr dpb) {
  FarPtr rq = Request();
  uint8_t changed = 0;
  if (!Ask(dpb, [&] { Send(dpb, 1, 15); })) return false;
  changed = PcPeek8(FarAdd(rq, 14));
  bool neverUsed = PcPeek8(FarAdd(dpb, AccessFlagOffset())) == 0xFF;
  if (changed == 1 && !neverUsed) return true;
  FarPtr buffer = pcimpl::DosSectorBuffer();
  if (!Ask(dpb, [&] {
        Send(dpb, 2, 22);
        PcPokeFar(FarAdd(rq, 14), buffer);
      }))
    return false;
  FarPtr bpb = PcPeekFar(FarAdd(rq, 18));
  PcTranslateBpb(bpb, dpb);
  PcPoke8(FarAdd(dpb, AccessFlagOffset()), 0);
  return true;
}

// Free clusters counted from the first FAT, read through the driver.
bool CountFree(FarPtr dpb, uint16_t &freeClusters) {
  uint16_t bps = PcPeek16(FarAdd(dpb, 2));
  uint16_t reserved = PcPeek16(FarAdd(dpb, 6));
  uint16_t highest = PcPeek16(FarAdd(dpb, 0x0D));
  if (bps == 0 || bps > 512 || highest < 2) return false;
  bool fat16 = highest >= 0xFF6;
  FarPtr buffer = pcimpl::DosSectorBuffer();
  FarPtr rq = Request();
  uint32_t count = 0;
  uint32_t cachedSector = 0xFFFFFFFF;
  uint8_t pair[2];
  auto byteAt = [&](uint32_t off, uint8_t &out) {
    uint32_t sector = reserved + off / bps;
    if (sector != cachedSector) {
      if (!Ask(dpb, [&] {
            Send(dpb, 4, 22);
            PcPokeFar(FarAdd(rq, 14), buffer);
            PcPoke16(FarAdd(rq, 18), 1);
            PcPoke16(FarAdd(rq, 20), static_cast<uint16_t>(sector));
          }))
        return false;
      cachedSector = sector;
    }
    out = PcPeek8(FarAdd(buffer, static_cast<uint16_t>(off % bps)));
    return true;
  };
  for (uint32_t c = 2; c <= highest; ++c) {
    uint32_t off = fat16 ? c * 2 : c * 3 / 2;
    if (!byteAt(off, pair[0]) || !byteAt(off + 1, pair[1])) return false;
    uint16_t v = static_cast<uint16_t>(pair[0] | (pair[1] << 8));
    if (!fat16) v = (c & 1) ? static_cast<uint16_t>(v >> 4) : static_cast<uint16_t>(v & 0xFFF);
    if (v == 0) ++count;
  }
  freeClusters = static_cast<uint16_t>(count);
  return true;
}

FarPtr DriveDpb(uint8_t drive) {
  FarPtr cds = pcimpl::CdsEntry(drive);
  if (cds.seg == 0 || (PcPeek16(FarAdd(cds, kCdsFlags)) & 0xC000) == 0) return FarPtr{0, 0};
  FarPtr dpb = PcPeekFar(FarAdd(cds, kCdsDpb));
  if (dpb.seg == 0xFFFF && dpb.off == 0xFFFF) return FarPtr{0, 0};
  return dpb;
}

uint8_t DriveArg(uint8_t d) {
  return d == 0 ? PcPeek8(pcimpl::Priv(pcimpl::kPrivCurrentDrive)) : static_cast<uint8_t>(d - 1);
}

}  // namespace

namespace pcimpl {

FarPtr DosSectorBuffer() { return FarPtr{static_cast<uint16_t>(kFirstMcbSeg + 1), 0}; }

bool Int21Drivers(Regs &r) {
  r.carry = false;
  switch (RegHi(r.ax)) {
    case 0x32: {
      FarPtr dpb = DriveDpb(DriveArg(RegLo(r.dx)));
      bool ok = dpb.seg != 0;
      if (ok && !NativeDriver(PcPeekFar(FarAdd(dpb, PcDpbDriverOffset())))) ok = Refresh(dpb);
      SetRegLo(r.ax, ok ? 0 : 0xFF);
      if (ok) {
        r.ds = dpb.seg;
        r.bx = dpb.off;
      }
      return true;
    }
    case 0x53:
      PcTranslateBpb(FarPtr{r.ds, r.si}, FarPtr{r.es, r.bp});
      return true;
    case 0x44: {
      uint8_t sub = RegLo(r.ax);
      if (sub != 0x08 && sub != 0x0E) return false;
      uint8_t d = DriveArg(RegLo(r.bx));
      FarPtr dpb = DriveDpb(d);
      if (dpb.seg == 0) {
        r.carry = true;
        r.ax = 0x0F;
        return true;
      }
      FarPtr driver = PcPeekFar(FarAdd(dpb, PcDpbDriverOffset()));
      const PcMachine &m = PcDescription();
      if (sub == 0x0E) {
        // Only the diskette driver serves two letters, A: and B:, from one
        // drive when the PC has a single diskette unit.
        bool shared = NativeDriver(driver) && d < 2 && !m.units[1].present;
        SetRegLo(r.ax, shared ? 1 : 0);
        return true;
      }
      if (NativeDriver(driver)) {
        r.ax = m.drives[d] == PcDriveKind::Disk ? 1 : 0;
        return true;
      }
      if ((PcPeek16(FarAdd(driver, 4)) & 0x0800) == 0) {
        r.carry = true;
        r.ax = 1;
        return true;
      }
      Send(dpb, 15, 13);
      uint16_t st = Call(dpb);
      if (st & kStatusError) {
        r.carry = true;
        r.ax = 0x15;  // drive not ready
        return true;
      }
      r.ax = (st & kStatusBusy) ? 1 : 0;
      return true;
    }
    default:
      return false;
  }
}

// 36h's figures for a drive; false for a drive DOS cannot answer for.
bool DriveFreeSpace(uint8_t drive, FarPtr &dpbOut) {
  FarPtr dpb = DriveDpb(drive);
  if (dpb.seg == 0) return false;
  dpbOut = dpb;
  if (NativeDriver(PcPeekFar(FarAdd(dpb, PcDpbDriverOffset())))) return true;
  if (!Refresh(dpb)) return false;
  uint16_t freeOff = PcDpbFreeOffset();
  if (PcPeek16(FarAdd(dpb, freeOff)) == 0xFFFF) {
    uint16_t count = 0;
    if (!CountFree(dpb, count)) return false;
    PcPoke16(FarAdd(dpb, freeOff), count);
  }
  return true;
}

void PutDpbGeometry(FarPtr dpb, const DpbGeometry &g) {
  PcPoke16(FarAdd(dpb, 0x02), g.bytesPerSector);
  PcPoke8(FarAdd(dpb, 0x04), g.clusterMask);
  PcPoke8(FarAdd(dpb, 0x05), g.clusterShift);
  PcPoke16(FarAdd(dpb, 0x06), g.reserved);
  PcPoke8(FarAdd(dpb, 0x08), g.fats);
  PcPoke16(FarAdd(dpb, 0x09), g.rootEntries);
  PcPoke16(FarAdd(dpb, 0x0B), g.firstData);
  PcPoke16(FarAdd(dpb, 0x0D), g.highestCluster);
  // DOS 4 widened the FAT size to a word, moving everything behind it.
  uint16_t o = 0x0F;
  if (DosIsV4()) {
    PcPoke16(FarAdd(dpb, o), g.fatSectors);
    o = 0x11;
  } else {
    PcPoke8(FarAdd(dpb, o), static_cast<uint8_t>(g.fatSectors));
    o = 0x10;
  }
  PcPoke16(FarAdd(dpb, o), g.firstDir);
  PcPoke8(FarAdd(dpb, static_cast<uint16_t>(o + 6)), g.media);
  PcPoke8(FarAdd(dpb, static_cast<uint16_t>(o + 7)), 0xFF);  // never accessed
  PcPoke16(FarAdd(dpb, static_cast<uint16_t>(o + 12)), 0);
  PcPoke16(FarAdd(dpb, static_cast<uint16_t>(o + 14)), g.freeClusters);
}

}  // namespace pcimpl

void PcTranslateBpb(FarPtr bpb, FarPtr dpb) {
  uint16_t bps = PcPeek16(bpb);
  uint8_t spc = PcPeek8(FarAdd(bpb, 2));
  uint16_t reserved = PcPeek16(FarAdd(bpb, 3));
  uint8_t fats = PcPeek8(FarAdd(bpb, 5));
  uint16_t rootEntries = PcPeek16(FarAdd(bpb, 6));
  uint32_t total = PcPeek16(FarAdd(bpb, 8));
  uint8_t media = PcPeek8(FarAdd(bpb, 10));
  uint16_t fatSectors = PcPeek16(FarAdd(bpb, 11));
  if (total == 0 && pcimpl::DosIsV4()) total = PcPeek32(FarAdd(bpb, 21));
  uint8_t shift = 0;
  while (shift < 8 && (1u << shift) < spc) ++shift;
  uint32_t firstDir = reserved + static_cast<uint32_t>(fats) * fatSectors;
  uint32_t rootSectors = bps ? (static_cast<uint32_t>(rootEntries) * 32 + bps - 1) / bps : 0;
  uint32_t firstData = firstDir + rootSectors;
  uint32_t clusters = (spc != 0 && total > firstData) ? (total - firstData) / spc : 0;
  pcimpl::PutDpbGeometry(
      dpb, pcimpl::DpbGeometry{bps, static_cast<uint8_t>(spc - 1), shift, reserved, fats,
                               rootEntries, static_cast<uint16_t>(firstData),
                               static_cast<uint16_t>(clusters + 1), fatSectors,
                               static_cast<uint16_t>(firstDir), media, 0xFFFF});
}
