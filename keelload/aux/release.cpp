// KEELAUX3.EXE: gives back the highest placeholder drive letter.  A
// placeholder is known by what DOS's free-space call reports for it: 1
// sector per cluster and more than 256 but fewer than 512 clusters, which
// no diskette or hard disk and no Keelhaven drive shows.  Its driver and
// DPB stay resident; only the drive-table entry is marked unused.
#include "pc/pc.h"

namespace {

constexpr uint16_t kLolCdsOff = 0x16, kLolLetterCountOff = 0x21;

bool IsPlaceholder(uint8_t index) {
  DosFreeSpace fs = DosGetFreeSpace(static_cast<uint8_t>(index + 1));
  return fs.sectorsPerCluster == 1 && fs.totalClusters > 256 && fs.totalClusters < 512;
}

}  // namespace

int main(int argc, char **argv) {
  PcStartProgram(argc, argv);
  DosVersion v = DosGetVersion();
  // Before 3.1 the installer never placed a placeholder (it refuses those
  // versions), so there is nothing of its to give back.
  if (v.major < 3 || (v.major == 3 && v.minor < 10)) DosExit(0);
  uint8_t index = 25;
  while (index >= 3 && !IsPlaceholder(index)) --index;
  if (index < 3) DosExit(0);
  FarPtr lol = DosListOfLists();
  if (index >= PcPeek8(FarAdd(lol, kLolLetterCountOff))) DosExit(0);
  uint16_t entry = v.major >= 4 ? 0x58 : 0x51;
  FarPtr cds = PcPeekFar(FarAdd(lol, kLolCdsOff));
  PcPoke16(FarAdd(cds, static_cast<uint16_t>(index * entry + 0x43)), 0);
  DosExit(0);
}
