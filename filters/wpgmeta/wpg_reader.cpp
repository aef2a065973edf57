// The WPG 1.0 import filter's hooks: the file header, the record framing
// and the dispatch on the record type.
#include "wpg_reader.h"

#include <cstring>

#include "filter_entry.h"
#include "wpg_palette.h"

ByteSource gWpgInput;
WpgReader gWpg;
MetaWriter gMeta;

namespace {

constexpr int kWpgUnitsPerInch = 1200;

void LoadDefaultPalette() { std::memcpy(gWpg.palette, WpgDefaultPalette, sizeof gWpg.palette); }

void FreeBlock(HGLOBAL &block) {
  if (block != 0) BlockFree(block);
  block = 0;
}

// A picture starts from the default palette, also when a Colour Map or an
// attribute record comes before the first start record.
void BeginConversion() {
  gWpgInput = ByteSource{};
  gWpg = WpgReader{};
  gMeta = MetaWriter{};
  LoadDefaultPalette();
}

// A file too short for its header is no WPG file either.
int HeaderByte() {
  int b = gWpgInput.TryReadByte();
  if (b < 0) ThrowError(kBadHeader);
  return b;
}

int HeaderWord() {
  int lo = HeaderByte();
  return lo | (HeaderByte() << 8);
}

void OpenInput(HGLOBAL input, const int32_t *) {
  gWpgInput.Open(input, ByteSource::AtBufferEnd);
  static constexpr uint8_t kSignature[4] = {0xFF, 'W', 'P', 'C'};
  bool accepted = true;
  for (uint8_t s : kSignature) accepted &= HeaderByte() == s;
  HeaderWord();  // the data offset: the records follow the header whatever it says
  HeaderWord();
  accepted &= HeaderByte() == 1;     // product type
  accepted &= HeaderByte() == 0x16;  // file type
  HeaderByte();                      // major and minor version
  HeaderByte();
  accepted &= HeaderWord() == 0;  // encryption key
  HeaderWord();                   // reserved
  if (!accepted) ThrowError(kBadHeader);
}

void OpenOutput(HGLOBAL output, const int32_t *) {
  MetaBeginOutput(gMeta, output, MetaVariant::kWpg, MetaFrame{}, kWpgUnitsPerInch);
}

// The body length: one byte, or FF and a word, or FF and two words when the
// first word has bit 15 set.
int64_t ReadLength() {
  int first = gWpgInput.ReadByte();
  if (first != 0xFF) return first;
  uint16_t w = static_cast<uint16_t>(gWpgInput.ReadWord());
  if ((w & 0x8000) == 0) return w;
  uint16_t low = static_cast<uint16_t>(gWpgInput.ReadWord());
  return (int64_t{w & 0x7FFF} << 16) | low;
}

bool ProcessNextRecord(int32_t) {
  int type = gWpgInput.ReadByte();
  int64_t length = ReadLength();
  gWpg.recordEnd = gWpgInput.InputPosition() + length;
  bool finished = false;
  switch (type) {
    case 0x01: TranslateFillAttributes(); break;
    case 0x02: TranslateLineAttributes(); break;
    case 0x05: TranslateLine(); break;
    case 0x06: TranslatePoints(metarecord::kPolyline); break;
    case 0x07: TranslateRectangle(); break;
    case 0x08: TranslatePoints(metarecord::kPolygon); break;
    case 0x09: TranslateEllipse(); break;
    case 0x0B: TranslateBitmap(false); break;
    case 0x0C: TranslateText(); break;
    case 0x0D: TranslateTextAttributes(); break;
    case 0x0E: TranslateColourMap(); break;
    case 0x0F: TranslateStart(); break;
    case 0x10: finished = true; break;
    case 0x13:
      RecordSkip(4);
      TranslateCurve(false);
      break;
    case 0x14: TranslateBitmap(true); break;
    case 0x1F: TranslateCurve(true); break;
    case 0x24: TranslateExtendedFill(); break;
    case 0x2E: TranslateObjectTransform(); break;
    case 0x33:
      gWpg.twoBytes[0] = static_cast<uint8_t>(RecordByte());
      gWpg.twoBytes[1] = static_cast<uint8_t>(RecordByte());
      break;
    default: break;
  }
  // Whatever the fields came to, the next record starts where this one's
  // length says: a record longer than the fields read (a newer writer's
  // extra fields) must not put the reader out of step.
  if (!finished) RecordSkip(RecordLeft());
  return finished;
}

void FinishOutput(int16_t result) {
  FreeBlock(gWpg.text);
  FreeBlock(gWpg.rowBuffer);
  gMeta.frame = MetaFrame{0, static_cast<int16_t>(-Clamp16(int64_t{gWpg.height})), Clamp16(int64_t{gWpg.width}), 0};
  gMeta.unitsPerInch = kWpgUnitsPerInch;
  MetaEndOutput(gMeta, result);
}

void ReleaseInput() {
  FreeBlock(gWpg.text);
  FreeBlock(gWpg.rowBuffer);
}

}  // namespace

void RecordSkip(int64_t count) {
  int64_t left = RecordLeft();
  if (count > left) count = left;
  gWpgInput.Skip(count);
}

void TranslateStart() {
  LoadDefaultPalette();
  gWpg.version = static_cast<uint8_t>(RecordByte());
  RecordByte();  // flags
  gWpg.width = RecordUWord();
  gWpg.height = RecordUWord();
  const int16_t width = Clamp16(int64_t{gWpg.width});
  const int16_t height = Clamp16(int64_t{gWpg.height});
  MetaSetWindowOrg(gMeta, static_cast<int16_t>(-height), 0);
  MetaSetWindowExt(gMeta, height, width);
}

void TranslateColourMap() {
  int first = RecordUWord();
  int count = RecordUWord();
  for (int i = first; i < first + count && RecordLeft() >= 3; ++i) {
    if (i > 255) {
      RecordSkip(3);
      continue;
    }
    for (int k = 0; k < 3; ++k) gWpg.palette[i][k] = static_cast<uint8_t>(RecordByte());
  }
}

const FilterHooks kFilterHooks = {
    BeginConversion, OpenInput, OpenOutput, ProcessNextRecord, FinishOutput, ReleaseInput, nullptr, ProgressPolicy{},
};
