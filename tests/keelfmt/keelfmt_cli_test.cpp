// keelfmt from the command line, run through keelpc on a PC of its own:
// every path with its exact output and exit status, the image it leaves,
// the BIOS calls it makes and the two vectors it must give back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "plan_image.h"

namespace {

const std::string kBanner =
    "\nKeelfmt: Keelhaven Macintosh floppy-disk formatter utility."
    "\nFormats a 1.44MB diskette as an empty Macintosh volume."
    "\nType:   KEELFMT /?   for further information.";
const std::string kExtraBanner = "\nKeelfmt takes no parameters; the ones given are ignored.";
const std::string kNoDrive = "\n\nKeelfmt cannot find a 3.5 inch floppy drive\n";
const std::string kUnsupported = "\n\nError - This drive does not support that format\n";
const std::string kUsage =
    "\n\nKeelfmt command usage is:"
    "\n      KEELFMT       to begin formatting a floppy disk"
    "\n  or  KEELFMT /?    for more information"
    "\n\nKeelfmt will format a 1.44MB high-density 3.5 inch floppy disk"
    "\nin Macintosh 1.44MB format.  No parameters are allowed.  Keelfmt"
    "\nwill search for the first available 3.5 inch floppy disk drive in"
    "\nyour PC and use that drive to format the floppy disk."
    "\n\nThe formatted disk holds an empty Macintosh volume named Untitled;"
    "\nKEELDIR lists the files that a Macintosh later puts on it."
    "\nCtrl-Break stops formatting; the disk is left partly formatted."
    "\nRev 1.09\n";
std::string Prompt(char drive) {
  return std::string("\n\nInsert a 1.44MB high-density diskette into drive ") + drive +
         ": \n\nAre you sure that you want to ERASE ALL DATA and format this disk (Y/N)? ";
}
const std::string kWriteProtected = "\rDiskette is write/protected                  \n";
const std::string kNotReady = "\rDrive not ready - please insert floppy disk into drive \n";
const std::string kDefective =
    "\rTrack defective                           \n"
    "Keelfmt only formats 1.44MB high-density floppies\n";
const std::string kAborted = "\n\nAborted...   Disk NOT formatted\n";
const std::string kSuccess = "\n\nFormatted OK                          \n";
const std::string kFailure = "\nError - format cancelled               \n";
const std::string kBreakEcho = "^C\r\n";

std::string Side(int cylinder, int head) {
  return "\rFormatting disk:    Track: " + std::to_string(cylinder) +
         "  Side: " + std::to_string(head);
}
// Progress of the format up to and including the given side.
std::string SidesThrough(int cylinder, int head) {
  std::string s;
  for (int i = 0; i <= cylinder * 2 + head; ++i) s += Side(i / 2, i % 2);
  return s;
}
// A directory pass: its title line, then the progress lines for written
// (or read) sectors 1..count of 48, or only from..count without the title.
std::string PassLines(const std::string& title, const std::string& gap, int from, int count) {
  std::string s = from == 1 ? "\n" + title + ":" : "";
  for (int n = from; n <= count; ++n)
    s += "\r" + title + ":" + gap + std::to_string(n * 100 / 48) + " %";
  return s;
}
std::string CreatePass(int count, int from = 1) {
  return PassLines("Creating Macintosh directory", "  ", from, count);
}
std::string VerifyPass(int count, int from = 1) {
  return PassLines("Verifying Macintosh directory", " ", from, count);
}

const std::string kWholeRun = Prompt('A') + "\n" + SidesThrough(79, 1) + CreatePass(48) +
                              VerifyPass(48) + kSuccess;

class KeelfmtCli : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = pc_.dir() / "disk.img";
    // A diskette full of old data, so that the format must reach every byte.
    Bytes old(1474560);
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ASSERT_NO_THROW(WriteFile(image_, old));
  }
  void TearDown() override { chmod(image_.c_str(), 0644); }

  // keelpc init with the given options; the clock is set so that the dates
  // written are known.
  void Init(std::vector<std::string> options) {
    std::vector<std::string> all = {"--clock", "1993-08-17 13:51:36", "--trace", Trace()};
    all.insert(all.end(), options.begin(), options.end());
    ASSERT_TRUE(pc_.Init(all));
    before_ = Vectors();
    ASSERT_EQ(before_.size(), 8u);
    ASSERT_NE(before_, Bytes(8, 0));
  }
  // Drive A holds the image unless `more` says what drive A holds (keelpc
  // refuses a unit given twice).
  void InitWithImage(std::vector<std::string> more = {}) {
    std::vector<std::string> options;
    if (std::find(more.begin(), more.end(), "--floppy") == more.end()) options = {"--floppy", "A=" + image_};
    options.insert(options.end(), more.begin(), more.end());
    Init(options);
  }

  CommandResult Keelfmt(const std::string& input, const std::vector<std::string>& args = {}) {
    std::remove(Trace().c_str());
    return pc_.RunProgram("keelfmt", args, input);
  }

  std::string Trace() const { return pc_.dir() / "trace"; }

  // INT 1Eh and INT 23h as they lie in the vector table.
  Bytes Vectors() const {
    Bytes memory = ReadFile(pc_.pcDir() + "/memory");
    if (memory.size() < 0x400) return {};
    Bytes v(memory.begin() + 0x1E * 4, memory.begin() + 0x1E * 4 + 4);
    v.insert(v.end(), memory.begin() + 0x23 * 4, memory.begin() + 0x23 * 4 + 4);
    return v;
  }
  void ExpectVectorsBack() const { EXPECT_EQ(Vectors(), before_) << "INT 1Eh / INT 23h changed"; }

  // Diskette BIOS calls of the last run with the given function (AH).
  int Calls(const char* function) const {
    std::ifstream f(Trace());
    std::string line, key = std::string("int13 ah=") + function + " ";
    int n = 0;
    while (std::getline(f, line))
      if (line.rfind(key, 0) == 0) ++n;
    return n;
  }

  harness::TempPc pc_;
  std::string image_;
  Bytes before_;
};

TEST_F(KeelfmtCli, FormatsTheEmptyVolume) {
  InitWithImage();
  CommandResult r = Keelfmt("y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kWholeRun);

  Bytes expected = ExpandPlan();
  for (std::size_t at : {1024u + 2, 1024u + 6}) {  // drCrDate, drLsMod: 13:51:36, 17 Aug 1993
    expected[at] = 0xA8;
    expected[at + 1] = 0x96;
    expected[at + 2] = 0x92;
    expected[at + 3] = 0xE8;
  }
  Bytes image = ReadFile(image_);
  ASSERT_EQ(image.size(), expected.size());
  for (std::size_t block = 0; block < 2880; ++block)
    EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(block * 512),
                           image.begin() + static_cast<std::ptrdiff_t>(block * 512 + 512),
                           expected.begin() + static_cast<std::ptrdiff_t>(block * 512)))
        << "block " << block;

  EXPECT_EQ(Calls("18"), 1);
  EXPECT_EQ(Calls("05"), 160);
  EXPECT_EQ(Calls("04"), 160);
  EXPECT_EQ(Calls("03"), 48);
  EXPECT_EQ(Calls("02"), 49);  // the settling read, then the verification pass
  ExpectVectorsBack();
}

// Paths that end before the diskette is touched.
struct Refusal {
  const char* name;
  std::vector<std::string> options;  // for keelpc init; "IMAGE" stands for the image
  std::vector<std::string> args;
  std::string input;
  std::string output;  // after the banner
  int status;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class KeelfmtRefusal : public KeelfmtCli, public ::testing::WithParamInterface<Refusal> {};

TEST_P(KeelfmtRefusal, LeavesDiskAndVectorsAlone) {
  const Refusal& c = GetParam();
  std::vector<std::string> options;
  for (const std::string& o : c.options) {
    std::string s = o;
    if (auto at = s.find("IMAGE"); at != std::string::npos) {
      s.replace(at, 5, image_);
    }
    options.push_back(s);
  }
  Init(options);
  Bytes old = ReadFile(image_);
  CommandResult r = Keelfmt(c.input, c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, kBanner + c.output);
  EXPECT_EQ(ReadFile(image_), old);
  EXPECT_EQ(Calls("05"), 0);
  ExpectVectorsBack();
}

const std::vector<std::string> kDriveA = {"--floppy", "A=IMAGE"};

INSTANTIATE_TEST_SUITE_P(
    Cases, KeelfmtRefusal,
    ::testing::Values(
        Refusal{"NoDrive", {"--no-floppy"}, {}, "y", kNoDrive, 0},
        Refusal{"NoDriveBeatsUsage", {"--no-floppy"}, {"/?"}, "", kNoDrive, 0},
        Refusal{"OnlyFiveInchDrives", {"--floppy", "A=IMAGE,type=2", "--floppy", "B=,type=1"},
                {}, "y", kNoDrive, 0},
        Refusal{"Usage", kDriveA, {"/?"}, "", kUsage, 4},
        Refusal{"UsageWithFourParameters", kDriveA, {"a", "b", "c", "d"}, "",
                kExtraBanner + kUsage, 4},
        Refusal{"Drive720K", {"--floppy", "A=IMAGE,type=3"}, {}, "y", kUnsupported, 2},
        Refusal{"AnswerSmallN", kDriveA, {}, "n", Prompt('A'), 9},
        Refusal{"AnswerCapitalN", kDriveA, {}, "N", Prompt('A'), 9},
        Refusal{"AnswerEnter", kDriveA, {}, "\r", Prompt('A'), 9},
        Refusal{"AnswerNewline", kDriveA, {}, "\ny", Prompt('A'), 9},
        Refusal{"AnswerEscape", kDriveA, {}, "\x1by", Prompt('A'), 9},
        Refusal{"AnswerOther", kDriveA, {}, "j", Prompt('A'), 9},
        Refusal{"NoAnswer", kDriveA, {}, "", Prompt('A'), 9},
        // The first drive that takes 1.44 MB is the one asked about.
        Refusal{"SecondDrive", {"--floppy", "A=IMAGE,type=3", "--floppy", "B=IMAGE"}, {}, "n",
                Prompt('B'), 9}),
    [](const auto& p) { return std::string(p.param.name); });

// Paths through the format and the directory passes, driven by the faults
// the simulated PC injects.
struct RunCase {
  const char* name;
  std::vector<std::string> options;  // keelpc init options beside drive A
  bool readOnly;
  std::string output;  // after the banner and the prompt's "\n"
  int status;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class KeelfmtRun : public KeelfmtCli, public ::testing::WithParamInterface<RunCase> {};

TEST_P(KeelfmtRun, OutputAndStatus) {
  const RunCase& c = GetParam();
  InitWithImage(c.options);
  if (c.readOnly) {
    ASSERT_EQ(chmod(image_.c_str(), 0444), 0);
  }
  CommandResult r = Keelfmt("Y");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, kBanner + Prompt('A') + "\n" + c.output);
  ExpectVectorsBack();
}

// Block 27 (the catalog leaf) is cylinder 0, head 1, sector 10; block 6 (a
// zero sector after zero sectors) is cylinder 0, head 0, sector 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeelfmtRun,
    ::testing::Values(
        RunCase{"NoImage", {"--floppy", "A="}, false, Side(0, 0) + kNotReady + kFailure, 1},
        RunCase{"NotReadyLater", {"--fault", "A:format:10/1/*:80"}, false,
            SidesThrough(10, 1) + kNotReady + kFailure, 1},
        RunCase{"FormatFailsFourTimes", {"--fault", "A:format:3/1/*:04:4"}, false,
            SidesThrough(3, 1) + kDefective + kFailure, 1},
        RunCase{"FormatFailsThreeTimes", {"--fault", "A:format:3/1/*:04:3"}, false,
            SidesThrough(79, 1) + CreatePass(48) + VerifyPass(48) + kSuccess, 0},
        RunCase{"VerifyFailsOnce", {"--fault", "A:verify:3/1/*:10:1"}, false,
            SidesThrough(79, 1) + CreatePass(48) + VerifyPass(48) + kSuccess, 0},
        RunCase{"VerifyFailsFourTimes", {"--fault", "A:verify:79/1/*:10:4"}, false,
            SidesThrough(79, 1) + kDefective + kFailure, 1},
        // Cylinder 0 holds 34 of the 48 sectors: its comparison runs to its end.
        RunCase{"SectorReadsBackWrong", {"--fault", "A:corrupt:0/1/10"}, false,
            SidesThrough(79, 1) + CreatePass(48) + VerifyPass(34) + kFailure, 1},
        RunCase{"AlternateMdbReadsBackWrong", {"--fault", "A:corrupt:79/1/17"}, false,
            SidesThrough(79, 1) + CreatePass(48) + VerifyPass(48) + kFailure, 1},
        // A read that fails leaves the zeros of the sector before in the
        // buffer; that must not pass for a zero sector read back.
        RunCase{"ZeroSectorUnreadable", {"--fault", "A:read:0/0/7:04"}, false,
            SidesThrough(79, 1) + CreatePass(48) + VerifyPass(34) + kFailure, 1},
        RunCase{"SectorNotWritten", {"--fault", "A:write:0/0/8:04"}, false,
            SidesThrough(79, 1) + CreatePass(48) + VerifyPass(34) + kFailure, 1},
        RunCase{"BreakDuringCylinder5", {"--fault", "A:break:5/0/*"}, false,
            SidesThrough(5, 0) + kBreakEcho + Side(5, 1) + kAborted + kFailure, 1},
        // A break in a directory pass lets the cylinder finish: block 27 is
        // the 26th of cylinder 0's 34 planned sectors.
        RunCase{"BreakWhileWriting", {"--fault", "A:break:0/1/10:03"}, false,
                SidesThrough(79, 1) + CreatePass(26) + kBreakEcho + CreatePass(34, 27) +
                    kAborted + kFailure,
                1},
        RunCase{"BreakWhileVerifying", {"--fault", "A:break:0/1/10:02"}, false,
                SidesThrough(79, 1) + CreatePass(48) + VerifyPass(26) + kBreakEcho +
                    VerifyPass(34, 27) + kAborted + kFailure,
                1},
        // Pressed during the read of the last sector, the break reaches
        // DOS only with the result line: the work was done.
        RunCase{"BreakAfterTheLastSector", {"--fault", "A:break:79/1/17:02"}, false,
                SidesThrough(79, 1) + CreatePass(48) + VerifyPass(48) + kBreakEcho + kSuccess, 0},
        RunCase{"WriteProtected", {}, true, Side(0, 0) + kWriteProtected + kFailure, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Write protection stops the first side after its two format calls, each
// followed by a controller reset, and is never verified.
TEST_F(KeelfmtCli, WriteProtectedStopsAfterTwoFormatCalls) {
  InitWithImage();
  ASSERT_EQ(chmod(image_.c_str(), 0444), 0);
  Bytes old = ReadFile(image_);
  CommandResult r = Keelfmt("y");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Calls("05"), 2);
  EXPECT_EQ(Calls("00"), 2);
  EXPECT_EQ(Calls("04"), 0);
  EXPECT_EQ(ReadFile(image_), old);
  ExpectVectorsBack();
}

}  // namespace

namespace {

// Only a file of exactly 1,474,560 bytes is a diskette: keelpc init refuses
// any other, and one cut short after init is a drive without a diskette,
// which keelfmt must not write a byte to.
TEST_F(KeelfmtCli, AnImageOfTheWrongSizeIsNeverTakenForADiskette) {
  Bytes small(100 * 1024, 0x5A);
  ASSERT_NO_THROW(WriteFile(image_, small));
  CommandResult refused = pc_.Keelpc({"init", "--floppy", "A=" + image_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(image_ + " is 102400 bytes; a 1.44 MB diskette image is 1474560 bytes"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("keelpc newdisk"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(image_), small);
  CommandResult folder = pc_.Keelpc({"init", "--floppy", "A=" + pc_.dir().path()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("is not a diskette image"), std::string::npos) << folder.err;

  Bytes full(1474560, 0x33);
  ASSERT_NO_THROW(WriteFile(image_, full));
  InitWithImage();
  for (size_t size : {size_t{100 * 1024}, size_t{1474560 - 512}, size_t{1474560 + 1}}) {
    Bytes changed(size, 0x77);
    ASSERT_NO_THROW(WriteFile(image_, changed));
    CommandResult r = Keelfmt("y");
    EXPECT_EQ(r.status, 1) << size;
    EXPECT_NE(r.out.find(kNotReady), std::string::npos) << size << ": " << r.out;
    EXPECT_EQ(ReadFile(image_), changed) << size << ": the file is left byte for byte alone";
    ExpectVectorsBack();
  }
}

}  // namespace
