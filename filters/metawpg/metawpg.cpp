// metawpg: placeable Windows metafile to WPG 1.0.  The reader and the
// filter's own state live in two blocks made for each conversion.
#include <cstring>

#include "filter_entry.h"
#include "meta_reader.h"
#include "wpg_palette.h"
#include "wpg_translation.h"
#include "working_block.h"

namespace {

HGLOBAL gReaderBlock = 0;
HGLOBAL gStateBlock = 0;
MetaReader *gReader = nullptr;
MetaWpgState *gState = nullptr;

// Progress leaves out the pixels skipped in the record loop; while the
// bitmap pass runs it climbs towards 100 as they are encoded.
int64_t ProgressPosition(int64_t bufferStart, int64_t) {
  const MetaWpgState *state = gState;
  if (state == nullptr || gReader == nullptr) return bufferStart;
  if (state->bitmapPass) return gReader->source().size() - state->progressOffset;
  return bufferStart - state->progressOffset;
}

void BeginConversion() {
  gReaderBlock = NewWorkingBlock<MetaReader>();
  ThrowIfZero(gReaderBlock);
  gReader = WorkingRecord<MetaReader>(gReaderBlock);
  gStateBlock = NewWorkingBlock<MetaWpgState>();
  ThrowIfZero(gStateBlock);
  gState = WorkingRecord<MetaWpgState>(gStateBlock);
}

void OpenInput(HGLOBAL input, const int32_t *option) {
  gReader->OpenInput(input, option, MetaVariant::Wpg);
  gReader->source().setProgressRule(&ProgressPosition);
  gState->units.Settle(*gReader);
}

void OpenOutput(HGLOBAL output, const int32_t *option) {
  FileDelete(output);
  FileCreate(output, MacCode("BINA"), MacCode("MDOS"));
  FileOpen(output, kFileModeReadWrite);
  FileCheck(output);
  WpgWriter &w = gState->writer;
  WpgAttach(w, output);
  if (option == nullptr || *option == 0) WpgPutBytes(w, kWpgFileHeader, sizeof kWpgFileHeader);
  WpgPutRecord(w, wpgrecord::kStartWpgData, 6);
  WpgPutByte(w, 1);  // version
  WpgPutByte(w, 0);  // flags
  WpgPutWord(w, gState->units.pictureWidth());
  WpgPutWord(w, gState->units.pictureHeight());
  // Solid black fill and a solid black line one unit wide until the
  // metafile says otherwise.
  const uint8_t attributes[] = {wpgrecord::kFillAttributes, 2, 1, 0, wpgrecord::kLineAttributes, 4, 1, 0, 1, 0};
  WpgPutBytes(w, attributes, sizeof attributes);
  gState->line = WpgLine{1, 0, 1};
  gState->fill = WpgFill{1, 0};
  std::memcpy(gState->palette, WpgDefaultPalette, sizeof gState->palette);
}

bool ProcessNextRecord(int32_t) {
  WpgTranslation translation(*gReader, *gState);
  if (!gReader->ProcessNextRecord(translation)) return false;
  if (gState->bitmapCount > 0) RunBitmapPass(*gReader, *gState);
  return true;
}

void FinishOutput(int16_t result) {
  if (gState == nullptr || result != kNoErr || gState->writer.output == 0) return;
  WpgPutRecord(gState->writer, wpgrecord::kEndWpgData, 0);
  WpgFlush(gState->writer);
}

void ReleaseInput() {
  if (gReader != nullptr) gReader->ReleaseInput();
}

void EndConversion() {
  if (gState != nullptr) ReleaseBitmapPass(*gState);
  if (gStateBlock != 0) BlockFree(gStateBlock);
  if (gReaderBlock != 0) BlockFree(gReaderBlock);
  gStateBlock = gReaderBlock = 0;
  gState = nullptr;
  gReader = nullptr;
}

}  // namespace

const FilterHooks kFilterHooks = {BeginConversion, OpenInput,     OpenOutput, ProcessNextRecord,
                                  FinishOutput,    ReleaseInput, EndConversion, ProgressPolicy{true, false}};
