// machine.txt: the human-readable description of a simulated PC.
//
//   dos 6.22
//   lastdrive E
//   floppy A type 4 image /path/to/disk.img
//   floppy B type 3
//   drive C disk /path/to/folder      (the folder is optional)
//   drive D keelhaven
//   mount C:\KEELHAVE /path/to/kit/files
//   path C:\KEELHAVE
//   comspec C:\KEELHAVE\COMMAND.COM
//   fault A read 0/0/1 status 02 count 3
//   clock 1993-08-17 13:51:36
//   trace /path/to/trace.log
//
// One statement a line, '#' starts a comment line.  The image path is the
// rest of its line, so it may hold blanks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

void SetErr(char *err, size_t n, const char *fmt, const char *a = "", int line = 0) {
  if (err == nullptr || n == 0) return;
  if (line > 0) {
    char tmp[256];
    std::snprintf(tmp, sizeof tmp, fmt, a);
    std::snprintf(err, n, "machine.txt line %d: %s", line, tmp);
  } else {
    std::snprintf(err, n, fmt, a);
  }
}

const char *OpName(PcFaultOp op) {
  switch (op) {
    case PcFaultOp::Read: return "read";
    case PcFaultOp::Write: return "write";
    case PcFaultOp::Verify: return "verify";
    case PcFaultOp::Format: return "format";
    case PcFaultOp::Corrupt: return "corrupt";
    case PcFaultOp::Any: return "any";
    case PcFaultOp::Break: return "break";
  }
  return "any";
}

bool ParseOp(const char *s, PcFaultOp &op) {
  static const PcFaultOp all[] = {PcFaultOp::Read, PcFaultOp::Write, PcFaultOp::Verify,
                                  PcFaultOp::Format, PcFaultOp::Corrupt, PcFaultOp::Any,
                                  PcFaultOp::Break};
  for (PcFaultOp o : all) {
    if (std::strcmp(s, OpName(o)) == 0) {
      op = o;
      return true;
    }
  }
  return false;
}

bool ParseUnsigned(const char *s, unsigned base, unsigned long max, unsigned long &out) {
  if (s == nullptr || *s == '\0') return false;
  char *end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s, &end, static_cast<int>(base));
  if (errno != 0 || *end != '\0' || v > max || *s == '-') return false;
  out = v;
  return true;
}

int UnitIndex(const char *s) {
  if (s == nullptr || s[0] == '\0' || s[1] != '\0') return -1;
  char c = s[0];
  if (c >= 'a' && c <= 'd') return c - 'a';
  if (c >= 'A' && c <= 'D') return c - 'A';
  return -1;
}

// Splits line into at most max words; returns the count.  rest[i] is where
// word i starts in the original line (for the image path).
int SplitWords(char *line, char **words, const char **rest, int max, const char *orig) {
  int n = 0;
  char *p = line;
  while (*p != '\0' && n < max) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    rest[n] = orig + (p - line);
    words[n++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    if (*p != '\0') *p++ = '\0';
  }
  return n;
}

}  // namespace

bool PcSetMount(PcMount &mt, const char *dosPath, const char *hostDir) {
  size_t n = std::strlen(dosPath);
  char letter[3] = {dosPath[0], n > 1 ? dosPath[1] : '\0', '\0'};
  if (n < 4 || n >= sizeof mt.dosPath || PcParseDriveLetter(letter) < 2 ||
      dosPath[2] != '\\' || dosPath[n - 1] == '\\' || hostDir[0] != '/' ||
      std::strlen(hostDir) >= sizeof mt.hostDir)
    return false;
  for (size_t i = 0; i < n; ++i) {
    char c = dosPath[i];
    mt.dosPath[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  mt.dosPath[n] = '\0';
  std::strcpy(mt.hostDir, hostDir);
  return true;
}

int PcParseDriveLetter(const char *s) {
  if (s == nullptr || s[0] == '\0' || (s[1] != '\0' && !(s[1] == ':' && s[2] == '\0'))) return -1;
  char c = s[0];
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

bool PcDrivesWithinLastDrive(const PcMachine &m, char *err, size_t errSize) {
  for (int d = 0; d < 26; ++d) {
    if (m.drives[d] != PcDriveKind::None && 'A' + d > m.lastDrive) {
      char l[2] = {static_cast<char>('A' + d), 0};
      SetErr(err, errSize, "drive %s: lies above LASTDRIVE", l);
      return false;
    }
  }
  return true;
}

bool PcParseDosVersion(const char *s, uint8_t &major, uint8_t &minor) {
  const char *dot = std::strchr(s, '.');
  if (dot == nullptr || dot == s) return false;
  char majorText[8];
  size_t ml = static_cast<size_t>(dot - s);
  if (ml >= sizeof majorText) return false;
  std::memcpy(majorText, s, ml);
  majorText[ml] = '\0';
  unsigned long maj = 0, min = 0;
  const char *mt = dot + 1;
  if (!ParseUnsigned(majorText, 10, 99, maj) || !ParseUnsigned(mt, 10, 99, min)) return false;
  // "3.1" is minor 10, "6.22" minor 22: DOS reports hundredths.
  if (std::strlen(mt) == 1) min *= 10;
  if (maj < 2) return false;
  major = static_cast<uint8_t>(maj);
  minor = static_cast<uint8_t>(min);
  return true;
}

bool PcParseFault(const char *unitText, const char *opText, const char *chs,
                  const char *statusText, const char *countText, PcFault &f) {
  int unit = UnitIndex(unitText);
  if (unit < 0 || !ParseOp(opText, f.op)) return false;
  f.unit = static_cast<uint8_t>(unit);
  unsigned long c = 0, h = 0, s = 0;
  char buf[32];
  if (std::strlen(chs) >= sizeof buf) return false;
  std::strcpy(buf, chs);
  char *p1 = std::strchr(buf, '/');
  char *p2 = p1 ? std::strchr(p1 + 1, '/') : nullptr;
  if (p1 == nullptr || p2 == nullptr) return false;
  *p1 = '\0';
  *p2 = '\0';
  if (!ParseUnsigned(buf, 10, 255, c) || !ParseUnsigned(p1 + 1, 10, 255, h)) return false;
  if (std::strcmp(p2 + 1, "*") == 0) {
    s = 0;
  } else if (!ParseUnsigned(p2 + 1, 10, 255, s)) {
    return false;
  }
  f.cylinder = static_cast<uint8_t>(c);
  f.head = static_cast<uint8_t>(h);
  f.sector = static_cast<uint8_t>(s);
  unsigned long st = 0;
  if (f.op == PcFaultOp::Corrupt || f.op == PcFaultOp::Break) {
    f.status = 0;
    if (statusText != nullptr && *statusText != '\0' && !ParseUnsigned(statusText, 16, 255, st))
      return false;
    if (f.op == PcFaultOp::Break) f.status = static_cast<uint8_t>(st);
  } else {
    if (!ParseUnsigned(statusText, 16, 255, st) || st == 0) return false;
    f.status = static_cast<uint8_t>(st);
  }
  f.count = -1;
  if (countText != nullptr) {
    unsigned long n = 0;
    if (!ParseUnsigned(countText, 10, 1000000, n)) return false;
    f.count = static_cast<int32_t>(n);
  }
  return true;
}

bool PcParseClock(const char *text, PcMachine &m) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  if (std::sscanf(text, "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 ||
      y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
    return false;
  m.fixedClock = true;
  m.clockYear = static_cast<uint16_t>(y);
  m.clockMonth = static_cast<uint8_t>(mo);
  m.clockDay = static_cast<uint8_t>(d);
  m.clockHour = static_cast<uint8_t>(h);
  m.clockMinute = static_cast<uint8_t>(mi);
  m.clockSecond = static_cast<uint8_t>(s);
  return true;
}

bool PcReadDescription(const char *dir, PcMachine &m, char *err, size_t errSize) {
  m = PcMachine{};
  m.drives[0] = PcDriveKind::Floppy;
  m.drives[1] = PcDriveKind::Floppy;
  char path[kPcPathMax + 32];
  std::snprintf(path, sizeof path, "%s/machine.txt", dir);
  FILE *f = std::fopen(path, "r");
  if (f == nullptr) {
    SetErr(err, errSize, "no simulated PC in %s (make one with: keelpc init)", dir);
    return false;
  }
  char line[kPcPathMax + 128];
  int lineNo = 0;
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, f) != nullptr) {
    ++lineNo;
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    char orig[sizeof line];
    std::memcpy(orig, line, len + 1);
    char *words[12];
    const char *rest[12];
    int n = SplitWords(line, words, rest, 12, orig);
    if (n == 0 || words[0][0] == '#') continue;
    const char *key = words[0];
    if (std::strcmp(key, "dos") == 0 && n == 2) {
      ok = PcParseDosVersion(words[1], m.dosMajor, m.dosMinor);
      if (!ok) SetErr(err, errSize, "bad DOS version \"%s\"", words[1], lineNo);
    } else if (std::strcmp(key, "lastdrive") == 0 && n == 2) {
      int d = PcParseDriveLetter(words[1]);
      ok = d >= 2;
      if (ok) m.lastDrive = static_cast<char>('A' + d);
      else SetErr(err, errSize, "bad LASTDRIVE \"%s\"", words[1], lineNo);
    } else if (std::strcmp(key, "floppy") == 0 && n >= 2) {
      int u = UnitIndex(words[1]);
      ok = u >= 0;
      if (!ok) {
        SetErr(err, errSize, "bad diskette unit \"%s\" (A to D)", words[1], lineNo);
        break;
      }
      PcUnitDesc &ud = m.units[u];
      ud = PcUnitDesc{};
      ud.present = true;
      int i = 2;
      while (ok && i < n) {
        if (std::strcmp(words[i], "type") == 0 && i + 1 < n) {
          unsigned long t = 0;
          ok = ParseUnsigned(words[i + 1], 10, 255, t);
          if (!ok) SetErr(err, errSize, "bad drive type \"%s\"", words[i + 1], lineNo);
          ud.type = static_cast<uint8_t>(t);
          i += 2;
        } else if (std::strcmp(words[i], "image") == 0 && i + 1 < n) {
          const char *p = rest[i + 1];
          if (std::strlen(p) >= sizeof ud.image) {
            ok = false;
            SetErr(err, errSize, "image path too long%s", "", lineNo);
          } else {
            std::strcpy(ud.image, p);
          }
          break;
        } else {
          ok = false;
          SetErr(err, errSize, "unknown floppy setting \"%s\"", words[i], lineNo);
        }
      }
    } else if (std::strcmp(key, "drive") == 0 && n >= 3) {
      int d = PcParseDriveLetter(words[1]);
      PcDriveKind kind = PcDriveKind::None;
      if (std::strcmp(words[2], "disk") == 0) kind = PcDriveKind::Disk;
      if (std::strcmp(words[2], "keelhaven") == 0 && n == 3) kind = PcDriveKind::Keelhaven;
      ok = d >= 2 && kind != PcDriveKind::None &&
           (n == 3 || (rest[3][0] == '/' && std::strlen(rest[3]) < sizeof m.driveDir[0]));
      if (ok) {
        m.drives[d] = kind;
        if (n > 3) std::strcpy(m.driveDir[d], rest[3]);
      } else {
        SetErr(err, errSize, "bad drive statement \"%.200s\"", rest[1], lineNo);
      }
    } else if (std::strcmp(key, "mount") == 0 && n >= 3) {
      ok = m.mountCount < kPcMaxMounts && PcSetMount(m.mounts[m.mountCount], words[1], rest[2]);
      if (ok) ++m.mountCount;
      else SetErr(err, errSize, "bad mount statement \"%.200s\"", rest[1], lineNo);
    } else if ((std::strcmp(key, "path") == 0 || std::strcmp(key, "comspec") == 0) && n >= 2) {
      char *target = key[0] == 'p' ? m.path : m.comspec;
      ok = std::strlen(rest[1]) < kPcDosPathMax;
      if (ok) std::strcpy(target, rest[1]);
      else SetErr(err, errSize, "%s too long", key, lineNo);
    } else if (std::strcmp(key, "fault") == 0 && (n == 6 || n == 8 || n == 4 || n == 5)) {
      // fault UNIT OP C/H/S status XX [count N]   (corrupt: no status; break: optional)
      PcFault fl;
      const char *status = nullptr, *count = nullptr;
      int i = 4;
      while (i + 1 < n) {
        if (std::strcmp(words[i], "status") == 0) status = words[i + 1];
        else if (std::strcmp(words[i], "count") == 0) count = words[i + 1];
        else break;
        i += 2;
      }
      ok = i == n && m.faultCount < kPcMaxFaults &&
           PcParseFault(words[1], words[2], words[3], status, count, fl);
      if (ok) m.faults[m.faultCount++] = fl;
      else SetErr(err, errSize, "bad fault statement \"%.200s\"", rest[1], lineNo);
    } else if (std::strcmp(key, "clock") == 0 && n == 3) {
      // The date and the time word, joined into the one text of a moment.
      char moment[64];
      ok = std::snprintf(moment, sizeof moment, "%s %s", words[1], words[2]) <
               static_cast<int>(sizeof moment) &&
           PcParseClock(moment, m);
      if (!ok) SetErr(err, errSize, "bad clock \"%.200s\" (YYYY-MM-DD HH:MM:SS)", rest[1], lineNo);
    } else if (std::strcmp(key, "trace") == 0 && n >= 2) {
      ok = std::strlen(rest[1]) < sizeof m.trace;
      if (ok) std::strcpy(m.trace, rest[1]);
      else SetErr(err, errSize, "trace path too long%s", "", lineNo);
    } else {
      ok = false;
      SetErr(err, errSize, "cannot read \"%.200s\"", orig, lineNo);
    }
  }
  std::fclose(f);
  if (ok && m.lastDrive < 'A' + 2) ok = false;
  return ok && PcDrivesWithinLastDrive(m, err, errSize);
}

bool PcWriteDescription(const char *dir, const PcMachine &m, char *err, size_t errSize) {
  char path[kPcPathMax + 32], tmp[kPcPathMax + 40];
  std::snprintf(path, sizeof path, "%s/machine.txt", dir);
  std::snprintf(tmp, sizeof tmp, "%s/machine.txt.new", dir);
  FILE *f = std::fopen(tmp, "w");
  if (f == nullptr) {
    char named[sizeof tmp + 128];
    std::snprintf(named, sizeof named, "%s: %s", tmp, PcCause(errno));
    SetErr(err, errSize, "cannot write %s", named);
    return false;
  }
  std::fprintf(f, "# Keelhaven simulated PC. After editing, run: keelpc reboot\n");
  std::fprintf(f, "dos %u.%02u\n", m.dosMajor, m.dosMinor);
  std::fprintf(f, "lastdrive %c\n", m.lastDrive);
  for (int u = 0; u < kPcUnits; ++u) {
    const PcUnitDesc &ud = m.units[u];
    if (!ud.present) continue;
    std::fprintf(f, "floppy %c type %u", 'A' + u, ud.type);
    if (ud.image[0] != '\0') std::fprintf(f, " image %s", ud.image);
    std::fprintf(f, "\n");
  }
  for (int d = 2; d < 26; ++d) {
    if (m.drives[d] == PcDriveKind::Disk) {
      std::fprintf(f, "drive %c disk", 'A' + d);
      if (m.driveDir[d][0] != '\0') std::fprintf(f, " %s", m.driveDir[d]);
      std::fprintf(f, "\n");
    }
    if (m.drives[d] == PcDriveKind::Keelhaven) std::fprintf(f, "drive %c keelhaven\n", 'A' + d);
  }
  for (int i = 0; i < m.faultCount; ++i) {
    const PcFault &fl = m.faults[i];
    char sector[8];
    if (fl.sector == 0) std::strcpy(sector, "*");
    else std::snprintf(sector, sizeof sector, "%u", fl.sector);
    std::fprintf(f, "fault %c %s %u/%u/%s", 'A' + fl.unit, OpName(fl.op), fl.cylinder, fl.head,
                 sector);
    if (fl.op != PcFaultOp::Corrupt && (fl.op != PcFaultOp::Break || fl.status != 0))
      std::fprintf(f, " status %02X", fl.status);
    if (fl.count >= 0) std::fprintf(f, " count %d", fl.count);
    std::fprintf(f, "\n");
  }
  if (m.fixedClock) {
    std::fprintf(f, "clock %04u-%02u-%02u %02u:%02u:%02u\n", m.clockYear, m.clockMonth,
                 m.clockDay, m.clockHour, m.clockMinute, m.clockSecond);
  }
  if (m.trace[0] != '\0') std::fprintf(f, "trace %s\n", m.trace);
  for (int i = 0; i < m.mountCount; ++i)
    std::fprintf(f, "mount %s %s\n", m.mounts[i].dosPath, m.mounts[i].hostDir);
  if (m.path[0] != '\0') std::fprintf(f, "path %s\n", m.path);
  if (m.comspec[0] != '\0') std::fprintf(f, "comspec %s\n", m.comspec);
  bool ok = std::fflush(f) == 0;
  int failure = ok ? 0 : errno;
  ok = std::fclose(f) == 0 && ok;
  if (failure == 0 && !ok) failure = errno;
  if (ok && std::rename(tmp, path) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    std::remove(tmp);
    char named[sizeof path + 128];
    std::snprintf(named, sizeof named, "%s: %s", path, PcCause(failure));
    SetErr(err, errSize, "cannot write %s", named);
    return false;
  }
  return true;
}
