// The conversion blocks of the two WPG exports, and what both do with a
// WPG file when the conversion ends.
#pragma once

#include "file_layer.h"
#include "meta_conversion.h"
#include "wpg_writer.h"

template <typename State>
struct WpgConversion : MetaConversion<State> {
  // Ends the file with putEnd(writer) and writes out what waits, when the
  // conversion succeeded and its output is open; a failed conversion leaves
  // its output to the frame.
  template <typename PutEnd>
  void FinishOutput(int16_t result, PutEnd putEnd) {
    State *s = this->state;
    if (s == nullptr || result != kNoErr || s->writer.output == 0) return;
    putEnd(s->writer);
    WpgFlush(s->writer);
  }
};

// Closes, removes and forgets a temporary file; nothing for 0.
inline void WpgReleaseTemporaryFile(HGLOBAL &file) { FileReleaseTemp(file); }
