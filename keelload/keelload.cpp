// keelload: makes a Keelhaven drive letter available from the DOS prompt.
// It writes its four auxiliary files into the current directory, fills
// every gap among the existing drive letters with a placeholder so that
// KH.SYS lands above all of them, installs KH.SYS, gives the placeholder
// letters back, and erases the files again.
//
// Exit status: 0 when KH.SYS was installed (or the usage was asked for);
// 1 when the auxiliary files could not be written; 2 when KH.SYS was found
// neither here nor on the PATH; 3 when everything ran but the installer did
// not leave KH.SYS resident (its own messages say why).
#include <cstdio>
#include <cstring>

#include "pc/pc.h"

extern "C" {
extern const unsigned char keel_qt_sys[], keel_qt_sys_end[];
extern const unsigned char keel_aux1[], keel_aux1_end[];
extern const unsigned char keel_aux2[], keel_aux2_end[];
extern const unsigned char keel_aux3[], keel_aux3_end[];
}

namespace {

constexpr int kExitInstalled = 0, kExitNoTempSpace = 1, kExitNoDriver = 2,
              kExitNotResident = 3;
constexpr uint8_t kKeepProcess = 3;  // 4Dh's "stayed resident"

void Put(const char *s) { DosPutString(s); }

void Usage() {
  Put("\nKEELLOAD will load the Keelhaven KH.SYS device driver at run-time. ");
  Put("\nNo parameters are needed.   To use, simply type:");
  Put("\n             KEELLOAD");
  Put("\n");
  Put("\nIMPORTANT:  You can run KEELLOAD ONLY from the DOS shell prompt.");
  Put("\nYou may NOT run KEELLOAD from within Windows and also you may NOT");
  Put("\nrun KEELLOAD from within a Windows' DOS Window.   You must first ");
  Put("\nEXIT Windows before running KEELLOAD.");
  Put("\n");
  Put("\nThe Keelhaven package must be already installed before running ");
  Put("\nKEELLOAD.   Also, be sure that the Keelhaven directory is in your ");
  Put("\nDOS PATH (the PATH statement is often in your C:AUTOEXEC.BAT file). ");
  Put("\n");
  Put("\nKeelhaven: Macintosh disks and pictures on the PC.");
  Put("\nKEELLOAD gives the Macintosh diskette drive a DOS drive letter without");
  Put("\nCONFIG.SYS and without a reboot.");
  Put("\nRev 1.15\n");
}

struct Image {
  const char *name;
  const unsigned char *begin, *end;
};

// Each file goes out through a 4096-byte buffer, byte for byte as built.
bool WriteImage(const Image &im) {
  int h = DosCreate(im.name);
  if (h < 0) return false;
  static unsigned char buffer[4096];
  size_t fill = 0;
  bool ok = true;
  for (const unsigned char *p = im.begin; p != im.end && ok; ++p) {
    buffer[fill++] = *p;
    if (fill == sizeof buffer) {
      ok = DosWrite(h, buffer, static_cast<uint16_t>(fill)) == static_cast<int>(fill);
      fill = 0;
    }
  }
  if (ok && fill > 0)
    ok = DosWrite(h, buffer, static_cast<uint16_t>(fill)) == static_cast<int>(fill);
  return DosClose(h) && ok;
}

int gCriticalErrors = 0;
void CountAndFail(Regs &r) {
  ++gCriticalErrors;
  SetRegLo(r.ax, 3);
}
FarPtr gCountingHandler;

bool DriveExists(uint8_t drive) {
  Regs r;
  r.ax = 0x4408;
  r.bx = drive;
  Int21(r);
  if (!r.carry && r.ax == 0) {
    r = Regs{};
    r.ax = 0x440E;
    r.bx = drive;
    Int21(r);
    uint8_t owner = RegLo(r.ax);
    if (!r.carry && owner != 0 && owner != drive) return false;  // an alias
  }
  FarPtr saved = DosGetVector(0x24);
  gCriticalErrors = 0;
  DosSetVector(0x24, gCountingHandler);
  r = Regs{};
  r.ax = 0x3200;
  r.dx = drive;
  Int21(r);
  DosSetVector(0x24, saved);
  return RegLo(r.ax) != 0xFF && gCriticalErrors == 0;
}

void Restore(uint8_t drive, const char *dir) {
  DosSetDrive(drive);
  char path[80];
  std::snprintf(path, sizeof path, "\\%s", dir);
  DosChangeDir(path);
}

// 0 when the program ran; its exit code is then DosExitCode()'s.  A
// program that DOS could not even start is named, since it cannot speak
// for itself.
uint16_t Run(const char *program, const char *tail = "") {
  uint16_t e = DosExec(program, tail);
  if (e != 0) {
    char line[kPcDosPathMax + 64];
    std::snprintf(line, sizeof line, "\nCannot run %s%s\n", program,
                  e == 8 ? ": not enough memory." : ".");
    Put(line);
  }
  return e;
}

void Command(const char *line) {
  const char *comspec = DosGetEnv("COMSPEC");
  if (comspec == nullptr) return;
  char shell[kPcDosPathMax];
  std::snprintf(shell, sizeof shell, "%s", comspec);
  char tail[128];
  if (std::snprintf(tail, sizeof tail, "/C %s", line) >= static_cast<int>(sizeof tail)) return;
  Run(shell, tail);
}

// The first PATH folder that holds name, as a full DOS path.
bool SearchPath(const char *name, char *found, size_t n) {
  const char *path = DosGetEnv("PATH");
  if (path == nullptr) return false;
  char list[256];
  std::snprintf(list, sizeof list, "%s", path);
  for (char *dir = list; dir != nullptr && *dir != '\0';) {
    char *semi = std::strchr(dir, ';');
    if (semi != nullptr) *semi = '\0';
    size_t dl = std::strlen(dir);
    if (dl > 0) {
      bool sep = dir[dl - 1] == '\\' || dir[dl - 1] == ':';
      if (std::snprintf(found, n, "%s%s%s", dir, sep ? "" : "\\", name) < static_cast<int>(n)) {
        int h = DosOpen(found, 0);
        if (h >= 0) {
          DosClose(h);
          return true;
        }
      }
    }
    dir = semi != nullptr ? semi + 1 : nullptr;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  PcStartProgram(argc, argv);
  uint8_t savedDrive = DosGetDrive();
  char savedDir[81] = {};
  DosCurrentDir(0, savedDir, sizeof savedDir);
  if (DosParamCount() > 0) {
    Usage();
    DosExit(kExitInstalled);
  }

  const Image images[] = {
      {"QT.SYS", keel_qt_sys, keel_qt_sys_end},
      {"KEELAUX1.COM", keel_aux1, keel_aux1_end},
      {"KEELAUX2.COM", keel_aux2, keel_aux2_end},
      {"KEELAUX3.EXE", keel_aux3, keel_aux3_end},
  };
  for (const Image &im : images) {
    if (!WriteImage(im)) {
      Put("\nERROR: The current drive must be readable / writeable and must have ");
      Put("\nat least 90K free for temporary storage.");
      Put("\nHint: Try running KH-LOAD from another drive (eg. D:?)");
      Put("\n\nKeelhaven NOT loaded.\n");
      DosExit(kExitNoTempSpace);
    }
  }

  gCountingHandler = PcNativeGate(CountAndFail);
  uint8_t letters = DosSetDrive(savedDrive);
  int existing = 0, highest = 0;
  for (int i = 3; i <= letters; ++i) {
    if (DriveExists(static_cast<uint8_t>(i))) {
      ++existing;
      highest = i;
    }
  }
  int gaps = highest - 2 - existing;
  if (gaps > 0) {
    Put("\nAssigning Keelhaven logical drive letter  ");
    for (int i = 0; i < gaps; ++i) Run("KEELAUX2.com");
    Put("\n");
  }

  bool copied = false;
  int test = DosOpen("KH.SYS", 0);
  if (test < 0) {
    char found[kPcDosPathMax];
    if (SearchPath("KH.SYS", found, sizeof found)) {
      Restore(savedDrive, savedDir);
      char line[kPcDosPathMax + 32];
      std::snprintf(line, sizeof line, "copy %s kh.sys > khtemp.001", found);
      Command(line);
      copied = true;
      test = DosOpen("KH.SYS", 0);
    }
  }
  if (test < 0) {
    Put("\n\nERROR: The KH.SYS file was not found (check your PATH statement).");
    Put("\n\nHint: Try running KH-LOAD from another drive (eg. D:?) or from within");
    Put("\nthe \\Keelhave directory.   Also, be sure that the current drive is ");
    Put("\nreadable / writeable and has at least 40K free space available.");
    Put("\n\nKeelhaven NOT loaded.");
    DosExit(kExitNoDriver);
  }
  DosClose(test);
  Restore(savedDrive, savedDir);

  bool resident = Run("KEELAUX1.com") == 0 && RegHi(DosExitCode()) == kKeepProcess;
  Run("KEELAUX2.com");
  Run("KEELAUX3.exe");
  if (gaps >= 1) {
    for (int i = 0; i < gaps; ++i) Run("KEELAUX3.exe");
    Put("-");
  }
  Put("\nKeelhaven installation complete. \n");

  Command("erase KEELAUX1.com");
  Command("erase KEELAUX2.com");
  Command("erase qt.sys");
  Command("erase KEELAUX3.exe");
  if (copied) {
    Command("erase kh.sys");
    Command("erase khtemp.001");
  }
  DosExit(resident ? kExitInstalled : kExitNotResident);
}
