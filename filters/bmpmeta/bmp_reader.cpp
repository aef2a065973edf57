// The BMP import filter: the file header, any of the info headers in use
// (the 12-byte core header, the 40-byte one and the longer ones after it),
// the colour table and the pixel rows, written as a DIB with the 40-byte
// header in the one StretchDIB record of the metafile.  Rows are copied as
// they stand whenever the DIB can carry them so; only pixels laid out by bit
// fields the DIB's plain form cannot express are rewritten, as 24-bit rows.
#include <cstring>

#include "byte_source.h"
#include "dib_record.h"
#include "filter_entry.h"
#include "meta_writer.h"

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kCoreHeaderBytes = 12;
constexpr int kLongestHeader = 124;
constexpr int kMaxSide = 32767;  // metafile coordinates are signed 16-bit

// Compression values of the info header.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kRunLength8 = 1;
constexpr uint32_t kRunLength4 = 2;
constexpr uint32_t kAlphaBitFields = 6;

struct BmpImage {
  int width = 0;
  int height = 0;        // rows, always positive
  bool topDown = false;  // the first stored row is the top one
  int bits = 0;
  int32_t pixelOffset = 0;
  int fileRow = 0;  // bytes of a stored row
  bool rewrite = false;  // bit-field pixels become 24-bit rows
  int runLengthBits = 0;  // 8 or 4 for run-length pixels, decoded into plain rows
  uint32_t mask[3] = {};  // red, green, blue
  MetaDibHeader dib;
  int colours = 0;
  uint8_t table[256 * 4] = {};
};

ByteSource gInput;
MetaWriter gMeta;
BmpImage gImage;
// A chunk of copied pixels, or one stored row and its rewritten form.
uint8_t gChunk[kMaxSide * 4 + 4];
uint8_t gRow[(kMaxSide * 24 + 31) / 32 * 4];

void BeginConversion() {
  gInput = ByteSource{};
  gMeta = MetaWriter{};
  gImage = BmpImage{};
}

// The masks the plain form implies: 5 bits each for 16-bit pixels, a byte
// each for 32-bit ones.
bool PlainMasks(int bits, const uint32_t *mask) {
  if (bits == 16) return mask[0] == 0x7C00 && mask[1] == 0x03E0 && mask[2] == 0x001F;
  return mask[0] == 0xFF0000 && mask[1] == 0xFF00 && mask[2] == 0xFF;
}

// Reads the info header into im; the position is then at the header's end.
// Returns the size of one colour-table entry.
int ReadInfoHeader(BmpImage &im, uint32_t *compression) {
  const uint32_t size = static_cast<uint32_t>(gInput.ReadLong());
  uint8_t h[kLongestHeader] = {};
  if (size == kCoreHeaderBytes) {
    gInput.ReadBytes(h, 8);
    im.width = static_cast<uint16_t>(GetLE16(h));
    im.height = static_cast<uint16_t>(GetLE16(h + 2));
    im.dib.planes = static_cast<uint16_t>(GetLE16(h + 4));
    im.bits = static_cast<uint16_t>(GetLE16(h + 6));
    *compression = kRgb;
    return 3;
  }
  // Longer headers add fields at the end; a shorter one leaves the fields it
  // lacks 0.
  if (size < 16 || size > 0x10000) ThrowError(kBadHeader);
  const uint32_t take = size < kLongestHeader ? size : kLongestHeader;
  gInput.ReadBytes(h + 4, take - 4);
  gInput.Skip(size - take);
  const int32_t width = GetLE32(h + 4);
  const int32_t height = GetLE32(h + 8);
  if (width < 1 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    ThrowError(kBadHeader);
  im.width = width;
  im.height = height < 0 ? -height : height;
  im.topDown = height < 0;
  im.dib.planes = static_cast<uint16_t>(GetLE16(h + 12));
  im.bits = static_cast<uint16_t>(GetLE16(h + 14));
  *compression = static_cast<uint32_t>(GetLE32(h + 16));
  im.dib.imageSize = static_cast<uint32_t>(GetLE32(h + 20));
  im.dib.xPelsPerMeter = GetLE32(h + 24);
  im.dib.yPelsPerMeter = GetLE32(h + 28);
  im.dib.coloursUsed = static_cast<uint32_t>(GetLE32(h + 32));
  im.dib.coloursImportant = static_cast<uint32_t>(GetLE32(h + 36));
  if (*compression == kBitFields || *compression == kAlphaBitFields) {
    // Only the Windows headers have bit fields; the other lengths are the
    // 2.x headers of OS/2, where these values name other compressions.
    const bool windows = size == 40 || size == 52 || size == 56 || size >= 108;
    if (!windows) ThrowError(kBadHeader);
    if (size == 40) {
      // The masks follow the short header.
      gInput.ReadBytes(h + 40, *compression == kAlphaBitFields ? 16 : 12);
    }
    for (int i = 0; i < 3; ++i) im.mask[i] = static_cast<uint32_t>(GetLE32(h + 40 + 4 * i));
  }
  return 4;
}

void OpenInput(HGLOBAL input, const int32_t *) {
  gInput.Open(input, ByteSource::AtBufferStart);
  BmpImage &im = gImage;
  uint8_t f[kFileHeaderBytes];
  gInput.ReadBytes(f, kFileHeaderBytes);
  if (f[0] != 'B' || f[1] != 'M' || GetLE16(f + 6) != 0 || GetLE16(f + 8) != 0) ThrowError(kBadHeader);
  im.pixelOffset = GetLE32(f + 10);

  uint32_t compression = kRgb;
  const int entrySize = ReadInfoHeader(im, &compression);
  if (im.width < 1 || im.width > kMaxSide || im.height < 1 || im.height > kMaxSide || im.dib.planes != 1)
    ThrowError(kBadHeader);
  const int bits = im.bits;
  const bool indexed = bits == 1 || bits == 4 || bits == 8;
  if (compression == kRgb) {
    if (!indexed && bits != 16 && bits != 24 && bits != 32) ThrowError(kBadHeader);
  } else if (compression == kBitFields || compression == kAlphaBitFields) {
    if (bits != 16 && bits != 32) ThrowError(kBadHeader);
    im.rewrite = !PlainMasks(bits, im.mask);
  } else if ((compression == kRunLength8 && bits == 8) || (compression == kRunLength4 && bits == 4)) {
    im.runLengthBits = bits;
  } else {
    ThrowError(kBadHeader);  // JPEG and PNG pixels, and depths that do not fit the compression
  }

  // The colour table stands between the headers and the pixels; it can hold
  // no more entries than fit there.
  const int64_t tableStart = gInput.InputPosition();
  const int64_t room = int64_t{im.pixelOffset} - tableStart;
  if (room < 0) ThrowError(kBadHeader);
  if (indexed) {
    const uint32_t full = 1u << bits;
    const uint32_t used = im.dib.coloursUsed;
    const int64_t declared = used > 0 && used < full ? used : full;
    const int64_t present = room / entrySize;
    im.colours = static_cast<int>(declared < present ? declared : present);
    if (im.colours == 0) ThrowError(kBadHeader);
    for (int i = 0; i < im.colours; ++i) {
      gInput.ReadBytes(im.table + 4 * i, static_cast<size_t>(entrySize));
      im.table[4 * i + 3] = 0;
    }
    // The count is always written: libwmf takes a 0 for "no table" and
    // draws the indices as greys.
    im.dib.coloursUsed = static_cast<uint32_t>(im.colours);
    if (im.dib.coloursImportant > static_cast<uint32_t>(im.colours)) im.dib.coloursImportant = 0;
  } else {
    // A table beside direct colours only helps palette displays.
    im.dib.coloursUsed = 0;
    im.dib.coloursImportant = 0;
  }

  im.fileRow = (im.width * bits + 31) / 32 * 4;
  im.dib.width = im.width;
  im.dib.height = im.height;
  im.dib.bitCount = static_cast<uint16_t>(im.rewrite ? 24 : bits);
  im.dib.compression = kRgb;
  const int dibRow = (im.width * im.dib.bitCount + 31) / 32 * 4;
  if (im.rewrite || im.runLengthBits != 0)
    im.dib.imageSize = static_cast<uint32_t>(dibRow) * static_cast<uint32_t>(im.height);
  // Every stored row must be there: a DIB shorter than its header says
  // would send whoever draws the metafile past the record.
  if (im.runLengthBits == 0 && int64_t{im.pixelOffset} + int64_t{im.fileRow} * im.height > gInput.size())
    ThrowError(kEndOfFile);
  if (int64_t{dibRow} * im.height + 4 * 256 + kDibHeaderBytes > kMaxDibBytes) ThrowError(kBadHeader);
}

void OpenOutput(HGLOBAL output, const int32_t *) { MetaBeginRasterOutput(gMeta, output, gImage.width, gImage.height); }

// A channel of a bit-field pixel as 8 bits, a full field always 255.
// Fields of up to 8 bits repeat their bits downwards, as the 5- and 6-bit
// fields of 16-bit pixels are widened everywhere; wider ones are scaled and
// rounded.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
};

Channel ChannelOf(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  uint32_t m = mask >> c.shift;
  while (m != 0) {
    ++c.width;
    m >>= 1;
  }
  return c;
}

uint8_t Expand(const Channel &c, uint32_t pixel) {
  if (c.width == 0) return 0;
  const uint32_t v = (pixel & c.mask) >> c.shift;
  if (c.width > 8) {
    const uint64_t max = (uint64_t{1} << c.width) - 1;
    return static_cast<uint8_t>((v * uint64_t{255} + max / 2) / max);
  }
  uint32_t out = 0;
  for (int at = 8 - c.width; at > -c.width; at -= c.width) out |= at >= 0 ? v << at : v >> -at;
  return static_cast<uint8_t>(out);
}

// Where stored row `row` goes in the bottom-up DIB: a top-down file's rows
// are placed from the bottom of the stretch up, a bottom-up file's follow
// one another as they are.
void StartStoredRow(int row) { MetaStartRow(gMeta, gImage.topDown ? row : gImage.height - 1 - row); }

void RewriteRows() {
  const BmpImage &im = gImage;
  const Channel red = ChannelOf(im.mask[0]), green = ChannelOf(im.mask[1]), blue = ChannelOf(im.mask[2]);
  const int dibRow = (im.width * 24 + 31) / 32 * 4;
  std::memset(gRow, 0, static_cast<size_t>(dibRow));
  const int step = im.bits / 8;
  for (int row = 0; row < im.height; ++row) {
    gInput.ReadBytes(gChunk, static_cast<size_t>(im.fileRow));
    for (int x = 0; x < im.width; ++x) {
      const uint8_t *p = gChunk + step * x;
      const uint32_t pixel = step == 2 ? static_cast<uint16_t>(GetLE16(p)) : static_cast<uint32_t>(GetLE32(p));
      gRow[3 * x] = Expand(blue, pixel);
      gRow[3 * x + 1] = Expand(green, pixel);
      gRow[3 * x + 2] = Expand(red, pixel);
    }
    StartStoredRow(row);
    MetaPutBytes(gMeta, gRow, dibRow);
  }
}

// Run-length pixels into plain rows, bottom row first as they come.  What
// the codes skip (a jump, the rest of a line or of the bitmap) is index 0;
// what reaches past the width or the height is dropped.
class RunLengthRows {
 public:
  explicit RunLengthRows(const BmpImage &im)
      : width_(im.width), height_(im.height), bits_(im.runLengthBits), dibRow_((im.width * bits_ + 31) / 32 * 4) {
    std::memset(gRow, 0, static_cast<size_t>(dibRow_));
  }

  void Decode() {
    while (row_ < height_) {
      const int count = gInput.ReadByte();
      const int value = gInput.ReadByte();
      if (count > 0) {
        // A run of one index, or of two alternating ones in 4-bit pixels.
        for (int i = 0; i < count; ++i) Put(bits_ == 8 ? value : (i & 1) == 0 ? value >> 4 : value & 15);
        continue;
      }
      switch (value) {
        case 0:  // end of line
          EndRow();
          break;
        case 1:  // end of bitmap
          while (row_ < height_) EndRow();
          return;
        case 2: {  // jump right and up
          const int right = gInput.ReadByte();
          const int up = gInput.ReadByte();
          const int x = x_;
          for (int i = 0; i < up && row_ < height_; ++i) EndRow();
          x_ = x + right;
          break;
        }
        default:  // `value` pixels as they stand, padded to a word
          Literal(value);
          break;
      }
    }
  }

 private:
  void Put(int index) {
    if (x_ < width_) {
      if (bits_ == 8) {
        gRow[x_] = static_cast<uint8_t>(index);
      } else {
        uint8_t &b = gRow[x_ / 2];
        b = static_cast<uint8_t>((x_ & 1) == 0 ? (b & 0x0F) | (index << 4) : (b & 0xF0) | index);
      }
    }
    ++x_;
  }
  void Literal(int count) {
    const int bytes = bits_ == 8 ? count : (count + 1) / 2;
    for (int i = 0; i < bytes; ++i) {
      const int b = gInput.ReadByte();
      if (bits_ == 8) {
        Put(b);
      } else {
        Put(b >> 4);
        if (2 * i + 1 < count) Put(b & 15);
      }
    }
    if (bytes & 1) gInput.ReadByte();
  }
  void EndRow() {
    StartStoredRow(row_);
    MetaPutBytes(gMeta, gRow, dibRow_);
    std::memset(gRow, 0, static_cast<size_t>(dibRow_));
    ++row_;
    x_ = 0;
  }

  int width_, height_, bits_, dibRow_;
  int row_ = 0;
  int x_ = 0;
};

void CopyRows() {
  if (gImage.topDown) {
    for (int row = 0; row < gImage.height; ++row) {
      gInput.ReadBytes(gChunk, static_cast<size_t>(gImage.fileRow));
      StartStoredRow(row);
      MetaPutBytes(gMeta, gChunk, gImage.fileRow);
    }
    return;
  }
  int64_t left = int64_t{gImage.fileRow} * gImage.height;
  while (left > 0) {
    const int n = left < static_cast<int64_t>(sizeof gChunk) ? static_cast<int>(left) : static_cast<int>(sizeof gChunk);
    gInput.ReadBytes(gChunk, static_cast<size_t>(n));
    MetaPutBytes(gMeta, gChunk, n);
    left -= n;
  }
}

bool ProcessNextRecord(int32_t) {
  const BmpImage &im = gImage;
  gInput.InputSeek(im.pixelOffset);
  MetaBeginRasterBitmap(gMeta, im.dib, im.table, im.colours);
  if (im.runLengthBits != 0)
    RunLengthRows(im).Decode();
  else if (im.rewrite)
    RewriteRows();
  else
    CopyRows();
  MetaEndRows(gMeta);
  return true;
}

void FinishOutput(int16_t result) { MetaEndOutput(gMeta, result); }

void ReleaseInput() {}

}  // namespace

const FilterHooks kFilterHooks = {
    BeginConversion, OpenInput, OpenOutput, ProcessNextRecord, FinishOutput, ReleaseInput, nullptr, ProgressPolicy{},
};
