// The outer shell shared by every filter: the parameter block, the progress
// callback, the four exports and the conversion frame that drives a filter's
// five hooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel.h"

struct FilterParams;
using ProgressProc = int16_t (*)(FilterParams *block, int16_t percentage);

// The host's parameter block.  Only the named fields belong to the filters;
// the host's own bytes around them are carried and never touched.
struct FilterParams {
  uint8_t hostReserved0[4];
  ProgressProc progress;  // 0 for none
  uint8_t hostReserved1[8];
  const char *inputName;
  const char *outputName;
  int32_t option;        // bit 31: embedded picture
  int32_t secondOption;  // written by NRVGEMB, read by no filter
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(FilterParams, progress) == 4 && offsetof(FilterParams, inputName) == 16 &&
                  offsetof(FilterParams, outputName) == 20 && offsetof(FilterParams, option) == 24 &&
                  offsetof(FilterParams, secondOption) == 28,
              "FilterParams must keep the host's 32-bit layout");
#endif

inline constexpr int32_t kEmbeddedPicture = INT32_MIN;  // bit 31 of the option

// How a filter's percentages are shaped before they reach the callback.
struct ProgressPolicy {
  bool clampAt100 = false;     // never report more than 100
  bool neverDecrease = false;  // never report less than the last value
};

// What a filter plugs into the frame.  Begin/EndConversion provide and free
// the working areas (either may be null); the others are the five hooks.
// Each hook reports failure by ThrowError, never by a return value.
struct FilterHooks {
  void (*BeginConversion)();
  void (*OpenInput)(HGLOBAL input, const int32_t *option);
  void (*OpenOutput)(HGLOBAL output, const int32_t *option);
  bool (*ProcessNextRecord)(int32_t option);  // true when the input is finished
  // Writes the epilogue when result is 0.  Closing the output, and deleting
  // it after a failure, is the frame's part and happens right after.
  void (*FinishOutput)(int16_t result);
  void (*ReleaseInput)();  // frees the reader's blocks; the frame closes the input
  void (*EndConversion)();
  ProgressPolicy progress;
};

// Every filter library defines this one object; the exports drive it.
extern const FilterHooks kFilterHooks;

// Runs one conversion between two file objects and returns its result code.
int16_t RunConversion(const FilterHooks &hooks, HGLOBAL input, HGLOBAL output, int32_t *option,
                      int32_t *secondOption);

// Ends the running conversion with `code` (nonzero) as its result.
[[noreturn]] void ThrowError(int16_t code);

// The progress step: called by a buffered reader after each refill with the
// position that stands for how far it is, out of `total`.  A nonzero answer
// from the host's callback ends the conversion with that answer.
void ReportProgress(int64_t position, int64_t total);

// The parameter block of the running conversion (set by the exports).
FilterParams *CurrentFilterParams();
void SetCurrentFilterParams(FilterParams *params);

// The four exports, by ordinal: WEP (1), NRVGEMB (2), LIBMAIN (3), NRVG (4).
extern "C" {
__attribute__((visibility("default"))) int16_t WEP(int16_t exitReason);
__attribute__((visibility("default"))) int16_t NRVGEMB(HGLOBAL input, HGLOBAL output, int32_t option,
                                                       int32_t secondOption);
__attribute__((visibility("default"))) int16_t LIBMAIN(uint16_t instance, uint16_t dataSegment,
                                                       uint16_t heapSize, const char *commandLine);
__attribute__((visibility("default"))) int16_t NRVG(FilterParams *params);
}
