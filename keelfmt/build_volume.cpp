#include "build_volume.h"

#include <algorithm>
#include <array>

#include "console.h"
#include "format_disk.h"
#include "macdisk/floppy.h"
#include "macdisk/hfs.h"
#include "pc/pc.h"
#include "volume_plan.h"

namespace {

constexpr std::uint16_t kSectorSize = 512;
constexpr int kCylinders = 80;
constexpr int kSectorsPerCylinder = 36;

std::array<std::uint8_t, kVolumePlanSize> gWorkingPlan;
FarPtr gSectorBuffer;

// The time of formatting as DOS tells it, in the Macintosh's reckoning.
std::uint32_t FormattingDate() {
  Regs t;
  SetRegHi(t.ax, 0x2C);
  Int21(t);
  Regs d;
  SetRegHi(d.ax, 0x2A);
  Int21(d);
  return MacDateFromCalendar(d.cx, RegHi(d.dx), RegLo(d.dx), RegHi(t.cx), RegLo(t.cx),
                             RegHi(t.dx));
}

// Sector index s of a cylinder: head 0 sectors 1-18, then head 1.
std::uint8_t HeadOf(int s) { return s < 18 ? 0 : 1; }
std::uint8_t SectorOf(int s) { return static_cast<std::uint8_t>(s % 18 + 1); }

// Walks the sectors the working plan writes, in its order, calling
// visit(cylinder, head, sector, data) with the sector's 512 bytes (nullptr
// for a zero sector).  Before each cylinder a pressed Ctrl-Break ends the
// walk (false); so does (true) a visit that returned false, once the rest of
// its cylinder has been walked.
template <class Visit>
bool WalkPlan(Visit visit) {
  std::size_t pos = 0;
  bool more = true;
  for (int cylinder = 0; cylinder < kCylinders && more; ++cylinder) {
    if (gAbortFlag != 0) return false;
    for (int s = 0; s < kSectorsPerCylinder; ++s) {
      std::uint8_t tag = gWorkingPlan[pos++];
      if (tag == kPlanTagFormatted) continue;
      const std::uint8_t* data = nullptr;
      if (tag != kPlanTagZero) {
        data = &gWorkingPlan[pos];
        pos += kSectorSize;
      }
      if (!visit(static_cast<std::uint8_t>(cylinder), HeadOf(s), SectorOf(s), data)) more = false;
    }
  }
  return true;
}

}  // namespace

bool ReserveVolumeBuffers() {
  gSectorBuffer = PcProgramAlloc(kSectorSize);
  return gSectorBuffer.seg != 0;
}

int BuildVolume(std::uint8_t drive) {
  auto plan = VolumePlan();
  std::copy(plan.begin(), plan.end(), gWorkingPlan.begin());

  HfsBuildMonthTable();
  std::uint32_t date = FormattingDate();
  HfsPut32(&gWorkingPlan[kPlanPrimaryMdbPos + drCrDate], date);
  HfsPut32(&gWorkingPlan[kPlanPrimaryMdbPos + drLsMod], date);

  // The first read after the format lets the drive settle on cylinder 0.
  ResetDiskController();
  (void)ReadSectorOnce(drive, 0, 0, 1, 1, gSectorBuffer);

  std::uint8_t* buffer = PcMem(gSectorBuffer, kSectorSize);

  FmtPrint("\nCreating Macintosh directory:");
  int written = 0;
  bool walked = WalkPlan([&](std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                             const std::uint8_t* data) {
    ++written;
    FmtPrint("\rCreating Macintosh directory:  %d %%", written * 100 / kPlanWrittenSectors);
    if (data == nullptr) std::fill_n(buffer, kSectorSize, 0);
    else std::copy_n(data, kSectorSize, buffer);
    // A write that failed shows up in the verification pass.
    (void)WriteSectorOnce(drive, head, cylinder, sector, 1, gSectorBuffer);
    return true;
  });
  if (!walked) return 0;

  FmtPrint("\nVerifying Macintosh directory:");
  int read = 0;
  int ok = 1;
  walked = WalkPlan([&](std::uint8_t cylinder, std::uint8_t head, std::uint8_t sector,
                        const std::uint8_t* data) {
    ++read;
    FmtPrint("\rVerifying Macintosh directory: %d %%", read * 100 / kPlanWrittenSectors);
    // A failed read counts as a mismatch: the buffer would still hold the
    // sector before, which for a run of zero sectors matches the plan.
    bool same = ReadSectorOnce(drive, head, cylinder, sector, 1, gSectorBuffer) == 0;
    if (data == nullptr)
      same = same && std::all_of(buffer, buffer + kSectorSize, [](std::uint8_t b) { return b == 0; });
    else
      same = same && std::equal(buffer, buffer + kSectorSize, data);
    if (!same) ok = 0;
    return same;
  });
  if (!walked) return 0;
  return ok;
}
