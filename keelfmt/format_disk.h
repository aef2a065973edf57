// Low-level 1.44 MB format of the diskette through the BIOS, track side by
// track side, each verified after formatting.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// What the format table yields for the one format keelfmt knows, "1440".
struct FormatParams {
  std::uint8_t heads = 2;
  std::uint8_t cylinders = 80;
  std::uint8_t sectorsPerTrack = 18;
  // The diskette parameter table that INT 1Eh points at while formatting;
  // it lives in the program's data segment.
  FarPtr parameterTable;
};

// Set by the Ctrl-Break handler, looked at before every track side and at
// every cylinder of the directory passes.
extern volatile std::uint16_t gAbortFlag;

// The 11-byte diskette parameter table installed for the format: the
// standard 1.44 MB values, fill byte F6h.
inline constexpr std::uint8_t kDisketteParameterTable[11] = {
    0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};

// Takes the address field list and the verify buffer from the program's
// memory block; false when the block has no room for them.
bool ReserveFormatBuffers();

// INT 13h AH=18h for 80 cylinders of 18 sectors; the status is not used.
void SetMediaType(std::uint8_t drive, const FormatParams& params);

// One track side, each with at most two BIOS calls: a call that fails
// (carry set) resets the controller and, the first time, is repeated.
// Result: the BIOS status of the last call.
std::uint8_t FormatTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t cylinder,
                         std::uint8_t sectors);
std::uint8_t VerifyTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t cylinder,
                         std::uint8_t sectors);

// Formats (and with verify set, verifies) all 160 track sides, showing the
// side on a progress line rewritten in place.  1 when the whole disk is
// done, 0 when it failed (after its message) or was aborted.
int FormatDisk(std::uint8_t drive, const FormatParams& params, int verify);
