// The fixed plan of the empty 1.44 MB Macintosh volume that keelfmt writes.
//
// The plan is a byte stream walked in logical block order (cylinder by
// cylinder, head 0 sectors 1-18 then head 1 sectors 1-18).  Each sector has
// one tag byte; a data tag is followed by the sector's 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kVolumePlanSize = 6464;

inline constexpr std::uint8_t kPlanTagZero = 0x00;       // write 512 zero bytes
inline constexpr std::uint8_t kPlanTagFormatted = 0xF6;  // leave as formatted
inline constexpr std::uint8_t kPlanTagData = 0xFF;       // 512 bytes follow

// Sectors the plan writes (data and zero tags); the 100 % of both passes.
inline constexpr int kPlanWrittenSectors = 48;

// Where the primary MDB's content starts in the stream: tags of blocks 0
// and 1, then the data tag of block 2.  Only its two dates change at run
// time.
inline constexpr std::size_t kPlanPrimaryMdbPos = 3;

// The plan as the program carries it.
std::span<const std::uint8_t, kVolumePlanSize> VolumePlan();
