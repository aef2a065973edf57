// The command interpreter that COMSPEC names on the simulated PC: it
// carries out "copy SRC DST", "erase FILE" (also "del"), with "> FILE" or
// ">> FILE" sending the command's messages to a file.  Run as
// "COMMAND /C line".  It hands nothing to a host shell: every word is a
// DOS name, whatever characters it holds; double quotes keep blanks in one.
#include <strings.h>

#include <cstring>

#include "pc/pc.h"

namespace {

// Split refuses a seventeenth word, so the array of the same size in main has room for each word
// it is given.
constexpr int kMaxWords = 16;
char gWords[kMaxWords][128];
int gWordCount = 0;
int gOut = -1;  // the redirection's handle, -1: the console

void Say(const char *s) {
  if (gOut >= 0) DosWrite(gOut, s, static_cast<uint16_t>(std::strlen(s)));
  else DosPutString(s);
}

// The command line, split into words; redirection words are kept as ">"
// and ">>" of their own.
bool Split(const char *line) {
  gWordCount = 0;
  const char *p = line;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    if (gWordCount == kMaxWords) return false;
    char *w = gWords[gWordCount++];
    size_t k = 0;
    if (*p == '>') {
      w[k++] = *p++;
      if (*p == '>') w[k++] = *p++;
      w[k] = '\0';
      continue;
    }
    bool quoted = false;
    // Quotes are dropped and may open or close inside a word: a"b c"d gives the single word ab cd.
    // Outside quotes > ends a word even without blanks, so x>y gives x, > and y.
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t' && *p != '>'))) {
      if (*p == '"') {
        quoted = !quoted;
        ++p;
        continue;
      }
      // One byte stays free for the terminating zero, so a word holds at most 127 characters.
      if (k + 1 >= sizeof gWords[0]) return false;
      w[k++] = *p++;
    }
    w[k] = '\0';
  }
  return true;
}

bool IsDirectory(const char *path) {
  FarPtr at = PcProgramAlloc(128);
  size_t n = std::strlen(path);
  if (at.seg == 0 || n >= 128) return false;
  std::memcpy(PcMem(at, n + 1), path, n + 1);
  Regs q;
  // DOS function 4300h reads the attributes of the name at DS:DX into CX, where bit 10h marks a
  // directory. A failed call sets carry, so a name that does not exist counts as a plain file
  // name.
  q.ax = 0x4300;
  q.ds = at.seg;
  q.dx = at.off;
  Int21(q);
  return !q.carry && (q.cx & 0x10) != 0;
}

// Returns the exit status. The source is opened before the target is created, so a missing source
// leaves the target untouched.
int Copy(const char *src, const char *dst) {
  uint16_t err = 0;
  int in = DosOpen(src, 0, &err);
  if (in < 0) {
    Say("File not found - ");
    Say(src);
    Say("\r\n        0 file(s) copied\r\n");
    return 1;
  }
  char target[256];
  std::strncpy(target, dst, sizeof target - 1);
  target[sizeof target - 1] = '\0';
  // A directory as target takes the source's last name part: C:\A\F.TXT copied to D:\B goes to
  // D:\B\F.TXT, and A:F.TXT loses its drive prefix.
  if (IsDirectory(dst)) {
    const char *base = std::strrchr(src, '\\');
    base = base ? base + 1 : (src[0] != '\0' && src[1] == ':' ? src + 2 : src);
    size_t tl = std::strlen(target);
    bool sep = tl > 0 && (target[tl - 1] == '\\' || target[tl - 1] == ':');
    // Counts a backslash and the terminating zero, whether or not the backslash is needed.
    if (tl + 1 + std::strlen(base) >= sizeof target) return 1;
    if (!sep) std::strcat(target, "\\");
    std::strcat(target, base);
  }
  int out = DosCreate(target, &err);
  if (out < 0) {
    DosClose(in);
    Say("Unable to create destination\r\n        0 file(s) copied\r\n");
    return 1;
  }
  static char buf[4096];
  bool ok = true;
  for (;;) {
    int n = DosRead(in, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // DOS reports a full disk as a short count, not as an error, so the count itself is compared.
    if (DosWrite(out, buf, static_cast<uint16_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  DosClose(in);
  // DosClose comes first in the expression so that the target is closed even after a failed read
  // or write.
  ok = DosClose(out) && ok;
  if (!ok) {
    DosDelete(target);
    Say("Insufficient disk space\r\n        0 file(s) copied\r\n");
    return 1;
  }
  Say("        1 file(s) copied\r\n");
  return 0;
}

int Erase(const char *name) {
  if (!DosDelete(name)) {
    Say("File not found\r\n");
    return 1;
  }
  return 0;
}

bool Is(const char *word, const char *name) { return strcasecmp(word, name) == 0; }

}  // namespace

int main(int argc, char **argv) {
  PcStartProgram(argc, argv);
  uint16_t psp = DosCurrentPsp();
  char line[128];
  // The PSP holds the length of the command tail at 80h and its text from 81h.
  uint8_t len = PcPeek8(FarPtr{psp, 0x80});
  size_t k = 0;
  for (uint8_t i = 0; i < len && k + 1 < sizeof line; ++i) {
    char c = static_cast<char>(PcPeek8(FarPtr{psp, static_cast<uint16_t>(0x81 + i)}));
    if (c == '\r') break;
    line[k++] = c;
  }
  line[k] = '\0';
  if (!Split(line)) {
    DosPutString("Bad command or file name\r\n");
    DosExit(1);
  }
  // The words of the command, without /C and the redirection.
  const char *cmd[kMaxWords];
  int n = 0;
  for (int i = 0; i < gWordCount; ++i) {
    if (i == 0 && Is(gWords[i], "/C")) continue;
    if (std::strcmp(gWords[i], ">") == 0 || std::strcmp(gWords[i], ">>") == 0) {
      if (i + 1 >= gWordCount) {
        DosPutString("Syntax error\r\n");
        DosExit(1);
      }
      bool append = gWords[i][1] == '>';
      const char *file = gWords[++i];
      // With several redirections the last one receives the messages.
      if (gOut >= 0) DosClose(gOut);
      // A >> whose file cannot be opened leaves -1 here and falls through to DosCreate, as > does.
      gOut = append ? DosOpen(file, 1) : -1;
      if (gOut >= 0) {
        Regs r;
        // Function 4202h seeks relative to the end of the file, so messages follow the existing
        // text.
        r.ax = 0x4202;
        r.bx = static_cast<uint16_t>(gOut);
        Int21(r);
      } else {
        gOut = DosCreate(file);
      }
      if (gOut < 0) {
        DosPutString("File creation error\r\n");
        DosExit(1);
      }
      continue;
    }
    cmd[n++] = gWords[i];
  }
  int status = 0;
  if (n == 0) {
    status = 0;
  } else if (Is(cmd[0], "copy") && n == 3) {
    status = Copy(cmd[1], cmd[2]);
  } else if ((Is(cmd[0], "erase") || Is(cmd[0], "del")) && n == 2) {
    status = Erase(cmd[1]);
  } else if (Is(cmd[0], "copy") || Is(cmd[0], "erase") || Is(cmd[0], "del")) {
    // Reached when a known command has too few words or too many.
    Say("Required parameter missing\r\n");
    status = 1;
  } else {
    Say("Bad command or file name\r\n");
    status = 1;
  }
  if (gOut >= 0) DosClose(gOut);
  DosExit(static_cast<uint8_t>(status));
}
