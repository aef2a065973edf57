#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/pc.h"

namespace {

// The longest line keelfmt prints is well under this.
constexpr std::uint16_t kLineMax = 256;

}  // namespace

void FmtPrint(const char* format, ...) {
  char line[kLineMax];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  auto len = static_cast<std::uint16_t>(n < kLineMax ? n : kLineMax - 1);

  // As a DOS C runtime does: the whole line to standard output (handle 1)
  // in one call, from a buffer in the program's data segment.
  // Reserved at the first line, once, without the guard that an
  // initialized static would need from the C++ runtime.
  static bool reserved = false;
  static FarPtr buffer;
  if (!reserved) {
    buffer = PcProgramAlloc(kLineMax);
    reserved = true;
  }
  std::uint8_t* p = buffer.seg != 0 ? PcMem(buffer, kLineMax) : nullptr;
  if (p == nullptr) {
    DosPutBytes(line, len);
    return;
  }
  std::memcpy(p, line, len);
  Regs r;
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = len;
  r.ds = buffer.seg;
  r.dx = buffer.off;
  Int21(r);
}
