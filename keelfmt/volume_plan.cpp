#include "volume_plan.h"

#include <array>

namespace {

constexpr int kBlocks = 2880;
constexpr int kSectorSize = 512;

using Plan = std::array<std::uint8_t, kVolumePlanSize>;

// One 512-byte sector of the plan being built; every byte not stored stays
// zero.  Big-endian stores, byte by byte.
class Sector {
 public:
  constexpr Sector(Plan& plan, std::size_t pos) : plan_(plan), pos_(pos) {}
  constexpr void Byte(int off, std::uint8_t v) { plan_[pos_ + static_cast<std::size_t>(off)] = v; }
  constexpr void Be16(int off, std::uint16_t v) {
    Byte(off, static_cast<std::uint8_t>(v >> 8));
    Byte(off + 1, static_cast<std::uint8_t>(v));
  }
  constexpr void Be32(int off, std::uint32_t v) {
    Be16(off, static_cast<std::uint16_t>(v >> 16));
    Be16(off + 2, static_cast<std::uint16_t>(v));
  }
  constexpr void Bytes(int off, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Byte(off++, b);
  }
  template <std::size_t N>
  constexpr void Bytes(int off, const std::array<std::uint8_t, N>& bytes) {
    for (std::uint8_t b : bytes) Byte(off++, b);
  }
  // Counted string: length byte, then the characters.
  constexpr void Name(int off, const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    Byte(off, static_cast<std::uint8_t>(n));
    for (int i = 0; i < n; ++i) Byte(off + 1 + i, static_cast<std::uint8_t>(s[i]));
  }
  constexpr void Code(int off, const char (&s)[5]) {
    for (int i = 0; i < 4; ++i) Byte(off + i, static_cast<std::uint8_t>(s[i]));
  }

 private:
  Plan& plan_;
  std::size_t pos_;
};

// Catalog node IDs and dates of the empty volume as a Macintosh makes it.
constexpr std::uint32_t kRootParentId = 1;
constexpr std::uint32_t kRootFolderId = 2;
constexpr std::uint32_t kDesktopFileId = 16;
constexpr std::uint32_t kTemplateDate = 0xA5ABABB1;  // 29 January 1992, 00:54:09

constexpr std::uint16_t kAllocBlocks = 2874;
constexpr std::uint16_t kTreeNodes = 22;             // nodes of each B-tree file
constexpr std::uint32_t kTreeBytes = kTreeNodes * 512u;

constexpr std::uint8_t TagOf(int block) {
  if (block == 2 || block == 3 || block == 4 || block == 26 || block == 27 || block == 48 ||
      block == 2878)
    return kPlanTagData;
  if ((block >= 5 && block <= 25) || (block >= 28 && block <= 47)) return kPlanTagZero;
  return kPlanTagFormatted;
}

// Master directory block; the primary and alternate copies differ only in
// the fields the arguments name.  The primary's dates are left zero here:
// they are the time of formatting, stored at run time.
struct MdbVariant {
  std::uint32_t date;
  std::uint16_t attributes;
  std::uint16_t rootFiles;
  std::uint32_t nextCnid;
  std::uint16_t freeBlocks;
  std::uint32_t writeCount;
};
constexpr MdbVariant kPrimaryMdb{0, 0x0100, 1, 17, 2807, 0xF7858095};
constexpr MdbVariant kAlternateMdb{kTemplateDate, 0, 0, 16, 2830, 2};

constexpr void PutMdb(Sector s, const MdbVariant& v) {
  s.Be16(0, 0x4244);          // drSigWord
  s.Be32(2, v.date);          // drCrDate
  s.Be32(6, v.date);          // drLsMod
  s.Be16(10, v.attributes);   // drAtrb
  s.Be16(12, v.rootFiles);    // drNmFls
  s.Be16(14, 3);              // drVBMSt
  s.Be16(16, 0);              // drAllocPtr
  s.Be16(18, kAllocBlocks);   // drNmAlBlks
  s.Be32(20, 512);            // drAlBlkSiz
  s.Be32(24, 2048);           // drClpSiz
  s.Be16(28, 4);              // drAlBlSt
  s.Be32(30, v.nextCnid);     // drNxtCNID
  s.Be16(34, v.freeBlocks);   // drFreeBks
  s.Name(36, "Untitled");     // drVN
  s.Be32(70, v.writeCount);   // drWrCnt
  s.Be32(74, kTreeBytes);     // drXTClpSiz
  s.Be32(78, kTreeBytes);     // drCTClpSiz
  s.Be32(84, v.rootFiles);    // drFilCnt
  s.Be32(130, kTreeBytes);    // drXTFlSize
  s.Be16(134, 0);             // drXTExtRec: (0, 22)
  s.Be16(136, kTreeNodes);
  s.Be32(146, kTreeBytes);    // drCTFlSize
  s.Be16(150, kTreeNodes);    // drCTExtRec: (22, 22)
  s.Be16(152, kTreeNodes);
}

constexpr void PutBitmap(Sector s) {
  // Allocation blocks 0-66: both B-tree files and the Desktop resource fork.
  for (int i = 0; i < 8; ++i) s.Byte(i, 0xFF);
  s.Byte(8, 0xE0);
}

struct TreeHeader {
  std::uint16_t depth;
  std::uint32_t root;
  std::uint32_t leafRecords;
  std::uint32_t firstLeaf;
  std::uint32_t lastLeaf;
  std::uint16_t maxKeyLength;
  std::uint32_t freeNodes;
  std::uint8_t map0;
};
constexpr TreeHeader kExtentsHeader{0, 0, 0, 0, 0, 7, 21, 0x80};
constexpr TreeHeader kCatalogHeader{1, 1, 3, 1, 1, 37, 20, 0xC0};

constexpr void PutHeaderNode(Sector s, const TreeHeader& h) {
  s.Byte(8, 1);               // ndType: header node
  s.Be16(10, 3);              // ndNRecs
  s.Be16(14, h.depth);        // bthDepth
  s.Be32(16, h.root);         // bthRoot
  s.Be32(20, h.leafRecords);  // bthNRecs
  s.Be32(24, h.firstLeaf);    // bthFNode
  s.Be32(28, h.lastLeaf);     // bthLNode
  s.Be16(32, 512);            // bthNodeSize
  s.Be16(34, h.maxKeyLength); // bthKeyLen
  s.Be32(36, kTreeNodes);     // bthNNodes
  s.Be32(40, h.freeNodes);    // bthFree
  s.Byte(248, h.map0);        // map record
  s.Bytes(504, {0x01, 0xF8, 0x00, 0xF8, 0x00, 0x78, 0x00, 0x0E});
}

constexpr void PutCatalogLeaf(Sector s) {
  s.Byte(8, 0xFF);            // ndType: leaf
  s.Byte(9, 1);               // ndNHeight
  s.Be16(10, 3);              // ndNRecs

  // Root folder: key (length 15 with its pad byte), folder record.
  s.Byte(0x0E, 15);
  s.Be32(0x10, kRootParentId);
  s.Name(0x14, "Untitled");
  s.Byte(0x1E, 1);            // cdrType: folder
  s.Be16(0x22, 1);            // dirVal: the Desktop file
  s.Be32(0x24, kRootFolderId);
  s.Be32(0x28, 0xA5ABABBB);   // dirCrDat
  s.Be32(0x2C, 0xA5ABABBD);   // dirMdDat

  // Root folder thread: key (length 7, empty name), thread record.
  s.Byte(0x64, 7);
  s.Be32(0x66, kRootFolderId);
  s.Byte(0x6C, 3);            // cdrType: folder thread
  s.Be32(0x76, kRootParentId);
  s.Name(0x7A, "Untitled");

  // Desktop file: key (length 13), file record.
  s.Byte(0x9A, 13);
  s.Be32(0x9C, kRootFolderId);
  s.Name(0xA0, "Desktop");
  constexpr int f = 0xA8;
  s.Byte(f + 0, 2);           // cdrType: file
  s.Code(f + 4, "FNDR");      // fdType
  s.Code(f + 8, "ERIK");      // fdCreator
  s.Be16(f + 12, 0x4000);     // fdFlags: invisible
  s.Be32(f + 20, kDesktopFileId);
  s.Be32(f + 36, 345);        // filRLgLen
  s.Be32(f + 40, 23 * 512);   // filRPyLen
  s.Be32(f + 44, 0xA5ABABBD); // filCrDat
  s.Be32(f + 48, 0xA5ABB2CC); // filMdDat
  s.Be16(f + 86, 44);         // filRExtRec: (44, 23)
  s.Be16(f + 88, 23);

  s.Bytes(0x1F8, {0x01, 0x0E, 0x00, 0x9A, 0x00, 0x64, 0x00, 0x0E});
}

// First sector of the Desktop file's resource fork: two resources, an
// "STR " holding "Finder 1.0" and an empty "APPL".  The reserved area of
// the header and the rest of the sector are left zero.
constexpr void PutDesktopResources(Sector s) {
  const std::array<std::uint8_t, 16> header = {
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x13,
      0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x46};
  s.Bytes(0, header);
  s.Bytes(256, {0x00, 0x00, 0x00, 0x0B, 0x0A, 'F', 'i', 'n', 'd', 'e', 'r', ' ', '1', '.', '0'});
  s.Bytes(271, {0x00, 0x00, 0x00, 0x00});
  s.Bytes(275, header);
  s.Bytes(291, {0x00, 0x03, 0x15, 0xEA,     // handle to next map
                0x02, 0x94,                 // file reference number
                0x00, 0x00,                 // fork attributes
                0x00, 0x1C,                 // type list offset
                0x00, 0x46,                 // name list offset
                0x00, 0x01,                 // two types
                'S', 'T', 'R', ' ', 0x00, 0x00, 0x00, 0x12,
                'A', 'P', 'P', 'L', 0x00, 0x00, 0x00, 0x1E,
                0x00, 0x00, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x00, 0x03, 0x12, 0x1A,
                0x00, 0x00, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x0F, 0x00, 0x03, 0x13, 0xBA});
}

constexpr void PutSector(Sector s, int block) {
  switch (block) {
    case 2: PutMdb(s, kPrimaryMdb); break;
    case 3: PutBitmap(s); break;
    case 4: PutHeaderNode(s, kExtentsHeader); break;
    case 26: PutHeaderNode(s, kCatalogHeader); break;
    case 27: PutCatalogLeaf(s); break;
    case 48: PutDesktopResources(s); break;
    case 2878: PutMdb(s, kAlternateMdb); break;
    default: break;
  }
}

constexpr Plan MakePlan() {
  Plan plan{};
  std::size_t pos = 0;
  for (int block = 0; block < kBlocks; ++block) {
    std::uint8_t tag = TagOf(block);
    plan[pos++] = tag;
    if (tag != kPlanTagZero && tag != kPlanTagFormatted) {
      PutSector(Sector(plan, pos), block);
      pos += kSectorSize;
    }
  }
  // A plan that does not fill the stream exactly fails to compile.
  if (pos != kVolumePlanSize) throw "volume plan size";
  return plan;
}

constexpr Plan kPlan = MakePlan();
static_assert(kPlan[kPlanPrimaryMdbPos - 1] == kPlanTagData && kPlan[kPlanPrimaryMdbPos] == 0x42);

}  // namespace

std::span<const std::uint8_t, kVolumePlanSize> VolumePlan() { return kPlan; }
