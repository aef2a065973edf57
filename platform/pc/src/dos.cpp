// DOS: INT 21h over the tables in the simulated memory, the console on the
// host's standard input and output, Ctrl-Break from SIGINT.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "internal.h"

namespace {

// Console output is collected and written in large pieces; the bytes are
// exactly those the program output.
char gOut[8192];
size_t gOutLen = 0;
volatile sig_atomic_t gBreakPending = 0;
bool gInBreak = false;

void WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a console that is gone
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void OnSigint(int) { gBreakPending = 1; }

void DefaultBreak(Regs &) { DosExit(130); }  // as a host shell reports SIGINT
void DefaultCritical(Regs &r) { SetRegLo(r.ax, 3); }  // fail

void LocalTime(const PcMachine &m, std::tm &t) {
  if (m.fixedClock) {
    t = std::tm{};
    t.tm_year = m.clockYear - 1900;
    t.tm_mon = m.clockMonth - 1;
    t.tm_mday = m.clockDay;
    t.tm_hour = m.clockHour;
    t.tm_min = m.clockMinute;
    t.tm_sec = m.clockSecond;
    std::tm copy = t;
    copy.tm_isdst = -1;
    std::time_t when = std::mktime(&copy);  // for the weekday
    if (when != static_cast<std::time_t>(-1)) t.tm_wday = copy.tm_wday;
    return;
  }
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &t);
}

// 36h from the drive's DPB.
void FreeSpace(Regs &r) {
  uint8_t drive = RegLo(r.dx);
  if (drive == 0) drive = static_cast<uint8_t>(PcPeek8(pcimpl::Priv(pcimpl::kPrivCurrentDrive)) + 1);
  uint8_t last = PcPeek8(pcimpl::Lol(kLolLastDrive));
  r.ax = 0xFFFF;
  if (drive < 1 || drive > last) return;
  FarPtr dpb;
  if (!pcimpl::DriveFreeSpace(static_cast<uint8_t>(drive - 1), dpb)) return;
  uint16_t highest = PcPeek16(FarAdd(dpb, 0x0D));
  uint16_t freeClusters = PcPeek16(FarAdd(dpb, PcDpbFreeOffset()));
  // DOS's own drivers keep their free count; FFFFh means none is known.
  if (freeClusters == 0xFFFF) freeClusters = 0;
  r.ax = static_cast<uint16_t>(PcPeek8(FarAdd(dpb, 0x04)) + 1);
  r.bx = freeClusters;
  r.cx = PcPeek16(FarAdd(dpb, 0x02));
  r.dx = static_cast<uint16_t>(highest - 1);
}

// DOS hands over a key as soon as it is pressed and echoes only where the
// function says so.  On a terminal the line discipline is therefore set to
// single keys without echo while a read waits; Ctrl-C still raises SIGINT.
// The terminal is given back before DOS may act on a break, which can end
// the program.
bool KeysMode(termios &saved) {
  if (isatty(0) == 0 || tcgetattr(0, &saved) != 0) return false;
  termios keys = saved;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return tcsetattr(0, TCSANOW, &keys) == 0;
}

int ReadStdinByte() {
  DosFlush();
  unsigned char c = 0;
  termios saved;
  for (;;) {
    bool keys = KeysMode(saved);
    ssize_t n = read(0, &c, 1);
    int error = errno;
    if (keys) tcsetattr(0, TCSANOW, &saved);
    if (n == 1) return c;
    if (n < 0 && error == EINTR) {
      pcimpl::CheckBreak();
      continue;
    }
    return 0x1A;  // end of input reads as Ctrl-Z, DOS's end-of-file mark
  }
}

}  // namespace

namespace pcimpl {

uint8_t gLastOut = '\n';  // the last byte the program sent to standard output

void ConsoleOut(uint8_t c) {
  if (gOutLen == sizeof gOut) DosFlush();
  gOut[gOutLen++] = static_cast<char>(c);
  gLastOut = c;
}

void ConsoleOut(const uint8_t *p, size_t n) {
  while (n > 0) {
    if (gOutLen == sizeof gOut) DosFlush();
    size_t k = n < sizeof gOut - gOutLen ? n : sizeof gOut - gOutLen;
    std::memcpy(gOut + gOutLen, p, k);
    gOutLen += k;
    gLastOut = p[k - 1];
    p += k;
    n -= k;
  }
}

void InstallBreakSignal() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSigint;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

// What DOS does when it sees a pending break during console I/O: echo ^C
// and take the INT 23h vector.  The default handler ends the program.
void CheckBreak() {
  if (!gBreakPending || gInBreak) return;
  gBreakPending = 0;
  gInBreak = true;
  ConsoleOut('^');
  ConsoleOut('C');
  ConsoleOut('\r');
  ConsoleOut('\n');
  DosFlush();
  Regs r;
  if (!PcCallVector(0x23, r)) {
    // A vector that leads nowhere this process knows: DOS's own action.
    DefaultBreak(r);
  }
  gInBreak = false;
}

}  // namespace pcimpl

using namespace pcimpl;

bool PcCallVector(uint8_t vector, Regs &r) {
  FarPtr v = PcPeekFar(FarPtr{0, static_cast<uint16_t>(vector * 4)});
  if (v.seg != kPcGateSegment || (v.off & 3) != 0) return false;
  uint16_t gate = static_cast<uint16_t>(v.off / 4);
  PcNativeHandler fn = nullptr;
  switch (gate) {
    case kGateInt13: fn = Int13; break;
    case kGateInt21: fn = Int21; break;
    case kGateBreak: fn = DefaultBreak; break;
    case kGateCritical: fn = DefaultCritical; break;
    default: fn = GateHandler(gate); break;
  }
  if (fn == nullptr) return true;  // a handler of an ended program: IRET
  fn(r);
  return true;
}

void DosFlush() {
  if (gOutLen > 0) WriteAll(1, gOut, gOutLen);
  gOutLen = 0;
}

void Int21(Regs &r) {
  r.carry = false;
  const PcMachine &m = PcDescription();
  switch (RegHi(r.ax)) {
    case 0x01: {  // read with echo
      CheckBreak();
      int c = ReadStdinByte();
      ConsoleOut(static_cast<uint8_t>(c));
      SetRegLo(r.ax, static_cast<uint8_t>(c));
      CheckBreak();
      break;
    }
    case 0x07:
    case 0x08: {  // read without echo (08h checks break)
      if (RegHi(r.ax) == 0x08) CheckBreak();
      SetRegLo(r.ax, static_cast<uint8_t>(ReadStdinByte()));
      if (RegHi(r.ax) == 0x08) CheckBreak();
      break;
    }
    case 0x02:
      CheckBreak();
      ConsoleOut(RegLo(r.dx));
      SetRegLo(r.ax, RegLo(r.dx));
      break;
    case 0x09: {
      CheckBreak();
      FarPtr p{r.ds, r.dx};
      for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t c = PcPeek8(p);
        if (c == '$') break;
        ConsoleOut(c);
        p = FarAdd(p, 1);
      }
      SetRegLo(r.ax, '$');
      break;
    }
    case 0x0E: {
      uint8_t d = RegLo(r.dx);
      uint8_t last = PcPeek8(Lol(kLolLastDrive));
      if (d < last) {
        FarPtr cds = FarAdd(PcPeekFar(Lol(kLolCds)), static_cast<uint16_t>(d * PcCdsEntrySize()));
        if (PcPeek16(FarAdd(cds, kCdsFlags)) & 0xC000) PcPoke8(Priv(kPrivCurrentDrive), d);
      }
      SetRegLo(r.ax, last);
      break;
    }
    case 0x19:
      SetRegLo(r.ax, PcPeek8(Priv(kPrivCurrentDrive)));
      break;
    case 0x25:
      PcPokeFar(FarPtr{0, static_cast<uint16_t>(RegLo(r.ax) * 4)}, FarPtr{r.ds, r.dx});
      break;
    case 0x35: {
      FarPtr v = PcPeekFar(FarPtr{0, static_cast<uint16_t>(RegLo(r.ax) * 4)});
      r.es = v.seg;
      r.bx = v.off;
      break;
    }
    case 0x2A: {
      std::tm t;
      LocalTime(m, t);
      r.cx = static_cast<uint16_t>(t.tm_year + 1900);
      r.dx = RegPair(static_cast<uint8_t>(t.tm_mon + 1), static_cast<uint8_t>(t.tm_mday));
      SetRegLo(r.ax, static_cast<uint8_t>(t.tm_wday));
      break;
    }
    case 0x2C: {
      std::tm t;
      LocalTime(m, t);
      r.cx = RegPair(static_cast<uint8_t>(t.tm_hour), static_cast<uint8_t>(t.tm_min));
      r.dx = RegPair(static_cast<uint8_t>(t.tm_sec > 59 ? 59 : t.tm_sec), 0);
      break;
    }
    case 0x30:
      r.ax = RegPair(PcPeek8(Priv(kPrivDosMinor)), PcPeek8(Priv(kPrivDosMajor)));
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x36:
      FreeSpace(r);
      break;
    case 0x3F:
      if (Int21Files(r)) break;
      // Standard input reads the console.
      r.ax = 0;
      {
        uint8_t *p = PcMem(FarPtr{r.ds, r.dx}, r.cx);
        if (r.bx != 0 || p == nullptr) {
          r.carry = true;
          r.ax = 6;
          break;
        }
        for (uint16_t i = 0; i < r.cx; ++i) {
          int c = ReadStdinByte();
          if (c == 0x1A) break;
          p[i] = static_cast<uint8_t>(c);
          ++r.ax;
          if (c == '\n') break;
        }
      }
      break;
    case 0x40: {
      if (Int21Files(r)) break;
      uint16_t h = r.bx;
      uint8_t *p = PcMem(FarPtr{r.ds, r.dx}, r.cx);
      if (p == nullptr || (h != 1 && h != 2)) {
        r.carry = true;
        r.ax = p == nullptr ? 5 : 6;  // access denied / invalid handle
        break;
      }
      if (h == 1) {
        CheckBreak();
        ConsoleOut(p, r.cx);
      } else {
        DosFlush();
        WriteAll(2, reinterpret_cast<const char *>(p), r.cx);
      }
      r.ax = r.cx;
      break;
    }
    case 0x4C:
      DosExit(RegLo(r.ax));
    case 0x52: {
      r.es = kDosSeg;
      r.bx = kLolOff;
      break;
    }
    case 0x51:
    case 0x62:
      r.bx = DosCurrentPsp();
      break;
    default:
      if (Int21Files(r) || Int21Process(r) || Int21Drivers(r)) break;
      // Not offered: DOS answers invalid function.
      r.ax = 1;
      r.carry = true;
      break;
  }
}

void DosPutChar(uint8_t c) {
  Regs r;
  r.ax = 0x0200;
  r.dx = c;
  Int21(r);
}

void DosPutBytes(const char *s, size_t n) {
  for (size_t i = 0; i < n; ++i) DosPutChar(static_cast<uint8_t>(s[i]));
}

void DosPutString(const char *s) { DosPutBytes(s, std::strlen(s)); }

int DosReadChar() {
  Regs r;
  r.ax = 0x0800;
  Int21(r);
  return RegLo(r.ax);
}

DosFreeSpace DosGetFreeSpace(uint8_t drive) {
  Regs r;
  r.ax = 0x3600;
  r.dx = drive;
  Int21(r);
  return DosFreeSpace{r.ax, r.bx, r.cx, r.dx};
}

DosVersion DosGetVersion() {
  Regs r;
  r.ax = 0x3000;
  Int21(r);
  return DosVersion{RegLo(r.ax), RegHi(r.ax)};
}

FarPtr DosGetVector(uint8_t n) {
  Regs r;
  r.ax = RegPair(0x35, n);
  Int21(r);
  return FarPtr{r.es, r.bx};
}

void DosSetVector(uint8_t n, FarPtr handler) {
  Regs r;
  r.ax = RegPair(0x25, n);
  r.ds = handler.seg;
  r.dx = handler.off;
  Int21(r);
}

FarPtr DosListOfLists() {
  Regs r;
  r.ax = 0x5200;
  Int21(r);
  return FarPtr{r.es, r.bx};
}

void DosExit(uint8_t status) {
  // DOS's command interpreter starts its prompt on a fresh line; a shell
  // does not, so a program that ends mid-line on a terminal gets the line
  // ended for it.  Redirected output stays exactly what the program wrote.
  DosFlush();
  if (gLastOut != '\n' && std::getenv("KEELHAVEN_PC_NESTED") == nullptr && isatty(1) == 1) WriteAll(1, "\n", 1);
  PcEndProgram();
  PcPoke16(Priv(kPrivExitCode), status);  // for the parent's 4Dh
  PcDetach();
  std::exit(status);
}
