// What both WPG exports make for each conversion: the metafile reader and
// the filter's own state, each in a block of its own, and the steps of the
// conversion frame that treat them alike.
#pragma once

#include "file_layer.h"
#include "meta_reader.h"
#include "working_block.h"
#include "wpg_writer.h"

template <typename State>
struct WpgConversion {
  HGLOBAL readerBlock = 0;
  HGLOBAL stateBlock = 0;
  MetaReader *reader = nullptr;
  State *state = nullptr;

  void Begin() {
    readerBlock = NewWorkingBlock<MetaReader>();
    ThrowIfZero(readerBlock);
    reader = WorkingRecord<MetaReader>(readerBlock);
    stateBlock = NewWorkingBlock<State>();
    ThrowIfZero(stateBlock);
    state = WorkingRecord<State>(stateBlock);
  }
  // True when the conversion succeeded and its output is open: the file's
  // end record is then written and the output flushed by the caller.
  bool Succeeded(int16_t result) const { return state != nullptr && result == kNoErr && state->writer.output != 0; }
  void ReleaseInput() {
    if (reader != nullptr) reader->ReleaseInput();
  }
  void End() {
    if (stateBlock != 0) BlockFree(stateBlock);
    if (readerBlock != 0) BlockFree(readerBlock);
    stateBlock = readerBlock = 0;
    state = nullptr;
    reader = nullptr;
  }
};

// Closes, removes and forgets a temporary file; nothing for 0.
inline void WpgReleaseTemporaryFile(HGLOBAL &file) {
  if (file == 0) return;
  FileCloseIfOpen(file);
  FileDelete(file);
  BlockFree(file);
  file = 0;
}
