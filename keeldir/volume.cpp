/*
 * Turns the catalog of an HFS diskette into a fixed table of entries, each with a DOS 8.3 name.
 * MountVolume sets the order: probe the disk, load the volume's directory block, walk the catalog
 * nodes, sort, then name. The steps share globals: the walk finds the catalog through gMdbNative,
 * and each leaf passes through gNodeBuffer and gKey into gEntries. A leaf must be used up before
 * the next read, which overwrites gNodeBuffer.
 */
#include "volume.h"

#include <cstring>
#include <utility>

#include "macdisk/floppy.h"

CatalogEntry gEntries[kMaxEntries + 2];
uint16_t gEntryCount = 0;
char gDosNames[kMaxEntries + 1][14];
uint16_t gRunCounters[kMaxEntries + 1];
uint8_t gMdbDisk[kHfsMdbSize];
uint8_t gMdbNative[kHfsMdbSize];
uint8_t gCatalogMap[kHfsMapRecordSize];
uint8_t gNodeBuffer[kHfsNodeSize];
bool gVolumeRejected = false;
bool gCatalogDamaged = false;

namespace {

uint8_t gKey[kHfsMaxKeySize];
uint8_t gFolderRecord[kHfsFolderRecordSize];
uint8_t gFileRecord[kHfsFileRecordSize];

// A leaf node has at most this many record offsets above its descriptor.
constexpr uint16_t kMaxRecordsInNode = (kHfsNodeSize - kHfsNodeDescSize) / 2;

// Resetting leaves the name as zero bytes, but sorting compares all 31 positions, so the name must
// be blanks instead.
void ClearEntry(CatalogEntry &e) {
  e = CatalogEntry{};
  std::memset(e.name, ' ', sizeof e.name);
}

// Copies the key at node offset `off`; false when the record cannot be
// taken: deleted (key length 0), or a key or name that would reach outside
// the node.  nameLength gets the name length clamped to what the key holds.
bool TakeKey(uint16_t off, uint8_t &nameLength) {
  if (off < kHfsNodeDescSize || off >= kHfsNodeSize) return false;
  size_t avail = kHfsNodeSize - off;
  std::memset(gKey, 0, sizeof gKey);
  // Near the node's end less than a full key may remain; the copy stops there and the rest of gKey
  // stays zero.
  std::memcpy(gKey, gNodeBuffer + off, avail < sizeof gKey ? avail : sizeof gKey);
  uint8_t keyLen = gKey[ckrKeyLen];
  if (keyLen == 0) return false;
  // The length byte does not count itself, hence the extra 1: a key at offset 500 may have a
  // keyLen of 11 at most.
  if (static_cast<size_t>(off) + 1u + keyLen > kHfsNodeSize) return false;
  if (keyLen < ckrCName) return false;  // no room for the name's length byte
  uint8_t n = gKey[ckrCName];
  // With ckrCName at 6, a keyLen of 11 leaves 5 bytes for the name, so a stated length of 9 is cut
  // to 5.
  uint8_t room = static_cast<uint8_t>(keyLen - ckrCName);
  if (n > room) n = room;
  if (n > kHfsMaxName) n = static_cast<uint8_t>(kHfsMaxName);
  nameLength = n;
  return true;
}

// Takes the name from gKey, so TakeKey must have run for the same record; its clamp keeps n within
// the 31 bytes copied here.
void SetName(CatalogEntry &e, uint8_t n) {
  std::memset(e.name, ' ', sizeof e.name);
  std::memcpy(e.name, gKey + ckrCName + 1, n);
  e.nameLength = n;
}

// Folder and file records the walk met besides the root folder, the
// discarded Desktop files included: what the volume's counts are held to.
uint32_t gRecordsMet = 0;

// Unpacks one record into the slot at gEntryCount and advances the count only to keep it. Records
// of other types, such as thread records, leave the table unchanged.
void TakeRecord(uint16_t off) {
  uint8_t n = 0;
  if (!TakeKey(off, n)) return;
  uint32_t data = HfsRecordDataOffset(off, gKey[ckrKeyLen]);
  if (data >= kHfsNodeSize) return;
  uint8_t type = gNodeBuffer[data];
  CatalogEntry &e = gEntries[gEntryCount];
  if (type == kHfsFolderRecord) {
    if (data + kHfsFolderRecordSize > kHfsNodeSize) return;
    std::memcpy(gFolderRecord, gNodeBuffer + data, sizeof gFolderRecord);
    ClearEntry(e);
    e.kind = 0xFF;
    e.nodeId = HfsGet32(gFolderRecord + dirDirID);
    e.date = HfsGet32(gFolderRecord + dirMdDat);
    SetName(e, n);
    if (e.nodeId != kRootFolderId) ++gRecordsMet;
    ++gEntryCount;
  } else if (type == kHfsFileRecord) {
    if (data + kHfsFileRecordSize > kHfsNodeSize) return;
    std::memcpy(gFileRecord, gNodeBuffer + data, sizeof gFileRecord);
    ClearEntry(e);
    const uint8_t *finfo = gFileRecord + filUsrWds;
    e.kind = 0x00;
    e.size = HfsGet32(gFileRecord + filLgLen) + HfsGet32(gFileRecord + filRLgLen);
    e.nodeId = HfsGet32(gFileRecord + filFlNum);
    e.date = HfsGet32(gFileRecord + filMdDat);
    e.finderFlags = finfo[fdFlags];
    std::memcpy(e.type, finfo + fdType, 4);
    std::memcpy(e.creator, finfo + fdCreator, 4);
    SetName(e, n);
    ++gRecordsMet;
    // The Finder's own Desktop file, and anything named like it.
    if (std::memcmp(e.name, "Desktop", 7) == 0) {
      // The count stays put, so the next record reuses this slot. Folders are not tested for this
      // name.
      ClearEntry(e);
    } else {
      ++gEntryCount;
    }
  }
}

void TakeLeaf() {
  uint16_t records = HfsGet16(gNodeBuffer + ndNRecs);
  // A damaged count would otherwise make the loop below read offsets from the descriptor or from
  // before the buffer.
  if (records > kMaxRecordsInNode) records = kMaxRecordsInNode;
  for (uint16_t l = 0; l < records; ++l) {
    // Offsets are stored backward from the node's end: record 0 has its offset at byte 510, record
    // 1 at 508.
    uint16_t off = HfsGet16(gNodeBuffer + kHfsNodeSize - 2 - 2 * l);
    TakeRecord(off);
    // Once 55 entries are held, further records land in the overflow slot and are dropped here,
    // which keeps TakeRecord's index inside the table.
    if (gEntryCount > kMaxEntries) gEntryCount = kMaxEntries;
  }
}

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Case is folded for a to z, and blank padding puts "AB" before "ABC". Equal names give false, so
// SortEntries leaves them in the order they had.
bool EarlierIsGreater(const CatalogEntry &a, const CatalogEntry &b) {
  if (static_cast<int8_t>(Upper(a.name[0])) > static_cast<int8_t>(Upper(b.name[0]))) return true;
  for (int i = 0; i < 32; ++i) {
    uint8_t ca = static_cast<uint8_t>(Upper(i < 31 ? a.name[i] : ' ') & 0x7F);
    uint8_t cb = static_cast<uint8_t>(Upper(i < 31 ? b.name[i] : ' ') & 0x7F);
    if (ca != cb) return ca > cb;
  }
  return false;
}

// Enough for the 32-bit HFS date, which runs from 1904 to 2040; 2000 was a leap year.
bool IsLeapYear(uint32_t y) { return y % 4 == 0; }

uint32_t DaysInMonth(uint32_t y, uint32_t m) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29u : days[m - 1];
}

}  // namespace

// Only for fields LoadMdb has swapped; extents keep their disk order and need HfsGet16.
uint16_t MdbNative16(uint16_t offset) {
  return static_cast<uint16_t>(gMdbNative[offset] | (gMdbNative[offset + 1] << 8));
}
uint32_t MdbNative32(uint16_t offset) {
  return static_cast<uint32_t>(MdbNative16(offset)) |
         (static_cast<uint32_t>(MdbNative16(static_cast<uint16_t>(offset + 2))) << 16);
}

bool IsDosNameChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '~' || c == '$';
}

void LoadMdb() {
  HfsBuildMonthTable();
  ReadBlock(gMdbNative, kHfsMdbBlock, kHfsMdbSize);
  // The copy must come before the swapping, so that gMdbDisk keeps the bytes as they are on the
  // disk.
  std::memcpy(gMdbDisk, gMdbNative, kHfsMdbSize);
  size_t off = 0;
  // Reverses each number in place: 12 34 56 78 becomes 78 56 34 12. Fields of other widths are
  // stepped over unchanged, yet their width must still be added or later fields would be swapped
  // at the wrong place.
  for (uint8_t width : kHfsMdbFieldWidths) {
    uint8_t *f = gMdbNative + off;
    if (width == 2) {
      std::swap(f[0], f[1]);
    } else if (width == 4) {
      std::swap(f[0], f[3]);
      std::swap(f[1], f[2]);
    }
    off += width;
  }
}

// Follows the catalog's three extents node by node and hands the leaves to TakeLeaf. It needs the
// native block from LoadMdb.
void WalkCatalog() {
  gEntryCount = 0;
  // A damaged size of 2 GB or more turns negative; no node is then read, and the catalog is
  // reported damaged.
  int32_t remaining = static_cast<int32_t>(MdbNative32(drCTFlSize));
  uint16_t allocStart = MdbNative16(drAlBlSt);
  size_t mapByte = 0;
  uint8_t mapBit = 0x80;
  bool headerSeen = false;
  bool headerUsable = false;  // the catalog's first node is its header node
  gRecordsMet = 0;
  std::memset(gCatalogMap, 0, sizeof gCatalogMap);
  for (int j = 0; j < 3; ++j) {
    // The extent record is not swapped in the native copy.
    const uint8_t *ext = gMdbNative + drCTExtRec + kHfsExtentSize * j;
    uint16_t start = HfsGet16(ext);
    uint16_t blocks = HfsGet16(ext + 2);
    if (start == 0) continue;
    for (uint32_t k = 0; k < blocks && remaining > 0; ++k) {
      // The map has one bit per node, high bit first. Until a header node has supplied the map,
      // nodes are read without it; afterwards a node with a clear bit, or one past the map's end,
      // is passed over.
      bool mapped = mapByte < sizeof gCatalogMap && (gCatalogMap[mapByte] & mapBit) != 0;
      if (mapped || (j == 0 && k == 0) || !headerSeen) {
        // Allocation blocks are taken as one 512-byte sector each, so block, extent start and
        // drAlBlSt simply add up.
        uint32_t sector = static_cast<uint32_t>(allocStart) + start + k;
        // A node that cannot be read is skipped rather than taking the
        // previous node's records a second time.
        if (sector < kFloppyBlocks &&
            ReadBlockChecked(gNodeBuffer, static_cast<uint16_t>(sector), kHfsNodeSize) == 0) {
          uint8_t type = gNodeBuffer[ndType];
          if (j == 0 && k == 0) headerUsable = type == kHfsHeaderNode;
          if (type == kHfsHeaderNode) {
            std::memcpy(gCatalogMap, gNodeBuffer + kHfsMapRecord, sizeof gCatalogMap);
            // The header counts as node 0; the shift below then moves to bit 40h for the next
            // node.
            mapByte = 0;
            mapBit = 0x80;
            headerSeen = true;
          } else if (type == kHfsLeafNode && HfsGet16(gNodeBuffer + ndNRecs) != 0) {
            TakeLeaf();
          }
        }
      }
      // Skipped and unreadable nodes also use up size and a map bit, which keeps the bit in step
      // with the node.
      remaining -= static_cast<int32_t>(kHfsNodeSize);
      mapBit = static_cast<uint8_t>(mapBit >> 1);
      if (mapBit == 0) {
        mapBit = 0x80;
        ++mapByte;
      }
    }
  }
  // Summed in 64 bits, since two damaged 32-bit counts could wrap to zero and pass for an empty
  // volume.
  uint64_t counted = uint64_t{MdbNative32(drFilCnt)} + MdbNative32(drDirCnt);
  gCatalogDamaged = !headerUsable || (counted > 0 && gRecordsMet == 0);
}

void SortEntries() {
  if (gEntryCount <= 1) return;
  for (uint16_t i = 1; i < gEntryCount; ++i) {
    // Each pass runs from the end down to i, carrying the entry that sorts first to i - 1.
    // Stopping at i, which is at least 1, keeps j - 1 from going below zero.
    for (uint16_t j = static_cast<uint16_t>(gEntryCount - 1); j >= i; --j) {
      if (EarlierIsGreater(gEntries[j - 1], gEntries[j])) {
        gEntries[kExchangeSlot] = gEntries[j - 1];
        gEntries[j - 1] = gEntries[j];
        gEntries[j] = gEntries[kExchangeSlot];
      }
    }
  }
}

void MakeDosName(uint16_t index) {
  char *out = gDosNames[index];
  std::memset(out, ' ', 12);
  out[8] = '.';
  out[12] = '\0';
  out[13] = '\0';
  const CatalogEntry &e = gEntries[index];
  uint8_t n = e.nameLength > kHfsMaxName ? static_cast<uint8_t>(kHfsMaxName) : e.nameLength;
  // The search starts at 1, so a leading dot does not begin an extension. The first later dot
  // splits the name: "Read.Me.txt" gives READ and ME, because the second dot is among the three
  // characters taken and is dropped.
  int dot = -1;
  for (int i = 1; i < n; ++i) {
    if (e.name[i] == '.') {
      dot = i;
      break;
    }
  }
  int base = 0;
  if (dot > 0) {
    // Only the first eight characters count here, even if some are dropped: "My long file.doc"
    // gives MYLONG.DOC.
    int baseEnd = dot < 8 ? dot : 8;
    for (int i = 0; i < baseEnd; ++i) {
      if (IsDosNameChar(e.name[i])) out[base++] = static_cast<char>(Upper(e.name[i]));
    }
    int extLen = n - dot - 1;
    if (extLen > 3) extLen = 3;
    int ext = 9;
    for (int i = dot + 1; i <= dot + extLen; ++i) {
      if (IsDosNameChar(e.name[i])) out[ext++] = static_cast<char>(Upper(e.name[i]));
    }
  } else {
    // Without a dot the scan goes on until eight characters are kept: "My long file" gives
    // MYLONGFI.
    for (int i = 0; i < n && base < 8; ++i) {
      if (IsDosNameChar(e.name[i])) out[base++] = static_cast<char>(Upper(e.name[i]));
    }
  }
}

// Compares neighbours only, so the table must be sorted first.
void MakeDosNames() {
  std::memset(gRunCounters, 0, sizeof gRunCounters);
  if (gEntryCount == 0) return;
  for (uint16_t i = 0; i < gEntryCount; ++i) MakeDosName(i);
  uint16_t run = 0;
  for (uint16_t i = 1; i < gEntryCount; ++i) {
    if (std::memcmp(gDosNames[i], gDosNames[i - 1], 11) == 0) {
      ++run;
      gRunCounters[i] = run;
    } else {
      run = 0;
    }
  }
  // Numbers are written in a second pass because the first still compares the unnumbered names.
  // The first name of a run has counter 0 and stays as it is.
  for (uint16_t i = 1; i < gEntryCount; ++i) {
    uint16_t n = gRunCounters[i];
    if (n == 0) continue;
    if (n > 999) n = 999;
    char *name = gDosNames[i];
    // The number overwrites the end of the base: README becomes README$1 for 1 and READM$12 for
    // 12.
    name[7] = static_cast<char>('0' + n % 10);
    name[6] = '$';
    if (n >= 10) {
      name[6] = static_cast<char>('0' + (n / 10) % 10);
      name[5] = '$';
    }
    if (n >= 100) {
      name[5] = static_cast<char>('0' + n / 100);
      name[4] = '$';
    }
    // Closes the gap a short base leaves, so "AB    $1" becomes "AB$1" with blanks after it. The
    // extension is not touched.
    int to = 0;
    for (int from = 0; from < 8; ++from) {
      if (name[from] != ' ') name[to++] = name[from];
    }
    while (to < 8) name[to++] = ' ';
  }
}

void MountVolume() {
  gEntryCount = 0;
  // Set before the probes, so an early return leaves the disk marked as refused, with an empty
  // table.
  gVolumeRejected = true;
  gCatalogDamaged = false;
  ResetDiskSystem();
  uint8_t s = ReadSectorChs(0, 1, 0);
  uint8_t a = 0, b = 0;
  if (s != 0x02 && s != 0x80) {
    ResetDiskSystem();
    a = ReadSectorChs(0, 4, 0);
    // Sector 11 exists only on tracks of more than 9 sectors: a
    // double-density diskette stops here.
    b = ReadSectorChs(0, 11, 0);
    ReadBlock(gNodeBuffer, kHfsMdbBlock, kHfsNodeSize);
  }
  if (a != 0 || b != 0 || gNodeBuffer[0] != 'B' || gNodeBuffer[1] != 'D') return;
  gVolumeRejected = false;
  LoadMdb();
  WalkCatalog();
  SortEntries();
  MakeDosNames();
}

MacDateParts SplitMacDate(uint32_t date) {
  MacDateParts p{1980, 1, 1, 0, 0, 0};
  if (date <= MacDateFromCalendar(1980, 1, 1, 0, 0, 0)) return p;
  uint32_t days = date / 86400u;
  uint32_t secs = date % 86400u;
  // 1904 is a leap year and starts a four-year cycle of 1461 days.
  uint32_t year = 1904u + 4u * (days / 1461u);
  uint32_t rest = days % 1461u;
  // The first year of a cycle has 366 days, the other three 365. Day 28184 is 19 cycles and 425
  // days: 425 - 366 = 59, so the year is 1981, and taking off 31 and 28 gives 1 March.
  if (rest >= 366u) {
    rest -= 366u;
    year += 1u + rest / 365u;
    rest %= 365u;
  }
  uint32_t month = 1;
  while (rest >= DaysInMonth(year, month)) {
    rest -= DaysInMonth(year, month);
    ++month;
  }
  p.year = year;
  p.month = month;
  p.day = rest + 1u;
  p.hour = secs / 3600u;
  p.minute = secs % 3600u / 60u;
  p.second = secs % 60u;
  return p;
}
