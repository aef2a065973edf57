// The catalog walk of keeldir's volume engine under libFuzzer.  The input is
// the start of a diskette image (boot blocks, master directory block, the
// extents and catalog trees of a 1.44 MB volume all lie in its first 24 KiB);
// the rest of the image is zero.  The engine reads it through the simulated
// PC's diskette BIOS as keeldir does, from an image file in memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <sys/stat.h>

#include "macdisk/floppy.h"
#include "pc/pc.h"
#include "volume.h"

namespace {

std::string gImage;
int gImageFd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string dir = base + "/keelfuzz-hfs." + std::to_string(::getpid());
  std::string pc = dir + "/pc";
  ::mkdir(dir.c_str(), 0700);
  ::mkdir(pc.c_str(), 0700);
  gImage = dir + "/floppy.img";
  gImageFd = ::open(gImage.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (gImageFd < 0 || ::ftruncate(gImageFd, kPcImageSize) != 0) std::exit(2);

  PcMachine m;
  m.drives[0] = m.drives[1] = PcDriveKind::Floppy;
  m.units[0].present = true;
  std::snprintf(m.units[0].image, sizeof m.units[0].image, "%s", gImage.c_str());
  char err[512];
  if (!PcWriteDescription(pc.c_str(), m, err, sizeof err) || !PcAttach(pc.c_str(), err, sizeof err) ||
      !PcBeginProgram("FUZZ", "", err, sizeof err)) {
    std::fprintf(stderr, "%s\n", err);
    std::exit(2);
  }
  gSelectedDrive = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static uint8_t zero[kPcImageSize];
  size_t n = size < kPcImageSize ? size : kPcImageSize;
  if (::pwrite(gImageFd, data, n, 0) != static_cast<ssize_t>(n)) std::abort();
  // Clear what the previous, longer input left behind.
  if (::pwrite(gImageFd, zero, 32768, static_cast<off_t>(n)) < 0) std::abort();
  // As keeldir does: the master directory block is read once before the
  // volume is mounted.
  ReadBlock(gNodeBuffer, kHfsMdbBlock, kHfsNodeSize);
  MountVolume();
  if (gEntryCount > kMaxEntries) std::abort();
  for (uint16_t i = 0; i < gEntryCount; ++i) {
    if (gEntries[i].nameLength > sizeof gEntries[i].name) std::abort();
    if (std::strlen(gDosNames[i]) != 12) std::abort();
  }
  return 0;
}
