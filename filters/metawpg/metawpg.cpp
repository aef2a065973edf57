// metawpg: placeable Windows metafile to WPG 1.0.  The reader and the
// filter's own state live in two blocks made for each conversion.
#include <cstring>

#include "filter_entry.h"
#include "meta_reader.h"
#include "wpg_conversion.h"
#include "wpg_palette.h"
#include "wpg_translation.h"

namespace {

WpgConversion<MetaWpgState> gConversion;

void BeginConversion() { gConversion.Begin(); }

void OpenInput(HGLOBAL input, const int32_t *option) {
  gConversion.reader->OpenInput(input, option, MetaVariant::Wpg);
  gConversion.state->units.Settle(*gConversion.reader);
}

void OpenOutput(HGLOBAL output, const int32_t *option) {
  WpgWriter &w = gConversion.state->writer;
  WpgCreateOutput(w, output);
  if (option == nullptr || *option == 0) WpgPutBytes(w, kWpgFileHeader, sizeof kWpgFileHeader);
  WpgPutRecord(w, wpgrecord::kStartWpgData, 6);
  WpgPutByte(w, 1);  // version
  WpgPutByte(w, 0);  // flags
  WpgPutWord(w, gConversion.state->units.pictureWidth());
  WpgPutWord(w, gConversion.state->units.pictureHeight());
  // Solid black fill and a solid black line one unit wide until the
  // metafile says otherwise.
  const uint8_t attributes[] = {wpgrecord::kFillAttributes, 2, 1, 0, wpgrecord::kLineAttributes, 4, 1, 0, 1, 0};
  WpgPutBytes(w, attributes, sizeof attributes);
  gConversion.state->line = WpgLine{1, 0, 1};
  gConversion.state->fill = WpgFill{1, 0};
  std::memcpy(gConversion.state->palette, WpgDefaultPalette, sizeof gConversion.state->palette);
}

bool ProcessNextRecord(int32_t) {
  WpgTranslation translation(*gConversion.reader, *gConversion.state);
  if (!gConversion.reader->ProcessNextRecord(translation)) return false;
  EndBitmaps(*gConversion.state);
  return true;
}

void FinishOutput(int16_t result) {
  gConversion.FinishOutput(result, [](WpgWriter &w) { WpgPutRecord(w, wpgrecord::kEndWpgData, 0); });
}

void ReleaseInput() { gConversion.ReleaseInput(); }

void EndConversion() {
  if (gConversion.state != nullptr) ReleaseBitmapPass(*gConversion.state);
  gConversion.End();
}

}  // namespace

const FilterHooks kFilterHooks = {BeginConversion, OpenInput,     OpenOutput, ProcessNextRecord,
                                  FinishOutput,    ReleaseInput, EndConversion, ProgressPolicy{true, false}};
