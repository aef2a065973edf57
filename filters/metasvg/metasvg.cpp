// metasvg: placeable Windows metafile to SVG 1.1.  The reader and the
// writer keep their working state in two blocks made for each conversion.
#include <algorithm>
#include <cstdlib>

#include "filter_entry.h"
#include "meta_conversion.h"
#include "meta_reader.h"
#include "svg_translation.h"

namespace {

MetaConversion<SvgState> gConversion;

void BeginConversion() { gConversion.Begin(); }

void OpenInput(HGLOBAL input, const int32_t *option) { gConversion.reader->OpenInput(input, option, MetaVariant::Pict); }

// The picture's own units: the frame is the box the header gives (or, for
// an embedded picture, the header's box as it stands, in points), and the
// document's physical size follows from the units per inch.
void OpenOutput(HGLOBAL output, const int32_t *option) {
  MetaReader &reader = *gConversion.reader;
  SvgState &state = *gConversion.state;
  SvgWriter &w = state.writer;
  const bool embedded = option != nullptr && (*option & kEmbeddedPicture) != 0;
  if (!embedded) reader.frame = OutputFrame{reader.boundsTop, reader.boundsLeft, reader.boundsBottom, reader.boundsRight};
  const OutputFrame &f = reader.frame;
  const double perInch = embedded || reader.unitsPerInch == 0 ? 72.0 : reader.unitsPerInch;
  state.onePixel = perInch / 96.0;
  const int32_t left = std::min(f.left, f.right), top = std::min(f.top, f.bottom);
  // A box of no width or height would hide the whole drawing.
  const int32_t width = std::max(1, std::abs(int32_t{f.right} - f.left));
  const int32_t height = std::max(1, std::abs(int32_t{f.bottom} - f.top));
  w.Create(output);
  w.Put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\"");
  w.Put(" width=\"");
  w.PutNumber(width * 72.0 / perInch);
  w.Put("pt\" height=\"");
  w.PutNumber(height * 72.0 / perInch);
  w.Put("pt\" viewBox=\"");
  w.PutInt(left);
  w.Put(' ');
  w.PutInt(top);
  w.Put(' ');
  w.PutInt(width);
  w.Put(' ');
  w.PutInt(height);
  // Pens are drawn with round ends and joins unless they say otherwise.
  w.Put("\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");
}

bool ProcessNextRecord(int32_t) {
  SvgTranslation translation(*gConversion.reader, *gConversion.state);
  return gConversion.reader->ProcessNextRecord(translation);
}

void FinishOutput(int16_t result) {
  SvgState *state = gConversion.state;
  if (state == nullptr || result != kNoErr || state->writer.output() == 0) return;
  state->EndGroup();
  state->EndClip();
  state->writer.Put("</svg>\n");
  state->writer.Flush();
}

void ReleaseInput() { gConversion.ReleaseInput(); }

void EndConversion() {
  if (gConversion.state != nullptr) gConversion.state->Release();
  gConversion.End();
}

}  // namespace

const FilterHooks kFilterHooks = {BeginConversion, OpenInput,     OpenOutput, ProcessNextRecord,
                                  FinishOutput,    ReleaseInput, EndConversion, ProgressPolicy{}};
