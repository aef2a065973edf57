/*
 * Computes Macintosh timestamps by adding up years, leap days, months and time of day in seconds,
 * and holds the table of MDB field widths.
 */
#include "macdisk/hfs.h"

const uint8_t kHfsMdbFieldWidths[kHfsMdbFieldCount] = {
    2, 4, 4, 2, 2, 2, 2, 2, 4, 4, 2, 4, 2, 1, 27, 4,
    2, 4, 4, 4, 2, 4, 4, 32, 2, 2, 2, 4, 12, 4, 12};

namespace {
uint32_t gMonthSeconds[12];
bool gMonthTableBuilt = false;
}  // namespace

void HfsBuildMonthTable() {
  static const uint16_t daysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  for (int m = 0; m < 12; ++m) gMonthSeconds[m] = daysBefore[m] * 86400u;
  gMonthTableBuilt = true;
}

uint32_t MacDateFromCalendar(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                             uint32_t minute, uint32_t second) {
  if (!gMonthTableBuilt) HfsBuildMonthTable();
  // Unsigned arithmetic: the value wraps modulo 2^32 as the 32-bit original.
  uint32_t leapCorrection = (year % 4u == 0 && (month == 1 || month == 2)) ? 86400u : 0u;
  uint32_t monthSeconds = (month >= 1 && month <= 12) ? gMonthSeconds[month - 1] : 0u;
  // The leap-day term already counts the current leap year, so January and February take that day
  // back: 1 January 1904 gives 0, and 1 March 1904 gives 1 + 59 = 60 days.
  return (year - 1904u) * 365u * 86400u + ((year - 1900u) / 4u) * 86400u - leapCorrection +
         monthSeconds + (day - 1u) * 86400u + hour * 3600u + minute * 60u + second;
}
