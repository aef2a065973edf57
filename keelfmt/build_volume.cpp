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
  std::size_t pos = 0;
  for (int cylinder = 0; cylinder < kCylinders; ++cylinder) {
    if (gAbortFlag != 0) return 0;
    for (int s = 0; s < kSectorsPerCylinder; ++s) {
      std::uint8_t tag = gWorkingPlan[pos++];
      if (tag == kPlanTagFormatted) continue;
      ++written;
      FmtPrint("\rCreating Macintosh directory:  %d %%", written * 100 / kPlanWrittenSectors);
      if (tag == kPlanTagZero) {
        std::fill_n(buffer, kSectorSize, 0);
      } else {
        std::copy_n(&gWorkingPlan[pos], kSectorSize, buffer);
        pos += kSectorSize;
      }
      // A write that failed shows up in the verification pass.
      (void)WriteSectorOnce(drive, HeadOf(s), static_cast<std::uint8_t>(cylinder), SectorOf(s), 1,
                            gSectorBuffer);
    }
  }

  FmtPrint("\nVerifying Macintosh directory:");
  int read = 0;
  int ok = 1;
  pos = 0;
  for (int cylinder = 0; cylinder < kCylinders && ok == 1; ++cylinder) {
    if (gAbortFlag != 0) return 0;
    for (int s = 0; s < kSectorsPerCylinder; ++s) {
      std::uint8_t tag = gWorkingPlan[pos++];
      if (tag == kPlanTagFormatted) continue;
      ++read;
      FmtPrint("\rVerifying Macintosh directory: %d %%", read * 100 / kPlanWrittenSectors);
      // A failed read counts as a mismatch: the buffer would still hold the
      // sector before, which for a run of zero sectors matches the plan.
      std::uint8_t status = ReadSectorOnce(drive, HeadOf(s), static_cast<std::uint8_t>(cylinder),
                                           SectorOf(s), 1, gSectorBuffer);
      if (status != 0) ok = 0;
      if (tag == kPlanTagZero) {
        if (std::any_of(buffer, buffer + kSectorSize, [](std::uint8_t b) { return b != 0; }))
          ok = 0;
      } else {
        if (!std::equal(buffer, buffer + kSectorSize, &gWorkingPlan[pos])) ok = 0;
        pos += kSectorSize;
      }
    }
  }
  return ok;
}
