// keeldir against hfsutils: volumes written by hformat, hmkdir, hcopy and
// hattrib must list exactly the visible files and folders hls reports, with
// the same sizes, types, creators and times.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <tuple>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "listing.h"
#include "macdisk/hfs.h"

using harness::TempPc;

namespace {

struct Entry {
  std::string name, size, creaType, date;  // as keeldir would print them
  bool operator<(const Entry &o) const {
    return std::tie(name, size, creaType) < std::tie(o.name, o.size, o.creaType);
  }
};

class HfsVolume {
 public:
  explicit HfsVolume(const TempPc &pc, const std::string &label) : pc_(pc), image_(pc.dir() / "peer.img") {
    WriteFile(image_, std::vector<uint8_t>(kPcImageSize, 0));
    ok_ = Tool({"hformat", "-l", label, image_});
  }
  bool ok() const { return ok_; }
  const std::string &image() const { return image_; }

  bool Tool(const std::vector<std::string> &args) {
    CommandResult r = harness::Hfsutil(pc_.dir(), args);
    if (r.status != 0) ADD_FAILURE() << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    return r.status == 0;
  }
  std::string HostFile(const std::string &content) {
    std::string path = pc_.dir() / ("host" + std::to_string(counter_++));
    WriteText(path, content);
    return path;
  }
  bool Copy(const std::string &content, const std::string &macPath) {
    return Tool({"hcopy", "-r", HostFile(content), macPath});
  }
  // A MacBinary II file, so a file can have a resource fork (or only one).
  bool CopyMacBinary(const std::string &name, const std::string &data, const std::string &rsrc,
                     const std::string &macPath) {
    std::string mb(128, '\0');
    mb[1] = static_cast<char>(name.size());
    mb.replace(2, name.size(), name);
    mb.replace(65, 4, "rsrc");
    mb.replace(69, 4, "RSED");
    auto put32 = [&mb](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) mb[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(83, static_cast<uint32_t>(data.size()));
    put32(87, static_cast<uint32_t>(rsrc.size()));
    // Dated now, in Macintosh local time, like the files hcopy -r makes.
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    uint32_t macNow = static_cast<uint32_t>(now + 2082844800 + local.tm_gmtoff);
    put32(91, macNow);
    put32(95, macNow);
    mb[122] = static_cast<char>(129);
    mb[123] = static_cast<char>(129);
    uint16_t crc = 0;
    for (int i = 0; i < 124; ++i) {
      crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(mb[i]) << 8));
      for (int b = 0; b < 8; ++b)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    mb[124] = static_cast<char>(crc >> 8);
    mb[125] = static_cast<char>(crc & 0xFF);
    auto padded = [](std::string s) {
      s.resize((s.size() + 127) / 128 * 128, '\0');
      return s;
    };
    mb += padded(data) + padded(rsrc);
    return Tool({"hcopy", "-m", HostFile(mb), macPath});
  }
  // Every visible entry hls reports, all folders down, as keeldir would
  // print it; the Desktop rule of the lister applied.
  std::vector<Entry> HlsEntries() {
    CommandResult r = harness::Hfsutil(pc_.dir(), {"hls", "-lR"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Entry> entries;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
      if (line.size() < 47 || (line[0] != 'f' && line[0] != 'd' && line[0] != 'F')) continue;
      Entry e;
      e.name = line.substr(46);
      bool folder = line[0] == 'd';
      if (!folder && e.name.compare(0, 7, "Desktop") == 0) continue;
      if (e.name.size() <= 25) {
        char size[16];
        unsigned long long total = folder ? 0 : std::stoull(line.substr(13, 9)) + std::stoull(line.substr(23, 9));
        std::snprintf(size, sizeof size, "%8llu", total);
        e.size = folder ? "<Folder>" : size;
      }
      e.creaType = folder ? std::string(4, '\0') + " " + std::string(4, '\0')
                          : line.substr(8, 4) + " " + line.substr(3, 4);
      e.date = line.substr(33, 12);
      entries.push_back(e);
    }
    return entries;
  }

 private:
  const TempPc &pc_;
  std::string image_;
  bool ok_ = false;
  int counter_ = 0;
};

// hls writes "Dec 22 02:31" (or "Apr  6  1995" for older dates).
std::string HlsDate(const std::string &date, const std::string &time) {
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int m = std::stoi(date.substr(0, 2)), d = std::stoi(date.substr(3, 2));
  // Two digits of the year; HFS dates run from 1904 to 2040.
  int yy = std::stoi(date.substr(6));
  int y = yy <= 40 ? 2000 + yy : 1900 + yy;
  char buf[32];
  if (y >= 2020) std::snprintf(buf, sizeof buf, "%s %2d %s", months[m - 1], d, time.substr(0, 5).c_str());
  else std::snprintf(buf, sizeof buf, "%s %2d  %d", months[m - 1], d, y);
  return buf;
}

std::vector<Entry> KeeldirEntries(const TempPc &pc, const std::string &image, std::string *raw = nullptr) {
  EXPECT_TRUE(pc.Init({"--floppy", "A=" + image, "--drive", "D,keelhaven"}));
  CommandResult r = pc.RunProgram("keeldir");
  EXPECT_EQ(r.status, 0);
  if (raw) *raw = r.out;
  std::vector<Entry> entries;
  for (const auto &cells : listing::Rows(r.out)) {
    if (cells.size() != 6) {
      ADD_FAILURE() << "row with " << cells.size() << " cells";
      continue;
    }
    entries.push_back(Entry{listing::TrimRight(cells[1]), cells[2], cells[5], HlsDate(cells[3], cells[4])});
  }
  return entries;
}

void ExpectSameEntries(std::vector<Entry> hls, std::vector<Entry> kd) {
  std::sort(hls.begin(), hls.end());
  std::sort(kd.begin(), kd.end());
  ASSERT_EQ(kd.size(), hls.size());
  for (size_t i = 0; i < hls.size(); ++i) {
    EXPECT_EQ(kd[i].name, hls[i].name);
    EXPECT_EQ(kd[i].size, hls[i].size) << hls[i].name;
    EXPECT_EQ(kd[i].creaType, hls[i].creaType) << hls[i].name;
    EXPECT_EQ(kd[i].date, hls[i].date) << hls[i].name;
  }
}

TEST(KeeldirPeer, ListsWhatHlsReportsOnAVolumeOfEveryKindOfName) {
  TempPc pc;
  HfsVolume v(pc, "Peer Volume");
  ASSERT_TRUE(v.ok());
  ASSERT_TRUE(v.Tool({"hmkdir", ":Letters"}));
  ASSERT_TRUE(v.Tool({"hmkdir", ":Letters:Old ones"}));
  ASSERT_TRUE(v.Copy("dear sir", ":Letters:notes"));
  ASSERT_TRUE(v.Copy("NOTES", ":NOTES"));  // differs only in case, other folder
  ASSERT_TRUE(v.Copy("x", ":Letters:Old ones:a.b.c.d"));
  ASSERT_TRUE(v.Copy("thirty-one", ":" + std::string("Thirty-one characters in name!!")));
  ASSERT_TRUE(v.Copy("twenty-six", ":Twenty-six characters long"));
  ASSERT_TRUE(v.Copy("r", ":R\x8Esum\x8E 1994.doc"));
  ASSERT_TRUE(v.Copy("\xA5", ":\xA5 Bullet"));
  ASSERT_TRUE(v.Copy("notes", ":Desktop Notes"));
  ASSERT_TRUE(v.Copy("desk", ":desktop"));
  ASSERT_TRUE(v.Copy("hidden", ":Hidden file"));
  ASSERT_TRUE(v.Tool({"hattrib", "+i", ":Hidden file"}));
  ASSERT_TRUE(v.Copy(std::string(5000, 'z'), ":Typed"));
  ASSERT_TRUE(v.Tool({"hattrib", "-t", "APPL", "-c", "KEEL", ":Typed"}));
  ASSERT_TRUE(v.CopyMacBinary("Resource only", "", std::string(777, 'r'), ":Resource only"));
  ASSERT_TRUE(v.CopyMacBinary("Both forks", std::string(100, 'd'), std::string(50, 'r'), ":Both forks"));
  std::vector<Entry> hls = v.HlsEntries();
  ASSERT_TRUE(v.Tool({"humount"}));
  ASSERT_EQ(hls.size(), 13u);  // hls hides the invisible file
  std::string raw;
  ExpectSameEntries(hls, KeeldirEntries(pc, v.image(), &raw));
  EXPECT_NE(raw.find("\nVolume name: Peer Volume    Files:  12\n"), std::string::npos) << raw;
}

// A catalog of index nodes whose file has grown into a second extent.
TEST(KeeldirPeer, ListsAGrownCatalogCompletely) {
  TempPc pc;
  HfsVolume v(pc, "Grown");
  ASSERT_TRUE(v.ok());
  ASSERT_TRUE(v.Tool({"hmkdir", ":Keep"}));
  for (int i = 0; i < 80; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, ":%s%02d a rather long name", i % 2 ? "Keep:" : "", i);
    ASSERT_TRUE(v.Copy(std::string(static_cast<size_t>(i * 37), 'q'), name));
  }
  // Delete most of them again: the catalog keeps its size and its extents.
  for (int i = 0; i < 80; ++i) {
    if (i % 3 == 0) continue;
    char name[40];
    std::snprintf(name, sizeof name, ":%s%02d a rather long name", i % 2 ? "Keep:" : "", i);
    ASSERT_TRUE(v.Tool({"hdel", name}));
  }
  std::vector<Entry> hls = v.HlsEntries();
  ASSERT_TRUE(v.Tool({"humount"}));
  std::vector<uint8_t> img = ReadFile(v.image());
  const uint8_t *mdb = &img[1024];
  ASSERT_NE(HfsGet16(mdb + drCTExtRec + 4), 0) << "the catalog has a second extent";
  const uint8_t *header = &img[512 * (4 + HfsGet16(mdb + drCTExtRec))];
  ASSERT_GE(HfsGet16(header + bthDepth), 2) << "the catalog has index nodes";
  ASSERT_EQ(hls.size(), 28u);
  ExpectSameEntries(hls, KeeldirEntries(pc, v.image()));
}

TEST(KeeldirPeer, ShowsTheFirst55OfALargerCatalog) {
  TempPc pc;
  HfsVolume v(pc, "Crowded");
  ASSERT_TRUE(v.ok());
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(v.Copy(std::to_string(i), ":file " + std::to_string(i)));
  std::vector<Entry> hls = v.HlsEntries();
  ASSERT_TRUE(v.Tool({"humount"}));
  ASSERT_EQ(hls.size(), 70u);
  std::vector<Entry> kd = KeeldirEntries(pc, v.image());
  EXPECT_EQ(kd.size(), 54u);  // 55 entries, one of them the root folder
  std::sort(hls.begin(), hls.end());
  for (const Entry &e : kd) {
    auto it = std::lower_bound(hls.begin(), hls.end(), e);
    ASSERT_TRUE(it != hls.end() && it->name == e.name) << e.name;
    EXPECT_EQ(it->size, e.size);
  }
}

}  // namespace
