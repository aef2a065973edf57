// The PICT import filter's hooks: opening the picture (leading block,
// picSize, frame, version), the opcode loop and the metafile's lifetime.
#include "pict_reader.h"

#include <cstring>

#include "filter_entry.h"

ByteSource gPictInput;
PictReader gPict;
MetaWriter gMeta;

namespace {

constexpr int kLeadingBlock = 512;
constexpr int kEndOfInput = -1;

void ResetState() {
  gPictInput = ByteSource{};
  gPict = PictReader{};
  std::memset(gPict.penPattern, 0xFF, 8);
  std::memset(gPict.fillPattern, 0xFF, 8);
  gMeta = MetaWriter{};
}

void FreeBlock(HGLOBAL &block) {
  if (block != 0) BlockFree(block);
  block = 0;
}

void BeginConversion() { ResetState(); }

void OpenInput(HGLOBAL input, const int32_t *option) {
  gPictInput.Open(input, ByteSource::AtBufferStart);
  if ((*option & kEmbeddedPicture) == 0) {
    gPictInput.InputSeek(kLeadingBlock);
    gPict.pictureStart = kLeadingBlock;
  }
  ReadPictWord();  // picSize: only 16 bits, useless for large pictures
  gPict.frame = ReadPictRect();

  // The version opcode: 11 01 for version 1, 00 11 02 FF for version 2.
  int b;
  do {
    b = gPictInput.TryReadByte();
  } while (b == 0);
  if (b != 0x11) ThrowError(kNoPictVersion);
  b = gPictInput.TryReadByte();
  if (b == 2)
    gPict.version2 = true;
  else if (b != 1)
    ThrowError(kNoPictVersion);
}

void OpenOutput(HGLOBAL output, const int32_t *) {
  const PictRect &f = gPict.frame;
  MetaBeginOutput(gMeta, output, MetaVariant::kPict, MetaFrame{f.left, f.top, f.right, f.bottom}, 72);
}

// The next opcode, or -1 once the input is exhausted.
int ReadOpcode() {
  if (!gPict.version2) return gPictInput.TryReadByte();
  // Version 2 opcodes start at even offsets from the picture's start.
  if (((gPictInput.InputPosition() - gPict.pictureStart) & 1) != 0 && gPictInput.TryReadByte() < 0)
    return kEndOfInput;
  int hi = gPictInput.TryReadByte();
  if (hi < 0) return kEndOfInput;
  int lo = gPictInput.TryReadByte();
  if (lo < 0) return kEndOfInput;
  return (hi << 8) | lo;
}

bool ProcessNextRecord(int32_t) {
  int opcode = ReadOpcode();
  if (opcode == kEndOfInput || opcode == 0xFFFF) return true;
  return TranslatePictOpcode(opcode);
}

void FinishOutput(int16_t result) {
  gMeta.unitsPerInch = gPict.unitsPerInch;
  FreeBlock(gPict.colourTable);
  FreeBlock(gPict.pixelRow);
  MetaEndOutput(gMeta, result);
}

void ReleaseInput() {
  FreeBlock(gPict.polygon);
  FreeBlock(gPict.region);
  FreeBlock(gPict.mask);
  FreeBlock(gPict.colourTable);
  FreeBlock(gPict.pixelRow);
}

}  // namespace

PictRect ReadPictRect() {
  PictRect r;
  r.top = ReadPictWord();
  r.left = ReadPictWord();
  r.bottom = ReadPictWord();
  r.right = ReadPictWord();
  return r;
}

const FilterHooks kFilterHooks = {
    BeginConversion, OpenInput,    OpenOutput, ProcessNextRecord, FinishOutput,
    ReleaseInput,    nullptr,      ProgressPolicy{false, true},
};
