// Writes the empty Macintosh volume of the plan onto the formatted
// diskette and reads it back.
#pragma once

#include <cstdint>

// Takes the sector buffer from the program's memory block; false when the
// block has no room for it.
bool ReserveVolumeBuffers();

// Write pass, then verification pass, each with its progress line.  1 when
// every written sector reads back as planned; 0 otherwise or when aborted.
int BuildVolume(std::uint8_t drive);
