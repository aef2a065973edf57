// The volume engine of keeldir: an HFS diskette turned into a sorted table
// of its catalog's folders and files with DOS 8.3 names.  The lister reads
// the tables directly; the engine prints nothing and never writes.
#pragma once

#include <cstdint>

#include "macdisk/hfs.h"

struct CatalogEntry {
  uint32_t date;        // modification date, HFS seconds
  uint8_t kind;         // FFh folder, 00h file; bit 4 is the folder mark
  uint32_t size;        // data + resource fork logical lengths; 0 for folders
  uint32_t nodeId;      // 2 = the root folder
  uint8_t nameLength;   // 0..31
  uint8_t name[31];     // blank-padded
  uint8_t finderFlags;  // high byte of fdFlags; 40h = invisible
  uint8_t type[4];
  uint8_t creator[4];
};

constexpr uint16_t kMaxEntries = 55;
constexpr uint16_t kOverflowSlot = kMaxEntries;
constexpr uint16_t kExchangeSlot = kMaxEntries + 1;
constexpr uint32_t kRootFolderId = 2;

extern CatalogEntry gEntries[kMaxEntries + 2];
extern uint16_t gEntryCount;
// Positions 0-7 base, 8 ".", 9-11 extension, 12 zero byte.
extern char gDosNames[kMaxEntries + 1][14];
extern uint16_t gRunCounters[kMaxEntries + 1];
extern uint8_t gMdbDisk[kHfsMdbSize];    // as read
extern uint8_t gMdbNative[kHfsMdbSize];  // numbers in the PC's byte order
extern uint8_t gCatalogMap[kHfsMapRecordSize];
extern uint8_t gNodeBuffer[kHfsNodeSize];
// Whether the last MountVolume refused the disk (probe reads or signature).
extern bool gVolumeRejected;
// Whether the catalog the last walk read is damaged: its header node cannot
// be used, or the volume counts files and folders of which the walk met no
// record at all.  An empty, healthy volume is not damaged.
extern bool gCatalogDamaged;

void MountVolume();
void LoadMdb();
void WalkCatalog();
void SortEntries();
void MakeDosNames();
void MakeDosName(uint16_t index);
bool IsDosNameChar(uint8_t c);

struct MacDateParts {
  uint32_t year, month, day, hour, minute, second;
};
// Calendar moment of an HFS date; dates up to 1 January 1980 give that day.
MacDateParts SplitMacDate(uint32_t date);

// Fields of the native MDB copy.
uint16_t MdbNative16(uint16_t offset);
uint32_t MdbNative32(uint16_t offset);
