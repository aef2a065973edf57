// Device-independent bitmaps: indexed ones (1, 4 and 8 bits, also 4- and
// 8-bit run-length coded) as PackBitsRect with their colour table, direct
// ones (16, 24 and 32 bits) as DirectBitsRect of 32-bit pixels; rows are
// written top row first.  Rows wider than a PixMap holds go out as bands of
// columns side by side, one opcode each.  A bitmap that QuickDraw cannot
// take this way is taken back out of the output whole.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dib_pixels.h"
#include "dib_run_lengths.h"
#include "filter_entry.h"
#include "pict_translation.h"

namespace {

// Words of the bitmap header.
constexpr int32_t kHeaderWords = 20;

constexpr int32_t kRgb = kDibRgb, kRle8 = kDibRle8, kRle4 = kDibRle4;

// Row bytes of an indexed PixMap stop short of 8192; a PixMap's row bytes
// field has 14 bits, which direct rows of four bytes a pixel must fit.
constexpr int64_t kIndexedRowLimit = 8192;
constexpr int64_t kDirectRowLimit = 0x4000;

// The most bytes of decoded rows written to the scratch file at once.
constexpr int64_t kGatheredBytes = 32768;
// The largest run-length bitmap whose decoded rows are held in memory.
constexpr int64_t kHeldDecodedBytes = int64_t{16} << 20;

// Blue, green, red in whole bytes (and a fourth unused one) into the red,
// green and blue planes of a row: no masks to apply.
template <int kBytes>
void SplitIntoPlanes(const uint8_t *p, int64_t n, uint8_t *planes) {
  uint8_t *red = planes, *green = planes + n, *blue = planes + 2 * n;
  int64_t i = 0;
#if defined(__SSE2__)
  if constexpr (kBytes == 4) {
    // Sixteen pixels at a time: each component shifted down in its 32-bit
    // lane and the lanes packed to bytes.
    const __m128i low = _mm_set1_epi32(0xFF);
    auto plane = [&](__m128i a, __m128i b, __m128i c, __m128i d, int shift, uint8_t *to) {
      auto part = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, shift), low); };
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(part(a), part(b)), _mm_packs_epi32(part(c), part(d)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to), bytes);
    };
    auto load = [](const uint8_t *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
    for (; i + 16 <= n; i += 16, p += 64) {
      const __m128i a = load(p), b = load(p + 16), c = load(p + 32), d = load(p + 48);
      plane(a, b, c, d, 16, red + i);
      plane(a, b, c, d, 8, green + i);
      plane(a, b, c, d, 0, blue + i);
    }
  }
#endif
  for (; i < n; ++i, p += kBytes) {
    red[i] = p[2];
    green[i] = p[1];
    blue[i] = p[0];
  }
}

}  // namespace

void PictTranslation::Bitmap(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const int64_t inputMark = in.InputPosition();
  const int64_t outputMark = writer_.OutputPosition();
  if (TranslateBitmap(function, sizeWords)) return;
  in.InputSeek(static_cast<int32_t>(inputMark));
  writer_.Rollback(outputMark);
  in.SkipWords(sizeWords - 3);
}

bool PictTranslation::TranslateBitmap(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  BitmapRecord b{};
  b.recordBytes = (int64_t{sizeWords} - 3) * 2;
  // The raster operation is not followed: the PixMap is always copied
  // (srcCopy), since QuickDraw's transfer modes combine colours otherwise
  // than the metafile's operations and the copy shows the picture meant.
  const MetaBlit blit = ReadBlit(in, function, sizeWords);
  // The raster-operation-only form carries no bitmap; a device-dependent
  // one has no colours of its own to show.
  if (blit.source != MetaBlit::kDib) return false;
  b.parameterWords = blit.parameterBytes / 2;
  b.srcHeight = blit.srcHeight;
  b.srcWidth = blit.srcWidth;
  b.srcY = blit.srcY;
  b.srcX = blit.srcX;
  b.dstHeight = blit.dstHeight;
  b.dstWidth = blit.dstWidth;
  b.dstY = blit.dstY;
  b.dstX = blit.dstX;
  b.h = ReadDibHeader(in);
  const DibHeader &h = b.h;

  // Later header versions carry more fields after these; the colour table
  // follows the header as long as it says it is.  A shorter header is not
  // one this layout describes.
  if (h.headerSize < 40) return false;
  b.extraHeader = int64_t{h.headerSize} - 40;
  if (b.extraHeader > b.recordBytes) return false;

  b.flip = (b.srcHeight > 0 && b.dstHeight < 0) || (b.srcHeight < 0 && b.dstHeight > 0);
  // Rows stored top row first (a negative height) are the mirror case of
  // the usual bottom-up storage.
  b.topDown = h.height < 0;
  b.height = b.topDown ? -int64_t{h.height} : int64_t{h.height};
  // The PixMap's bounds are 16-bit: wider or taller bitmaps cannot be said.
  if (h.width <= 0 || h.width > 32767 || b.height > 32767) return false;
  b.rowSize = (int64_t{h.width} * h.bitCount + 31) / 32 * 4;

  switch (h.bitCount) {
    case 1:
    case 4:
    case 8: return IndexedBitmap(b);
    case 16:
    case 24:
    case 32: return DirectBitmap(b);
    default: return false;
  }
}

void PictTranslation::PutBitmapRects(const BitmapRecord &b, const Band &band) {
  const int16_t sy1 = std::min<int16_t>(b.srcY, static_cast<int16_t>(b.srcY + b.srcHeight));
  const int16_t sy2 = std::max<int16_t>(b.srcY, static_cast<int16_t>(b.srcY + b.srcHeight));
  const int16_t sx1 = std::min<int16_t>(b.srcX, static_cast<int16_t>(b.srcX + b.srcWidth));
  const int16_t sx2 = std::max<int16_t>(b.srcX, static_cast<int16_t>(b.srcX + b.srcWidth));
  const int32_t dy1 = b.dstY, dy2 = int32_t{b.dstY} + b.dstHeight;
  const int32_t dx1 = b.dstX, dx2 = int32_t{b.dstX} + b.dstWidth;
  writer_.PutWord(sy1);
  if (band.first == 0 && band.width == b.h.width) {
    writer_.PutWord(sx1);
    writer_.PutWord(sy2);
    writer_.PutWord(sx2);
    writer_.PutWord(reader_.MapY(std::min(dy1, dy2)));
    writer_.PutWord(reader_.MapX(std::min(dx1, dx2)));
    writer_.PutWord(reader_.MapY(std::max(dy1, dy2)));
    writer_.PutWord(reader_.MapX(std::max(dx1, dx2)));
  } else {
    // The band's share of the source rectangle, in the band's own columns,
    // and the same share of the destination: neighbouring bands meet at
    // the one mapped edge they share.
    const int64_t from = std::max<int64_t>(sx1, band.first), to = std::min<int64_t>(sx2, band.first + band.width);
    const double scale = sx2 == sx1 ? 1.0 : (std::max(dx1, dx2) - std::min(dx1, dx2)) / double(sx2 - sx1);
    auto edge = [&](int64_t column) { return reader_.MapX(std::min(dx1, dx2) + double(column - sx1) * scale); };
    writer_.PutWord(static_cast<int16_t>(from - band.first));
    writer_.PutWord(sy2);
    writer_.PutWord(static_cast<int16_t>(to - band.first));
    writer_.PutWord(reader_.MapY(std::min(dy1, dy2)));
    writer_.PutWord(edge(from));
    writer_.PutWord(reader_.MapY(std::max(dy1, dy2)));
    writer_.PutWord(edge(to));
  }
  writer_.PutWord(uint16_t{0});  // mode: source copy
}

template <typename Write>
void PictTranslation::ForEachBand(const BitmapRecord &b, int64_t bandWidth, Write write) {
  const int64_t width = b.h.width;
  if (width <= bandWidth) {
    write(Band{0, width});
    return;
  }
  const int64_t sx1 = std::min<int64_t>(b.srcX, b.srcX + b.srcWidth);
  const int64_t sx2 = std::max<int64_t>(b.srcX, b.srcX + b.srcWidth);
  for (int64_t first = 0; first < width; first += bandWidth) {
    const Band band{first, std::min(bandWidth, width - first)};
    if (std::max(sx1, first) < std::min(sx2, first + band.width)) write(band);
  }
}

// Calls `row` with each stored row of `rowSize` bytes, the picture's top
// row first, read into the reader's bitmap block.
template <typename Row>
void PictTranslation::ForEachRow(const BitmapRecord &b, Row row) {
  ByteSource &in = reader_.source();
  uint8_t *buffer = BlockLock(reader_.bitmapBlock);
  const size_t rowSize = static_cast<size_t>(b.rowSize);
  const int64_t p0 = in.InputPosition();
  const int64_t end = p0 + b.height * b.rowSize;
  // Rows that lie beyond what the input can hold are not there to read.
  if (end > INT32_MAX) ThrowError(kEndOfFile);
  if (b.flip != b.topDown) {
    for (int64_t i = 0; i < b.height; ++i) {
      in.ReadBytes(buffer, rowSize);
      row(buffer);
    }
  } else {
    reader_.BeginBackwardsRead();
    for (int64_t i = 0; i < b.height; ++i) {
      reader_.SetLogicalPosition(p0 + i * b.rowSize);
      in.InputSeek(static_cast<int32_t>(p0 + (b.height - 1 - i) * b.rowSize));
      in.ReadBytes(buffer, rowSize);
      row(buffer);
    }
    in.InputSeek(static_cast<int32_t>(end));
    reader_.EndBackwardsRead();
  }
  BlockUnlock(reader_.bitmapBlock);
}

void PictTranslation::NewRowBuffer(int64_t bytes) {
  reader_.bitmapBlock = BlockNew(static_cast<int32_t>(bytes));
  ThrowIfZero(reader_.bitmapBlock);
}

void PictTranslation::FreeRowBuffer() {
  BlockFree(reader_.bitmapBlock);
  reader_.bitmapBlock = 0;
}

bool PictTranslation::IndexedBitmap(const BitmapRecord &b) {
  ByteSource &in = reader_.source();
  const DibHeader &h = b.h;
  const int64_t bits = h.bitCount;
  const bool rle = (h.compression == kRle8 && bits == 8) || (h.compression == kRle4 && bits == 4);
  // Run-length rows are always stored bottom-up.
  if (!(h.compression == kRgb || (rle && !b.topDown))) return false;

  const int entries = 1 << bits;
  // Only the entries the bitmap stores are read; the rest of the table
  // stays black.
  const uint32_t used = static_cast<uint32_t>(h.coloursUsed);
  const int stored = (used != 0 && used < static_cast<uint32_t>(entries)) ? static_cast<int>(used) : entries;

  // Colour table and rows must lie inside the record: a bitmap that claims
  // more than its record holds would be read from the records after it.
  const int64_t tableEnd = int64_t{b.parameterWords + kHeaderWords} * 2 + b.extraHeader + int64_t{stored} * 4;
  if (b.recordBytes < tableEnd + (rle ? 0 : b.height * b.rowSize)) return false;
  in.Skip(b.extraHeader);
  uint8_t table[256][4] = {};  // blue, green, red, reserved
  for (int i = 0; i < stored; ++i) in.ReadBytes(table[i], 4);

  NewRowBuffer(b.rowSize);
  const int64_t pixelsAt = in.InputPosition();
  if (rle) DecodeRunLengths(b, b.recordBytes - tableEnd);
  // Rows too wide for one PixMap go out as bands of whole bytes, each a
  // multiple of 16 pixels wide.
  const bool oneBand = (int64_t{h.width} * bits + 15) / 16 * 2 < kIndexedRowLimit;
  const int64_t bandWidth = oneBand ? h.width : (kIndexedRowLimit - 2) * 8 / bits / 16 * 16;
  ForEachBand(b, bandWidth, [&](const Band &band) {
    const int64_t rowBytes = (band.width * bits + 15) / 16 * 2;
    const int64_t offset = band.first * bits / 8;
    writer_.PutOpcode(pictop::kPackBitsRect);
    const auto bitsWord = static_cast<uint16_t>(bits);
    writer_.PutPixMap(rowBytes, static_cast<int16_t>(b.height), static_cast<int16_t>(band.width), 0, 0, bitsWord, 1,
                      bitsWord);
    writer_.PutColourTableHead(entries);
    for (int i = 0; i < entries; ++i) {
      writer_.PutWord(static_cast<uint16_t>(i));
      writer_.PutWord(static_cast<uint16_t>(table[i][2] << 8));
      writer_.PutWord(static_cast<uint16_t>(table[i][1] << 8));
      writer_.PutWord(static_cast<uint16_t>(table[i][0] << 8));
    }
    PutBitmapRects(b, band);
    const auto packedBytes = static_cast<uint16_t>(rowBytes);
    auto pack = [&](const uint8_t *row) { writer_.PackRow(row + offset, packedBytes); };
    if (rle) {
      ForEachDecodedRow(b, pack);
    } else {
      in.InputSeek(static_cast<int32_t>(pixelsAt));
      ForEachRow(b, pack);
    }
  });
  if (rle) {
    writer_.DropScratchFile();
    decodedRows_.reset();
  }
  FreeRowBuffer();
  return true;
}

// The run-length coded pixels, `available` bytes at most, decoded into
// memory or the scratch file as plain rows at their place in stored order
// (bottom row first).  What the codes leave untouched (skipped by a delta,
// or after an early end) is colour 0.
void PictTranslation::DecodeRunLengths(const BitmapRecord &b, int64_t available) {
  ByteSource &in = reader_.source();
  const auto rowSize = static_cast<uint16_t>(b.rowSize);
  // Rows that fit kHeldDecodedBytes are held in memory (zeros until the
  // codes reach them), where it can be had.
  const int64_t decodedBytes = b.rowSize * b.height;
  decodedRows_.reset(decodedBytes <= kHeldDecodedBytes ? new (std::nothrow) uint8_t[size_t(decodedBytes)]() : nullptr);
  if (decodedRows_) {
    uint8_t *row = BlockLock(reader_.bitmapBlock);
    DecodeDibRunLengths(in, available, b.h.width, b.height, b.h.bitCount == 4, row, rowSize,
                        [&](int64_t y) { std::copy(row, row + rowSize, decodedRows_.get() + y * b.rowSize); });
    BlockUnlock(reader_.bitmapBlock);
    return;
  }
  writer_.scratchFile = FileCreateTemp();
  ThrowIfZero(writer_.scratchFile);
  FileCheck(writer_.scratchFile);
  uint8_t *row = BlockLock(reader_.bitmapBlock);
  // Rows that follow each other go out together, up to kGatheredBytes at a
  // time, rather than in one write each.  Rows left at colour 0 are not
  // written: the file keeps a hole there, which reads back as zeros, so
  // codes that claim many empty rows cost no disk.
  const int64_t capacity = std::max<int64_t>(1, kGatheredBytes / b.rowSize);
  std::unique_ptr<uint8_t[]> gathered(new (std::nothrow) uint8_t[size_t(capacity * b.rowSize)]);
  ThrowIfNull(gathered.get());
  int64_t firstRow = 0, rows = 0;
  auto writeGathered = [&] {
    if (rows == 0) return;
    FileSeek(writer_.scratchFile, static_cast<int32_t>(firstRow * b.rowSize), 0);
    FileCheck(writer_.scratchFile);
    FileWrite(writer_.scratchFile, gathered.get(), static_cast<uint16_t>(rows * b.rowSize));
    FileCheck(writer_.scratchFile);
    rows = 0;
  };
  DecodeDibRunLengths(in, available, b.h.width, b.height, b.h.bitCount == 4, row, rowSize, [&](int64_t y) {
    if (!std::any_of(row, row + rowSize, [](uint8_t c) { return c != 0; })) {
      writeGathered();
      return;
    }
    if (rows == capacity) writeGathered();
    if (rows == 0) firstRow = y;
    std::copy(row, row + rowSize, gathered.get() + rows * b.rowSize);
    ++rows;
  });
  writeGathered();
  BlockUnlock(reader_.bitmapBlock);
}

template <typename Row>
void PictTranslation::ForEachDecodedRow(const BitmapRecord &b, Row row) {
  if (decodedRows_) {
    for (int64_t i = 0; i < b.height; ++i) row(decodedRows_.get() + (b.flip ? i : b.height - 1 - i) * b.rowSize);
    return;
  }
  uint8_t *buffer = BlockLock(reader_.bitmapBlock);
  const auto rowSize = static_cast<uint16_t>(b.rowSize);
  for (int64_t i = 0; i < b.height; ++i) {
    const int64_t stored = b.flip ? i : b.height - 1 - i;
    FileSeek(writer_.scratchFile, static_cast<int32_t>(stored * b.rowSize), 0);
    FileCheck(writer_.scratchFile);
    // Past the last row written the file has ended: those rows are zeros.
    const int32_t got = FileRead(writer_.scratchFile, buffer, rowSize);
    if (got < 0 && got != kEndOfFile) ThrowError(static_cast<int16_t>(got));
    const int32_t kept = std::max<int32_t>(got, 0);
    std::fill(buffer + kept, buffer + rowSize, uint8_t{0});
    row(buffer);
  }
  BlockUnlock(reader_.bitmapBlock);
}

bool PictTranslation::DirectBitmap(const BitmapRecord &b) {
  ByteSource &in = reader_.source();
  const DibHeader &h = b.h;
  const int64_t width = h.width;
  const int64_t headBytes = int64_t{b.parameterWords + kHeaderWords} * 2;
  DibPixelFormat format;
  const int64_t formatBytes = ReadDibPixelFormat(in, h, b.recordBytes - headBytes, format);
  if (formatBytes < 0 || b.recordBytes < headBytes + formatBytes + b.height * b.rowSize) return false;
  const uint32_t *masks = format.masks;
  const DibComponent red(masks[0]), green(masks[1]), blue(masks[2]);
  const int bytesPerPixel = h.bitCount / 8;
  const bool plainBytes = h.bitCount != 16 && masks[0] == 0x00FF0000u && masks[1] == 0x0000FF00u && masks[2] == 0x000000FFu;

  // Rows too wide for one PixMap go out as bands of at most this many
  // pixels, each a PixMap of its own.
  const int64_t bandWidth = (kDirectRowLimit - 1) / 4 / 16 * 16;
  const bool oneBand = width * 4 < kDirectRowLimit;
  const int64_t widest = oneBand ? width : bandWidth;
  if (b.rowSize + widest * 4 > kBlockMaxLength) return false;
  NewRowBuffer(b.rowSize + widest * 4);
  const int64_t pixelsAt = in.InputPosition();
  ForEachBand(b, oneBand ? width : bandWidth, [&](const Band &band) {
    const int64_t n = band.width, rowBytes = n * 4;
    // Packed rows hold the red, green and blue planes of a row one after
    // the other.  Three planes packed never take more than the four bytes
    // a pixel of an unpacked row (a literal costs one byte in 128), so rows
    // are packed except where QuickDraw takes none packed: under 8 bytes.
    // Those go as four bytes a pixel: pad, red, green, blue.
    const bool packed = rowBytes >= 8;
    writer_.PutOpcode(pictop::kDirectBitsRect);
    writer_.PutLong(0x000000FFu);  // baseAddr
    // Direct pixels (type 16) of 32 bits, three components of 8.
    writer_.PutPixMap(rowBytes, static_cast<int16_t>(b.height), static_cast<int16_t>(n), packed ? 4 : 1, 16, 32, 3, 8);
    PutBitmapRects(b, band);
    in.InputSeek(static_cast<int32_t>(pixelsAt));
    ForEachRow(b, [&](uint8_t *row) {
      uint8_t *out = row + b.rowSize;
      const uint8_t *p = row + band.first * bytesPerPixel;
      if (plainBytes && packed) {
        if (bytesPerPixel == 3) SplitIntoPlanes<3>(p, n, out);
        else SplitIntoPlanes<4>(p, n, out);
        writer_.PackRowAlways(out, static_cast<uint16_t>(3 * n), rowBytes > 250);
        return;
      }
      for (int64_t i = 0; i < n; ++i, p += bytesPerPixel) {
        uint32_t pixel = p[0] | uint32_t{p[1]} << 8;
        if (bytesPerPixel > 2) pixel |= uint32_t{p[2]} << 16;
        if (bytesPerPixel > 3) pixel |= uint32_t{p[3]} << 24;
        if (packed) {
          out[i] = red.Of(pixel);
          out[n + i] = green.Of(pixel);
          out[2 * n + i] = blue.Of(pixel);
        } else {
          out[4 * i] = 0;
          out[4 * i + 1] = red.Of(pixel);
          out[4 * i + 2] = green.Of(pixel);
          out[4 * i + 3] = blue.Of(pixel);
        }
      }
      if (packed) {
        writer_.PackRowAlways(out, static_cast<uint16_t>(3 * n), rowBytes > 250);
      } else {
        writer_.PutBytes(out, static_cast<size_t>(rowBytes));
      }
    });
  });
  FreeRowBuffer();
  return true;
}
