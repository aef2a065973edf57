#include "console.h"

#include <cstdarg>
#include <cstdio>

#include "pc/pc.h"

void FmtPrint(const char* format, ...) {
  // The longest line keelfmt prints is well under this.
  char line[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  std::size_t len = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n)
                                                               : sizeof line - 1;
  DosPutBytes(line, len);
}
