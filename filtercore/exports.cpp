// The four exports.  They drive the one FilterHooks object of the library
// they are linked into, so this file joins a filter only, never a host.
#include <cstring>

#include "file_layer.h"
#include "filter_entry.h"

namespace {

bool NameFits(const char *name) {
  return name != nullptr && std::strlen(name) < static_cast<size_t>(filerec::kNameCapacity);
}

}  // namespace

extern "C" int16_t NRVG(FilterParams *params) {
  try {
    if (params == nullptr) return kIoError;
    SetCurrentFilterParams(params);
    // A name that does not fit the file object is refused before any file is
    // opened, created or deleted.
    if (!NameFits(params->inputName) || !NameFits(params->outputName)) return kFileNotFound;
    HGLOBAL input = FileNew(params->inputName);
    if (input == 0) return kNoMemory;
    HGLOBAL output = FileNew(params->outputName);
    if (output == 0) {
      BlockFree(input);
      return kNoMemory;
    }
    int16_t result = RunConversion(kFilterHooks, input, output, &params->option, &params->secondOption);
    BlockFree(output);
    BlockFree(input);
    SetCurrentFilterParams(nullptr);
    return result;
  } catch (...) {
    return kNoMemory;
  }
}

extern "C" int16_t NRVGEMB(HGLOBAL input, HGLOBAL output, int32_t option, int32_t secondOption) {
  try {
    FileCloseIfOpen(input);
    FileCloseIfOpen(output);
    FilterParams local;
    std::memset(&local, 0, sizeof local);
    local.option = static_cast<int32_t>(static_cast<uint32_t>(option) | 0x80000000u);
    local.secondOption = static_cast<int32_t>(static_cast<uint32_t>(secondOption) | 0x80000000u);
    SetCurrentFilterParams(&local);
    int16_t result = RunConversion(kFilterHooks, input, output, &local.option, &local.secondOption);
    FileCloseIfOpen(input);
    FileCloseIfOpen(output);
    SetCurrentFilterParams(nullptr);
    return result;
  } catch (...) {
    return kNoMemory;
  }
}

extern "C" int16_t LIBMAIN(uint16_t /*instance*/, uint16_t dataSegment, uint16_t heapSize,
                           const char * /*commandLine*/) {
  if (heapSize != 0) UnlockSegment(dataSegment);
  return 1;
}

extern "C" int16_t WEP(int16_t /*exitReason*/) { return 1; }
