// KEELAUX1.COM and KEELAUX2.COM: install a block device driver into the
// running DOS as CONFIG.SYS would have, and stay resident as its memory.
// One program, two variants (KEELAUX_VARIANT 1: KH.SYS with the user-facing
// texts; 2: the placeholder QT.SYS, quiet).
#include <cstring>

#include "pc/pc.h"

#ifndef KEELAUX_VARIANT
#error "KEELAUX_VARIANT must be 1 or 2"
#endif

namespace {

constexpr bool kKeelhaven = KEELAUX_VARIANT == 1;
constexpr const char *kDriverFile = kKeelhaven ? "KH.SYS" : "QT.SYS";

constexpr uint8_t kFatalExit = 3;
// The program's own image once moved to the top of its block: request
// header, file name, parameter block and stack.
constexpr uint16_t kHighParagraphs = 0x40;
constexpr uint16_t kRequestOff = 0x00;
constexpr uint16_t kNameOff = 0x20;
constexpr uint16_t kBlockOff = 0x30;
constexpr uint16_t kMessageOff = 0x40;
constexpr uint16_t kStackTop = kHighParagraphs * 16;

// List-of-lists offsets and drive-table fields, DOS 3.1 and later.
constexpr uint16_t kLolFirstDpbOff = 0x00, kLolMaxSectorOff = 0x10, kLolCdsOff = 0x16,
                   kLolBlockCountOff = 0x20, kLolLetterCountOff = 0x21, kLolNulOff = 0x22;

struct Layout {
  uint16_t cdsEntry;   // drive-table entry size
  uint16_t dpbDriver;  // driver pointer in a DPB
  uint16_t dpbNext;    // next-DPB pointer
  uint16_t dpbParagraphs;
  bool v4;
};

void Put(const char *s) { DosPutString(s); }
void Line(const char *s) {
  Put(s);
  Put("\r\n");
}

FarPtr gHigh;  // the moved image, once it is there

void Quit() {
  const char msg[] = "Quitting program...\r\n";
  Regs r;
  FarPtr at = gHigh.seg != 0 ? FarAdd(gHigh, kMessageOff) : PcProgramAlloc(sizeof msg);
  if (at.seg != 0) {
    std::memcpy(PcMem(at, sizeof msg), msg, sizeof msg - 1);
    r.ax = 0x4000;
    r.bx = 2;
    r.cx = sizeof msg - 1;
    r.ds = at.seg;
    r.dx = at.off;
    Int21(r);
  }
  DosExit(kFatalExit);
}

[[noreturn]] void Fatal(const char *message) {
  Put("\r\n");
  Put(message);
  Put("\r\n");
  if (kKeelhaven) {
    Line("NOTE: KEELLOAD and KH.SYS must be in the same directory.");
    Line("      KEELLOAD must be run from a DOS command line ONLY.");
    Line("      NOT from within Windows and NOT from within a Windows DOS prompt.");
    Line("See README file for further details.");
  }
  Quit();
  DosExit(kFatalExit);
}

bool FindFloppy(uint8_t &unit) {
  for (uint8_t u = 0; u < 4; ++u) {
    Regs r;
    r.ax = 0x0800;
    r.dx = u;
    Int13(r);
    uint8_t type = RegLo(r.bx);
    if (!r.carry && type >= 4 && type <= 6) {
      unit = u;
      return true;
    }
  }
  return false;
}

// The lowest drive letter whose drive-table entry is unused; FFh if none.
uint8_t LowestFreeLetter(FarPtr lol, const Layout &l) {
  FarPtr cds = PcPeekFar(FarAdd(lol, kLolCdsOff));
  uint8_t count = PcPeek8(FarAdd(lol, kLolLetterCountOff));
  for (uint8_t d = 0; d < count; ++d) {
    if (PcPeek16(FarAdd(cds, static_cast<uint16_t>(d * l.cdsEntry + 0x43))) == 0) return d;
  }
  return 0xFF;
}

void LastDriveNote() {
  Line("Error: No more DOS drive letters remaining.");
  Line("NOTE: To fix this problem, fix or add the LASTDRIVE command in your");
  Line("CONFIG.SYS file (usually found at C:) to a higher drive letter.");
  Line("For example:         LASTDRIVE = Z ");
  Line("After you fix this, you must then reboot your PC, then run KEELLOAD again.");
  Line("See the README file in your Keelhaven directory for further details.");
}

// Gives the driver's first unit a DPB at the end of its memory, a drive
// letter and a place in DOS's tables.  end advances past the DPB.  Nothing
// of DOS's is changed unless every test has passed.
bool Register(FarPtr lol, const Layout &l, FarPtr header, FarPtr request, FarPtr &end,
              uint16_t limit) {
  uint8_t units = PcPeek8(FarAdd(request, 13));
  if (units == 0) return false;
  if (end.off != 0) {
    end.seg = static_cast<uint16_t>(end.seg + end.off / 16 + 1);
    end.off = 0;
  }
  uint8_t d = LowestFreeLetter(lol, l);
  if (d == 0xFF) return false;
  // The DPB must stay inside the memory this program keeps.
  if (static_cast<uint32_t>(end.seg) + l.dpbParagraphs > limit) return false;
  FarPtr array = PcPeekFar(FarAdd(request, 18));
  FarPtr bpb{array.seg, PcPeek16(array)};
  FarPtr dpb{end.seg, 0};
  DosTranslateBpb(bpb, dpb);
  // Tested before DOS's block-device count is raised, so that a refused
  // driver leaves the count as it was.
  if (PcPeek16(FarAdd(dpb, 2)) > PcPeek16(FarAdd(lol, kLolMaxSectorOff))) return false;
  FarPtr blockCount = FarAdd(lol, kLolBlockCountOff);
  PcPoke8(blockCount, static_cast<uint8_t>(PcPeek8(blockCount) + 1));
  FarPtr last = PcPeekFar(FarAdd(lol, kLolFirstDpbOff));
  for (int guard = 0; guard < 32 && PcPeek16(FarAdd(last, l.dpbNext)) != 0xFFFF; ++guard)
    last = PcPeekFar(FarAdd(last, l.dpbNext));
  PcPokeFar(FarAdd(last, l.dpbNext), dpb);
  FarPtr cds = FarAdd(PcPeekFar(FarAdd(lol, kLolCdsOff)), static_cast<uint16_t>(d * l.cdsEntry));
  PcPoke16(FarAdd(cds, 0x43), 0x4000);
  PcPokeFar(FarAdd(cds, 0x45), dpb);
  PcPoke16(FarAdd(cds, 0x49), 0xFFFF);
  PcPokeFar(FarAdd(cds, 0x4B), FarPtr{0xFFFF, 0xFFFF});
  PcPoke16(FarAdd(cds, 0x4F), 2);
  if (l.v4) {
    PcPoke16(FarAdd(cds, 0x51), 0);
    PcPoke16(FarAdd(cds, 0x53), 0);
    PcPoke16(FarAdd(cds, 0x55), 0);
    PcPoke8(FarAdd(cds, 0x57), 0);
  }
  PcPoke8(dpb, d);
  PcPoke8(FarAdd(dpb, 1), 0);
  PcPokeFar(FarAdd(dpb, l.dpbDriver), header);
  PcPokeFar(FarAdd(dpb, l.dpbNext), FarPtr{0xFFFF, 0xFFFF});
  end.seg = static_cast<uint16_t>(end.seg + l.dpbParagraphs);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  PcStartProgram(argc, argv);
  if (kKeelhaven) {
    Put("\r\n");
    Put("KEELLOAD: Keelhaven DOS run-time installer.  Rev. 1.15");
    Put("\r\n");
  } else {
    Put(".");
  }
  uint16_t psp = DosCurrentPsp();
  uint32_t needed = static_cast<uint32_t>(psp) + 0x10 + kHighParagraphs + 1;
  if (PcProgramBlockEnd() < needed)
    Quit();

  uint8_t unit = 0;
  if (!FindFloppy(unit)) Fatal("Error: Cannot find an installed 3.5 inch floppy drive.");

  uint8_t tailLength = PcPeek8(FarPtr{psp, 0x80});
  for (uint8_t i = 0; i < tailLength && i < 127; ++i) {
    if (PcPeek8(FarPtr{psp, static_cast<uint16_t>(0x81 + i)}) < '!') continue;
    if (!kKeelhaven) Fatal("Error Bad Driver name");
    Put("\r\n");
    Put("Keelhaven DOS run-time installer.  Rev 1.15");
    Put("\r\n");
    Put("\r\n");
    Put("To load the Keelhaven device driver now, simply type:   KEELLOAD");
    Put("\r\n");
    Fatal("Error: Bad Driver name.");
  }

  // The driver's command line lives in this program's PSP.
  char line[10];
  if (kKeelhaven) {
    std::memcpy(line, "KH.SYS X:", 9);
    line[7] = static_cast<char>('A' + unit);
  } else {
    std::memcpy(line, "QT.SYS   ", 9);
  }
  PcPoke8(FarPtr{psp, 0x80}, 9);
  for (uint16_t i = 0; i < 9; ++i)
    PcPoke8(FarPtr{psp, static_cast<uint16_t>(0x81 + i)}, static_cast<uint8_t>(line[i]));
  PcPoke8(FarPtr{psp, 0x8A}, 0);

  // Move to the top of the block: the driver is loaded just above the PSP.
  if (!PcProgramMoveHigh(kHighParagraphs)) Quit();
  FarPtr high = PcProgramAlloc(kHighParagraphs * 16);
  if (high.seg == 0) Quit();
  gHigh = high;
  uint16_t loadSeg = static_cast<uint16_t>(psp + 0x10);
  FarPtr name = FarAdd(high, kNameOff);
  for (uint16_t i = 0; i < 7; ++i)
    PcPoke8(FarAdd(name, i), static_cast<uint8_t>(i < 6 ? kDriverFile[i] : 0));
  if (DosLoadOverlay(name, FarAdd(high, kBlockOff), loadSeg, loadSeg) != 0) Fatal("Cannot find KH.SYS.  The KH.SYS file must be in the DOS PATH.");
  uint32_t fileSize = 0;
  {
    Regs q;
    q.ax = 0x3D00;
    q.ds = name.seg;
    q.dx = name.off;
    Int21(q);
    if (!q.carry) {
      uint16_t h = q.ax;
      q = Regs{};
      q.ax = 0x4202;
      q.bx = h;
      Int21(q);
      if (!q.carry) fileSize = (static_cast<uint32_t>(q.dx) << 16) | q.ax;
      q = Regs{};
      q.ax = 0x3E00;
      q.bx = h;
      Int21(q);
    }
  }

  DosVersion v = DosGetVersion();
  Layout l{};
  if (v.major >= 4 && v.major <= 6) {
    l = Layout{0x58, 0x13, 0x19, 3, true};
  } else if (v.major == 3 && v.minor >= 10) {
    l = Layout{0x51, 0x12, 0x18, 2, false};
  } else if (v.major == 10 || v.major == 20) {
    Fatal(kKeelhaven ? "Error: OS2 not supported." : "Error: OS2 not supported");
  } else if (v.major == 30) {
    Fatal(kKeelhaven ? "Error: This version of Windows not supported."
                     : "Error: This version of Windows not supported");
  } else {
    // DOS 2.x has no drive table and 3.0 keeps its tables elsewhere: both
    // are refused with the other versions the installer does not know.
    Fatal("Error: This version of DOS not supported");
  }
  FarPtr lol = DosListOfLists();

  uint8_t letter = LowestFreeLetter(lol, l);
  if (letter == 0xFF) LastDriveNote();

  FarPtr request = FarAdd(high, kRequestOff);
  for (uint16_t i = 0; i < 23; ++i) PcPoke8(FarAdd(request, i), 0);
  PcPoke8(request, 23);
  PcPoke8(FarAdd(request, 2), 0);
  PcPokeFar(FarAdd(request, 14), v.major >= 5 && v.major <= 6 ? FarPtr{0xA000, 0} : FarPtr{0, 0});
  PcPokeFar(FarAdd(request, 18), FarPtr{psp, 0x81});
  PcPoke8(FarAdd(request, 22), letter);
  FarPtr header{loadSeg, 0};
  // A file too short for a device header, or whose entries lie outside it,
  // is no driver: nothing of it is run.
  bool plausible = fileSize >= 18 && PcPeek16(FarAdd(header, 6)) < fileSize &&
                   PcPeek16(FarAdd(header, 8)) < fileSize;
  bool returned = plausible && PcCallDriver(header, request, FarAdd(high, kStackTop - 2));

  bool character = (PcPeek16(FarAdd(header, 4)) & 0x8000) != 0;
  if (letter == 0xFF && !character) Fatal("Error: Cannot install KH.SYS.");
  FarPtr end = PcPeekFar(FarAdd(request, 14));
  bool initialised = returned && (character ? (end.seg != loadSeg || end.off != 0)
                                            : PcPeek8(FarAdd(request, 13)) != 0);
  if (!initialised) {
    Put("\r\n");
    Fatal("KEELLOAD failed.  Keelhaven NOT loaded.");
  }
  uint16_t limit = static_cast<uint16_t>(PcProgramBlockEnd() - kHighParagraphs);
  if (character || !Register(lol, l, header, request, end, limit))
    Fatal("Error: Could not install KH.SYS");

  FarPtr nul = FarAdd(lol, kLolNulOff);
  const uint8_t *nulName = PcMem(FarAdd(nul, 10), 8);
  if (nulName == nullptr || std::memcmp(nulName, "NUL     ", 8) != 0)
    Fatal("Error: Cannot find start of driver chain.");
  PcPokeFar(header, PcPeekFar(nul));
  PcPokeFar(nul, header);

  uint16_t resident = static_cast<uint16_t>((end.off + 15) / 16 + end.seg - psp);
  uint16_t env = PcPeek16(FarPtr{psp, 0x2C});
  if (env != 0) DosFreeMemory(env);
  PcPoke16(FarPtr{psp, 0x2C}, 0);
  DosKeep(0, resident);
}
