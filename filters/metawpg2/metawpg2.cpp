// metawpg2: placeable Windows metafile to WPG 2.0.  The reader and the
// filter's own state live in two blocks made for each conversion.
#include "filter_entry.h"
#include "meta_reader.h"
#include "wpg_conversion.h"
#include "wpg2_translation.h"

namespace {

WpgConversion<MetaWpg2State> gConversion;

void BeginConversion() { gConversion.Begin(); }

void OpenInput(HGLOBAL input, const int32_t *option) {
  gConversion.reader->OpenInput(input, option, MetaVariant::Wpg);
  gConversion.state->units.Settle(*gConversion.reader);
}

void PutColour(WpgWriter &w, uint8_t red, uint8_t green, uint8_t blue) {
  const uint8_t c[4] = {red, green, blue, 0};
  WpgPutBytes(w, c, 4);
}

void OpenOutput(HGLOBAL output, const int32_t *) {
  WpgWriter &w = gConversion.state->writer;
  WpgCreateOutput(w, output);
  uint8_t prefix[wpg2::kPrefixBytes];
  wpg2::PutPrefix(prefix);
  WpgPutBytes(w, prefix, sizeof prefix);

  using namespace wpg2::record;
  constexpr uint8_t kDraw = wpg2::kClassDrawing, kPreamble = wpg2::kClassBrushPreamble;
  PutWpg2Record(w, kDraw, kStart, 3, 23);
  WpgPutWord(w, uint16_t{1200});
  WpgPutWord(w, uint16_t{1200});
  WpgPutByte(w, 0);  // precision: 16-bit coordinates
  for (int box = 0; box < 2; ++box) {
    WpgPutWord(w, uint16_t{0});
    WpgPutWord(w, uint16_t{0});
    WpgPutWord(w, gConversion.state->units.pictureWidth());
    WpgPutWord(w, gConversion.state->units.pictureHeight());
  }
  WpgPutWord(w, uint16_t{0});
  // Style 0 is solid: defined here without dashes, since the independent
  // readers otherwise draw its lines with gaps.
  PutWpg2Record(w, kDraw, kPenStyleDefinition, 0, 4);
  WpgPutWord(w, uint16_t{0});
  WpgPutWord(w, uint16_t{0});

  // White solid fill, a black solid pen one unit wide.
  PutWpg2Record(w, kPreamble, kBrushPattern, 0, 2);
  WpgPutWord(w, uint16_t{0});
  PutWpg2Record(w, kPreamble, kBrushForeColour, 0, 5);
  WpgPutByte(w, 0);
  PutColour(w, 255, 255, 255);
  PutWpg2Record(w, kPreamble, kBrushBackColour, 0, 4);
  PutColour(w, 0, 0, 0);
  PutWpg2Record(w, kDraw, kPenStyle, 0, 2);
  WpgPutWord(w, uint16_t{0});
  PutWpg2Record(w, kDraw, kPenSize, 0, 4);
  WpgPutWord(w, uint16_t{1});
  WpgPutWord(w, uint16_t{1});
  PutWpg2Record(w, kDraw, kPenForeColour, 0, 4);
  PutColour(w, 0, 0, 0);
  // Readers take the pen's colour up only with the back colour after it.
  PutWpg2Record(w, kDraw, kPenBackColour, 0, 4);
  PutColour(w, 255, 255, 255);

  gConversion.state->penStyle = 0;
  gConversion.state->brush = Wpg2Brush{0, 0x00FFFFFF, 0, 0x00FFFFFF};
}

bool ProcessNextRecord(int32_t) {
  Wpg2Translation translation(*gConversion.reader, *gConversion.state);
  return gConversion.reader->ProcessNextRecord(translation);
}

void FinishOutput(int16_t result) {
  gConversion.FinishOutput(result, [](WpgWriter &w) { PutWpg2Record(w, wpg2::kClassDrawing, wpg2::record::kEnd, 0, 0); });
}

void ReleaseInput() { gConversion.ReleaseInput(); }

void EndConversion() {
  if (gConversion.state != nullptr) ReleaseWorkBlocks(*gConversion.state);
  gConversion.End();
}

}  // namespace

void PutWpg2RecordHead(WpgWriter &w, uint8_t recordClass, uint8_t type, uint32_t extension, uint32_t length) {
  uint8_t head[12];
  head[0] = recordClass;
  head[1] = type;
  int n = 2;
  n += wpg2::EncodeVarInt(extension, head + n);
  n += wpg2::EncodeVarInt(length, head + n);
  WpgPutBytes(w, head, static_cast<size_t>(n));
}

const FilterHooks kFilterHooks = {BeginConversion, OpenInput,     OpenOutput, ProcessNextRecord,
                                  FinishOutput,    ReleaseInput, EndConversion, ProgressPolicy{true, false}};
