// Times DOS's call of QT.SYS (strategy, then interrupt) through the
// emulator: a media check, and a read of its 8 sectors.  Usage:
// bench_farcall MACHINE_DIR [CALLS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "pc/pc.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_farcall MACHINE_DIR [CALLS]\n");
    return 2;
  }
  int calls = argc > 2 ? std::atoi(argv[2]) : 20000;
  std::filesystem::create_directories(argv[1]);
  PcMachine m;
  m.drives[0] = m.drives[1] = PcDriveKind::Floppy;
  char err[512];
  if (!PcWriteDescription(argv[1], m, err, sizeof err) || !PcAttach(argv[1], err, sizeof err) ||
      !PcBeginProgram("BENCH", "", err, sizeof err)) {
    std::fprintf(stderr, "%s\n", err);
    return 1;
  }
  std::ifstream in(QT_SYS, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FarPtr driver = PcProgramAlloc(0x1200);
  FarPtr request = PcProgramAlloc(32);
  FarPtr stack = PcProgramAlloc(512);
  FarPtr buffer = PcProgramAlloc(8 * 512);
  std::memcpy(PcMem(driver, image.size()), image.data(), image.size());
  FarPtr top{stack.seg, 512};
  auto call = [&](uint8_t command, uint16_t count) {
    std::memset(PcMem(request, 32), 0, 32);
    PcPoke8(request, 26);
    PcPoke8(FarAdd(request, 2), command);
    PcPokeFar(FarAdd(request, 14), buffer);
    PcPoke16(FarAdd(request, 18), count);
    if (command == 0) PcPokeFar(FarAdd(request, 18), FarPtr{DosCurrentPsp(), 0x81});
    if (!PcCallDriver(driver, request, top)) std::exit(1);
  };
  call(0, 0);
  DosFlush();
  for (uint8_t command : {uint8_t{1}, uint8_t{4}}) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call(command, command == 4 ? 8 : 0);
    auto took = std::chrono::steady_clock::now() - start;
    double us = std::chrono::duration<double, std::micro>(took).count();
    const char *what = command == 1 ? "media check" : "read 8 sectors";
    std::printf("\n%s: %.2f us per call", what, us / calls);
  }
  std::printf("\n");
  PcEndProgram();
  PcDetach();
  return 0;
}
