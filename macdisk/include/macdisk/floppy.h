// The 1.44 MB diskette through the BIOS (INT 13h) only: finding the 3.5-inch
// drive, resets, and the sector primitives of the lister and the formatter.
//
// Geometry: 80 cylinders, 2 heads, 18 sectors of 512 bytes.  Logical block
// n is cylinder n / 36, head 1 when n % 36 >= 18, sector n % 18 + 1.
#pragma once

#include <cstdint>

#include "pc/pc.h"

constexpr uint8_t kNoFloppyDrive = 255;
constexpr uint8_t kFloppyCylinders = 80;
constexpr uint8_t kFloppyHeads = 2;
constexpr uint8_t kFloppySectors = 18;
constexpr uint16_t kFloppySectorSize = 512;
constexpr uint16_t kFloppyBlocks = 2880;

// The program's selected drive, 0..3, or kNoFloppyDrive.  Every call below
// uses it except where a drive is passed and ResetDiskController.
extern uint8_t gSelectedDrive;

// First of drives 0..3 whose BIOS drive type (08h) is 4, 5 or 6; later
// drives are not asked.  kNoFloppyDrive when none.
uint8_t FindFloppyDrive();
// BIOS drive type of the drive (BL of 08h); 1 when the call fails.
uint8_t GetDriveType(uint8_t drive);

// INT 13h 00h on the selected drive (lister).
void ResetDiskSystem();
// INT 13h 00h naming drive 0, which resets the shared controller (formatter).
void ResetDiskController();

// Block number to BIOS address.
struct ChsAddress {
  uint8_t cylinder;
  uint8_t head;
  uint8_t sector;
};
ChsAddress BlockToChs(uint16_t block);

// Lister: one sector into the transfer buffer, up to 3 attempts without
// reset; 80h ends the attempts at once, 02h after the second.  An address
// outside the diskette returns 0 without touching the drive or the buffer.
// Result: status of the last attempt.
uint8_t ReadSectorChs(uint8_t cylinder, uint8_t sector, uint8_t head);
// Lister: block into dest (count bytes, at most 512) through ReadSectorChs.
// Blocks above 3000 leave dest unchanged; otherwise dest receives the
// transfer buffer whatever the read gave (as a rule the previous sector
// when it failed).  Always 0.
uint8_t ReadBlock(uint8_t *dest, uint16_t block, uint16_t count);
// Like ReadBlock, but says what the read gave: 0 when the block was read, a
// BIOS status (or 04h for a block outside the diskette) when it was not, in
// which case dest is left as it was.
uint8_t ReadBlockChecked(uint8_t *dest, uint16_t block, uint16_t count);
// The lister's 512-byte transfer buffer (in the program's data segment).
const uint8_t *TransferBuffer();

// The registers of a diskette call with a buffer (02h to 05h): AH the
// function, AL the sector count, CH/CL cylinder and first sector, DH/DL head
// and drive, ES:BX the buffer.
Regs DisketteRequest(uint8_t function, uint8_t drive, uint8_t head, uint8_t cylinder,
                     uint8_t sector, uint8_t count, FarPtr buffer);

// Formatter: exactly one BIOS call, no retry, no reset.  Status (AH).
uint8_t ReadSectorOnce(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
                       uint8_t count, FarPtr buffer);
uint8_t WriteSectorOnce(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
                        uint8_t count, FarPtr buffer);
