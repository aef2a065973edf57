// metapict: placeable Windows metafile to Macintosh PICT 2.  The reader and
// the writer keep their working state in two blocks made for each
// conversion.
#include "filter_entry.h"
#include "meta_reader.h"
#include "pict_translation.h"
#include "pict_writer.h"
#include "working_block.h"

namespace {

HGLOBAL gReaderBlock = 0;
HGLOBAL gWriterBlock = 0;
MetaReader *gReader = nullptr;
PictWriter *gWriter = nullptr;

void BeginConversion() {
  gReaderBlock = NewWorkingBlock<MetaReader>();
  ThrowIfZero(gReaderBlock);
  gReader = WorkingRecord<MetaReader>(gReaderBlock);
  gWriterBlock = NewWorkingBlock<PictWriter>();
  ThrowIfZero(gWriterBlock);
  gWriter = WorkingRecord<PictWriter>(gWriterBlock);
}

void OpenInput(HGLOBAL input, const int32_t *option) { gReader->OpenInput(input, option, MetaVariant::Pict); }

void OpenOutput(HGLOBAL output, const int32_t *option) { gWriter->OpenOutput(output, option, *gReader); }

bool ProcessNextRecord(int32_t) {
  PictTranslation translation(*gReader, *gWriter);
  return gReader->ProcessNextRecord(translation);
}

void FinishOutput(int16_t result) {
  if (gWriter != nullptr) gWriter->FinishOutput(result);
}

void ReleaseInput() {
  if (gReader != nullptr) gReader->ReleaseInput();
}

void EndConversion() {
  if (gWriter != nullptr) gWriter->Release();
  if (gWriterBlock != 0) BlockFree(gWriterBlock);
  if (gReaderBlock != 0) BlockFree(gReaderBlock);
  gWriterBlock = gReaderBlock = 0;
  gWriter = nullptr;
  gReader = nullptr;
}

}  // namespace

const FilterHooks kFilterHooks = {BeginConversion, OpenInput,     OpenOutput, ProcessNextRecord,
                                  FinishOutput,    ReleaseInput, EndConversion, ProgressPolicy{}};
