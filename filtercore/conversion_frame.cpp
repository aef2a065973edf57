#include "filter_entry.h"

#include <cstring>
#include <limits>

#include "file_layer.h"

namespace {

// The frame's catch point is this exception; nothing else is thrown through
// a filter, and nothing at all leaves an export.
struct ConversionError {
  int16_t code;
};

FilterParams *gCurrentParams = nullptr;
const FilterHooks *gRunningHooks = nullptr;
int16_t gLastPercentage = 0;

// Runs one step of the frame; a thrown code becomes its result.
template <typename Step>
int16_t Guarded(Step step) {
  try {
    step();
    return kNoErr;
  } catch (const ConversionError &e) {
    return e.code;
  } catch (...) {
    // Only a failed allocation inside the standard library can get here.
    return kNoMemory;
  }
}

}  // namespace

void ThrowError(int16_t code) { throw ConversionError{code}; }

FilterParams *CurrentFilterParams() { return gCurrentParams; }

void SetCurrentFilterParams(FilterParams *params) { gCurrentParams = params; }

void ReportProgress(int64_t position, int64_t total) {
  double exact = total > 0 ? 100.0 * static_cast<double>(position) / static_cast<double>(total) : 0.0;
  int64_t percentage = static_cast<int64_t>(exact);
  const ProgressPolicy policy = gRunningHooks ? gRunningHooks->progress : ProgressPolicy{};
  if (policy.clampAt100 && percentage > 100) percentage = 100;
  if (policy.neverDecrease && percentage < gLastPercentage) percentage = gLastPercentage;
  if (percentage < 0) percentage = 0;
  if (percentage > std::numeric_limits<int16_t>::max()) percentage = std::numeric_limits<int16_t>::max();
  gLastPercentage = static_cast<int16_t>(percentage);

  FilterParams *params = gCurrentParams;
  if (params == nullptr || params->progress == nullptr) return;
  int16_t answer = params->progress(params, gLastPercentage);
  if (answer != 0) ThrowError(answer);
}

int16_t RunConversion(const FilterHooks &hooks, HGLOBAL input, HGLOBAL output, int32_t *option,
                      int32_t * /*secondOption*/) {
  gRunningHooks = &hooks;
  gLastPercentage = 0;
  bool outputStarted = false;

  int16_t result = Guarded([&] {
    if (hooks.BeginConversion) hooks.BeginConversion();
    hooks.OpenInput(input, option);
    // From here on the output may exist, so every failure must remove it.
    outputStarted = true;
    hooks.OpenOutput(output, option);
    while (!hooks.ProcessNextRecord(*option)) {
    }
  });

  // A failure while writing the epilogue leaves a damaged file: give the
  // filter a second call with that failure so it can discard its own state.
  int16_t finish = Guarded([&] { hooks.FinishOutput(result); });
  if (finish != kNoErr && result == kNoErr) {
    result = finish;
    Guarded([&] { hooks.FinishOutput(result); });
  }
  if (output != 0 && FileIsOpen(output)) {
    if (FileClose(output) != kNoErr && result == kNoErr) result = kIoError;
  }
  if (result != kNoErr && outputStarted && output != 0) FileDelete(output);

  // Releasing the reader cannot spoil an output that is already complete,
  // so what these steps throw does not change the result.
  Guarded([&] { hooks.ReleaseInput(); });
  FileCloseIfOpen(input);
  Guarded([&] {
    if (hooks.EndConversion) hooks.EndConversion();
  });
  gRunningHooks = nullptr;
  return result;
}
