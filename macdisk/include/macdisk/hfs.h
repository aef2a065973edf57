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
// HfsMdb
constexpr uint16_t drSigWord = 0;
constexpr uint16_t drCrDate = 2;
constexpr uint16_t drLsMod = 6;
constexpr uint16_t drAtrb = 10;
constexpr uint16_t drNmFls = 12;
constexpr uint16_t drVBMSt = 14;
constexpr uint16_t drAllocPtr = 16;
constexpr uint16_t drNmAlBlks = 18;
constexpr uint16_t drAlBlkSiz = 20;
constexpr uint16_t drClpSiz = 24;
constexpr uint16_t drAlBlSt = 28;
constexpr uint16_t drNxtCNID = 30;
constexpr uint16_t drFreeBks = 34;
constexpr uint16_t drVN = 36;
constexpr uint16_t drVolBkUp = 64;
constexpr uint16_t drVSeqNum = 68;
constexpr uint16_t drWrCnt = 70;
constexpr uint16_t drXTClpSiz = 74;
constexpr uint16_t drCTClpSiz = 78;
constexpr uint16_t drNmRtDirs = 82;
constexpr uint16_t drFilCnt = 84;
constexpr uint16_t drDirCnt = 88;
constexpr uint16_t drFndrInfo = 92;
constexpr uint16_t drVCSize = 124;
constexpr uint16_t drVBMCSize = 126;
constexpr uint16_t drCtlCSize = 128;
constexpr uint16_t drXTFlSize = 130;
constexpr uint16_t drXTExtRec = 134;
constexpr uint16_t drCTFlSize = 146;
constexpr uint16_t drCTExtRec = 150;

// The 31 field widths of the MDB in order (the volume name counts as its
// length byte and its 27 characters).  Fields of width 2 and 4 are numbers.
constexpr int kHfsMdbFieldCount = 31;
extern const uint8_t kHfsMdbFieldWidths[kHfsMdbFieldCount];

// Extent descriptor: start allocation block, block count.
constexpr size_t kHfsExtentSize = 4;
constexpr size_t kHfsExtentRecSize = 12;

// Node descriptor.
// HfsNode
constexpr uint16_t ndFLink = 0;
constexpr uint16_t ndBLink = 4;
constexpr uint16_t ndType = 8;
constexpr uint16_t ndNHeight = 9;
constexpr uint16_t ndNRecs = 10;
constexpr uint16_t ndResv2 = 12;
constexpr uint16_t kHfsNodeDescSize = 14;
constexpr uint8_t kHfsIndexNode = 0x00;
constexpr uint8_t kHfsHeaderNode = 0x01;
constexpr uint8_t kHfsMapNode = 0x02;
constexpr uint8_t kHfsLeafNode = 0xFF;

// Header node records (offsets in node 0).
// HfsHeader
constexpr uint16_t bthDepth = 14;
constexpr uint16_t bthRoot = 16;
constexpr uint16_t bthNRecs = 20;
constexpr uint16_t bthFNode = 24;
constexpr uint16_t bthLNode = 28;
constexpr uint16_t bthNodeSize = 32;
constexpr uint16_t bthKeyLen = 34;
constexpr uint16_t bthNNodes = 36;
constexpr uint16_t bthFree = 40;
constexpr uint16_t kHfsUserDataRecord = 120;
constexpr uint16_t kHfsMapRecord = 248;
constexpr uint16_t kHfsMapRecordSize = 256;

// Catalog key.
// HfsCatKey
constexpr uint16_t ckrKeyLen = 0;
constexpr uint16_t ckrResrv1 = 1;
constexpr uint16_t ckrParID = 2;
constexpr uint16_t ckrCName = 6;
constexpr uint16_t kHfsMaxKeySize = 38;

// Catalog data record types.
constexpr uint8_t kHfsFolderRecord = 1;
constexpr uint8_t kHfsFileRecord = 2;
constexpr uint8_t kHfsFolderThread = 3;
constexpr uint8_t kHfsFileThread = 4;

// HfsFolder
constexpr uint16_t cdrType = 0;
constexpr uint16_t cdrResrv2 = 1;
constexpr uint16_t dirFlags = 2;
constexpr uint16_t dirVal = 4;
constexpr uint16_t dirDirID = 6;
constexpr uint16_t dirCrDat = 10;
constexpr uint16_t dirMdDat = 14;
constexpr uint16_t dirBkDat = 18;
constexpr uint16_t dirUsrInfo = 22;
constexpr uint16_t dirFndrInfo = 38;
constexpr uint16_t dirResrv = 54;
constexpr uint16_t kHfsFolderRecordSize = 70;

// HfsFile
constexpr uint16_t filFlags = 2;
constexpr uint16_t filTyp = 3;
constexpr uint16_t filUsrWds = 4;
constexpr uint16_t filFlNum = 20;
constexpr uint16_t filStBlk = 24;
constexpr uint16_t filLgLen = 26;
constexpr uint16_t filPyLen = 30;
constexpr uint16_t filRStBlk = 34;
constexpr uint16_t filRLgLen = 36;
constexpr uint16_t filRPyLen = 40;
constexpr uint16_t filCrDat = 44;
constexpr uint16_t filMdDat = 48;
constexpr uint16_t filBkDat = 52;
constexpr uint16_t filFndrInfo = 56;
constexpr uint16_t filClpSize = 72;
constexpr uint16_t filExtRec = 74;
constexpr uint16_t filRExtRec = 86;
constexpr uint16_t filResrv = 98;
constexpr uint16_t kHfsFileRecordSize = 102;

// FInfo inside filUsrWds.
// HfsFInfo
constexpr uint16_t fdType = 0;
constexpr uint16_t fdCreator = 4;
constexpr uint16_t fdFlags = 8;
constexpr uint16_t fdLocation = 10;
constexpr uint16_t fdFldr = 14;
constexpr uint16_t kHfsInvisible = 0x4000;

// Thread record.
// HfsThread
constexpr uint16_t thdResrv = 2;
constexpr uint16_t thdParID = 10;
constexpr uint16_t thdCName = 14;
constexpr uint16_t kHfsThreadRecordSize = 46;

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
