// The volume engine: DOS names and their numbering, the sort, the date
// split, and the catalog walk on volumes built here, damaged ones included.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "hfs_builder.h"
#include "macdisk/floppy.h"
#include "volume.h"

namespace {

// Fills the engine's global table from index 0, in place of a mounted volume. Names are padded
// with blanks because the sort compares them that way. Each must fit the name field, as no length
// is checked here.
void SetEntries(const std::vector<std::string> &names) {
  gEntryCount = static_cast<uint16_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    CatalogEntry &e = gEntries[i];
    e = CatalogEntry{};
    std::memset(e.name, ' ', sizeof e.name);
    e.nameLength = static_cast<uint8_t>(names[i].size());
    std::memcpy(e.name, names[i].data(), names[i].size());
  }
}

// Takes a fixed 12 characters: eight for the name, the dot, and three for the extension. The
// terminator behind them is therefore not covered and needs its own check.
std::string DosName(uint16_t i) { return std::string(gDosNames[i], 12); }

// The stored name has no terminator, so its length has to come from nameLength.
std::string EntryName(uint16_t i) {
  return std::string(reinterpret_cast<const char *>(gEntries[i].name), gEntries[i].nameLength);
}

// With a dot, only the first eight characters are looked at: "Budget 9" loses its blank and gives
// BUDGET9, not BUDGET94. Without one, the scan runs on until eight qualify, so "A long name" gives
// ALONGNAM. A leading dot does not split the name. If nothing qualifies, the field stays blank.
TEST(MakeDosName, KeepsTheQualifyingCharactersOfTheFirstEightAndThree) {
  struct Case {
    const char *mac, *dos;
  } cases[] = {
      {"My.File.Text", "MY      .FIL"},
      {".login", "LOGIN   .   "},
      {"A long name without dot", "ALONGNAM.   "},
      {"R\x8Esum\x8E 1994.doc", "RSUM1   .DOC"},
      {"Contract.text", "CONTRACT.TEX"},
      {"x.", "X       .   "},
      {"....", "        .   "},
      {"Budget 94/95.xls", "BUDGET9 .XLS"},
      {"~$temp-file_1", "~$TEMP-F.   "},
      {"a.b c", "A       .BC "},
      {"\xA5\xA5\xA5", "        .   "},
  };
  for (const Case &c : cases) {
    SetEntries({c.mac});
    MakeDosName(0);
    EXPECT_EQ(DosName(0), c.dos) << c.mac;
    EXPECT_EQ(gDosNames[0][12], '\0');
  }
}

TEST(MakeDosNames, NumbersRunsOfEqualNames) {
  // Runs are judged by the eight-character part alone, so a.txa and a.txb are numbered although
  // their extensions differ. Only neighbours are compared here, which is why the entries must be
  // sorted first.
  SetEntries({"Letter", "letter", "LETTER", "a.txa", "a.txb", "Other"});
  MakeDosNames();
  EXPECT_EQ(DosName(0), "LETTER  .   ");
  EXPECT_EQ(DosName(1), "LETTER$1.   ");
  EXPECT_EQ(DosName(2), "LETTER$2.   ");
  EXPECT_EQ(DosName(3), "A       .TXA");
  EXPECT_EQ(DosName(4), "A$1     .TXB");
  EXPECT_EQ(DosName(5), "OTHER   .   ");

  // The number must fit within eight characters, so it replaces the end of a full name: $1 costs
  // two letters (ABCDEF$1), $10 costs three (ABCDE$10).
  std::vector<std::string> eleven(11, "ABCDEFGH.doc");
  eleven.push_back("x");
  SetEntries(eleven);
  MakeDosNames();
  EXPECT_EQ(DosName(0), "ABCDEFGH.DOC");
  EXPECT_EQ(DosName(1), "ABCDEF$1.DOC");
  EXPECT_EQ(DosName(9), "ABCDEF$9.DOC");
  EXPECT_EQ(DosName(10), "ABCDE$10.DOC");
  EXPECT_EQ(gRunCounters[10], 10);
  // A different name starts a new run at 0, and 0 means that no suffix is added.
  EXPECT_EQ(gRunCounters[11], 0);
  EXPECT_EQ(DosName(11), "X       .   ");
}

TEST(SortEntries, OrdersByUpperCaseNameAndKeepsEqualNamesInWalkOrder) {
  // "a" and "A" are equal to the sort, so they keep the order given. The numbering follows that
  // order: the first keeps the plain name and the second gets $1.
  SetEntries({"B", "a", "A"});
  SortEntries();
  MakeDosNames();
  EXPECT_EQ(EntryName(0), "a");
  EXPECT_EQ(EntryName(1), "A");
  EXPECT_EQ(EntryName(2), "B");
  EXPECT_EQ(DosName(0), "A       .   ");
  EXPECT_EQ(DosName(1), "A$1     .   ");
  EXPECT_EQ(DosName(2), "B       .   ");

  // Blanks pad the shorter name; letters of 80h and up come first, compared
  // without their top bit.
  SetEntries({"Zed", "AB C", "\x8E" "clair", "AB", "ab", "\x80rger"});
  SortEntries();
  std::vector<std::string> order;
  for (uint16_t i = 0; i < gEntryCount; ++i) order.push_back(EntryName(i));
  EXPECT_EQ(order, (std::vector<std::string>{"\x80rger", "\x8E" "clair", "AB", "ab", "AB C", "Zed"}));
}

// Dates count seconds from the start of 1904. The 27759 days up to 1980 make 2398377600 seconds,
// the second row. Date 0 lies before that and is expected as the first moment of 1980. The last
// row is the largest 32-bit value.
TEST(SplitMacDate, GivesTheCalendarMomentToTheSecond) {
  struct Case {
    uint32_t date;
    MacDateParts p;
  } cases[] = {
      {0, {1980, 1, 1, 0, 0, 0}},
      {2398377600u, {1980, 1, 1, 0, 0, 0}},
      {2398377601u, {1980, 1, 1, 0, 0, 1}},
      {0xA89692E8u, {1993, 8, 17, 13, 51, 36}},
      {0xA89692E8u - 20u, {1993, 8, 17, 13, 51, 16}},
      {0xA5ABABB1u, {1992, 1, 29, 0, 54, 9}},
      {2880029880u, {1995, 4, 6, 16, 18, 0}},
      {3591490506u, {2017, 10, 22, 4, 15, 6}},
      {0xFFFFFFFFu, {2040, 2, 6, 6, 28, 15}},
  };
  for (const Case &c : cases) {
    MacDateParts p = SplitMacDate(c.date);
    EXPECT_EQ(std::vector<uint32_t>({p.year, p.month, p.day, p.hour, p.minute, p.second}),
              std::vector<uint32_t>({c.p.year, c.p.month, c.p.day, c.p.hour, c.p.minute, c.p.second}))
        << c.date;
  }
  // Every moment after 1980 comes back whole.
  std::mt19937 rng(1904);
  // The range begins after the start of 1980 because an earlier date may be moved up to 1980, as
  // date 0 is, and then cannot come back.
  std::uniform_int_distribution<uint32_t> any(2398377601u, 0xFFFFFFFFu);
  for (int i = 0; i < 20000; ++i) {
    uint32_t v = any(rng);
    MacDateParts p = SplitMacDate(v);
    ASSERT_EQ(MacDateFromCalendar(p.year, p.month, p.day, p.hour, p.minute, p.second), v);
    // The round trip alone would accept 60 seconds in place of a carried minute, since both add up
    // to the same moment. These limits rule that out.
    ASSERT_LT(p.hour, 24u);
    ASSERT_LT(p.minute, 60u);
    ASSERT_LT(p.second, 60u);
  }
}

// ------------------------------------------------------------ the walk

// Mounts image bytes on unit A of a PC attached in this process.
class Walk : public ::testing::Test {
 protected:
  TempDir dir;
  std::string image = dir / "disk.img";
  std::unique_ptr<harness::InProcessPc> pc;

  // Writes the image, starts a PC with it in unit A and runs the engine's mount. A failed
  // assertion here leaves only this function, so the calling test goes on. Faults are passed in
  // through m; the default has none.
  void Mount(const std::vector<uint8_t> &bytes, PcMachine m = PcMachine{}) {
    ASSERT_NO_THROW(WriteFile(image, bytes));
    m.units[0].present = true;
    m.units[0].type = 4;
    std::snprintf(m.units[0].image, sizeof m.units[0].image, "%s", image.c_str());
    // The old PC has to go first. Assigning directly would build the new one while the old was
    // still attached.
    pc.reset();
    pc = std::make_unique<harness::InProcessPc>(m);
    ASSERT_TRUE(pc->ok()) << pc->error();
    gSelectedDrive = 0;
    // The volume's master directory block must be in gNodeBuffer before MountVolume is called.
    ReadBlock(gNodeBuffer, kHfsMdbBlock, 512);
    MountVolume();
  }
  void TearDown() override { pc.reset(); }
  // A set drops order and duplicates. Tests where an entry might be taken twice must check
  // gEntryCount as well.
  std::set<std::string> Names() const {
    std::set<std::string> s;
    for (uint16_t i = 0; i < gEntryCount; ++i) s.insert(EntryName(i));
    return s;
  }
};

TEST_F(Walk, TheDesktopFileAndItsNamesakesAreNoEntries) {
  using hfsb::File;
  using hfsb::FileSpec;
  FileSpec desktop{2, "Desktop", 16, "FNDR", "ERIK", 0x4000, 0, 345, 0};
  Mount(hfsb::SimpleVolume({File(desktop)}).bytes());
  EXPECT_FALSE(gVolumeRejected);
  // The one entry left is the root folder, which is listed like any other folder.
  ASSERT_EQ(gEntryCount, 1);
  EXPECT_EQ(gEntries[0].nodeId, kRootFolderId);
  EXPECT_EQ(gEntries[0].kind, 0xFF);

  FileSpec notes{2, "Desktop Notes", 17}, lower{2, "desktop", 18}, desk{2, "Desk", 19};
  // The match covers the leading "Desktop" and respects case: "Desktop Notes" is left out too,
  // while "desktop" and "Desk" stay.
  Mount(hfsb::SimpleVolume({File(desktop), File(notes), File(lower), File(desk)}).bytes());
  EXPECT_EQ(Names(), (std::set<std::string>{"Test Volume", "desktop", "Desk"}));
}

TEST_F(Walk, EntriesCarryKindSizeTypeCreatorAndFlags) {
  using hfsb::FileSpec;
  Mount(hfsb::SimpleVolume({hfsb::Folder(2, "Folder", 20, 0xA89692E8),
                            hfsb::File(FileSpec{20, "Both", 21, "APPL", "KEEL", 0x0100, 1000, 234, 7}),
                            hfsb::File(FileSpec{2, "Rsrc only", 22, "rsrc", "RSED", 0, 0, 4321, 8}),
                            hfsb::File(FileSpec{2, "Empty", 23, "TEXT", "ttxt", 0x4000, 0, 0, 9})})
            .bytes());
  // Four records plus the root folder.
  ASSERT_EQ(gEntryCount, 5);
  std::map<std::string, const CatalogEntry *> by;
  // The pointers lead into the global table and hold only until the next mount refills it.
  for (uint16_t i = 0; i < gEntryCount; ++i) by[EntryName(i)] = &gEntries[i];
  const CatalogEntry &folder = *by.at("Folder");
  EXPECT_EQ(folder.kind, 0xFF);
  EXPECT_EQ(folder.nodeId, 20u);
  EXPECT_EQ(folder.date, 0xA89692E8u);
  EXPECT_EQ(folder.size, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(folder.type), 4), std::string(4, '\0'));
  const CatalogEntry &both = *by.at("Both");
  EXPECT_EQ(both.kind, 0x00);
  // The size adds both forks: 1000 + 234 = 1234. A file with just a resource fork therefore still
  // shows its 4321 bytes.
  EXPECT_EQ(both.size, 1234u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(both.type), 4), "APPL");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(both.creator), 4), "KEEL");
  // Only the high byte of the flags word is kept: 0x0100 becomes 0x01, and 0x4000 becomes 0x40
  // below.
  EXPECT_EQ(both.finderFlags, 0x01);
  EXPECT_EQ(by.at("Rsrc only")->size, 4321u);
  EXPECT_EQ(by.at("Empty")->size, 0u);
  EXPECT_EQ(by.at("Empty")->finderFlags, 0x40);
  // Sorted, with the DOS names made.
  EXPECT_EQ(EntryName(0), "Both");
  EXPECT_EQ(DosName(0), "BOTH    .   ");
}

TEST_F(Walk, KeepsTheFirst55RecordsInWalkOrder) {
  std::vector<hfsb::Bytes> files;
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "file%02d", 59 - i);  // walk order differs from name order
    files.push_back(hfsb::File(hfsb::FileSpec{2, name, static_cast<uint32_t>(100 + i)}));
  }
  Mount(hfsb::PackedVolume(files, 60).bytes());
  ASSERT_EQ(gEntryCount, 55);
  std::set<std::string> expected{"Test Volume"};
  // The root folder takes one of the 55 places, leaving 54 files, file59 down to file06. If the
  // sort ran before the limit was applied, file00 would be kept and file59 dropped.
  for (int i = 0; i < 54; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "file%02d", 59 - i);
    expected.insert(name);
  }
  EXPECT_EQ(Names(), expected);
}

TEST_F(Walk, TheHeaderMapDecidesWhichNodesAreRead) {
  hfsb::Image im = hfsb::SimpleVolume({hfsb::File(hfsb::FileSpec{2, "Mapped", 30})});
  // Node 2 holds a valid leaf but is missing from the map {0, 1, 3}, as a freed node would be, so
  // its file must not appear.
  im.PutNode(2, hfsb::Leaf({hfsb::File(hfsb::FileSpec{2, "Unmapped", 31})}));
  im.PutNode(3, hfsb::Leaf({hfsb::File(hfsb::FileSpec{2, "Also mapped", 32})}));
  im.PutNode(0, hfsb::Header({0, 1, 3}));
  Mount(im.bytes());
  EXPECT_EQ(Names(), (std::set<std::string>{"Test Volume", "Mapped", "Also mapped"}));
  // Without a header node every node is read.
  im.PutNode(0, hfsb::Node{});
  Mount(im.bytes());
  EXPECT_EQ(Names(), (std::set<std::string>{"Test Volume", "Mapped", "Unmapped", "Also mapped"}));
  // The catalog size ends the walk: two nodes only.
  im.PutNode(0, hfsb::Header({0, 1, 2, 3}));
  // Two nodes' worth of bytes covers nodes 0 and 1. The map still lists four, so the size has to
  // win.
  HfsPut32(im.Mdb() + drCTFlSize, 2 * 512);
  Mount(im.bytes());
  EXPECT_EQ(Names(), (std::set<std::string>{"Test Volume", "Mapped"}));
}

TEST_F(Walk, FollowsAllThreeExtentsOfTheCatalog) {
  hfsb::Image im;
  // Each pair is a first block and a count. Nodes 0 and 1 lie in the first extent, node 2 in the
  // second, and nodes 3 and 4 in the third.
  im.SetCatalog({{22, 2}, {300, 1}, {1000, 2}}, 5 * 512);
  im.PutNode(0, hfsb::Header({0, 1, 2, 3, 4}));
  im.PutNode(1, hfsb::Leaf({hfsb::Folder(1, "Test Volume", 2, 0), hfsb::File(hfsb::FileSpec{2, "one", 40})}));
  im.PutNode(2, hfsb::Leaf({hfsb::File(hfsb::FileSpec{2, "two", 41})}));
  im.PutNode(3, hfsb::Leaf({hfsb::File(hfsb::FileSpec{2, "three", 42})}));
  im.PutNode(4, hfsb::Leaf({hfsb::File(hfsb::FileSpec{2, "four", 43})}));
  // Confirms the layout before the walk is tested: node 4 is the second block of the last extent,
  // 1001, and block 0 lies at sector 4.
  ASSERT_EQ(im.NodeSector(4), 4u + 1001u);
  Mount(im.bytes());
  EXPECT_EQ(Names(), (std::set<std::string>{"Test Volume", "one", "two", "three", "four"}));
}

TEST_F(Walk, AnUnreadableNodeIsSkippedNotTakenTwice) {
  hfsb::Image im = hfsb::SimpleVolume({hfsb::File(hfsb::FileSpec{2, "first", 50})});
  im.PutNode(2, hfsb::Leaf({hfsb::File(hfsb::FileSpec{2, "lost", 51})}));
  im.PutNode(0, hfsb::Header({0, 1, 2}));
  PcMachine m;
  // Faults are given as cylinder/head/sector, so the node's sector number has to be converted
  // first.
  ChsAddress a = BlockToChs(static_cast<uint16_t>(im.NodeSector(2)));
  char chs[16];
  std::snprintf(chs, sizeof chs, "%u/%u/%u", a.cylinder, a.head, a.sector);
  ASSERT_TRUE(PcParseFault("A", "read", chs, "04", nullptr, m.faults[0]));
  m.faultCount = 1;
  Mount(im.bytes(), m);
  // After a failed read the buffer could still hold node 1. Taking it again would add "first"
  // twice, which the set of names would hide but this count shows.
  ASSERT_EQ(gEntryCount, 2);
  EXPECT_EQ(Names(), (std::set<std::string>{"Test Volume", "first"}));
}

TEST_F(Walk, DamagedRecordsAreSkippedOrClamped) {
  hfsb::Node n = hfsb::Leaf({hfsb::Folder(1, "Test Volume", 2, 0), hfsb::File(hfsb::FileSpec{2, "good", 60})});
  // Record offsets are stored from the end of the node downwards, record i at 510 - 2i. The two
  // existing records are kept, and the third slot gives the start of free space, where new records
  // go.
  std::vector<uint16_t> offsets{HfsGet16(n.b + 510), HfsGet16(n.b + 508)};
  uint16_t at = HfsGet16(n.b + 506);
  auto add = [&](const hfsb::Bytes &rec) {
    std::memcpy(n.b + at, rec.data(), rec.size());
    offsets.push_back(at);
    at = static_cast<uint16_t>(at + rec.size());
  };
  // A name length beyond its key: clamped to what the key holds.
  hfsb::Bytes longName = hfsb::File(hfsb::FileSpec{2, "clampme", 61});
  // The key was built for seven characters, so the length byte now contradicts it.
  longName[ckrCName] = 200;
  add(longName);
  // A name of 40 characters in a key that holds them: clamped to 31.
  hfsb::Bytes forty = hfsb::Folder(2, std::string(40, 'N'), 62, 0);
  add(forty);
  offsets.push_back(600);   // outside the node
  offsets.push_back(3);     // inside the node descriptor
  offsets.push_back(505);   // key would run past the end
  // A short key whose folder data would leave the node.
  n.b[480] = 7;
  n.b[486] = 0;
  n.b[488] = kHfsFolderRecord;
  offsets.push_back(480);
  add(hfsb::Bytes{0, 0});   // deleted: key length 0
  HfsPut16(n.b + ndNRecs, 0xFFFF);  // more records than a node can hold
  for (size_t i = 0; i < offsets.size(); ++i) HfsPut16(n.b + 510 - 2 * i, offsets[i]);
  // Makes sure the appended records did not run into the offset table, which would spoil the
  // test's own setup.
  ASSERT_LT(at, 510 - 2 * offsets.size());
  hfsb::Image im;
  im.PutNode(0, hfsb::Header({0, 1}));
  im.PutNode(1, n);
  // The volume name's length byte is damaged as well, far beyond its field.
  im.Mdb()[drVN] = 200;
  Mount(im.bytes());
  std::set<std::string> names = Names();
  EXPECT_TRUE(names.count("good"));
  EXPECT_TRUE(names.count("Test Volume"));
  EXPECT_TRUE(names.count(std::string(31, 'N')));
  bool clamped = false;
  // Compares by prefix, because the clamped name may include bytes of the key behind "clampme".
  // The inflated record count may also yield stray entries, so names are checked for presence
  // rather than as an exact set.
  for (const std::string &s : names) clamped |= s.rfind("clampme", 0) == 0 && s.size() <= 31;
  EXPECT_TRUE(clamped);
  for (uint16_t i = 0; i < gEntryCount; ++i) EXPECT_LE(gEntries[i].nameLength, 31);
}

TEST_F(Walk, ExtentsOffTheDiskReadNothing) {
  hfsb::Image im = hfsb::SimpleVolume({hfsb::File(hfsb::FileSpec{2, "x", 70})});
  // The second extent runs past block 65535, and the third starts near the end of the disk and
  // leaves it. The huge size keeps the catalog's length from ending the walk before these are
  // reached.
  im.SetCatalog({{22, 2}, {65000, 600}, {2870, 40}}, 0x7FFFFFFF);
  Mount(im.bytes());
  EXPECT_EQ(Names(), (std::set<std::string>{"Test Volume", "x"}));
  im.SetCatalog({{22, 2}}, 0x80000000u);  // negative size
  Mount(im.bytes());
  EXPECT_EQ(gEntryCount, 0);
  // A catalog size that permits no nodes gives an empty list, which is not the same as a rejected
  // volume.
  EXPECT_FALSE(gVolumeRejected);
}

TEST_F(Walk, ProbeReadsRejectDisksThatAreNotHighDensity) {
  hfsb::Image im = hfsb::SimpleVolume({hfsb::File(hfsb::FileSpec{2, "x", 70})});
  PcMachine m;
  ASSERT_TRUE(PcParseFault("A", "read", "0/0/11", "04", nullptr, m.faults[0]));
  m.faultCount = 1;
  Mount(im.bytes(), m);
  EXPECT_TRUE(gVolumeRejected);
  EXPECT_EQ(gEntryCount, 0);
  im.Mdb()[0] = 'H';
  // Mounted without the fault this time, so the rejection comes from the changed signature byte
  // alone.
  Mount(im.bytes());
  EXPECT_TRUE(gVolumeRejected);
}

// Random damage to the catalog of a real floppy never makes the engine read
// outside its buffers (the sanitizer build watches) or break its limits.
TEST_F(Walk, SurvivesRandomlyCorruptedCatalogs) {
  std::vector<uint8_t> original = ReadFile(harness::Corpus("hfs/JW_disk9_hfstest_9.img"));
  ASSERT_EQ(original.size(), kPcImageSize);
  const uint8_t *mdb = &original[1024];
  // The catalog's first extent gives a block number, and blocks start at sector 4. Damage is aimed
  // at that extent, so most changes hit data the walk reads.
  uint32_t catStart = 4u + HfsGet16(mdb + drCTExtRec);
  uint32_t catBlocks = HfsGet16(mdb + drCTExtRec + 2);
  std::mt19937 rng(20240501);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> img = original;
    int flips = 1 + static_cast<int>(rng() % 200);
    for (int f = 0; f < flips; ++f) {
      uint32_t at = static_cast<uint32_t>((catStart + rng() % catBlocks) * 512u + rng() % 512u);
      img[at] = static_cast<uint8_t>(rng());
    }
    // Every tenth round, starting with round 0, also changes a byte in the master directory block,
    // so the extents and sizes that steer the walk can be wrong too.
    if (round % 10 == 0) img[1024 + rng() % 162] = static_cast<uint8_t>(rng());
    Mount(img);
    ASSERT_LE(gEntryCount, kMaxEntries);
    for (uint16_t i = 0; i < gEntryCount; ++i) {
      ASSERT_LE(gEntries[i].nameLength, 31);
      // Whatever the catalog holds, each listed entry must have a complete DOS name, with its dot
      // at index 8 and its terminator at 12.
      ASSERT_EQ(gDosNames[i][8], '.');
      ASSERT_EQ(gDosNames[i][12], '\0');
    }
  }
}

}  // namespace
