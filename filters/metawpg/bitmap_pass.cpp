// Device-independent bitmaps, each written where the metafile draws it.
// Programs that draw a large image often send it as horizontal strips, one
// record each, one below the other: such strips are gathered while nothing
// else is drawn and written as one WPG bitmap when the next record begins
// (WpgWriter's held records) or the metafile ends.  Metafile DIB rows run
// bottom-up and WPG rows top-down, so each strip's pixels go to a temporary
// file as the input passes them and come back one row at a time in
// reverse.
//
// A bitmap whose colours are its own colour table, the same in every strip,
// goes out as it is (1, 4 or 8 bits) after a Colour Map of that table.  Any
// other (16, 24 and 32 bits, or strips whose tables differ) becomes an
// 8-bit bitmap of its own colours, or of 256 chosen for it where it has
// more.  Either way the Colour Map changes the palette the drawing records'
// indices name, so it is put back before the next record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "filter_entry.h"
#include "wpg_conversion.h"
#include "wpg_palette.h"
#include "wpg_quantise.h"
#include "wpg_translation.h"

namespace {

constexpr int32_t kTableBytes = 256 * 3;  // a strip's colour table as staged
// Rows are run-length encoded in pieces of at most this many bytes, so
// that the encoding area stays one block; rows shorter than this come out
// as one piece.
constexpr int32_t kEncodePiece = 8192;
// The largest image whose colours are chosen with all its pixels held in
// memory, where libimagequant dithers it.
constexpr int64_t kMaxChosenPixels = int64_t{16} << 20;

int32_t StrideOf(int32_t width, int bits) { return static_cast<int32_t>((int64_t{width} * bits + 31) / 32 * 4); }

void ReadStaged(HGLOBAL file, int64_t at, uint8_t *bytes, int64_t n) {
  FileSeek(file, static_cast<int32_t>(at), 0);
  FileCheck(file);
  while (n > 0) {
    const auto take = static_cast<uint16_t>(std::min<int64_t>(n, 32768));
    if (FileRead(file, bytes, take) != take) {
      FileCheck(file);
      ThrowError(kEndOfFile);
    }
    bytes += take;
    n -= take;
  }
}

// Where row k (0 the top) of a strip lies in the temporary file.
int64_t StagedRow(const BitmapNote &note, int32_t k, int32_t stride) {
  const int32_t stored = note.fileOrder ? k : note.rows - 1 - k;
  return int64_t{note.stagedAt} + kTableBytes + int64_t{stored} * stride;
}

void PutColourMap(WpgWriter &w, const uint8_t (*colours)[3], int count) {
  WpgPutRecord(w, wpgrecord::kColourMap, 3 * count + 4);
  WpgPutWord(w, uint16_t{0});
  WpgPutWord(w, static_cast<uint16_t>(count));
  WpgPutBytes(w, colours, static_cast<size_t>(3 * count));
}

// The palette as the drawing records expect it, where bitmaps changed it.
void PutBackPalette(MetaWpgState &state) {
  if (state.paletteChanged == 0) return;
  PutColourMap(state.writer, WpgDefaultPalette, state.paletteChanged);
  state.paletteChanged = 0;
}

void PutHeld(WpgWriter &, void *context) {
  auto &state = *static_cast<MetaWpgState *>(context);
  PutBitmaps(state);
  state.writer.held = nullptr;
  PutBackPalette(state);
}

void Hold(MetaWpgState &state) {
  state.writer.held = &PutHeld;
  state.writer.heldContext = &state;
}

// The bitmap record's head, up to its resolution.
int64_t PutBitmapHead(MetaWpgState &state, uint8_t type, int16_t depth) {
  WpgWriter &w = state.writer;
  const BitmapNote &first = state.bitmaps[0], &last = state.bitmaps[state.bitmapCount - 1];
  const int64_t lengthAt = WpgBeginPatchedRecord(w, type);
  if (type == wpgrecord::kBitmapType2) {
    WpgPutWord(w, uint16_t{0});  // rotation
    WpgPutWord(w, std::min(first.left, first.right));
    WpgPutWord(w, std::min(last.low, first.high));
    WpgPutWord(w, std::max(first.left, first.right));
    WpgPutWord(w, std::max(last.low, first.high));
  }
  WpgPutWord(w, static_cast<uint16_t>(state.bitmapWidth));
  WpgPutWord(w, static_cast<uint16_t>(state.bitmapRows));
  WpgPutWord(w, static_cast<uint16_t>(depth));
  // Readers take a type 2 bitmap's corners in units of its resolution
  // (72 per inch when none is given), so the resolution names the WPG unit
  // the corners are in; a type 1 bitmap has no corners and gives none.
  const uint16_t resolution = type == wpgrecord::kBitmapType2 ? kWpgUnitsPerInch : 0;
  WpgPutWord(w, resolution);
  WpgPutWord(w, resolution);
  return lengthAt;
}

void PutEncodedRow(MetaWpgState &state, const uint8_t *row, int32_t n, uint8_t invert) {
  uint8_t *area = BlockLock(state.encodingBlock);
  for (int32_t at = 0; at < n; at += kEncodePiece) {
    const auto piece = static_cast<size_t>(std::min(n - at, kEncodePiece));
    WpgPutBytes(state.writer, area, WpgEncodeRow(row + at, piece, area, invert));
  }
  BlockUnlock(state.encodingBlock);
}

// Strips that name their colours by one table: that table and the rows as
// stored.
void PutIndexedBitmap(MetaWpgState &state) {
  WpgWriter &w = state.writer;
  const DibPixelFormat &f = state.firstFormat;
  const int bits = state.bitmapBits;
  // A one-bit image is read by some readers through the colour map and by
  // others as set bits for white: the bits are complemented when that
  // makes the set ones the lighter colour, and the map is ordered to match,
  // so that both kinds show each pixel in its own colour.
  bool complemented = false;
  if (bits == 1) {
    uint8_t pair[2][3] = {{0, 0, 0}, {255, 255, 255}};  // what a table of one colour lacks
    for (int i = 0; i < f.stored; ++i) std::memcpy(pair[i], f.table[i], 3);
    auto lightness = [](const uint8_t *c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; };
    complemented = lightness(pair[0]) > lightness(pair[1]);
    const uint8_t ordered[2][3] = {{pair[complemented][0], pair[complemented][1], pair[complemented][2]},
                                   {pair[!complemented][0], pair[!complemented][1], pair[!complemented][2]}};
    PutColourMap(w, ordered, 2);
  } else {
    PutColourMap(w, f.table, f.stored);
  }
  state.paletteChanged = std::max<int16_t>(state.paletteChanged, bits == 1 ? int16_t{2} : f.stored);

  const int64_t lengthAt = PutBitmapHead(state, bits == 4 ? wpgrecord::kBitmapType1 : wpgrecord::kBitmapType2,
                                         static_cast<int16_t>(bits));
  const int64_t bodyStart = lengthAt + 5;
  const int32_t stride = StrideOf(state.bitmapWidth, bits);
  const auto rowBytes = static_cast<int32_t>((int64_t{state.bitmapWidth} * bits + 7) / 8);
  state.rowBlock = BlockNew(stride);
  ThrowIfZero(state.rowBlock);
  uint8_t *row = BlockLock(state.rowBlock);
  for (int i = 0; i < state.bitmapCount; ++i) {
    const BitmapNote &note = state.bitmaps[i];
    for (int32_t k = 0; k < note.rows; ++k) {
      ReadStaged(state.temporaryFile, StagedRow(note, k, stride), row, stride);
      PutEncodedRow(state, row, rowBytes, complemented ? 0xFF : 0x00);
    }
  }
  BlockUnlock(state.rowBlock);
  BlockFree(state.rowBlock);
  state.rowBlock = 0;
  WpgPatchLength(w, lengthAt, static_cast<uint32_t>(WpgTell(w) - bodyStart));
}

// Each row of the strips as red, green, blue, top row first, through
// `raw` (a stored row) into `rgb` (3 * width bytes).
template <typename Use>
void ForEachRgbRow(MetaWpgState &state, uint8_t *raw, uint8_t *rgb, Use use) {
  const int32_t stride = StrideOf(state.bitmapWidth, state.bitmapBits);
  std::unique_ptr<DibPixelFormat> format(new (std::nothrow) DibPixelFormat(state.firstFormat));
  ThrowIfNull(format.get());
  for (int i = 0; i < state.bitmapCount; ++i) {
    const BitmapNote &note = state.bitmaps[i];
    format->stored = note.stored;
    std::copy(note.masks, note.masks + 3, format->masks);
    ReadStaged(state.temporaryFile, note.stagedAt, &format->table[0][0], kTableBytes);
    const DibRowDecoder decoder(*format);
    for (int32_t k = 0; k < note.rows; ++k) {
      ReadStaged(state.temporaryFile, StagedRow(note, k, stride), raw, stride);
      decoder.ToRgb(raw, state.bitmapWidth, rgb);
      use(static_cast<const uint8_t *>(rgb));
    }
  }
}

// Any other strips: each pixel's colour, then an 8-bit bitmap of those
// colours (or of 256 chosen for them).  An image small enough to hold is
// held, for libimagequant to dither it; a larger one is read twice, its
// colours chosen from a sample and each pixel given the nearest.
void PutChosenColourBitmap(MetaWpgState &state) {
  const int32_t width = state.bitmapWidth;
  const int64_t pixels = int64_t{width} * state.bitmapRows;
  const bool held = pixels <= kMaxChosenPixels;
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[size_t(StrideOf(width, state.bitmapBits))]);
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(width) * 3]);
  std::unique_ptr<uint8_t[]> rgb(held ? new (std::nothrow) uint8_t[size_t(pixels) * 3] : nullptr);
  std::unique_ptr<uint8_t[]> indices(new (std::nothrow) uint8_t[size_t(held ? pixels : width)]);
  ThrowIfNull(raw.get());
  ThrowIfNull(line.get());
  if (held) ThrowIfNull(rgb.get());
  ThrowIfNull(indices.get());
  uint8_t palette[256][3] = {};
  int colours = 0;
  std::unique_ptr<WpgStreamedColours> streamed;
  if (held) {
    uint8_t *next = rgb.get();
    ForEachRgbRow(state, raw.get(), line.get(), [&](const uint8_t *row) {
      std::memcpy(next, row, size_t(width) * 3);
      next += size_t(width) * 3;
    });
    colours = WpgIndexColours(rgb.get(), width, state.bitmapRows, palette, indices.get());
    rgb.reset();
  } else {
    streamed.reset(new (std::nothrow) WpgStreamedColours(width, state.bitmapRows));
    ThrowIfNull(streamed.get());
    ForEachRgbRow(state, raw.get(), line.get(), [&](const uint8_t *row) { streamed->AddRow(row); });
    colours = streamed->Settle(palette);
  }

  WpgWriter &w = state.writer;
  PutColourMap(w, palette, colours);
  state.paletteChanged = std::max<int16_t>(state.paletteChanged, static_cast<int16_t>(colours));
  const int64_t lengthAt = PutBitmapHead(state, wpgrecord::kBitmapType2, 8);
  const int64_t bodyStart = lengthAt + 5;
  if (held) {
    for (int64_t y = 0; y < state.bitmapRows; ++y) PutEncodedRow(state, indices.get() + y * width, width, 0);
  } else {
    ForEachRgbRow(state, raw.get(), line.get(), [&](const uint8_t *row) {
      for (int32_t x = 0; x < width; ++x) indices[size_t(x)] = streamed->IndexOf(row + 3 * x);
      PutEncodedRow(state, indices.get(), width, 0);
    });
  }
  WpgPatchLength(w, lengthAt, static_cast<uint32_t>(WpgTell(w) - bodyStart));
}

}  // namespace

void PutBitmaps(MetaWpgState &state) {
  if (state.bitmapCount == 0) return;
  state.writer.held = nullptr;
  state.encodingBlock = BlockNew(2 * kEncodePiece + 1);
  ThrowIfZero(state.encodingBlock);
  if (state.bitmapBits <= 8 && state.sameColours)
    PutIndexedBitmap(state);
  else
    PutChosenColourBitmap(state);
  BlockFree(state.encodingBlock);
  state.encodingBlock = 0;
  state.bitmapCount = 0;
  if (state.paletteChanged != 0) Hold(state);
}

void EndBitmaps(MetaWpgState &state) {
  PutBitmaps(state);
  state.writer.held = nullptr;
}

void ReleaseBitmapPass(MetaWpgState &state) {
  WpgReleaseTemporaryFile(state.temporaryFile);
  if (state.encodingBlock != 0) BlockFree(state.encodingBlock);
  if (state.rowBlock != 0) BlockFree(state.rowBlock);
  state.encodingBlock = state.rowBlock = 0;
}

// Every blit that carries a DIB.  A bitmap that cannot be read leaves the
// input where its parameters start, for the record to be skipped.
bool WpgTranslation::NoteBitmap(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const int64_t parameters = in.InputPosition();
  const int64_t recordEnd = parameters + (int64_t{sizeWords} - 3) * 2;
  const MetaBlit blit = ReadBlit(in, function, sizeWords);
  if (blit.source == MetaBlit::kDib) {
    const DibPlacement place{blit.dstX, blit.dstY, blit.dstWidth, blit.dstHeight, blit.srcHeight};
    if (DrawDib(place, recordEnd)) return true;
  }
  in.InputSeek(static_cast<int32_t>(parameters));
  return false;
}

bool WpgTranslation::DrawDib(const DibPlacement &place, int64_t recordEnd) {
  ByteSource &in = reader_.source();
  const DibHeader h = ReadDibHeader(in);
  DibPixelFormat format;
  const int64_t formatBytes = ReadDibPixelFormat(in, h, recordEnd - in.InputPosition(), format);
  const int64_t rows = std::abs(int64_t{h.height});
  const int64_t stride = StrideOf(h.width, h.bitCount);
  if (formatBytes < 0 || h.width <= 0 || h.width > 32767 || rows == 0 || rows > 32767 ||
      in.InputPosition() + stride * rows > recordEnd)
    return false;

  const int16_t sourceHeight = place.sourceHeight, height = place.height, width = place.width;
  const int16_t x = place.x, y = place.y;
  BitmapNote note{};
  const int32_t x0 = X(x), y0 = Y(y);
  const int32_t x1 = x0 + state_.units.DeltaX(reader_.dc(), width);
  const int32_t y1 = y0 - state_.units.DeltaY(reader_.dc(), height);
  note.left = TruncateTo16(std::min(x0, x1));
  note.right = TruncateTo16(std::max(x0, x1));
  note.low = TruncateTo16(std::min(y0, y1));
  note.high = TruncateTo16(std::max(y0, y1));
  MetaWpgState &s = state_;
  // A bitmap wholly outside the clip is left out; one the clip cuts is
  // drawn whole, a WPG bitmap having no clip.  The image being gathered
  // ends there, so that a later strip does not close the gap it leaves.
  if (reader_.clip().Covers(ClipBox{note.left, note.low, note.right, note.high}) == ClipRegion::kOutside) {
    PutBitmaps(s);
    in.InputSeek(static_cast<int32_t>(recordEnd));
    return true;
  }
  note.rows = static_cast<int32_t>(rows);
  const bool flip = (sourceHeight < 0) != (height < 0) && sourceHeight != 0 && height != 0;
  note.fileOrder = flip != (h.height < 0);
  note.stored = format.stored;
  std::copy(format.masks, format.masks + 3, note.masks);

  // A strip joins the image being gathered when it continues it downward
  // at the same edges, in the same width and depth.
  const bool joins = s.bitmapCount > 0 && s.bitmapCount < MetaWpgState::kMaxBitmaps &&
                     note.left == s.bitmaps[0].left && note.right == s.bitmaps[0].right &&
                     note.high <= s.bitmaps[s.bitmapCount - 1].low && h.width == s.bitmapWidth &&
                     h.bitCount == s.bitmapBits && s.bitmapRows + note.rows <= 32767 &&
                     s.stagedBytes + kTableBytes + stride * rows <= INT32_MAX;
  if (!joins) {
    PutBitmaps(s);
    s.bitmapWidth = h.width;
    s.bitmapBits = h.bitCount;
    s.bitmapRows = 0;
    s.stagedBytes = 0;
    s.firstFormat = format;
    s.sameColours = true;
  } else {
    s.sameColours = s.sameColours && SameDibColours(s.firstFormat, format);
  }

  if (s.temporaryFile == 0) {
    s.temporaryFile = FileCreateTemp();
    ThrowIfZero(s.temporaryFile);
    FileCheck(s.temporaryFile);
  }
  const HGLOBAL temporary = s.temporaryFile;
  note.stagedAt = s.stagedBytes;
  FileSeek(temporary, note.stagedAt, 0);
  FileCheck(temporary);
  FileWriteAll(temporary, &format.table[0][0], kTableBytes);
  for (int64_t left = stride * rows; left > 0;) {
    uint8_t piece[4096];
    const auto take = static_cast<size_t>(std::min<int64_t>(left, sizeof piece));
    in.ReadBytes(piece, take);
    FileWriteAll(temporary, piece, static_cast<int64_t>(take));
    left -= static_cast<int64_t>(take);
  }
  s.stagedBytes = static_cast<int32_t>(note.stagedAt + kTableBytes + stride * rows);
  s.bitmaps[s.bitmapCount++] = note;
  s.bitmapRows += note.rows;
  Hold(s);
  in.InputSeek(static_cast<int32_t>(recordEnd));
  return true;
}
