// Device-independent bitmaps: noted in the record loop, written after it as
// the horizontal strips of one WPG bitmap.  Metafile DIB rows run bottom-up
// and WPG rows top-down, so each strip's pixels go through a temporary file
// and come back one row at a time in reverse, while the input is read
// forward and no image is held in memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "filter_entry.h"
#include "wpg_conversion.h"
#include "wpg_translation.h"

namespace {

// The parameters of a blit with a DIB and its bitmap header.
struct StretchDib {
  int16_t sourceHeight, destinationHeight;
  int32_t parameterBytes;
  DibHeader header;
};

StretchDib ReadStretchDib(ByteSource &in, const BitmapNote &note) {
  StretchDib d{};
  const MetaBlit blit = ReadBlit(in, note.function, note.sizeWords);
  d.sourceHeight = blit.srcHeight;
  d.destinationHeight = blit.dstHeight;
  d.parameterBytes = blit.parameterBytes;
  d.header = ReadDibHeader(in);
  return d;
}

// Colour table entries that follow the header: as many as it says it
// uses, else all its bits can name.
int32_t TableEntries(const DibHeader &h) {
  const int32_t full = int32_t{1} << h.bitCount;
  return h.coloursUsed > 0 && h.coloursUsed < full ? h.coloursUsed : full;
}

// What the pass needs of a strip before any byte is written.
struct Strip {
  int32_t pixelsAt;  // input offset of the first pixel row
  int32_t rows;
  bool topDown;  // a negative DIB height: rows already run top first
};


}  // namespace

bool WpgTranslation::NoteBitmap(uint16_t function, int32_t sizeWords) {
  if (state_.bitmapCount >= MetaWpgState::kMaxBitmaps) return false;
  ByteSource &in = reader_.source();
  BitmapNote &note = state_.bitmaps[state_.bitmapCount];
  note.position = static_cast<int32_t>(in.InputPosition());
  note.sizeWords = sizeWords;
  note.function = function;
  const MetaBlit blit = ReadBlit(in, function, sizeWords);
  // Too small to hold its parameters and the header fields read here.
  if (blit.source != MetaBlit::kDib) {
    in.InputSeek(note.position);
    return false;
  }
  in.ReadLong();  // header size
  in.ReadLong();  // width
  note.height = in.ReadLong();
  const int32_t x0 = X(blit.dstX), y0 = Y(blit.dstY);
  const int32_t x1 = x0 + state_.units.DeltaX(reader_.dc(), blit.dstWidth), y1 = y0 - state_.units.DeltaY(reader_.dc(), blit.dstHeight);
  note.left = TruncateTo16(std::min(x0, x1));
  note.right = TruncateTo16(std::max(x0, x1));
  note.low = TruncateTo16(std::min(y0, y1));
  note.high = TruncateTo16(std::max(y0, y1));
  // A bitmap wholly outside the clip is left out; one the clip cuts is
  // drawn whole, a WPG bitmap having no clip.
  if (reader_.clip().Covers(ClipBox{note.left, note.low, note.right, note.high}) == ClipRegion::kOutside) return true;
  ++state_.bitmapCount;
  // The record's last six bytes are left to the record loop, which
  // reports them.
  state_.progressOffset += in.SkipUnreported((int64_t{sizeWords} - 3) * 2 - blit.parameterBytes - 12 - 6);
  return true;
}

void ReleaseBitmapPass(MetaWpgState &state) {
  WpgReleaseTemporaryFile(state.temporaryFile);
  if (state.encodingBlock != 0) BlockFree(state.encodingBlock);
  if (state.rowBlock != 0) BlockFree(state.rowBlock);
  state.encodingBlock = state.rowBlock = 0;
}

void RunBitmapPass(MetaReader &reader, MetaWpgState &state) {
  struct PassFlag {
    bool &flag;
    ~PassFlag() { flag = false; }
  } passFlag{state.bitmapPass};
  state.bitmapPass = true;

  const int count = state.bitmapCount;
  if (count <= 0 || count >= MetaWpgState::kMaxBitmaps) return;
  const BitmapNote &last = state.bitmaps[count - 1];
  for (int i = 0; i < count; ++i) {
    if (state.bitmaps[i].left != last.left || state.bitmaps[i].right != last.right) return;
  }

  ByteSource &in = reader.source();
  in.InputSeek(last.position);
  const StretchDib lastDib = ReadStretchDib(in, last);
  const DibHeader &h = lastDib.header;
  const bool flip = (lastDib.sourceHeight > 0 && lastDib.destinationHeight < 0) ||
                    (lastDib.sourceHeight < 0 && lastDib.destinationHeight > 0);

  // Strips that overlap the one below them are dropped.  The lowest strip
  // is always kept, also when it reaches below the picture's lower edge.
  bool accepted[MetaWpgState::kMaxBitmaps] = {};
  int32_t r = INT16_MIN, total = 0;
  for (int i = count - 1; i >= 0; --i) {
    if (state.bitmaps[i].low >= r) {
      accepted[i] = true;
      r = state.bitmaps[i].high;
      total += std::abs(state.bitmaps[i].height);
    }
  }

  uint8_t type;
  switch (h.bitCount) {
    case 1:
    case 8: type = wpgrecord::kBitmapType2; break;
    case 4: type = wpgrecord::kBitmapType1; break;
    default: return;  // 24-bit and the other depths have no WPG 1.0 form
  }
  if (h.compression != 0 || h.headerSize < 40 || h.width <= 0 || h.width > 32767) return;
  const int64_t bits = int64_t{h.width} * h.bitCount;
  if ((bits + 15) / 16 * 2 >= 8192 || total <= 0 || total > 32767) return;
  const int32_t rowBytes = static_cast<int32_t>((bits + 7) / 8);
  const int32_t stride = static_cast<int32_t>((bits + 31) / 32 * 4);
  const int32_t colours = TableEntries(h);

  // Every strip must be of the same kind as the last and hold all its
  // rows; this is settled before the first byte is written, so a strip
  // that fails leaves no half-written bitmap behind.
  Strip strips[MetaWpgState::kMaxBitmaps] = {};
  for (int i = 0; i < count; ++i) {
    if (!accepted[i]) continue;
    const BitmapNote &note = state.bitmaps[i];
    in.InputSeek(note.position);
    const StretchDib dib = ReadStretchDib(in, note);
    const DibHeader &s = dib.header;
    if (s.width != h.width || s.bitCount != h.bitCount || s.compression != 0 || s.headerSize < 40 ||
        s.headerSize > note.sizeWords * 2)
      return;
    strips[i].rows = std::abs(s.height);
    strips[i].topDown = s.height < 0;
    const int64_t pixelsAt = int64_t{note.position} + dib.parameterBytes + s.headerSize + int64_t{TableEntries(s)} * 4;
    const int64_t recordEnd = int64_t{note.position} + (int64_t{note.sizeWords} - 3) * 2;
    if (pixelsAt + int64_t{stride} * strips[i].rows > recordEnd) return;
    strips[i].pixelsAt = static_cast<int32_t>(pixelsAt);
  }

  WpgWriter &w = state.writer;
  in.InputSeek(static_cast<int32_t>(last.position + lastDib.parameterBytes + h.headerSize));
  // A one-bit image is read by some readers through the colour map and by
  // others as set bits for white: the bits are complemented when that
  // makes the set ones the lighter colour, and the map is ordered to match,
  // so that both kinds show each pixel in its own colour.
  uint8_t pair[2][3] = {{0, 0, 0}, {255, 255, 255}};  // what a table of one colour lacks
  bool complemented = false;
  const int32_t mapped = h.bitCount == 1 ? 2 : colours;
  WpgPutRecord(w, wpgrecord::kColourMap, 3 * mapped + 4);
  WpgPutWord(w, uint16_t{0});
  WpgPutWord(w, static_cast<uint16_t>(mapped));
  for (int32_t i = 0; i < colours; ++i) {
    uint8_t quad[4];  // blue, green, red, reserved
    in.ReadBytes(quad, 4);
    const uint8_t rgb[3] = {quad[2], quad[1], quad[0]};
    if (h.bitCount == 1) {
      std::copy(rgb, rgb + 3, pair[i]);
    } else {
      WpgPutBytes(w, rgb, 3);
    }
  }
  if (h.bitCount == 1) {
    auto lightness = [](const uint8_t *c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; };
    complemented = lightness(pair[0]) > lightness(pair[1]);
    WpgPutBytes(w, pair[complemented ? 1 : 0], 3);
    WpgPutBytes(w, pair[complemented ? 0 : 1], 3);
  }

  const int64_t lengthAt = WpgBeginPatchedRecord(w, type);
  const int64_t bodyStart = WpgTell(w);
  if (type == wpgrecord::kBitmapType2) {
    WpgPutWord(w, uint16_t{0});  // rotation
    WpgPutWord(w, std::min(last.left, last.right));
    WpgPutWord(w, TruncateTo16(std::min<int32_t>(last.low, r)));
    WpgPutWord(w, std::max(last.left, last.right));
    WpgPutWord(w, TruncateTo16(std::max<int32_t>(last.low, r)));
  }
  WpgPutWord(w, static_cast<uint16_t>(h.width));
  WpgPutWord(w, static_cast<uint16_t>(total));
  WpgPutWord(w, static_cast<uint16_t>(h.bitCount));
  // Readers take a type 2 bitmap's corners in units of its resolution
  // (72 per inch when none is given), so the resolution names the WPG unit
  // the corners are in; a type 1 bitmap has no corners and gives none.
  const uint16_t resolution = type == wpgrecord::kBitmapType2 ? kWpgUnitsPerInch : 0;
  WpgPutWord(w, resolution);
  WpgPutWord(w, resolution);

  state.encodingBlock = BlockNew(2 * stride + 1);
  ThrowIfZero(state.encodingBlock);
  state.rowBlock = BlockNew(stride);
  ThrowIfZero(state.rowBlock);
  uint8_t *area = BlockLock(state.encodingBlock);
  uint8_t *row = BlockLock(state.rowBlock);
  state.temporaryFile = FileCreateTemp();
  ThrowIfZero(state.temporaryFile);
  const HGLOBAL temporary = state.temporaryFile;
  FileCheck(temporary);
  const uint8_t invert = complemented ? 0xFF : 0x00;

  for (int i = 0; i < count; ++i) {
    if (!accepted[i]) continue;
    const Strip &strip = strips[i];
    in.InputSeek(strip.pixelsAt);
    // The header's rest and the colour table, skipped in the record loop.
    state.progressOffset -= strip.pixelsAt - state.bitmaps[i].position - 40;
    FileSeek(temporary, 0, 0);
    FileCheck(temporary);
    for (int64_t left = int64_t{stride} * strip.rows; left > 0;) {
      uint8_t piece[512];
      const auto take = static_cast<uint16_t>(std::min<int64_t>(left, sizeof piece));
      in.ReadBytes(piece, take);
      FileWrite(temporary, piece, take);
      FileCheck(temporary);
      left -= take;
    }
    const bool fileOrder = flip != strip.topDown;
    for (int32_t k = 0; k < strip.rows; ++k) {
      const int32_t at = (fileOrder ? k : strip.rows - 1 - k) * stride;
      FileSeek(temporary, at, 0);
      FileCheck(temporary);
      if (FileRead(temporary, row, static_cast<uint16_t>(stride)) != stride) {
        FileCheck(temporary);
        ThrowError(kEndOfFile);
      }
      const size_t encoded = WpgEncodeRow(row, static_cast<size_t>(rowBytes), area, invert);
      WpgPutBytes(w, area, encoded);
      state.progressOffset -= stride;
    }
  }
  WpgPatchLength(w, lengthAt, static_cast<uint32_t>(WpgTell(w) - bodyStart));
  BlockUnlock(state.encodingBlock);
  BlockUnlock(state.rowBlock);
  ReleaseBitmapPass(state);
}
