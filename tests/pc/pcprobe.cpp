// A small disk program for the PC tests: exercises console pass-through,
// exit statuses, Ctrl-Break and an unclean end.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "pc/pc.h"

namespace {
// Set by the break handler and read later in main; volatile keeps that read from being assumed to
// be 0.
volatile int gCaught = 0;
void OnBreak(Regs &) { gCaught = 1; }
}  // namespace

int main(int argc, char **argv) {
  PcStartProgram(argc, argv);
  const char *mode = DosParam(0);
  if (std::strcmp(mode, "echo") == 0) {
    for (;;) {
      int c = DosReadChar();
      // Ctrl-Z, the DOS end-of-file character, ends the loop without being echoed.
      if (c == 0x1A) break;
      DosPutChar(static_cast<uint8_t>(c));
    }
    DosExit(static_cast<uint8_t>(std::atoi(DosParam(1))));
  }
  if (std::strcmp(mode, "bytes") == 0) {
    // The counter is an int because a uint8_t would wrap to 0 before reaching 256.
    for (int c = 0; c < 256; ++c) DosPutChar(static_cast<uint8_t>(c));
    DosExit(0);
  }
  if (std::strcmp(mode, "tail") == 0) {
    for (int i = 0; i < DosParamCount(); ++i) {
      DosPutString(DosParam(i));
      DosPutChar('\n');
    }
    DosExit(0);
  }
  if (std::strcmp(mode, "hog") == 0) {
    // Stays resident holding all memory but the given paragraphs.
    DosResize(DosCurrentPsp(), 0x10, nullptr);
    uint16_t largest = 0;
    DosAllocate(0xFFFF, &largest);
    uint16_t leave = static_cast<uint16_t>(std::atoi(DosParam(1)));
    // One paragraph more than asked stays free, since DOS heads each memory block with a
    // one-paragraph control block: with 1000 free and 100 to leave, 899 are taken.
    if (largest > leave + 1) DosAllocate(static_cast<uint16_t>(largest - leave - 1), nullptr);
    DosKeep(0, 0x10);
  }
  if (std::strcmp(mode, "die") == 0) {
    // SIGKILL cannot be caught, so the process ends without running its own cleanup.
    std::raise(SIGKILL);
  }
  if (std::strcmp(mode, "break") == 0) {
    std::raise(SIGINT);
    DosPutChar('x');
    DosPutString("survived");
    DosExit(0);
  }
  if (std::strcmp(mode, "gate") == 0) {
    FarPtr before = DosGetVector(0x23);
    DosSetVector(0x23, PcNativeGate(OnBreak));
    std::raise(SIGINT);
    DosPutChar('x');
    DosPutString(gCaught ? "caught" : "missed");
    (void)before;  // DOS puts INT 23h back from the PSP at exit
    DosExit(0);
  }
  if (std::strcmp(mode, "vector23") == 0) {
    FarPtr v = DosGetVector(0x23);
    char buf[16];
    const char hex[] = "0123456789ABCDEF";
    // Highest hex digit first: a segment of 0x1234 is shifted by 12, 8, 4 and 0, giving 1, 2, 3,
    // 4.
    for (int i = 0; i < 4; ++i) buf[i] = hex[(v.seg >> (12 - 4 * i)) & 15];
    buf[4] = ':';
    for (int i = 0; i < 4; ++i) buf[5 + i] = hex[(v.off >> (12 - 4 * i)) & 15];
    buf[9] = '\0';
    DosPutString(buf);
    DosExit(0);
  }
  // Reached when no mode matched.
  DosExit(99);
}
