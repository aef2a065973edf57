// PICT bit maps and pixel maps to StretchDIB records.  Indexed rows are
// decoded straight into the metafile buffer (literal runs through a small
// chunk); direct (16- and 32-bit) rows pass through one row buffer, since
// their components are stored apart and come out as 24-bit pixels.
//
// Every DIB is an ordinary bottom-up one drawn at its destination rectangle
// with a positive height; the rows, which the picture gives top first, are
// placed from the end of the DIB backwards as they come.  (libwmf reads
// the destination height unsigned and a top-down DIB's negative height as
// a huge one, so neither a mirrored destination nor a top-down DIB is
// drawn by it.)
#include <cstring>

#include "filter_entry.h"
#include "pict_reader.h"

namespace {

constexpr uint32_t kSourceCopy = 0x00CC0020;

struct PixMapFields {
  int16_t packType = 0;
  int16_t pixelSize = 1;
  int16_t cmpCount = 1;
};

PixMapFields ReadPixMapFields() {
  PixMapFields f;
  ReadPictWord();  // pmVersion
  f.packType = ReadPictWord();
  SkipPictBytes(12);  // packSize, hRes, vRes
  ReadPictWord();     // pixelType
  f.pixelSize = ReadPictWord();
  f.cmpCount = ReadPictWord();
  SkipPictBytes(14);  // cmpSize, planeBytes, pmTable, pmReserved
  return f;
}

struct Placement {
  PictRect source, destination;
};

Placement ReadPlacement(bool withRegion) {
  Placement p;
  p.source = ReadPictRect();
  p.destination = ReadPictRect();
  ReadPictWord();  // transfer mode: the bitmap is always copied
  if (withRegion) ReadPictRegion(gPict.mask);
  return p;
}

int PackedCount(int rowBytes) {
  return rowBytes > 250 ? static_cast<uint16_t>(ReadPictWord()) : ReadPictByte();
}

// ---- How the rows are stored.  QuickDraw packs rows of 8 bytes or more,
// each behind its count (a word when rowBytes is above 250, else a byte),
// and stores shorter rows raw.  ImageMagick writes pictures that break both
// rules and are sound otherwise: it packs every row, short ones included,
// and chooses the count's size by the length of the unpacked row (a word
// above 200 bytes), not by rowBytes.  Those are recognised by reading
// ahead: a row read by the rule that does not decode to exactly its length,
// where the other count size does; or short rows that all decode exactly
// as packed rows and are followed by an opcode, where (for a single row)
// raw rows are not.
struct RowStorage {
  bool packed = false;
  int countBytes = 1;
};

constexpr int kNoFit = -1;

// The length one count-prefixed PackBits row at the input decodes to, or
// kNoFit when its runs do not end exactly with its count.  Never throws:
// the end of the input is only a misfit.
int TryPackedRowLength(int countBytes, int unit) {
  int left = gPictInput.TryReadByte();
  if (countBytes == 2 && left >= 0) {
    int lo = gPictInput.TryReadByte();
    left = lo < 0 ? -1 : (left << 8 | lo);
  }
  if (left < 0) return kNoFit;
  int produced = 0;
  while (left > 0) {
    int flag = gPictInput.TryReadByte();
    if (flag < 0) return kNoFit;
    --left;
    int runBytes = static_cast<int8_t>(flag) >= 0 ? (flag + 1) * unit : unit;
    if (runBytes > left) return kNoFit;
    for (int i = 0; i < runBytes; ++i)
      if (gPictInput.TryReadByte() < 0) return kNoFit;
    left -= runBytes;
    produced += static_cast<int8_t>(flag) >= 0 ? runBytes : (1 - static_cast<int8_t>(flag)) * unit;
  }
  return produced;
}

// Whether `rows` rows at the input all decode to exactly `length` bytes;
// the input is left where it was.
bool PackedRowsFit(int countBytes, int unit, int length, int rows) {
  const auto start = static_cast<int32_t>(gPictInput.InputPosition());
  bool fit = true;
  for (int r = 0; r < rows && fit; ++r) fit = TryPackedRowLength(countBytes, unit) == length;
  gPictInput.InputSeek(start);
  return fit;
}

// Whether what lies at `position` reads as an opcode that real pictures put
// after a bitmap, or is the very end of the input.
bool OpcodeFollowsAt(int64_t position) {
  if (position > gPictInput.size()) return false;
  const auto back = static_cast<int32_t>(gPictInput.InputPosition());
  if (((position - gPict.pictureStart) & 1) != 0) ++position;
  gPictInput.InputSeek(static_cast<int32_t>(position));
  int hi = gPictInput.TryReadByte();
  int lo = gPictInput.TryReadByte();
  gPictInput.InputSeek(back);
  if (hi < 0) return true;
  if (lo < 0) return false;
  int op = hi << 8 | lo;
  return op <= 0x00AF || op == 0x00FF || op == 0x0C00 || op == 0x8200 || op == 0x8201;
}

// The storage of `height` rows that decode to `length` bytes each, for a
// pixel map whose rowBytes is given; `packedByRule` is false for the opcodes
// that never pack.
RowStorage DetectRowStorage(bool packedByRule, int rowBytes, int length, int unit, int height) {
  RowStorage rule{packedByRule && rowBytes >= 8, rowBytes > 250 ? 2 : 1};
  if (!packedByRule || height <= 0) return rule;
  if (rule.packed) {
    if (PackedRowsFit(rule.countBytes, unit, length, 1)) return rule;
    RowStorage other{true, 3 - rule.countBytes};
    return PackedRowsFit(other.countBytes, unit, length, 1) ? other : rule;
  }
  if (!gPict.version2) return rule;
  const int64_t start = gPictInput.InputPosition();
  if (height == 1 && OpcodeFollowsAt(start + int64_t{rowBytes} * height)) return rule;
  if (!PackedRowsFit(1, unit, length, height)) return rule;
  // Where the packed rows end.
  for (int r = 0; r < height; ++r) TryPackedRowLength(1, unit);
  const int64_t end = gPictInput.InputPosition();
  gPictInput.InputSeek(static_cast<int32_t>(start));
  return OpcodeFollowsAt(end) ? RowStorage{true, 1} : rule;
}

int ReadRowCount(int countBytes) {
  return countBytes == 2 ? static_cast<uint16_t>(ReadPictWord()) : ReadPictByte();
}

// One row of PackBits data into exactly rowBytes output bytes.  The row's
// count is consumed whole, whatever the runs claim: a run that overshoots
// is clipped to the row, a row that comes up short is filled with zeros,
// and the next row starts where the file says it does.
void DecodePackedRow(int rowBytes, int countBytes) {
  uint8_t literal[128];
  int left = ReadRowCount(countBytes);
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
  RowStorage storage = DetectRowStorage(packed, rowBytes, rowBytes, 1, height);
  MetaBeginRows(gMeta, dibRow, height);
  for (int row = 0; row < height; ++row) {
    MetaStartRow(gMeta, row);
    if (!storage.packed)
      CopyRow(rowBytes);
    else
      DecodePackedRow(rowBytes, storage.countBytes);
    MetaPutRepeated(gMeta, 0, dibRow - rowBytes);
  }
  MetaEndRows(gMeta);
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

struct DibShape {
  int width = 0;     // of the stored rows, in pixels
  int height = 0;
  int bitCount = 1;
  int dibRow = 0;    // bytes, a multiple of 4
  int colours = 0;   // entries of the table that follows
  uint32_t coloursUsed = 0;
};

// The StretchDIB record up to its colour table.
void WriteDibHead(const DibShape &d, const PictRect &bounds, const Placement &place) {
  uint32_t size = 34 + 2 * static_cast<uint32_t>(d.colours) +
                  static_cast<uint32_t>(d.dibRow / 2) * static_cast<uint32_t>(d.height);
  const PictRect &src = place.source;
  const PictRect &dst = place.destination;
  MetaBeginRecord(gMeta, size, metarecord::kStretchDib);
  MetaPutLong(gMeta, kSourceCopy);
  MetaPutWord(gMeta, 0);
  MetaPutWord(gMeta, static_cast<uint16_t>(src.bottom - src.top));
  MetaPutWord(gMeta, static_cast<uint16_t>(src.right - src.left));
  // A bottom-up DIB counts its source rows from the bottom.
  MetaPutWord(gMeta, static_cast<uint16_t>(bounds.bottom - src.bottom));
  MetaPutWord(gMeta, static_cast<uint16_t>(src.left - bounds.left));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.bottom - dst.top));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.right - dst.left));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.top));
  MetaPutWord(gMeta, static_cast<uint16_t>(dst.left));
  MetaPutLong(gMeta, 40);
  MetaPutLong(gMeta, static_cast<uint32_t>(d.width));
  MetaPutLong(gMeta, static_cast<uint32_t>(d.height));
  MetaPutWord(gMeta, 1);
  MetaPutWord(gMeta, static_cast<uint16_t>(d.bitCount));
  MetaPutLong(gMeta, 0);
  MetaPutLong(gMeta, static_cast<uint32_t>(d.dibRow) * static_cast<uint32_t>(d.height));
  MetaPutLong(gMeta, 0);
  MetaPutLong(gMeta, 0);
  MetaPutLong(gMeta, d.coloursUsed);
  MetaPutLong(gMeta, 0);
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

  BeginMaskClip(withRegion ? gPict.mask : 0, place.destination);
  WriteDibHead(DibShape{dibWidth, height, pixelSize, dibRow, colours, coloursUsed}, bounds, place);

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
  EndMaskClip();
}

namespace {

// A direct pixel map's rows as stored: packing 1 is raw rows of rowBytes,
// 2 raw rows of 3-byte pixels (the pad byte dropped), 3 PackBits in 16-bit
// units, 4 PackBits of the components stored one after the other (alpha,
// when there are four, first).
struct DirectRows {
  int packing = 1;
  int planes = 0;       // components per pixel stored, packing 4
  int storedRow = 0;    // bytes one decoded row occupies
  int countBytes = 1;   // of each packed row's count
};

// `asDeclared` keeps the pack type even for rows shorter than 8 bytes,
// which QuickDraw never packs but ImageMagick does.
DirectRows DirectLayout(const PixMapFields &f, int rowBytes, int width, bool asDeclared = false) {
  DirectRows r;
  r.packing = f.packType;
  // Packing 0 is the default for the depth; rows shorter than 8 bytes are
  // never packed.
  if (r.packing == 0) r.packing = f.pixelSize == 16 ? 3 : 4;
  if (rowBytes < 8 && !asDeclared) r.packing = 1;
  bool valid = f.pixelSize == 16 ? (r.packing == 1 || r.packing == 3)
                                 : f.pixelSize == 32 && (r.packing == 1 || r.packing == 2 || r.packing == 4);
  if (!valid) ThrowError(kBadSignature);
  switch (r.packing) {
    case 2: r.storedRow = 3 * width; break;
    case 4:
      r.planes = f.cmpCount == 4 ? 4 : 3;
      r.storedRow = r.planes * width;
      break;
    default:
      // Raw and 16-bit packed rows are rowBytes long and must hold the width.
      if (int64_t{width} * (f.pixelSize / 8) > rowBytes) ThrowError(kBadSignature);
      r.storedRow = rowBytes;
      break;
  }
  return r;
}

// One PackBits row of `unit`-byte items into exactly `length` bytes of
// `out`; the row's count is consumed whole, a run beyond the row is clipped
// and a row that comes up short is filled with zeros, as for indexed rows.
void DecodePackedUnits(uint8_t *out, int length, int unit, int countBytes) {
  int left = ReadRowCount(countBytes);
  int produced = 0;
  uint8_t item[2] = {};
  while (left > 0) {
    int flag = static_cast<int8_t>(ReadPictByte());
    --left;
    if (flag >= 0) {
      int count = (flag + 1) * unit < left ? (flag + 1) * unit : left;
      int keep = count < length - produced ? count : length - produced;
      gPictInput.ReadBytes(out + produced, static_cast<size_t>(keep));
      SkipPictBytes(count - keep);
      left -= count;
      produced += keep;
    } else if (left >= unit) {
      gPictInput.ReadBytes(item, static_cast<size_t>(unit));
      left -= unit;
      int n = 1 - flag;
      if (n > (length - produced) / unit) n = (length - produced) / unit;
      if (unit == 1) {
        std::memset(out + produced, item[0], static_cast<size_t>(n));
      } else {
        for (int i = 0; i < n; ++i) std::memcpy(out + produced + 2 * i, item, 2);
      }
      produced += n * unit;
    } else {
      SkipPictBytes(left);
      left = 0;
    }
  }
  std::memset(out + produced, 0, static_cast<size_t>(length - produced));
}

void ReadDirectRow(const DirectRows &layout, uint8_t *row) {
  switch (layout.packing) {
    case 3: DecodePackedUnits(row, layout.storedRow, 2, layout.countBytes); break;
    case 4: DecodePackedUnits(row, layout.storedRow, 1, layout.countBytes); break;
    default: gPictInput.ReadBytes(row, static_cast<size_t>(layout.storedRow)); break;
  }
}

// Blue, green, red of pixels x .. x + n - 1 of a decoded row.  Five-bit
// components are widened by a shift, as ImageMagick reads them.
void DirectPixels(const DirectRows &layout, int pixelSize, const uint8_t *row, int x, int n, int width,
                  uint8_t *bgr) {
  if (pixelSize == 16) {
    for (const uint8_t *p = row + 2 * x, *end = p + 2 * n; p < end; p += 2, bgr += 3) {
      unsigned v = (unsigned{p[0]} << 8) | p[1];
      bgr[0] = static_cast<uint8_t>((v & 0x1F) << 3);
      bgr[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
      bgr[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
    }
    return;
  }
  if (layout.packing == 4) {
    const uint8_t *red = row + (layout.planes - 3) * width + x, *green = red + width, *blue = green + width;
    for (int i = 0; i < n; ++i, bgr += 3) {
      bgr[0] = blue[i];
      bgr[1] = green[i];
      bgr[2] = red[i];
    }
    return;
  }
  // Packing 2: red, green, blue; packing 1: a pad byte before them.
  const int size = layout.packing == 2 ? 3 : 4;
  for (const uint8_t *p = row + size * x + (size - 3), *end = p + size * n; p < end; p += size, bgr += 3) {
    bgr[0] = p[2];
    bgr[1] = p[1];
    bgr[2] = p[0];
  }
}

void SkipDirectRows(const PixMapFields &fields, int rowBytes, int width, int height) {
  if (height <= 0) return;
  // Unpacked rows (pack type 1, or rows too short to pack) and rows without
  // their pad byte (pack type 2) carry no counts.
  if (rowBytes < 8 || fields.packType == 1) {
    SkipPictBytes(int64_t{rowBytes} * height);
  } else if (fields.packType == 2) {
    if (width > 0) SkipPictBytes(int64_t{width} * 3 * height);
  } else {
    SkipPackedRows(rowBytes, height);
  }
}

}  // namespace

void DrawPictRgbBitmap(const PictRect &bounds, const PictRect &source, const PictRect &destination,
                       void (*putRow)(void *context, int y), void *context) {
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  const int dibRow = (3 * width + 3) & ~3;
  WriteDibHead(DibShape{width, height, 24, dibRow, 0, 0}, bounds, Placement{source, destination});
  MetaBeginRows(gMeta, dibRow, height);
  for (int y = 0; y < height; ++y) {
    MetaStartRow(gMeta, y);
    putRow(context, y);
    MetaPutRepeated(gMeta, 0, dibRow - 3 * width);
  }
  MetaEndRows(gMeta);
}

// DirectBitsRgn's mask region clips the image as the indexed region
// opcodes' does.
void TranslateDirectBits(bool withRegion) {
  ReadPictLong();  // baseAddr
  int rowBytesWord = static_cast<uint16_t>(ReadPictWord());
  if ((rowBytesWord & 0x8000) == 0) ThrowError(kBadSignature);
  int rowBytes = rowBytesWord & 0x3FFF;
  PictRect bounds = ReadPictRect();
  PixMapFields fields = ReadPixMapFields();
  Placement place = ReadPlacement(withRegion);
  int height = bounds.bottom - bounds.top;
  int width = bounds.right - bounds.left;
  if (height <= 0 || width <= 0 || rowBytes == 0) {
    SkipDirectRows(fields, rowBytes, width, height);
    return;
  }
  DirectRows layout = DirectLayout(fields, rowBytes, width);
  const int declaredPacking = fields.packType != 0 ? fields.packType : fields.pixelSize == 16 ? 3 : 4;
  if ((fields.pixelSize == 16 && declaredPacking == 3) || (fields.pixelSize == 32 && declaredPacking == 4)) {
    // Short rows may be packed all the same (see DetectRowStorage).
    DirectRows declared = rowBytes < 8 ? DirectLayout(fields, rowBytes, width, true) : layout;
    int unit = declared.packing == 3 ? 2 : 1;
    RowStorage storage = DetectRowStorage(true, rowBytes, declared.storedRow, unit, height);
    if (storage.packed) {
      layout = declared;
      layout.countBytes = storage.countBytes;
    }
  }
  // One decoded row must fit a memory block (16382 pixels of four
  // components).
  if (layout.storedRow > kBlockMaxLength) ThrowError(kNoMemory);
  gPict.pixelRow = BlockNew(layout.storedRow);
  ThrowIfZero(gPict.pixelRow);
  uint8_t *row = BlockLock(gPict.pixelRow);

  struct Rows {
    const DirectRows &layout;
    int pixelSize;
    int width;
    uint8_t *row;
  } rows{layout, fields.pixelSize, width, row};
  BeginMaskClip(withRegion ? gPict.mask : 0, place.destination);
  DrawPictRgbBitmap(bounds, place.source, place.destination, [](void *context, int) {
    const Rows &r = *static_cast<const Rows *>(context);
    uint8_t chunk[3 * 256];
    ReadDirectRow(r.layout, r.row);
    for (int x = 0; x < r.width;) {
      int n = r.width - x < 256 ? r.width - x : 256;
      DirectPixels(r.layout, r.pixelSize, r.row, x, n, r.width, chunk);
      MetaPutBytes(gMeta, chunk, 3 * n);
      x += n;
    }
  }, &rows);
  EndMaskClip();
  BlockUnlock(gPict.pixelRow);
  BlockFree(gPict.pixelRow);
  gPict.pixelRow = 0;
}
