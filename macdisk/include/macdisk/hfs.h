// The HFS on-disk format as far as the kit's disk programs touch it: the
// Master Directory Block, B-tree nodes, catalog keys and records, and the
// Macintosh date.  Everything on the disk is big-endian and read or written
// through the byte-order helpers here.
#pragma once

#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------ byte order

inline uint16_t HfsGet16(const uint8_t *p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t HfsGet32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void HfsPut16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void HfsPut32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// ------------------------------------------------------------ volume layout

constexpr uint16_t kHfsMdbBlock = 2;
constexpr uint16_t kHfsBitmapBlock = 3;
constexpr uint16_t kHfsAltMdbBlock = 2878;
constexpr uint16_t kHfsSigWord = 0x4244;  // "BD"
constexpr size_t kHfsMdbSize = 162;
constexpr size_t kHfsNodeSize = 512;
constexpr size_t kHfsMaxName = 31;
constexpr size_t kHfsMaxVolumeName = 27;

// Master Directory Block field offsets.
enum HfsMdb : uint16_t {
  drSigWord = 0,
  drCrDate = 2,
  drLsMod = 6,
  drAtrb = 10,
  drNmFls = 12,
  drVBMSt = 14,
  drAllocPtr = 16,
  drNmAlBlks = 18,
  drAlBlkSiz = 20,
  drClpSiz = 24,
  drAlBlSt = 28,
  drNxtCNID = 30,
  drFreeBks = 34,
  drVN = 36,
  drVolBkUp = 64,
  drVSeqNum = 68,
  drWrCnt = 70,
  drXTClpSiz = 74,
  drCTClpSiz = 78,
  drNmRtDirs = 82,
  drFilCnt = 84,
  drDirCnt = 88,
  drFndrInfo = 92,
  drVCSize = 124,
  drVBMCSize = 126,
  drCtlCSize = 128,
  drXTFlSize = 130,
  drXTExtRec = 134,
  drCTFlSize = 146,
  drCTExtRec = 150,
};

// The 31 field widths of the MDB in order (the volume name counts as its
// length byte and its 27 characters).  Fields of width 2 and 4 are numbers.
constexpr int kHfsMdbFieldCount = 31;
extern const uint8_t kHfsMdbFieldWidths[kHfsMdbFieldCount];

// Extent descriptor: start allocation block, block count.
constexpr size_t kHfsExtentSize = 4;
constexpr size_t kHfsExtentRecSize = 12;

// Node descriptor.
enum HfsNode : uint16_t {
  ndFLink = 0,
  ndBLink = 4,
  ndType = 8,
  ndNHeight = 9,
  ndNRecs = 10,
  ndResv2 = 12,
  kHfsNodeDescSize = 14,
};
constexpr uint8_t kHfsIndexNode = 0x00;
constexpr uint8_t kHfsHeaderNode = 0x01;
constexpr uint8_t kHfsMapNode = 0x02;
constexpr uint8_t kHfsLeafNode = 0xFF;

// Header node records (offsets in node 0).
enum HfsHeader : uint16_t {
  bthDepth = 14,
  bthRoot = 16,
  bthNRecs = 20,
  bthFNode = 24,
  bthLNode = 28,
  bthNodeSize = 32,
  bthKeyLen = 34,
  bthNNodes = 36,
  bthFree = 40,
  kHfsUserDataRecord = 120,
  kHfsMapRecord = 248,
  kHfsMapRecordSize = 256,
};

// Catalog key.
enum HfsCatKey : uint16_t {
  ckrKeyLen = 0,
  ckrResrv1 = 1,
  ckrParID = 2,
  ckrCName = 6,
  kHfsMaxKeySize = 38,
};

// Catalog data record types.
constexpr uint8_t kHfsFolderRecord = 1;
constexpr uint8_t kHfsFileRecord = 2;
constexpr uint8_t kHfsFolderThread = 3;
constexpr uint8_t kHfsFileThread = 4;

enum HfsFolder : uint16_t {
  cdrType = 0,
  cdrResrv2 = 1,
  dirFlags = 2,
  dirVal = 4,
  dirDirID = 6,
  dirCrDat = 10,
  dirMdDat = 14,
  dirBkDat = 18,
  dirUsrInfo = 22,
  dirFndrInfo = 38,
  dirResrv = 54,
  kHfsFolderRecordSize = 70,
};

enum HfsFile : uint16_t {
  filFlags = 2,
  filTyp = 3,
  filUsrWds = 4,
  filFlNum = 20,
  filStBlk = 24,
  filLgLen = 26,
  filPyLen = 30,
  filRStBlk = 34,
  filRLgLen = 36,
  filRPyLen = 40,
  filCrDat = 44,
  filMdDat = 48,
  filBkDat = 52,
  filFndrInfo = 56,
  filClpSize = 72,
  filExtRec = 74,
  filRExtRec = 86,
  filResrv = 98,
  kHfsFileRecordSize = 102,
};

// FInfo inside filUsrWds.
enum HfsFInfo : uint16_t {
  fdType = 0,
  fdCreator = 4,
  fdFlags = 8,
  fdLocation = 10,
  fdFldr = 14,
};
constexpr uint16_t kHfsInvisible = 0x4000;

// Thread record.
enum HfsThread : uint16_t {
  thdResrv = 2,
  thdParID = 10,
  thdCName = 14,
  kHfsThreadRecordSize = 46,
};

// Offset of the data of the catalog record whose key starts at keyOffset:
// the first even offset after the key.
inline uint32_t HfsRecordDataOffset(uint32_t keyOffset, uint8_t keyLen) {
  return (keyOffset + keyLen + 2u) & ~1u;
}

// ------------------------------------------------------------ dates

// Builds the month table (days before each month of a common year, in
// seconds).  Both programs do this once at start-up; MacDateFromCalendar
// builds it by itself when it was not done.
void HfsBuildMonthTable();
// Seconds since 1 January 1904, local time, for the calendar moment.  Every
// fourth year is a leap year (right from 1904 to 2040).  32-bit, wraps.
uint32_t MacDateFromCalendar(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                             uint32_t minute, uint32_t second);
