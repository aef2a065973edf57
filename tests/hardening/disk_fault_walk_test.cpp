// An unreadable sector at every sector that keeldir and keelfmt read, found
// from a clean run's BIOS trace rather than picked by hand.  Each faulty run
// must end with one of the program's own exit statuses and a finished
// message line, and keeldir must leave the diskette as it found it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "harness.h"

namespace {

using Sector = std::tuple<int, int, int>;  // cylinder, head, sector

// Every sector that the diskette reads (function 02h) of the last run touched.
std::set<Sector> SectorsRead(const std::string &trace) {
  std::set<Sector> sectors;
  std::ifstream f(trace);
  std::string line;
  while (std::getline(f, line)) {
    unsigned ah, al, ch, cl, dh, dl;
    if (std::sscanf(line.c_str(), "int13 ah=%x al=%x ch=%x cl=%x dh=%x dl=%x", &ah, &al, &ch, &cl, &dh, &dl) != 6)
      continue;
    if (ah != 0x02) continue;
    for (unsigned s = cl & 0x3Fu; s < (cl & 0x3Fu) + al; ++s)
      sectors.emplace(static_cast<int>(ch), static_cast<int>(dh), static_cast<int>(s));
  }
  return sectors;
}

std::string FaultAt(const Sector &s) {
  return "A:read:" + std::to_string(std::get<0>(s)) + "/" + std::to_string(std::get<1>(s)) + "/" +
         std::to_string(std::get<2>(s)) + ":04";
}

std::string Where(const Sector &s) {
  std::ostringstream o;
  o << "sector C" << std::get<0>(s) << "/H" << std::get<1>(s) << "/S" << std::get<2>(s);
  return o.str();
}

class DiskFaultWalk : public ::testing::Test {
 protected:
  harness::TempPc pc;
  std::string image = pc.dir() / "disk.img";
  std::string trace = pc.dir() / "trace";

  void Init(const std::vector<std::string> &more) {
    // A fixed clock, so that two formats write the same dates.
    std::vector<std::string> options{"--floppy", "A=" + image, "--drive", "D,keelhaven", "--trace", trace,
                                     "--clock", "1993-08-17 13:51:36"};
    options.insert(options.end(), more.begin(), more.end());
    ASSERT_TRUE(pc.Init(options));
  }
};

TEST_F(DiskFaultWalk, KeeldirAtEveryCatalogSector) {
  // A real Macintosh diskette with a two-level catalog and a Desktop file.
  WriteFile(image, ReadFile(harness::Corpus("hfs/JW_disk9_hfstest_9.img")));
  const Bytes original = ReadFile(image);
  Init({});
  CommandResult clean = pc.RunProgram("keeldir");
  ASSERT_EQ(clean.status, 0) << clean.out;
  std::set<Sector> sectors = SectorsRead(trace);
  ASSERT_GT(sectors.size(), 3u) << "the trace shows the catalog reads";

  for (const Sector &s : sectors) {
    Init({"--fault", FaultAt(s)});
    CommandResult r = pc.RunProgram("keeldir");
    // Listed (possibly in part), not installed, not an HFS disk, damaged catalog.
    EXPECT_TRUE(r.status >= 0 && r.status <= 3) << Where(s) << ": status " << r.status << "\n" << r.out << r.err;
    EXPECT_NE(r.status, 1) << Where(s) << ": a read fault is not a missing driver";
    EXPECT_EQ(ReadFile(image), original) << Where(s) << ": keeldir changed the diskette";
  }
}

TEST_F(DiskFaultWalk, KeelfmtAtEverySectorItReadsBack) {
  WriteFile(image, Bytes(kPcImageSize, 0xE5));
  Init({});
  CommandResult clean = pc.RunProgram("keelfmt", {}, "y");
  ASSERT_EQ(clean.status, 0) << clean.out;
  std::set<Sector> sectors = SectorsRead(trace);
  ASSERT_GT(sectors.size(), 40u) << "the trace shows the verification pass";
  const Bytes formatted = ReadFile(image);

  for (const Sector &s : sectors) {
    WriteFile(image, Bytes(kPcImageSize, 0xE5));
    Init({"--fault", FaultAt(s)});
    CommandResult r = pc.RunProgram("keelfmt", {}, "y");
    // A read whose answer the format does not depend on (the one that lets
    // the drive settle) may fail unseen, but then the volume is whole.
    if (r.status == 0) {
      EXPECT_EQ(ReadFile(image), formatted) << Where(s) << ": reported formatted, but the volume differs";
      continue;
    }
    EXPECT_EQ(r.status, 1) << Where(s) << ": an unreadable sector must fail the format\n" << r.out << r.err;
    EXPECT_FALSE(r.out.empty() || r.out.back() != '\n') << Where(s) << ": the last message does not end its line";
  }
}

}  // namespace
