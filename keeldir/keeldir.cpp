// keeldir: lists the Macintosh files and folders of the HFS diskette in the
// PC's first 3.5-inch drive.  Output goes byte for byte to standard output.
#include <cstdio>
#include <cstring>

#include "macdisk/floppy.h"
#include "pc/pc.h"
#include "volume.h"

namespace {

// Exit statuses beyond the usage text and the missing drive (both 0).
constexpr uint8_t kExitListed = 0;          // listing, or no files on the disk
constexpr uint8_t kExitNotInstalled = 1;    // the Keelhaven driver is not there
constexpr uint8_t kExitNotRecognized = 2;   // not a 1.44 MB HFS diskette
constexpr uint8_t kExitDamaged = 3;         // an HFS volume whose catalog cannot be read

void Put(const char *s) { DosPutString(s); }

void Putf(const char *fmt, long a) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, fmt, a);
  if (n > 0) DosPutBytes(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void Repeat(uint8_t c, int n) {
  for (int i = 0; i < n; ++i) DosPutChar(c);
}

// One horizontal line of the box: left, the six column fills, joints, right.
void Border(uint8_t left, uint8_t fill, uint8_t joint, uint8_t right) {
  static const int widths[6] = {12, 26, 8, 8, 8, 9};
  DosPutChar(left);
  for (int i = 0; i < 6; ++i) {
    Repeat(fill, widths[i]);
    DosPutChar(i < 5 ? joint : right);
  }
}

void Banner(int params) {
  Put("\nKeeldir: Keelhaven Macintosh floppy-disk utility.");
  Put("\nLists the files and folders of a 1.44MB Macintosh (HFS) diskette.");
  Put("\nType:   KEELDIR /?   for further information.");
  if (params >= 5) Put("\nKeeldir takes no parameters; the ones given are not used.");
}

void Usage() {
  Put("\n\nKeeldir command usage is:");
  Put("\n     KEELDIR               will display Mac floppy file info");
  Put("\n or  KEELDIR > filename    will write the Mac info to the PC file 'filename'");
  Put("\n or  KEELDIR /?            for more information");
  Put("\n\nKeeldir will display information about files on the Macintosh floppy");
  Put("\ndiskette in the PC's first 3.5 inch floppy drive.  No parameters are allowed.");
  Put("\n\nAlthough Keeldir will display Mac folders on the Mac disk, the Keelhaven");
  Put("\ndevice driver does not recognize or support Mac folders or subdirectories.");
  Put("\n\nKeeldir only reads the diskette; it never writes to it.");
  Put("\nAt most 55 files and folders are shown, in the order of their names.");
  Put("\nKeelhaven: Macintosh disks and pictures on the PC.");
  Put("\nRev. 1.09\n");
}

// The Keelhaven drive answers DOS's free-space call with 1 sector per
// cluster and 2561 to 3071 clusters.  0 when there is none.
char FindDriverDrive() {
  for (uint8_t dl = 3; dl <= 25; ++dl) {
    DosFreeSpace fs = DosGetFreeSpace(dl);
    if (fs.sectorsPerCluster == 1 && fs.totalClusters >= 2561 && fs.totalClusters <= 3071)
      return static_cast<char>('A' + dl - 1);
  }
  return 0;
}

void Row(uint16_t i) {
  const CatalogEntry &e = gEntries[i];
  DosPutChar('\n');
  DosPutChar(0xBA);
  DosPutBytes(gDosNames[i], 12);
  DosPutChar(0xB3);
  uint8_t n = e.nameLength;
  DosPutBytes(reinterpret_cast<const char *>(e.name), n);
  // A long name runs on over the size column; the row keeps its width.
  Repeat(' ', n <= 25 ? 26 - n : 35 - n);
  DosPutChar(0xB3);
  if (n <= 25) {
    if (e.kind & 0x10) {
      Put("<Folder>");
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%8lu", static_cast<unsigned long>(e.size));
      Put(buf);
    }
    DosPutChar(0xB3);
  }
  MacDateParts d = SplitMacDate(e.date);
  char buf[80];
  // Two digits of the year, as DOS shows dates: the column is eight wide,
  // and year - 1900 would need a ninth from 2000 on.
  std::snprintf(buf, sizeof buf, "%02lu/%02lu/%02lu", static_cast<unsigned long>(d.month),
                static_cast<unsigned long>(d.day), static_cast<unsigned long>(d.year % 100));
  Put(buf);
  DosPutChar(0xB3);
  std::snprintf(buf, sizeof buf, "%02lu:%02lu:%02lu", static_cast<unsigned long>(d.hour),
                static_cast<unsigned long>(d.minute), static_cast<unsigned long>(d.second));
  Put(buf);
  DosPutChar(0xB3);
  DosPutBytes(reinterpret_cast<const char *>(e.creator), 4);
  DosPutChar(' ');
  DosPutBytes(reinterpret_cast<const char *>(e.type), 4);
  DosPutChar(0xBA);
}

void Listing() {
  Put("\nVolume name: ");
  uint8_t vn = gMdbDisk[drVN];
  if (vn > kHfsMaxVolumeName) vn = static_cast<uint8_t>(kHfsMaxVolumeName);
  DosPutBytes(reinterpret_cast<const char *>(gMdbDisk + drVN + 1), vn);
  Putf("    Files:%4ld", static_cast<int16_t>(static_cast<uint16_t>(MdbNative32(drFilCnt) - 1u)));
  Put("\n");
  Border(0xC9, 0xCD, 0xD1, 0xBB);
  Put("\n");
  DosPutChar(0xBA);
  Put("DOS NAME.EXT");
  DosPutChar(0xB3);
  Put("         MAC NAME         ");
  DosPutChar(0xB3);
  Put("  SIZE  ");
  DosPutChar(0xB3);
  Put("  DATE  ");
  DosPutChar(0xB3);
  Put("  TIME  ");
  DosPutChar(0xB3);
  Put("CREA TYPE");
  DosPutChar(0xBA);
  Put("\n");
  Border(0xC7, 0xC4, 0xC5, 0xD7);
  for (uint16_t i = 0; i < gEntryCount; ++i) {
    if ((gEntries[i].finderFlags & 0x40) != 0 || gEntries[i].nodeId == kRootFolderId) continue;
    Row(i);
  }
  Put("\n");
  Border(0xC8, 0xCD, 0xCF, 0xBC);
}

}  // namespace

int main(int argc, char **argv) {
  PcStartProgram(argc, argv);
  int params = DosParamCount();
  Banner(params);
  if (params >= 1) {
    Usage();
    DosExit(0);
  }
  char driver = FindDriverDrive();
  gSelectedDrive = FindFloppyDrive();
  if (gSelectedDrive == kNoFloppyDrive) {
    Put("\n\nKeelhaven cannot find a 3.5 inch floppy drive.\n");
    DosExit(0);
  }
  if (driver == 0) {
    Put("\n\nKeelhaven is apparently not installed.");
    DosExit(kExitNotInstalled);
  }
  char line[80];
  std::snprintf(line, sizeof line, "\n\nKeelhaven is installed as  %c:  on floppy-drive  %c:", driver,
                'A' + gSelectedDrive);
  Put(line);
  ResetDiskSystem();
  ReadSectorChs(0, 1, 0);
  ResetDiskSystem();
  ReadBlock(gNodeBuffer, kHfsMdbBlock, kHfsNodeSize);
  if (gNodeBuffer[0] != 'B' || gNodeBuffer[1] != 'D') {
    Put("\n\nFloppy disk not recognized.");
    Put("\nKeelhaven only works with 1.44MB high-density Macintosh disks.\n");
    DosExit(kExitNotRecognized);
  }
  MountVolume();
  // A catalog that cannot be read is no empty diskette: one more line says
  // so, and the status differs from both a listing and a foreign disk.
  if (gEntryCount < 2) {
    Put("\n\nNo files found.\n");
    if (gCatalogDamaged) {
      Put("The catalog of this diskette is damaged; its files cannot be listed.\n");
      DosExit(kExitDamaged);
    }
    DosExit(gVolumeRejected ? kExitNotRecognized : kExitListed);
  }
  Listing();
  if (gCatalogDamaged) {
    Put("\n\nThe catalog of this diskette is damaged; files may be missing from the list.\n");
    DosExit(kExitDamaged);
  }
  DosExit(kExitListed);
}
