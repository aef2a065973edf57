// Device-independent bitmaps as PackBitsRect: an indexed PixMap with its
// colour table and PackBits rows, written top row first.  A bitmap that
// QuickDraw cannot take this way is taken back out of the output whole.
#include <algorithm>

#include "filter_entry.h"
#include "pict_translation.h"

namespace {

// Parameter words of the records before the bitmap header, and the header.
constexpr int32_t kDibStretchBltWords = 2 + 8;
constexpr int32_t kStretchDibWords = 2 + 1 + 8;
constexpr int32_t kHeaderWords = 20;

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
  const int32_t parameterWords = (function == metarecord::kStretchDib ? kStretchDibWords : kDibStretchBltWords);
  // A record too short for a bitmap header carries no bitmap (the
  // raster-operation-only form): there is nothing to draw.
  if (int64_t{sizeWords} - 3 < parameterWords + kHeaderWords) return false;

  in.ReadLong();  // raster operation: the PixMap is always copied
  if (function == metarecord::kStretchDib) in.ReadWord();  // colour usage
  const int16_t srcHeight = in.ReadWord();
  const int16_t srcWidth = in.ReadWord();
  const int16_t srcY = in.ReadWord();
  const int16_t srcX = in.ReadWord();
  const int16_t dstHeight = in.ReadWord();
  const int16_t dstWidth = in.ReadWord();
  const int16_t dstY = in.ReadWord();
  const int16_t dstX = in.ReadWord();
  const DibHeader h = ReadDibHeader(in);

  // Later header versions carry more fields after these; the colour table
  // follows the header as long as it says it is.  A shorter header is not
  // one this layout describes.
  if (h.headerSize < 40) return false;
  const int64_t extraHeader = int64_t{h.headerSize} - 40;
  if (extraHeader > (int64_t{sizeWords} - 3) * 2) return false;
  in.Skip(extraHeader);

  const bool flip = (srcHeight > 0 && dstHeight < 0) || (srcHeight < 0 && dstHeight > 0);
  // Rows stored top row first (a negative height) are the mirror case of
  // the usual bottom-up storage.
  const bool topDown = h.height < 0;
  const int64_t height = topDown ? -int64_t{h.height} : int64_t{h.height};
  const int64_t bits = h.bitCount;
  const int64_t rowBytes = (int64_t{h.width} * bits + 15) / 16 * 2;
  if (rowBytes >= 8192) return false;
  // The PixMap's bounds are 16-bit: wider or taller bitmaps cannot be said.
  if (h.width <= 0 || h.width > 32767 || height > 32767) return false;

  int entries = 0;
  switch (h.bitCount) {
    case 1: entries = 2; break;
    case 4: entries = 16; break;
    case 8: entries = 256; break;
    default: return false;
  }
  // Only the entries the bitmap stores are read; the rest of the table
  // stays black.
  const uint32_t used = static_cast<uint32_t>(h.coloursUsed);
  const int stored = (used != 0 && used < static_cast<uint32_t>(entries)) ? static_cast<int>(used) : entries;

  // Colour table and rows must lie inside the record: a bitmap that claims
  // more than its record holds would be read from the records after it.
  const int64_t rowSize = (int64_t{h.width} * bits + 31) / 32 * 4;
  const int64_t needed =
      int64_t{parameterWords + kHeaderWords} * 2 + extraHeader + int64_t{stored} * 4 + height * rowSize;
  if ((int64_t{sizeWords} - 3) * 2 < needed) return false;

  writer_.PutOpcode(pictop::kPackBitsRect);
  writer_.PutWord(static_cast<uint16_t>(rowBytes | 0x8000));
  writer_.PutWord(uint16_t{0});
  writer_.PutWord(uint16_t{0});
  writer_.PutWord(static_cast<uint16_t>(height));
  writer_.PutWord(static_cast<uint16_t>(h.width));
  writer_.PutWord(uint16_t{0});  // pmVersion
  writer_.PutWord(uint16_t{0});  // packType
  writer_.PutLong(0);            // packSize
  writer_.PutLong(0x00480000u);  // hRes 72.0
  writer_.PutLong(0x00480000u);  // vRes 72.0
  writer_.PutWord(uint16_t{0});  // pixelType
  writer_.PutWord(static_cast<uint16_t>(bits));
  writer_.PutWord(uint16_t{1});  // cmpCount
  writer_.PutWord(static_cast<uint16_t>(bits));
  writer_.PutLong(0);  // planeBytes
  writer_.PutLong(0);  // pmTable
  writer_.PutLong(0);  // pmReserved
  writer_.PutLong(0);  // ctSeed
  writer_.PutWord(uint16_t{0});  // ctFlags
  writer_.PutWord(static_cast<uint16_t>(entries - 1));
  for (int i = 0; i < entries; ++i) {
    uint8_t quad[4] = {};
    if (i < stored) in.ReadBytes(quad, 4);
    writer_.PutWord(static_cast<uint16_t>(i));
    writer_.PutWord(static_cast<uint16_t>(quad[2] << 8));
    writer_.PutWord(static_cast<uint16_t>(quad[1] << 8));
    writer_.PutWord(static_cast<uint16_t>(quad[0] << 8));
  }
  writer_.PutWord(std::min<int16_t>(srcY, static_cast<int16_t>(srcY + srcHeight)));
  writer_.PutWord(std::min<int16_t>(srcX, static_cast<int16_t>(srcX + srcWidth)));
  writer_.PutWord(std::max<int16_t>(srcY, static_cast<int16_t>(srcY + srcHeight)));
  writer_.PutWord(std::max<int16_t>(srcX, static_cast<int16_t>(srcX + srcWidth)));
  const int32_t dy1 = dstY, dy2 = int32_t{dstY} + dstHeight;
  const int32_t dx1 = dstX, dx2 = int32_t{dstX} + dstWidth;
  writer_.PutWord(reader_.MapY(std::min(dy1, dy2)));
  writer_.PutWord(reader_.MapX(std::min(dx1, dx2)));
  writer_.PutWord(reader_.MapY(std::max(dy1, dy2)));
  writer_.PutWord(reader_.MapX(std::max(dx1, dx2)));
  writer_.PutWord(uint16_t{0});  // mode: source copy

  reader_.bitmapBlock = BlockNew(static_cast<int32_t>(rowSize));
  ThrowIfZero(reader_.bitmapBlock);
  bool written = h.compression == 0;
  if (written) {
    uint8_t *row = BlockLock(reader_.bitmapBlock);
    const auto packedBytes = static_cast<uint16_t>(rowBytes);
    const int64_t p0 = in.InputPosition();
    const int64_t end = p0 + height * rowSize;
    // Rows that lie beyond what the input can hold are not there to read.
    if (end > INT32_MAX) ThrowError(kEndOfFile);
    if (flip != topDown) {
      for (int64_t i = 0; i < height; ++i) {
        in.ReadBytes(row, static_cast<size_t>(rowSize));
        writer_.PackRow(row, packedBytes);
      }
    } else {
      reader_.BeginBackwardsRead();
      for (int64_t i = 0; i < height; ++i) {
        reader_.SetLogicalPosition(p0 + i * rowSize);
        in.InputSeek(static_cast<int32_t>(p0 + (height - 1 - i) * rowSize));
        in.ReadBytes(row, static_cast<size_t>(rowSize));
        writer_.PackRow(row, packedBytes);
      }
      in.InputSeek(static_cast<int32_t>(end));
      reader_.EndBackwardsRead();
    }
    BlockUnlock(reader_.bitmapBlock);
  }
  BlockFree(reader_.bitmapBlock);
  reader_.bitmapBlock = 0;
  return written;
}
