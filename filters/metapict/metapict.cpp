// metapict: placeable Windows metafile to Macintosh PICT 2.  The reader and
// the writer keep their working state in two blocks made for each
// conversion.
#include "filter_entry.h"
#include "meta_conversion.h"
#include "meta_reader.h"
#include "pict_translation.h"
#include "pict_writer.h"

namespace {

MetaConversion<PictWriter> gConversion;

void BeginConversion() { gConversion.Begin(); }

void OpenInput(HGLOBAL input, const int32_t *option) { gConversion.reader->OpenInput(input, option, MetaVariant::Pict); }

void OpenOutput(HGLOBAL output, const int32_t *option) {
  gConversion.state->OpenOutput(output, option, *gConversion.reader);
}

bool ProcessNextRecord(int32_t) {
  PictTranslation translation(*gConversion.reader, *gConversion.state);
  const bool done = gConversion.reader->ProcessNextRecord(translation);
  if (done) translation.EndClip();
  return done;
}

void FinishOutput(int16_t result) {
  if (gConversion.state != nullptr) gConversion.state->FinishOutput(result);
}

void ReleaseInput() { gConversion.ReleaseInput(); }

void EndConversion() {
  if (gConversion.state != nullptr) gConversion.state->Release();
  gConversion.End();
}

}  // namespace

const FilterHooks kFilterHooks = {BeginConversion, OpenInput,     OpenOutput, ProcessNextRecord,
                                  FinishOutput,    ReleaseInput, EndConversion, ProgressPolicy{}};
