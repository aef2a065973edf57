// The loader, its installers, the release program and the command
// interpreter, run on whole simulated PCs through keelpc; the tables they
// leave are read back by attaching to the PC afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using harness::Bin;
using harness::TempPc;

// The tests compare whole outputs with these strings, so each line ending and trailing space
// counts: kStart uses carriage return and newline, kDone bare newlines with a space before the
// last one.
const std::string kStart = "\r\nKEELLOAD: Keelhaven DOS run-time installer.  Rev. 1.15\r\n";
const std::string kDone = "\nKeelhaven installation complete. \n";
const std::string kQuit = "Quitting program...\r\n";

// The folder behind C: when the options name no folder for it. With "C=folder" the files live in
// that folder instead, and this one is not even created.
std::string DriveC(const TempPc &pc) { return pc.pcDir() + "/drive-c"; }

// A failed copy throws, which gtest reports as a failure of the running test, so callers need no
// check of their own.
void Place(const std::string &from, const std::string &to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Directory iteration has no fixed order, so the names are sorted to be comparable with a literal
// list. Subfolders are listed too, and names keep the case they have on the host.
std::vector<std::string> Files(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The PC's tables, read with the PC attached to the test (no program of the
// PC runs meanwhile).
class Tables {
 public:
  // The attachment lasts as long as the object. A test that runs another program afterwards puts
  // its Tables in an inner block, so that the destructor detaches first.
  explicit Tables(const TempPc &pc) {
    char err[512];
    ok_ = PcAttach(pc.pcDir().c_str(), err, sizeof err);
    if (!ok_) error_ = err;
    lol_ = DosListOfLists();
  }
  ~Tables() { PcDetach(); }
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  FarPtr lol() const { return lol_; }
  uint8_t BlockDevices() const { return PcPeek8(FarAdd(lol_, kLolBlockDevices)); }
  // Takes a drive number counted from 0 and steps by the entry size of the running DOS version. D:
  // is 3, so its entry lies 3 * 0x51 = 0xF3 bytes into the array under DOS 3.30 and 3 * 0x58 =
  // 0x108 bytes under 5.0.
  FarPtr Cds(uint8_t d) const {
    return FarAdd(PcPeekFar(FarAdd(lol_, kLolCds)), static_cast<uint16_t>(d * PcCdsEntrySize()));
  }
  // A zero flags word marks a free letter. The release gives a letter back this way while the
  // driver and its DPB stay in their chains, so this can differ from what BlockDevices counts.
  bool Used(uint8_t d) const { return PcPeek16(FarAdd(Cds(d), kCdsFlags)) != 0; }
  // The letters in use, "ABC..." (one character each).
  std::string Letters() const {
    std::string s;
    // The bound is the LASTDRIVE count, the number of entries in the array. A free letter is
    // skipped and closes no gap: with entries 0, 1, 2 and 4 in use the result is "ABCE".
    for (uint8_t d = 0; d < PcPeek8(FarAdd(lol_, kLolLastDrive)); ++d)
      if (Used(d)) s += static_cast<char>('A' + d);
    return s;
  }
  // This call counts drives from 1, while Cds counts from 0: 'E' becomes 5 here but is entry 4
  // there.
  DosFreeSpace Space(char letter) const { return DosGetFreeSpace(static_cast<uint8_t>(letter - 'A' + 1)); }
  FarPtr Dpb(char letter) const { return PcPeekFar(FarAdd(Cds(static_cast<uint8_t>(letter - 'A')), kCdsDpb)); }

  // Every arena header reachable, and every loaded driver inside a block
  // that a resident program owns.
  ::testing::AssertionResult Consistent() const {
    // The arena chain is checked first because OwnedByResident walks the same headers and relies
    // on their sizes.
    char err[256];
    if (!PcCheckMemoryChain(err, sizeof err)) return ::testing::AssertionFailure() << err;
    FarPtr dpb = PcPeekFar(FarAdd(lol_, kLolFirstDpb));
    // An offset of FFFF ends the DPB chain. The guard keeps a chain that loops back on itself from
    // hanging the test.
    for (int guard = 0; guard < 32 && dpb.off != 0xFFFF; ++guard) {
      FarPtr driver = PcPeekFar(FarAdd(dpb, PcDpbDriverOffset()));
      // Segment 0070 holds DOS's built-in drivers, which belong to no program. A driver elsewhere
      // was loaded by an installer and stays valid only while that installer's memory is kept.
      if (driver.seg != 0x0070 && !OwnedByResident(driver.seg))
        return ::testing::AssertionFailure() << "driver at " << driver.seg << " is not owned";
      dpb = PcPeekFar(FarAdd(dpb, PcDpbNextOffset()));
    }
    return ::testing::AssertionSuccess();
  }

 private:
  // Walks the arena from its first header. A header takes one paragraph, with its type in byte 0,
  // the owner in word 1 and the size in paragraphs in word 3. A header at 1000h with size 20h
  // covers segments 1001h to 1020h, and the next header is at 1021h.
  static bool OwnedByResident(uint16_t seg) {
    uint16_t mcb = PcFirstMcb();
    for (int guard = 0; guard < 4096; ++guard) {
      uint16_t size = PcPeek16(FarPtr{mcb, 3});
      if (seg > mcb && seg <= mcb + size) {
        uint16_t owner = PcPeek16(FarPtr{mcb, 1});
        // Only the block that starts with the owner's PSP has an owner equal to its own first
        // segment. A free block, or an extra block the program allocated, gives false, so the
        // driver has to lie in the installer's resident part itself.
        return owner == mcb + 1;  // the program's own PSP block
      }
      // 'Z' marks the last block, so a segment not met by then lies outside the arena.
      if (PcPeek8(FarPtr{mcb, 0}) == 'Z') return false;
      mcb = static_cast<uint16_t>(mcb + 1 + size);
    }
    return false;
  }
  bool ok_ = false;
  std::string error_;
  FarPtr lol_;
};

// A PC with the given options; the loader finds KH.SYS through the PATH.
void Init(TempPc &pc, std::vector<std::string> options) {
  // The message after the assertion is evaluated only on failure, so the second "init", run for
  // its error text, does not happen on a good PC.
  ASSERT_TRUE(pc.Init(options)) << pc.Keelpc({"init"}).err;
}

// ------------------------------------------------------------ the loader

TEST(Keelload, WithoutGapsInstallsKhSysAboveTheDrivesAndErasesItsFiles) {
  // A: to D: are taken and leave no gap. KH.SYS goes to E:, a placeholder to F:, and the release
  // then frees F:. That gives six block devices but only five letters.
  TempPc pc;
  Init(pc, {"--drive", "C", "--drive", "D", "--lastdrive", "F"});
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 0) << r.err;
  // The ".. " is what one placeholder installation prints. No "Assigning" line comes before kStart
  // because there was no gap to fill.
  EXPECT_EQ(r.out, kStart + ".. " + kDone);
  EXPECT_TRUE(Files(DriveC(pc)).empty());  // also kh.sys and khtemp.001
  Tables t(pc);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t.Letters(), "ABCDE");  // the placeholder on F: is released again
  DosFreeSpace kh = t.Space('E');
  EXPECT_EQ(kh.sectorsPerCluster, 1);
  // The cluster count tells the two drivers apart: 2847 is KH.SYS, 314 is a placeholder.
  EXPECT_EQ(kh.totalClusters, 2847);
  EXPECT_EQ(kh.bytesPerSector, 512);
  EXPECT_EQ(t.BlockDevices(), 6);  // A..D, KH.SYS and one placeholder
  EXPECT_TRUE(t.Consistent());
}

// A new drive gets the first free letter, so without fillers KH.SYS would land in a gap. In the
// first case D: is filled, KH.SYS takes F:, a placeholder takes G:, and D: and G: are released
// again, leaving "ABCEF". In the second the gaps are D:, F:, H: and I:, hence four ".." in the
// message, and KH.SYS ends on K:.
TEST(Keelload, FillsTheGapsFirstSoKhSysLandsAboveEveryDrive) {
  struct Case {
    std::vector<std::string> drives;
    std::string lastDrive, assigning, letters;
  } cases[] = {
      {{"C", "E"}, "G", "\nAssigning Keelhaven logical drive letter  .. \n", "ABCEF"},
      {{"C", "E", "G", "J"}, "L", "\nAssigning Keelhaven logical drive letter  .. .. .. .. \n",
       "ABCEGJK"},
  };
  for (const Case &c : cases) {
    TempPc pc;
    std::vector<std::string> options{"--lastdrive", c.lastDrive};
    // Each drive needs its own "--drive" option, so the pair is inserted once per letter.
    for (const std::string &d : c.drives) options.insert(options.end(), {"--drive", d});
    Init(pc, options);
    CommandResult r = pc.RunProgram("keelload");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.assigning + kStart + ".. -" + kDone);
    Tables t(pc);
    EXPECT_EQ(t.Letters(), c.letters);
    // KH.SYS lies above every other drive that remains, so the last expected letter is its own.
    char kh = c.letters.back();
    EXPECT_EQ(t.Space(kh).totalClusters, 2847) << kh;
    EXPECT_TRUE(t.Consistent());
  }
}

TEST(Keelload, ADriveWhoseDriverFailsCountsAsAGap) {
  TempPc pc;
  Init(pc, {"--drive", "C", "--drive", "E", "--lastdrive", "H"});
  // keelaux1 installs whatever file is called KH.SYS, so the failing driver is given that name. It
  // has to be removed afterwards, or keelload would take it from the current directory instead of
  // finding the real one through the PATH.
  Place(std::string(PROBE_DIR) + "/media_fails.sys", DriveC(pc) + "/KH.SYS");
  ASSERT_EQ(pc.RunProgram("keelaux1").status, 0);  // on D:
  fs::remove(DriveC(pc) + "/KH.SYS");
  // DOS asks D:'s driver for its DPB, the critical error is counted and
  // failed, and D: is a gap to be filled like one without a drive.
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nAssigning Keelhaven logical drive letter  .. \n" + kStart + ".. -" + kDone);
  Tables t(pc);
  // D: is still marked as used, so the placeholder for its gap goes to the next free letter, F:.
  // That pushes KH.SYS to G:. F: is released at the end, which is why it is missing between E and
  // G.
  EXPECT_EQ(t.Letters(), "ABCDEG");
  EXPECT_EQ(t.Space('G').totalClusters, 2847);
  EXPECT_EQ(t.Space('D').sectorsPerCluster, 0xFFFF);  // its drive still fails
}

TEST(Keelload, KhSysInTheCurrentDirectoryIsUsedAndKept) {
  TempPc pc;
  // The PATH leads to a directory that does not exist, so the copy placed in C: is the only one
  // the loader can find.
  Init(pc, {"--drive", "C", "--lastdrive", "F", "--path", "C:\\NOWHERE"});
  Place(KH_SYS, DriveC(pc) + "/kh.sys");
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 0) << r.err;
  // The exact list checks two things at once: the loader erased the files it wrote, and it left
  // alone a kh.sys that was there before it ran.
  EXPECT_EQ(Files(DriveC(pc)), std::vector<std::string>{"kh.sys"});
  Tables t(pc);
  EXPECT_EQ(t.Letters(), "ABCD");
}

TEST(Keelload, RunsInTheDirectoryKeelpcIsToldOfOnAFolderOfTheUsers) {
  TempPc pc;
  std::string folder = pc.dir() / "my c drive";
  fs::create_directories(folder + "/Work");
  Init(pc, {"--drive", "C=" + folder, "--lastdrive", "F", "--path", "C:\\NOWHERE"});
  // KH.SYS is found only in the directory the loader is run in.
  Place(KH_SYS, folder + "/Work/KH.SYS");
  // The option stands where the program name usually does, so the program moves into the
  // arguments. The DOS path is in lower case while the host folder is "Work", so the lookup must
  // ignore case.
  CommandResult r = pc.RunProgram("--cd", {"c:\\work", "keelload"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(folder + "/Work"), std::vector<std::string>{"KH.SYS"});
  EXPECT_EQ(Files(folder), std::vector<std::string>{"Work"});
  // With C: mapped to the user's folder, nothing may be created or written in the PC's own drive
  // folder.
  EXPECT_FALSE(fs::exists(DriveC(pc)));
  {
    // The block ends the attachment before the next program is run.
    Tables t(pc);
    EXPECT_EQ(t.Letters(), "ABCD");
  }
  r = pc.RunProgram("--cd", {"C:\\NOWHERE", "keelload"});
  // The directory is refused before the loader starts, and the message comes on the error stream,
  // not in the program's output.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no such directory"), std::string::npos) << r.err;
}

TEST(Keelload, AnyArgumentPrintsTheUsageAndWritesNothing) {
  TempPc pc;
  Init(pc, {"--drive", "C"});
  CommandResult r = pc.RunProgram("keelload", {"/?"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 matches only at the very start of the output, so this checks a prefix.
  // Only pieces of the usage text are compared, not the whole.
  EXPECT_EQ(r.out.rfind("\nKEELLOAD will load the Keelhaven KH.SYS device driver at run-time. ", 0), 0u);
  EXPECT_NE(r.out.find("\nDOS PATH (the PATH statement is often in your C:AUTOEXEC.BAT file). "),
            std::string::npos);
  // Ten is the length of the expected ending, counting both newlines.
  EXPECT_EQ(r.out.substr(r.out.size() - 10), "\nRev 1.15\n");
  EXPECT_TRUE(Files(DriveC(pc)).empty());
}

TEST(Keelload, ExhaustedLastDriveIsNotedAndNothingIsInstalled) {
  TempPc pc;
  // A: to D: use up all four letters LASTDRIVE allows, so even KH.SYS finds no place.
  Init(pc, {"--drive", "C", "--drive", "D", "--lastdrive", "D"});
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 3);  // KH.SYS did not stay resident
  EXPECT_NE(r.out.find("Error: No more DOS drive letters remaining.\r\n"
                       "NOTE: To fix this problem, fix or add the LASTDRIVE command in your\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\r\nError: Cannot install KH.SYS.\r\n"), std::string::npos);
  // The closing line is printed on this path as well, so it does not tell success from failure;
  // the exit status does.
  EXPECT_NE(r.out.find(kDone), std::string::npos);
  EXPECT_TRUE(Files(DriveC(pc)).empty());
  Tables t(pc);
  EXPECT_EQ(t.Letters(), "ABCD");
  // The refused driver must not be linked or counted, so the number stays at the four drives the
  // PC started with.
  EXPECT_EQ(t.BlockDevices(), 4);
  EXPECT_TRUE(t.Consistent());
}

// The last letter free: KH.SYS takes it, and only the placeholder meant to
// sit above it is refused, with the installer's own lines.  The run is a
// success all the same.
TEST(Keelload, KhSysOnTheLastFreeLetterStaysThoughThePlaceholderAboveIsRefused) {
  TempPc pc;
  // E: is the single free letter. KH.SYS is installed before the upper placeholder, so it gets E:
  // and the placeholder is the one turned away.
  Init(pc, {"--drive", "C", "--drive", "D", "--lastdrive", "E"});
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Error: No more DOS drive letters remaining.\r\n"), std::string::npos) << r.out;
  // The size is checked first because a shorter output would make the subtraction below wrap round
  // and substr throw.
  ASSERT_GE(r.out.size(), kDone.size());
  EXPECT_EQ(r.out.substr(r.out.size() - kDone.size()), kDone) << r.out;
  EXPECT_TRUE(Files(DriveC(pc)).empty());
  Tables t(pc);
  EXPECT_EQ(t.Letters(), "ABCDE");
  EXPECT_EQ(t.Space('E').totalClusters, 2847);
  EXPECT_TRUE(t.Consistent());
}

TEST(Keelload, WithoutKhSysItStopsAndLeavesItsFiles) {
  TempPc pc;
  // Two PATH entries, one missing and one without the file, so the search has to go through both
  // before it gives up.
  Init(pc, {"--drive", "C", "--path", "C:\\NOWHERE;C:\\"});
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("\n\nERROR: The KH.SYS file was not found (check your PATH statement)."),
            std::string::npos);
  // The text is 23 characters long and has no newline at its end, unlike the same words after a
  // failed write to the current drive.
  EXPECT_EQ(r.out.substr(r.out.size() - 23), "\n\nKeelhaven NOT loaded.");
  // This path stops before the erasing step, so the four files the loader unpacked are still there
  // and can be compared with the built images.
  EXPECT_EQ(Files(DriveC(pc)),
            (std::vector<std::string>{"KEELAUX1.COM", "KEELAUX2.COM", "KEELAUX3.EXE", "QT.SYS"}));
  // Each is byte for byte what the build made.
  const std::pair<const char *, std::string> built[] = {
      {"QT.SYS", QT_SYS},
      {"KEELAUX1.COM", std::string(AUX_IMAGES) + "/keelaux1"},
      {"KEELAUX2.COM", std::string(AUX_IMAGES) + "/keelaux2"},
      {"KEELAUX3.EXE", std::string(AUX_IMAGES) + "/keelaux3"}};
  for (const auto &[name, image] : built) {
    std::vector<uint8_t> expected = ReadFile(image);
    // Two empty files would compare equal, so an image that was not built has to fail here.
    EXPECT_FALSE(expected.empty()) << image;
    EXPECT_TRUE(ReadFile(DriveC(pc) + "/" + name) == expected) << name;
  }
  Tables t(pc);
  EXPECT_EQ(t.Letters(), "ABC");
  EXPECT_TRUE(t.Consistent());
}

// The gaps were filled before KH.SYS was looked for; nothing gives those
// letters back on this path, and the placeholders still answer for them.
TEST(Keelload, WithoutKhSysThePlaceholdersInTheGapsKeepTheirLetters) {
  TempPc pc;
  // D: is the only gap. Its placeholder is installed before the search for KH.SYS fails, so
  // "ABCDE" contains one letter that no real drive stands behind, recognised by its 314 clusters.
  Init(pc, {"--drive", "C", "--drive", "E", "--lastdrive", "G", "--path", "C:\\NOWHERE"});
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 2);
  Tables t(pc);
  EXPECT_EQ(t.Letters(), "ABCDE");
  EXPECT_EQ(t.Space('D').totalClusters, 314);
  EXPECT_TRUE(t.Consistent());
}

TEST(Keelload, AnUnwritableCurrentDriveStopsBeforeAnythingRuns) {
  TempPc pc;
  Init(pc, {"--drive", "C"});
  // A folder where a file is to be made refuses the file, also for root.
  fs::create_directory(DriveC(pc) + "/keelaux2.com");
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "\nERROR: The current drive must be readable / writeable and must have "
            "\nat least 90K free for temporary storage."
            "\nHint: Try running KH-LOAD from another drive (eg. D:?)"
            "\n\nKeelhaven NOT loaded.\n");
  Tables t(pc);
  // Unchanged letters show that no installer ran, though the loader got as far as unpacking.
  EXPECT_EQ(t.Letters(), "ABC");
}

TEST(Keelload, AFullMemoryIsReportedAndLeavesTheChainWhole) {
  TempPc pc;
  Init(pc, {"--drive", "C"});
  // With the driver already in C:, a missing KH.SYS cannot be the cause of the failure, which
  // leaves only memory.
  Place(KH_SYS, DriveC(pc) + "/KH.SYS");
  // Room for the loader's own 64 KiB but not for an installer as well.
  ASSERT_EQ(pc.RunProgram(PCPROBE, {"hog", "4200"}).status, 0);
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.out.find("Cannot run KEELAUX1.com: not enough memory."), std::string::npos) << r.out;
  {
    Tables t(pc);
    EXPECT_EQ(t.Letters(), "ABC");
    EXPECT_TRUE(t.Consistent());
  }
  // Nothing left at all: the loader itself cannot start.
  ASSERT_EQ(pc.RunProgram(PCPROBE, {"hog", "0"}).status, 0);
  r = pc.RunProgram("keelload");
  // Here the loader did not run at all, so the status and the message come from keelpc. In the
  // step above it was the loader that ran and reported the shortage with its own status 3.
  EXPECT_EQ(r.status, kPcExitNoMachine);
  EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;
}

TEST(Keelload, ADamagedMemoryFileIsAClearErrorUntilReboot) {
  TempPc pc;
  Init(pc, {"--drive", "C"});
  {
    // Opening for both reading and writing keeps the existing contents, where output alone would
    // truncate the file. The enclosing block closes it, so the bytes are on disk before the next
    // program reads them.
    std::fstream mem(pc.pcDir() + "/memory", std::ios::in | std::ios::out | std::ios::binary);
    // The first arena header is at 2000h and its block is 30h paragraphs long. Adding 300h for the
    // block and 10h for the header itself gives 2310h, where the next header begins.
    mem.seekp(0x2000 + 0x30 * 16 + 16);  // the arena header after DOS's block
    mem.write("XXXX", 4);
  }
  CommandResult r = pc.RunProgram("keelload");
  EXPECT_EQ(r.status, kPcExitNoMachine);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_NE(pc.Keelpc({"show"}).out.find("chain damaged"), std::string::npos);
  ASSERT_EQ(pc.Keelpc({"reboot"}).status, 0);
  // The reboot builds the memory anew, so the overwritten header is gone and a normal run
  // succeeds.
  EXPECT_EQ(pc.RunProgram("keelload").status, 0);
}

// ------------------------------------------------------------ the installers

struct LayoutCase {
  // Gives gtest a readable name for the parameter; otherwise it would print the raw bytes of the
  // struct.
  friend void PrintTo(const LayoutCase &c, std::ostream *os) { *os << "DOS " << c.dos; }
  const char *dos;
  // The size of a CDS entry and two offsets within a DPB. From DOS 4.0 the sectors-per-FAT field
  // of the DPB is a word instead of a byte, which moves both later fields up by one: 12h to 13h
  // and 18h to 19h.
  uint16_t entrySize, dpbDriver, dpbNext;
  // The end of memory that the installer passes in the initialise request. It is zero for versions
  // before 5.0 and A000:0000 from 5.0 on.
  FarPtr endSent;
};

class InstallerLayout : public ::testing::TestWithParam<LayoutCase> {};

// Installs a probe driver as D: and follows every pointer from the drive entry to the DPB, the
// driver and the chains. The fixed offsets in the entry are the same for all four versions; only
// those kept in LayoutCase differ.
TEST_P(InstallerLayout, FillsTheTablesOfTheVersion) {
  const LayoutCase &c = GetParam();
  TempPc pc;
  Init(pc, {"--dos", c.dos, "--drive", "C", "--lastdrive", "F"});
  Place(std::string(PROBE_DIR) + "/plain.sys", DriveC(pc) + "/KH.SYS");
  CommandResult r = pc.RunProgram("keelaux1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kStart);
  Tables t(pc);
  ASSERT_EQ(PcCdsEntrySize(), c.entrySize);
  EXPECT_EQ(t.Letters(), "ABCD");
  EXPECT_EQ(t.BlockDevices(), 4);
  FarPtr cds = t.Cds(3);
  // 4000h marks a physical drive. The FFFF values below say that no directory has been looked up
  // yet, and the 2 is the position of the root's backslash after "D:".
  EXPECT_EQ(PcPeek16(FarAdd(cds, 0x43)), 0x4000);
  EXPECT_EQ(PcPeek16(FarAdd(cds, 0x49)), 0xFFFF);
  EXPECT_EQ(PcPeek32(FarAdd(cds, 0x4B)), 0xFFFFFFFFu);
  EXPECT_EQ(PcPeek16(FarAdd(cds, 0x4F)), 2);
  FarPtr dpb = PcPeekFar(FarAdd(cds, 0x45));
  EXPECT_EQ(dpb.off, 0);
  // The drive number in the DPB counts from 0, so D: is 3. The byte after it is the unit within
  // the driver, 0 for its first.
  EXPECT_EQ(PcPeek8(dpb), 3);
  EXPECT_EQ(PcPeek8(FarAdd(dpb, 1)), 0);
  // All ones mark the end of the chain: the new DPB is added behind the last one.
  EXPECT_EQ(PcPeek32(FarAdd(dpb, c.dpbNext)), 0xFFFFFFFFu);
  FarPtr driver = PcPeekFar(FarAdd(dpb, c.dpbDriver));
  EXPECT_EQ(driver.off, 0);
  // The driver saw the request the version calls for.
  FarPtr end = PcPeekFar(FarAdd(driver, 0x20));
  EXPECT_EQ(end.seg, c.endSent.seg);
  EXPECT_EQ(end.off, c.endSent.off);
  EXPECT_EQ(PcPeek8(FarAdd(driver, 0x24)), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(PcMem(FarAdd(driver, 0x25), 9)), 9),
            "KH.SYS A:");
  // The last boot DPB leads to the new one, NUL to the new driver, and the
  // new driver on to what NUL led to before.
  FarPtr bootC = PcPeekFar(FarAdd(t.Cds(2), 0x45));
  FarPtr next = PcPeekFar(FarAdd(bootC, c.dpbNext));
  EXPECT_EQ(next.seg, dpb.seg);
  FarPtr nul = FarAdd(t.lol(), kLolNul);
  EXPECT_EQ(PcPeekFar(nul).seg, driver.seg);
  EXPECT_EQ(PcPeekFar(driver).seg, 0x0070);  // CON
  EXPECT_TRUE(t.Consistent());
}

INSTANTIATE_TEST_SUITE_P(Dos, InstallerLayout,
                         ::testing::Values(LayoutCase{"3.30", 0x51, 0x12, 0x18, {0, 0}},
                                           LayoutCase{"4.0", 0x58, 0x13, 0x19, {0, 0}},
                                           LayoutCase{"5.0", 0x58, 0x13, 0x19, {0xA000, 0}},
                                           LayoutCase{"6.22", 0x58, 0x13, 0x19, {0xA000, 0}}),
                         [](const auto &p) {
                           // gtest accepts only letters, digits and underscores in a test name, so
                           // "3.30" becomes Dos3_30.
                           std::string name = std::string("Dos") + p.param.dos;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// The wording differs slightly between keelaux1 and keelaux2, down to the final full stop, so both
// are listed. A null probe puts no file on C:, and keelaux1 must then report KH.SYS missing,
// although keelload finds it through the same default PATH.
TEST(Installer, RefusesWhatItCannotInstallAndLeavesTheTables) {
  struct Case {
    const char *dos, *program, *probe;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {"10.0", "keelaux1", "plain", {}, "\r\nError: OS2 not supported.\r\n"},
      {"20.0", "keelaux2", "plain", {}, "\r\nError: OS2 not supported\r\n"},
      {"30.0", "keelaux1", "plain", {}, "\r\nError: This version of Windows not supported.\r\n"},
      {"30.0", "keelaux2", "plain", {}, "\r\nError: This version of Windows not supported\r\n"},
      {"2.11", "keelaux1", "plain", {}, "\r\nError: This version of DOS not supported\r\n"},
      {"3.0", "keelaux2", "plain", {}, "\r\nError: This version of DOS not supported\r\n"},
      {"6.22", "keelaux1", "big_sectors", {}, "\r\nError: Could not install KH.SYS\r\n"},
      {"6.22", "keelaux1", "plain", {"x"},
       "To load the Keelhaven device driver now, simply type:   KEELLOAD\r\n"
       "\r\nError: Bad Driver name.\r\n"},
      {"6.22", "keelaux2", "plain", {"x"}, ".\r\nError Bad Driver name\r\n"},
      {"6.22", "keelaux1", nullptr, {}, "\r\nCannot find KH.SYS.  The KH.SYS file must be in the DOS PATH.\r\n"},
  };
  for (const Case &c : cases) {
    TempPc pc;
    Init(pc, {"--dos", c.dos, "--drive", "C", "--lastdrive", "F"});
    // The two installers look for different driver files, so the probe is placed under the name
    // the program under test will open.
    const char *file = std::strcmp(c.program, "keelaux1") == 0 ? "/KH.SYS" : "/QT.SYS";
    if (c.probe != nullptr) Place(std::string(PROBE_DIR) + "/" + c.probe + ".sys", DriveC(pc) + file);
    CommandResult r = pc.RunProgram(c.program, c.args);
    EXPECT_EQ(r.status, 3) << c.dos << c.program;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.dos << c.program << "\n" << r.out;
    EXPECT_EQ(r.err, kQuit);
    bool notes = r.out.find("NOTE: KEELLOAD and KH.SYS must be in the same directory.\r\n") !=
                 std::string::npos;
    // The check works both ways: keelaux1 has to print the notes on every refusal, and keelaux2
    // must not print them.
    EXPECT_EQ(notes, std::strcmp(c.program, "keelaux1") == 0) << r.out;
    Tables t(pc);
    EXPECT_EQ(t.Letters(), "ABC") << c.dos << c.program;
    EXPECT_EQ(t.BlockDevices(), 3) << c.dos << c.program;
    EXPECT_TRUE(t.Consistent());
  }
}

TEST(Installer, AFileThatIsNoDriverIsNotRun) {
  // Empty, too short, entries outside the file, a strategy that never
  // returns (stopped by the emulator's bound on instructions).
  const std::string header("\xFF\xFF\xFF\xFF\x00\x00", 6);
  const std::string junk[] = {
      "", "KH", header + std::string("\xF0\xFF\xF0\xFF", 4) + std::string(20, '\0'),
      header + std::string("\x12\x00\x12\x00", 4) + std::string(8, '\0') + "\xEB\xFE"};
  for (const std::string &bytes : junk) {
    TempPc pc;
    Init(pc, {"--drive", "C", "--lastdrive", "F"});
    std::ofstream(DriveC(pc) + "/KH.SYS", std::ios::binary) << bytes;
    CommandResult r = pc.RunProgram("keelaux1");
    EXPECT_EQ(r.status, 3) << bytes.size();
    EXPECT_NE(r.out.find("\r\n\r\nKEELLOAD failed.  Keelhaven NOT loaded.\r\n"), std::string::npos)
        << r.out;
    Tables t(pc);
    EXPECT_EQ(t.Letters(), "ABC");
    EXPECT_TRUE(t.Consistent());
  }
}

TEST(Installer, ADriverWithTwoUnitsGetsOneLetter) {
  TempPc pc;
  Init(pc, {"--drive", "C", "--lastdrive", "F"});
  Place(std::string(PROBE_DIR) + "/two_units.sys", DriveC(pc) + "/KH.SYS");
  EXPECT_EQ(pc.RunProgram("keelaux1").status, 0);
  Tables t(pc);
  // The probe reports two units, but only its first gets a letter, and the block device count
  // rises by one, from 3 to 4.
  EXPECT_EQ(t.Letters(), "ABCD");
  EXPECT_EQ(t.BlockDevices(), 4);
}

// ------------------------------------------------------------ the release

TEST(Release, GivesBackOneLetterPerRunTheHighestPlaceholderFirst) {
  TempPc pc;
  // E: has the Keelhaven driver's geometry: never taken for a placeholder.
  Init(pc, {"--drive", "C", "--drive", "E,keelhaven", "--lastdrive", "H"});
  // keelload is not run here to unpack its files, so the placeholder driver is put in place by
  // hand.
  Place(QT_SYS, DriveC(pc) + "/QT.SYS");
  for (int i = 0; i < 2; ++i) {
    CommandResult r = pc.RunProgram("keelaux2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ".. ");
  }
  // The placeholders are on D: and F:. The first run frees F:, the second D:, and the third finds
  // none left, changes nothing and still returns 0.
  const char *after[] = {"ABCDE", "ABCE", "ABCE"};
  {
    Tables t(pc);
    EXPECT_EQ(t.Letters(), "ABCDEF");
    DosFreeSpace qt = t.Space('F');
    EXPECT_EQ(qt.sectorsPerCluster, 1);
    EXPECT_EQ(qt.totalClusters, 314);
    EXPECT_EQ(qt.freeClusters, 314);
  }
  for (const char *letters : after) {
    CommandResult r = pc.RunProgram("keelaux3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    Tables t(pc);
    EXPECT_EQ(t.Letters(), letters);
    // A, B, C, E and the two placeholders: releasing a letter clears only the drive entry.
    EXPECT_EQ(t.BlockDevices(), 6);  // the drivers and DPBs stay
    EXPECT_TRUE(t.Consistent());
  }
}

// ------------------------------------------------------------ end to end

TEST(KeelloadEndToEnd, KeeldirFindsTheDriveAndListsTheFormattedDiskette) {
  TempPc pc;
  std::string img = pc.dir() / "mac.img";
  ASSERT_EQ(pc.Keelpc({"newdisk", img}).status, 0);
  Init(pc, {"--floppy", "A=" + img, "--drive", "C"});
  // The "y" is the answer typed to the formatter.
  ASSERT_EQ(pc.RunProgram("keelfmt", {}, "y").status, 0);
  // A file on the fresh volume, put there by hfsutils.
  TempDir home;
  std::string note = pc.dir() / "note.txt";
  std::ofstream(note) << "hello";
  ASSERT_EQ(harness::Hfsutil(home, {"hmount", img}).status, 0);
  ASSERT_EQ(harness::Hfsutil(home, {"hcopy", "-r", note, ":ReadMe"}).status, 0);
  harness::Hfsutil(home, {"humount"});

  CommandResult r = pc.RunProgram("keelload");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Files(DriveC(pc)).empty());
  {
    Tables t(pc);
    EXPECT_TRUE(t.Consistent());
  }
  r = pc.RunProgram("keeldir");
  EXPECT_EQ(r.status, 0) << r.out;
  // A:, B: and C: are taken, so KH.SYS gets D: and serves the diskette of A: through it.
  EXPECT_NE(r.out.find("Keelhaven is installed as  D:  on floppy-drive  A:"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ReadMe"), std::string::npos) << r.out;
  CommandResult show = pc.Keelpc({"show"});
  // The memory holding the driver belongs to the installer that stayed resident, so its name
  // appears beside the letter.
  EXPECT_NE(show.out.find("D:  KEELAUX1"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("memory chain consistent"), std::string::npos) << show.out;
}

// ------------------------------------------------------ command interpreter

TEST(CommandInterpreter, CopiesAndErasesNamesAsTheyAreWithoutAShell) {
  TempPc pc;
  Init(pc, {"--drive", "C"});
  // A host shell would split this name at the semicolon and run the two TOUCH commands. The file
  // list further down shows that neither made a file.
  const std::string odd = "A;B $(TOUCH X) `TOUCH Y`.TXT";
  std::ofstream(DriveC(pc) + "/" + odd) << "payload";
  CommandResult r = pc.RunProgram("keelcmd", {"/C", "copy", "\"" + odd + "\"", "dest.txt"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "        1 file(s) copied\r\n");
  EXPECT_EQ(ReadFile(DriveC(pc) + "/DEST.TXT").size(), 7u);
  // The redirection signs are passed as plain arguments and handled by keelcmd itself. File names
  // match in any case, and new ones are stored in capitals.
  r = pc.RunProgram("keelcmd", {"/C", "erase", "DeSt.TxT", ">", "log.001"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = pc.RunProgram("keelcmd", {"/C", "erase", "dest.txt", ">>", "log.001"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Files(DriveC(pc)), (std::vector<std::string>{odd, "LOG.001"}));
  std::vector<uint8_t> log = ReadFile(DriveC(pc) + "/LOG.001");
  // The successful erase wrote nothing to the log and the failed one was appended to it, so the
  // log holds just this line.
  EXPECT_EQ(std::string(log.begin(), log.end()), "File not found\r\n");
  r = pc.RunProgram("keelcmd", {"/C", "format", "c:"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Bad command or file name\r\n");
}

}  // namespace
