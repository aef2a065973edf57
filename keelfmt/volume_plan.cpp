#include "volume_plan.h"

#include <array>

#include "macdisk/hfs.h"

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
  s.Be16(drSigWord, kHfsSigWord);
  s.Be32(drCrDate, v.date);
  s.Be32(drLsMod, v.date);
  s.Be16(drAtrb, v.attributes);
  s.Be16(drNmFls, v.rootFiles);
  s.Be16(drVBMSt, kHfsBitmapBlock);
  s.Be16(drAllocPtr, 0);
  s.Be16(drNmAlBlks, kAllocBlocks);
  s.Be32(drAlBlkSiz, 512);
  s.Be32(drClpSiz, 2048);
  s.Be16(drAlBlSt, 4);
  s.Be32(drNxtCNID, v.nextCnid);
  s.Be16(drFreeBks, v.freeBlocks);
  s.Name(drVN, "Untitled");
  s.Be32(drWrCnt, v.writeCount);
  s.Be32(drXTClpSiz, kTreeBytes);
  s.Be32(drCTClpSiz, kTreeBytes);
  s.Be32(drFilCnt, v.rootFiles);
  s.Be32(drXTFlSize, kTreeBytes);
  s.Be16(drXTExtRec, 0);  // first extent (0, 22)
  s.Be16(drXTExtRec + 2, kTreeNodes);
  s.Be32(drCTFlSize, kTreeBytes);
  s.Be16(drCTExtRec, kTreeNodes);  // first extent (22, 22)
  s.Be16(drCTExtRec + 2, kTreeNodes);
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
  s.Byte(ndType, kHfsHeaderNode);
  s.Be16(ndNRecs, 3);
  s.Be16(bthDepth, h.depth);
  s.Be32(bthRoot, h.root);
  s.Be32(bthNRecs, h.leafRecords);
  s.Be32(bthFNode, h.firstLeaf);
  s.Be32(bthLNode, h.lastLeaf);
  s.Be16(bthNodeSize, kHfsNodeSize);
  s.Be16(bthKeyLen, h.maxKeyLength);
  s.Be32(bthNNodes, kTreeNodes);
  s.Be32(bthFree, h.freeNodes);
  s.Byte(kHfsMapRecord, h.map0);
  s.Bytes(504, {0x01, 0xF8, 0x00, 0xF8, 0x00, 0x78, 0x00, 0x0E});
}

constexpr void PutCatalogLeaf(Sector s) {
  s.Byte(ndType, kHfsLeafNode);
  s.Byte(ndNHeight, 1);
  s.Be16(ndNRecs, 3);

  // Root folder: key (length 15 with its pad byte), folder record.
  constexpr int rootKey = 0x0E, root = 0x1E;
  s.Byte(rootKey + ckrKeyLen, 15);
  s.Be32(rootKey + ckrParID, kRootParentId);
  s.Name(rootKey + ckrCName, "Untitled");
  s.Byte(root + cdrType, kHfsFolderRecord);
  s.Be16(root + dirVal, 1);  // the Desktop file
  s.Be32(root + dirDirID, kRootFolderId);
  s.Be32(root + dirCrDat, 0xA5ABABBB);
  s.Be32(root + dirMdDat, 0xA5ABABBD);

  // Root folder thread: key (length 7, empty name), thread record.
  constexpr int threadKey = 0x64, thread = 0x6C;
  s.Byte(threadKey + ckrKeyLen, 7);
  s.Be32(threadKey + ckrParID, kRootFolderId);
  s.Byte(thread + cdrType, kHfsFolderThread);
  s.Be32(thread + thdParID, kRootParentId);
  s.Name(thread + thdCName, "Untitled");

  // Desktop file: key (length 13), file record.
  constexpr int desktopKey = 0x9A, desktop = 0xA8;
  s.Byte(desktopKey + ckrKeyLen, 13);
  s.Be32(desktopKey + ckrParID, kRootFolderId);
  s.Name(desktopKey + ckrCName, "Desktop");
  s.Byte(desktop + cdrType, kHfsFileRecord);
  s.Code(desktop + filUsrWds + fdType, "FNDR");
  s.Code(desktop + filUsrWds + fdCreator, "ERIK");
  s.Be16(desktop + filUsrWds + fdFlags, kHfsInvisible);
  s.Be32(desktop + filFlNum, kDesktopFileId);
  s.Be32(desktop + filRLgLen, 345);
  s.Be32(desktop + filRPyLen, 23 * 512);
  s.Be32(desktop + filCrDat, 0xA5ABABBD);
  s.Be32(desktop + filMdDat, 0xA5ABB2CC);
  s.Be16(desktop + filRExtRec, 44);  // first extent (44, 23)
  s.Be16(desktop + filRExtRec + 2, 23);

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
    case kHfsMdbBlock: PutMdb(s, kPrimaryMdb); break;
    case kHfsBitmapBlock: PutBitmap(s); break;
    case 4: PutHeaderNode(s, kExtentsHeader); break;
    case 26: PutHeaderNode(s, kCatalogHeader); break;
    case 27: PutCatalogLeaf(s); break;
    case 48: PutDesktopResources(s); break;
    case kHfsAltMdbBlock: PutMdb(s, kAlternateMdb); break;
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
