// What every metafile export makes for each conversion: the metafile reader
// and the filter's own state (its writer), each in a block of its own, and
// the steps of the conversion frame that treat them alike.
#pragma once

#include "file_layer.h"
#include "meta_reader.h"
#include "working_block.h"

template <typename State>
struct MetaConversion {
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
