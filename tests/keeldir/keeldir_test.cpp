// keeldir as a user runs it on a simulated PC: every message path with its
// exit status, the listing byte for byte, and the real floppies of the
// sample collection against the listings independent tools read out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "hfs_builder.h"
#include "listing.h"

using harness::TempPc;

namespace {

const std::string kBanner =
    "\nKeeldir: Keelhaven Macintosh floppy-disk utility."
    "\nLists the files and folders of a 1.44MB Macintosh (HFS) diskette."
    "\nType:   KEELDIR /?   for further information.";
const std::string kUsage =
    "\n\nKeeldir command usage is:"
    "\n     KEELDIR               will display Mac floppy file info"
    "\n or  KEELDIR > filename    will write the Mac info to the PC file 'filename'"
    "\n or  KEELDIR /?            for more information"
    "\n\nKeeldir will display information about files on the Macintosh floppy"
    "\ndiskette in the PC's first 3.5 inch floppy drive.  No parameters are allowed."
    "\n\nAlthough Keeldir will display Mac folders on the Mac disk, the Keelhaven"
    "\ndevice driver does not recognize or support Mac folders or subdirectories.";
const std::string kRevision = "\nRev. 1.09\n";
const std::string kNoDrive = "\n\nKeelhaven cannot find a 3.5 inch floppy drive.\n";
const std::string kNotInstalled = "\n\nKeelhaven is apparently not installed.";
const std::string kNotRecognized =
    "\n\nFloppy disk not recognized.\nKeelhaven only works with 1.44MB high-density Macintosh disks.\n";
const std::string kNoFiles = "\n\nNo files found.\n";

std::string Installed(char driver, char floppy) {
  return std::string("\n\nKeelhaven is installed as  ") + driver + ":  on floppy-drive  " + floppy + ":";
}

bool StartsWith(const std::string &s, const std::string &p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string &s, const std::string &p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

std::string CopyImage(const TempPc &pc, const std::string &corpusName) {
  std::string path = pc.dir() / corpusName;
  WriteFile(path, ReadFile(harness::Corpus("hfs/" + corpusName)));
  return path;
}

TEST(Keeldir, EveryPathPrintsItsMessageAndEndsWithItsStatus) {
  TempPc pc;
  std::string jw = CopyImage(pc, "JW_disk9_hfstest_9.img");
  std::string blank = CopyImage(pc, "blank-untitled-volume.img");
  std::string zeros = pc.dir() / "zeros.img";
  ASSERT_NO_THROW(WriteFile(zeros, std::vector<uint8_t>(kPcImageSize, 0)));
  struct Case {
    const char *what;
    std::vector<std::string> init;
    std::string output;  // after the banner
    int status;
  } cases[] = {
      {"no diskette units", {"--no-floppy", "--drive", "D,keelhaven"}, kNoDrive, 0},
      {"only a 720K drive", {"--floppy", "A=" + jw + ",type=3", "--drive", "D,keelhaven"}, kNoDrive, 0},
      {"driver missing", {"--floppy", "A=" + jw, "--drive", "C"}, kNotInstalled, 1},
      {"not an HFS disk", {"--floppy", "A=" + zeros, "--drive", "D,keelhaven"},
       Installed('D', 'A') + kNotRecognized, 2},
      {"no diskette in the drive", {"--floppy", "A=", "--drive", "D,keelhaven"},
       Installed('D', 'A') + kNotRecognized, 2},
      {"empty volume", {"--floppy", "A=" + blank, "--drive", "D,keelhaven"}, Installed('D', 'A') + kNoFiles, 0},
      {"double-density probe fails",
       {"--floppy", "A=" + blank, "--drive", "D,keelhaven", "--fault", "A:read:0/0/11:04"},
       Installed('D', 'A') + kNoFiles, 2},
      {"drive B and a driver above a gap",
       {"--lastdrive", "F", "--floppy", "B=" + blank, "--drive", "C", "--drive", "E,keelhaven"},
       Installed('E', 'B') + kNoFiles, 0},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(pc.Init(c.init)) << c.what;
    CommandResult r = pc.RunProgram("keeldir");
    EXPECT_EQ(r.out, kBanner + c.output) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

TEST(Keeldir, AnyParameterShowsTheUsage) {
  TempPc pc;
  // Even without a drive: the parameters are looked at first.
  ASSERT_TRUE(pc.Init({"--no-floppy"}));
  CommandResult r = pc.RunProgram("KEELDIR.EXE", {"/?"});
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(StartsWith(r.out, kBanner + kUsage)) << r.out;
  EXPECT_TRUE(EndsWith(r.out, kRevision));
  // Three more banner lines stand between the quoted text and the revision.
  std::string between = r.out.substr(kBanner.size() + kUsage.size());
  between.resize(between.size() - kRevision.size());
  EXPECT_EQ(std::count(between.begin(), between.end(), '\n'), 4) << between;

  r = pc.RunProgram("keeldir", {"a", "b", "c", "d"});
  EXPECT_TRUE(StartsWith(r.out, kBanner + kUsage));
  r = pc.RunProgram("keeldir", {"a", "b", "c", "d", "e"});
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(StartsWith(r.out, kBanner + "\n"));
  EXPECT_FALSE(StartsWith(r.out, kBanner + kUsage));  // one more banner line first
  EXPECT_NE(r.out.find(kUsage), std::string::npos);
}

// One line of the box: left corner, the six column fills, joints, right.
std::string Line(uint8_t left, uint8_t fill, uint8_t joint, uint8_t right) {
  const int widths[6] = {12, 26, 8, 8, 8, 9};
  std::string s(1, static_cast<char>(left));
  for (int i = 0; i < 6; ++i) {
    s += std::string(widths[i], static_cast<char>(fill));
    s += static_cast<char>(i < 5 ? joint : right);
  }
  return s;
}

TEST(Keeldir, TheListingIsExactToTheByte) {
  using hfsb::FileSpec;
  const uint32_t date = 0xA89692E8;  // 08/17/93 13:51:36
  const std::string longName = "A name of twenty-eight chars";
  ASSERT_EQ(longName.size(), 28u);
  hfsb::Image im = hfsb::SimpleVolume(
      {hfsb::Folder(2, "Papers", 20, date + 1),
       hfsb::File(FileSpec{20, "Report.txt", 21, "TEXT", "ttxt", 0, 1000, 234, date}),
       hfsb::File(FileSpec{2, longName, 22, "APPL", "\xA9KH\x01", 0, 5, 0, 3591490506u}),
       hfsb::File(FileSpec{2, "Secret", 23, "TEXT", "ttxt", 0x4000, 1, 0, date}),
       hfsb::File(FileSpec{2, "Desktop", 16, "FNDR", "ERIK", 0x4000, 0, 345, date})},
      4);
  im.SetVolume("Exact", 4);
  TempPc pc;
  std::string img = pc.dir() / "exact.img";
  ASSERT_NO_THROW(WriteFile(img, im.bytes()));
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + img, "--drive", "D,keelhaven"}));

  const std::string V = "\xBA", B = "\xB3";
  std::string expected = kBanner + Installed('D', 'A');
  expected += "\nVolume name: Exact    Files:   3\n";
  expected += Line(0xC9, 0xCD, 0xD1, 0xBB) + "\n";
  expected += V + "DOS NAME.EXT" + B + "         MAC NAME         " + B + "  SIZE  " + B + "  DATE  " + B +
              "  TIME  " + B + "CREA TYPE" + V + "\n";
  expected += Line(0xC7, 0xC4, 0xC5, 0xD7);
  // Sorted: the long name, Papers, Report.txt (Secret is invisible, the
  // root folder and the Desktop file have no row).
  expected += "\n" + V + "ANAMEOFT.   " + B + longName + std::string(35 - 28, ' ') + B + "10/22/17" + B +
              "04:15:06" + B + "\xA9KH\x01 APPL" + V;
  expected += "\n" + V + "PAPERS  .   " + B + "Papers" + std::string(20, ' ') + B + "<Folder>" + B + "08/17/93" +
              B + "13:51:37" + B + std::string(4, '\0') + " " + std::string(4, '\0') + V;
  expected += "\n" + V + "REPORT  .TXT" + B + "Report.txt" + std::string(16, ' ') + B + "    1234" + B +
              "08/17/93" + B + "13:51:36" + B + "ttxt TEXT" + V;
  expected += "\n" + Line(0xC8, 0xCD, 0xCF, 0xBC);
  CommandResult r = pc.RunProgram("keeldir");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);

  // Redirected to a file, every byte arrives.
  std::string out = pc.dir() / "listing.txt";
  std::string cmd = "'" + harness::Bin("keelpc") + "' run keeldir > '" + out + "'";
  r = RunCommand({"/bin/sh", "-c", cmd}, pc.Env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(out), expected);
}

TEST(Keeldir, EveryRowKeepsTheFrameAcrossTheCentury) {
  using hfsb::FileSpec;
  struct Case {
    const char *name;
    uint32_t date;
    const char *shown;
  } cases[] = {
      {"Last of 1999", 3029529599u, "12/31/99"},
      {"First of 2000", 3029529600u, "01/01/00"},
      {"End of 2026", 3881563200u, "12/31/26"},
      {"Last HFS second", 4294967295u, "02/06/40"},
  };
  std::vector<Bytes> entries;
  uint32_t id = 20;
  for (const auto &c : cases) entries.push_back(hfsb::File(FileSpec{2, c.name, id++, "TEXT", "ttxt", 0, 1, 0, c.date}));
  hfsb::Image im = hfsb::SimpleVolume(entries, static_cast<uint32_t>(entries.size() + 1));
  TempPc pc;
  std::string img = pc.dir() / "century.img";
  ASSERT_NO_THROW(WriteFile(img, im.bytes()));
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + img, "--drive", "D,keelhaven"}));
  CommandResult r = pc.RunProgram("keeldir");
  EXPECT_EQ(r.status, 0);
  auto rows = listing::Rows(r.out);
  ASSERT_EQ(rows.size(), std::size(cases)) << r.out;
  for (const auto &c : cases) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto &cells) {
      return listing::TrimRight(cells[1]) == c.name;
    });
    ASSERT_NE(row, rows.end()) << c.name;
    EXPECT_EQ((*row)[3], c.shown) << c.name;
  }
  // Every line of the box, rows included, is as wide as the border.
  const size_t width = Line(0xC9, 0xCD, 0xD1, 0xBB).size();
  size_t boxLines = 0;
  for (size_t at = r.out.find('\xC9'); at != std::string::npos && at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    EXPECT_EQ(line.size(), width) << line;
    ++boxLines;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_EQ(boxLines, std::size(cases) + 4) << "top, heading, rule, the rows, bottom";
}

// ------------------------------------------------------------ real floppies

struct TsvRow {
  std::string name, type, creator, mddate;
  char kind;
  uint64_t size;
  bool invisible;
  int index;  // place in the catalog's order
};

std::vector<std::string> TabCells(const std::string &line) {
  std::vector<std::string> cells;
  std::stringstream ss(line);
  std::string cell;
  while (std::getline(ss, cell, '\t')) cells.push_back(cell);
  return cells;
}

// The listing's first line as the independent listing's volume header
// ("# volume<TAB>name<TAB>...<TAB>files N<TAB>...") foretells it.
std::string TsvVolumeLine(const std::string &path) {
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> cells = TabCells(line);
    if (cells.size() < 2 || cells[0] != "# volume") continue;
    for (const std::string &c : cells) {
      if (c.compare(0, 6, "files ") != 0) continue;
      char files[16];
      std::snprintf(files, sizeof files, "%4d", std::stoi(c.substr(6)) - 1);
      return "\nVolume name: " + cells[1] + "    Files:" + files + "\n";
    }
  }
  return "";
}

std::vector<TsvRow> ReadTsv(const std::string &path) {
  std::ifstream f(path);
  std::string line;
  std::vector<std::string> columns;
  std::vector<TsvRow> rows;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells = TabCells(line);
    if (columns.empty()) {
      columns = cells;
      continue;
    }
    auto at = [&](const std::string &col) {
      for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == col && i < cells.size()) return cells[i];
      return std::string();
    };
    TsvRow r;
    std::string hex = at("name_hex");
    for (size_t i = 0; i + 1 < hex.size(); i += 2) r.name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    r.kind = at("kind")[0];
    r.size = std::stoull(at("size").empty() ? "0" : at("size"));
    r.type = at("type");
    r.creator = at("creator");
    r.invisible = at("invisible") == "1";
    r.mddate = at("mddate");
    r.index = std::stoi(at("index"));
    rows.push_back(r);
  }
  return rows;
}

std::string ListingDate(const std::string &iso) {  // "1995-04-06 16:18:00"
  int y = std::stoi(iso.substr(0, 4));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s/%s/%02d", iso.substr(5, 2).c_str(), iso.substr(8, 2).c_str(), y % 100);
  return buf;
}

class RealFloppy : public ::testing::TestWithParam<const char *> {};

TEST_P(RealFloppy, ListsWhatTheIndependentListingSays) {
  TempPc pc;
  std::string img = CopyImage(pc, GetParam());
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + img, "--drive", "D,keelhaven"}));
  CommandResult r = pc.RunProgram("keeldir");
  EXPECT_EQ(r.status, 0);
  std::string tsv = harness::Corpus(std::string("hfs/") + GetParam() + ".tsv");
  std::vector<TsvRow> expected;
  for (const TsvRow &t : ReadTsv(tsv))
    if (!t.invisible && t.name.compare(0, 7, "Desktop") != 0) expected.push_back(t);
  if (expected.empty()) {
    EXPECT_TRUE(EndsWith(r.out, kNoFiles)) << r.out;
    return;
  }
  std::string volumeLine = TsvVolumeLine(tsv);
  ASSERT_FALSE(volumeLine.empty());
  EXPECT_NE(r.out.find(volumeLine), std::string::npos) << r.out;
  // Rows come in the catalog's order.
  std::sort(expected.begin(), expected.end(),
            [](const TsvRow &a, const TsvRow &b) { return a.index < b.index; });
  std::vector<std::vector<std::string>> rows = listing::Rows(r.out);
  ASSERT_EQ(rows.size(), expected.size()) << r.out;
  for (size_t i = 0; i < expected.size(); ++i) {
    const TsvRow &t = expected[i];
    bool found = false;
    for (size_t k = 0; k < rows.size(); ++k) {
      const auto &cells = rows[k];
      ASSERT_EQ(cells.size(), 6u);
      std::string name = cells[1].substr(0, cells[1].find_last_not_of(' ') + 1);
      if (name != t.name) continue;
      found = true;
      EXPECT_EQ(k, i) << t.name << " out of the catalog's order";
      char size[16];
      std::snprintf(size, sizeof size, "%8llu", static_cast<unsigned long long>(t.size));
      EXPECT_EQ(cells[2], t.kind == 'd' ? "<Folder>" : size) << t.name;
      EXPECT_EQ(cells[3], ListingDate(t.mddate)) << t.name;
      EXPECT_EQ(cells[4], t.mddate.substr(11, 8)) << t.name;
      EXPECT_EQ(cells[5], t.creator + " " + t.type) << t.name;
    }
    EXPECT_TRUE(found) << t.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealFloppy,
                         ::testing::Values("JW_disk9_hfstest_9.img", "blank-untitled-volume.img",
                                           "hello-world-untitled-volume.img"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           std::string n;
                           for (const char *c = p.param; *c != '.'; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

// Whole-program runs on damaged volumes (MDB and catalog) end cleanly.
TEST(Keeldir, DamagedVolumesNeverCrashTheLister) {
  TempPc pc;
  std::string img = pc.dir() / "damaged.img";
  std::vector<uint8_t> original = ReadFile(harness::Corpus("hfs/JW_disk9_hfstest_9.img"));
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + img, "--drive", "D,keelhaven"}));
  uint32_t seed = 7;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> bytes = original;
    for (int i = 0; i < 40; ++i) bytes[1024 + next() % (512 * 60)] = static_cast<uint8_t>(next());
    bytes[1024 + drVN] = static_cast<uint8_t>(next());  // volume name length too
    ASSERT_NO_THROW(WriteFile(img, bytes));
    CommandResult r = pc.RunProgram("keeldir");
    EXPECT_TRUE(r.status == 0 || r.status == 2 || r.status == 3) << r.status << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// A catalog that cannot be read is told apart from an empty diskette, and an
// empty volume, whoever made it, keeps its listing exactly.
TEST(Keeldir, ADamagedCatalogIsNoEmptyDiskette) {
  TempPc pc;
  const std::string damagedLine = "The catalog of this diskette is damaged; its files cannot be listed.\n";
  hfsb::Image headerZeroed = hfsb::SimpleVolume({}, 3);
  hfsb::Node zero{};
  headerZeroed.PutNode(0, zero);
  hfsb::Image countsMore = hfsb::SimpleVolume({}, 0);
  HfsPut32(countsMore.Mdb() + drFilCnt, 4);
  HfsPut32(countsMore.Mdb() + drDirCnt, 1);
  hfsb::Image onlyDesktop = hfsb::SimpleVolume({hfsb::File(hfsb::FileSpec{2, "Desktop", 16, "FNDR", "ERIK"})}, 1);
  hfsb::Image listedDespiteHeader =
      hfsb::SimpleVolume({hfsb::File(hfsb::FileSpec{2, "Letter", 30, "TEXT", "ttxt", 0, 10, 0, 0})}, 1);
  listedDespiteHeader.PutNode(0, zero);

  std::string formatted = pc.dir() / "formatted.img";
  ASSERT_TRUE(pc.Keelpc({"newdisk", formatted}).status == 0);
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + formatted}));
  ASSERT_EQ(pc.RunProgram("keelfmt", {}, "y").status, 0);

  struct Case {
    const char *what;
    std::vector<uint8_t> image;
    std::string after;  // what follows the installed line
    int status;
  } cases[] = {
      {"a zeroed header node", headerZeroed.bytes(), kNoFiles + damagedLine, 3},
      {"counts of entries the catalog does not hold", countsMore.bytes(), kNoFiles + damagedLine, 3},
      {"only the Desktop file, which the counts include", onlyDesktop.bytes(), kNoFiles, 0},
      {"an empty volume made by keelfmt", ReadFile(formatted), kNoFiles, 0},
  };
  std::string img = pc.dir() / "disk.img";
  ASSERT_TRUE(pc.Init({"--floppy", "A=" + img, "--drive", "D,keelhaven"}));
  for (const Case &c : cases) {
    ASSERT_NO_THROW(WriteFile(img, c.image));
    CommandResult r = pc.RunProgram("keeldir");
    EXPECT_EQ(r.out, kBanner + Installed('D', 'A') + c.after) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }

  // The walk still finds the leaves behind a zeroed header node; the
  // listing is printed and the damage said after it.
  ASSERT_NO_THROW(WriteFile(img, listedDespiteHeader.bytes()));
  CommandResult r = pc.RunProgram("keeldir");
  EXPECT_NE(r.out.find("Letter"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "\n\nThe catalog of this diskette is damaged; files may be missing from the list.\n"))
      << r.out;
  EXPECT_EQ(r.status, 3);
}

// On a terminal every run ends its last line, as DOS's prompt would have
// after it; the same output redirected keeps the exact bytes above.
TEST(Keeldir, OnATerminalTheLastLineIsEnded) {
  TempPc pc;
  std::string img = pc.dir() / "disk.img";
  hfsb::Image listed = hfsb::SimpleVolume({hfsb::File(hfsb::FileSpec{2, "Letter", 30, "TEXT", "ttxt", 0, 10, 0, 0})});
  ASSERT_NO_THROW(WriteFile(img, listed.bytes()));
  struct Case {
    const char *what;
    std::vector<std::string> init;
    std::string lastLine;
  } cases[] = {
      {"driver missing", {"--floppy", "A=" + img, "--drive", "C"}, "Keelhaven is apparently not installed."},
      {"a listing", {"--floppy", "A=" + img, "--drive", "D,keelhaven"}, "\xC8\xCD\xCD"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(pc.Init(c.init)) << c.what;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("KEELHAVEN_PC", pc.pcDir().c_str(), 1);
      unsetenv("KEELHAVEN_PC_LOCK_FD");
      unsetenv("KEELHAVEN_PC_NESTED");
      std::string keelpc = harness::Bin("keelpc");
      execl(keelpc.c_str(), keelpc.c_str(), "run", "keeldir", static_cast<char *>(nullptr));
      _exit(127);
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    size_t last = out.rfind(c.lastLine);
    ASSERT_NE(last, std::string::npos) << c.what << ": " << out;
    std::string tail = out.substr(last);
    EXPECT_TRUE(EndsWith(out, "\r\n")) << c.what << ": " << tail;
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 1) << c.what << ": one line end, not two: " << tail;
  }
}

}  // namespace
