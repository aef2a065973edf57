// PICT bit maps and pixel maps to StretchDIB records.  Rows are decoded
// straight into the metafile buffer (literal runs through a small chunk);
// only the colour table is ever held.
#include <cstring>

#include "filter_entry.h"
#include "pict_reader.h"

namespace {

constexpr uint32_t kSourceCopy = 0x00CC0020;

struct PixMapFields {
  int16_t packType = 0;
  int16_t pixelSize = 1;
};

PixMapFields ReadPixMapFields() {
  PixMapFields f;
  ReadPictWord();  // pmVersion
  f.packType = ReadPictWord();
  SkipPictBytes(12);  // packSize, hRes, vRes
  ReadPictWord();     // pixelType
  f.pixelSize = ReadPictWord();
  SkipPictBytes(16);  // cmpCount, cmpSize, planeBytes, pmTable, pmReserved
  return f;
}

void SkipRegion() {
  int size = static_cast<uint16_t>(ReadPictWord());
  ReadPictRect();
  SkipPictBytes(size - 10);
}

struct Placement {
  PictRect source, destination;
};

Placement ReadPlacement(bool withRegion) {
  Placement p;
  p.source = ReadPictRect();
  p.destination = ReadPictRect();
  ReadPictWord();  // transfer mode: the bitmap is always copied
  if (withRegion) SkipRegion();
  return p;
}

int PackedCount(int rowBytes) {
  return rowBytes > 250 ? static_cast<uint16_t>(ReadPictWord()) : ReadPictByte();
}

// One row of PackBits data into exactly rowBytes output bytes.  The row's
// count is consumed whole, whatever the runs claim: a run that overshoots
// is clipped to the row, a row that comes up short is filled with zeros,
// and the next row starts where the file says it does.
void DecodePackedRow(int rowBytes) {
  uint8_t literal[128];
  int left = PackedCount(rowBytes);
  int produced = 0;
  while (left > 0) {
    int flag = static_cast<int8_t>(ReadPictByte());
    --left;
    if (flag >= 0) {
      int count = flag + 1 < left ? flag + 1 : left;
      gPictInput.ReadBytes(literal, static_cast<size_t>(count));
      left -= count;
      int keep = count < rowBytes - produced ? count : rowBytes - produced;
      MetaPutBytes(gMeta, literal, keep);
      produced += keep;
    } else if (left > 0) {
      uint8_t b = static_cast<uint8_t>(ReadPictByte());
      --left;
      int count = 1 - flag < rowBytes - produced ? 1 - flag : rowBytes - produced;
      MetaPutRepeated(gMeta, b, count);
      produced += count;
    }
  }
  MetaPutRepeated(gMeta, 0, rowBytes - produced);
}

void CopyRow(int rowBytes) {
  uint8_t chunk[256];
  while (rowBytes > 0) {
    int n = rowBytes < 256 ? rowBytes : 256;
    gPictInput.ReadBytes(chunk, static_cast<size_t>(n));
    MetaPutBytes(gMeta, chunk, n);
    rowBytes -= n;
  }
}

void WriteRows(bool packed, int rowBytes, int height, int dibRow) {
  for (int row = 0; row < height; ++row) {
    if (!packed || rowBytes < 8)
      CopyRow(rowBytes);
    else
      DecodePackedRow(rowBytes);
    MetaPutRepeated(gMeta, 0, dibRow - rowBytes);
  }
}

void ReadColourEntry(uint8_t *quad, int *value) {
  *value = ReadPictWord();
  uint16_t r = static_cast<uint16_t>(ReadPictWord());
  uint16_t g = static_cast<uint16_t>(ReadPictWord());
  uint16_t b = static_cast<uint16_t>(ReadPictWord());
  quad[0] = static_cast<uint8_t>(b >> 8);
  quad[1] = static_cast<uint8_t>(g >> 8);
  quad[2] = static_cast<uint8_t>(r >> 8);
  quad[3] = 0;
}

// The table of a Rect opcode: every index of the bit count, entries placed
// by their value once the file shows it uses values, else by position.
void WriteIndexedTable(int entries, int ctSize, int colours) {
  gPict.colourTable = BlockNew(4 * colours);
  ThrowIfZero(gPict.colourTable);
  uint8_t *table = BlockLock(gPict.colourTable);
  std::memset(table, 0, static_cast<size_t>(4 * colours));
  bool byValue = false;
  for (int i = 0; i < entries; ++i) {
    uint8_t quad[4];
    int value;
    ReadColourEntry(quad, &value);
    if (value >= 1 && value <= ctSize + 1) byValue = true;
    int index = byValue ? value : i;
    // An index the bit count cannot reach has no place in the table.
    if (index >= 0 && index < colours) std::memcpy(table + 4 * index, quad, 4);
  }
  MetaPutBytes(gMeta, table, 4 * colours);
  BlockUnlock(gPict.colourTable);
  BlockFree(gPict.colourTable);
  gPict.colourTable = 0;
}

bool SupportedDepth(int pixelSize) {
  return pixelSize == 1 || pixelSize == 2 || pixelSize == 4 || pixelSize == 8;
}

}  // namespace

void SkipPackedRows(int rowBytes, int height) {
  if (height <= 0) return;
  if (rowBytes < 8) {
    SkipPictBytes(int64_t{rowBytes} * height);
    return;
  }
  for (int row = 0; row < height; ++row) SkipPictBytes(PackedCount(rowBytes));
}

void TranslatePictBitmap(bool packed, bool withRegion) {
  int rowBytesWord = static_cast<uint16_t>(ReadPictWord());
  bool pixelMap = (rowBytesWord & 0x8000) != 0;
  int rowBytes = rowBytesWord & 0x3FFF;
  PictRect bounds = ReadPictRect();
  int pixelSize = 1;
  int ctSize = -1;
  int entries = 0;
  int64_t firstEntry = -1;
  if (pixelMap) {
    pixelSize = ReadPixMapFields().pixelSize;
    SkipPictBytes(6);  // ctSeed, ctFlags
    ctSize = ReadPictWord();
    entries = ctSize + 1 > 0 ? ctSize + 1 : 0;
    firstEntry = gPictInput.InputPosition();
    SkipPictBytes(int64_t{entries} * 8);
  }
  Placement place = ReadPlacement(withRegion);

  int height = bounds.bottom - bounds.top;
  int width = bounds.right - bounds.left;
  if (!SupportedDepth(pixelSize)) ThrowError(kBadSignature);
  if (height <= 0 || width <= 0 || rowBytes == 0) {
    // Nothing to show; its rows (if any) still stand between us and the
    // next opcode.
    if (packed)
      SkipPackedRows(rowBytes, height);
    else if (height > 0)
      SkipPictBytes(int64_t{rowBytes} * height);
    return;
  }
  // Rows too short for the width they claim cannot be a bitmap.
  int64_t neededRow = (int64_t{width} * pixelSize + 7) / 8;
  if (neededRow > rowBytes) ThrowError(kBadSignature);

  int dibRow = (rowBytes + 3) & ~3;
  // The DIB's rows are rowBytes wide; when QuickDraw padded them beyond the
  // width, the DIB is declared that wide too so that its rows line up, and
  // the source rectangle still shows only the picture's part.
  int dibWidth = width;
  int64_t strideForWidth = ((int64_t{width} * pixelSize + 31) / 32) * 4;
  if (strideForWidth < dibRow) dibWidth = dibRow * 8 / pixelSize;

  int indexCount = 1 << pixelSize;
  int colours = 2;
  uint32_t coloursUsed = 0;
  int regionColours = 0;  // entries taken from the file for a Rgn opcode
  if (pixelMap) {
    colours = indexCount;
    if (withRegion) {
      regionColours = entries < indexCount ? entries : indexCount;
      if (regionColours > 0) {
        colours = regionColours;
        coloursUsed = static_cast<uint32_t>(regionColours);
      }
    }
  }

  uint32_t size = 34 + 2 * static_cast<uint32_t>(colours) +
                  static_cast<uint32_t>(dibRow / 2) * static_cast<uint32_t>(height);
  const PictRect &src = place.source;
  const PictRect &dst = place.destination;
  MetaBeginRecord(gMeta, size, metarecord::kStretchDib);
  MetaPutLong(gMeta, kSourceCopy);
  MetaPutWord(gMeta, 0);
  MetaPutWord(gMeta, static_cast<uint16_t>(src.bottom - src.top));
  MetaPutWord(gMeta, static_cast<uint16_t>(src.right - src.left));
  MetaPutWord(gMeta, static_cast<uint16_t>(bounds.bottom - src.bottom));
  MetaPutWord(gMeta, static_cast<uint16_t>(src.left - bounds.left));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.top - dst.bottom));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.right - dst.left));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.bottom));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.left));
  MetaPutLong(gMeta, 40);
  MetaPutLong(gMeta, static_cast<uint32_t>(dibWidth));
  MetaPutLong(gMeta, static_cast<uint32_t>(height));
  MetaPutWord(gMeta, 1);
  MetaPutWord(gMeta, static_cast<uint16_t>(pixelSize));
  MetaPutLong(gMeta, 0);
  MetaPutLong(gMeta, static_cast<uint32_t>(dibRow) * static_cast<uint32_t>(height));
  MetaPutLong(gMeta, 0);
  MetaPutLong(gMeta, 0);
  MetaPutLong(gMeta, coloursUsed);
  MetaPutLong(gMeta, 0);

  if (!pixelMap) {
    static const uint8_t kWhiteBlack[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    MetaPutBytes(gMeta, kWhiteBlack, 8);
  } else {
    gPictInput.InputSeek(static_cast<int32_t>(firstEntry));
    if (!withRegion) {
      WriteIndexedTable(entries, ctSize, colours);
    } else if (regionColours > 0) {
      for (int i = 0; i < regionColours; ++i) {
        uint8_t quad[4];
        int value;
        ReadColourEntry(quad, &value);
        MetaPutBytes(gMeta, quad, 4);
      }
      SkipPictBytes(int64_t{entries - regionColours} * 8);
    } else {
      // No entry at all: every index is black rather than a missing table.
      for (int i = 0; i < colours; ++i) MetaPutLong(gMeta, 0);
    }
    ReadPlacement(withRegion);
  }
  WriteRows(packed, rowBytes, height, dibRow);
}

void SkipDirectBits(bool withRegion) {
  ReadPictLong();  // baseAddr
  int rowBytesWord = static_cast<uint16_t>(ReadPictWord());
  if ((rowBytesWord & 0x8000) == 0) ThrowError(kBadSignature);
  int rowBytes = rowBytesWord & 0x3FFF;
  PictRect bounds = ReadPictRect();
  PixMapFields fields = ReadPixMapFields();
  ReadPlacement(withRegion);
  int height = bounds.bottom - bounds.top;
  if (height <= 0) return;
  // Unpacked rows (pack type 1, or rows too short to pack) and rows without
  // their pad byte (pack type 2) carry no counts.
  if (rowBytes < 8 || fields.packType == 1) {
    SkipPictBytes(int64_t{rowBytes} * height);
  } else if (fields.packType == 2) {
    int width = bounds.right - bounds.left;
    if (width > 0) SkipPictBytes(int64_t{width} * 3 * height);
  } else {
    SkipPackedRows(rowBytes, height);
  }
}
