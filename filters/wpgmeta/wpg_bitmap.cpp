// WPG bitmaps (types 1 and 2) to StretchDIB records.  The rows are decoded
// one at a time into a row buffer, which also serves the packets that
// repeat the previous row, and go from there straight into the metafile.
#include <algorithm>
#include <cstring>

#include "filter_entry.h"
#include "wpg_reader.h"

namespace {

constexpr uint32_t kSourceCopy = 0x00CC0020;
// A bitmap whose DIB would exceed this is passed over: a few bytes of
// repeat packets can claim an image of gigabytes.
constexpr int64_t kMaxDibBytes = int64_t{1} << 28;

// The packet stream of one bitmap.  A packet that produces more than the
// row has room for goes on into the next row, as if the rows were one
// stream; what is left of it after the last row is dropped.  A row-repeat
// packet anywhere but at the start of a row describes nothing and is
// passed over.  Once the record's bytes are used up, the rows left are
// zero.
class RowDecoder {
 public:
  RowDecoder(uint8_t *row, int rowBytes) : row_(row), rowBytes_(rowBytes) {}

  // Decodes the next row into the row buffer, or returns the number of
  // rows (at least 1) that a repeat packet at the row's start asks for,
  // leaving the buffer (the previous row) as it is.
  int NextRow() {
    int produced = 0;
    while (produced < rowBytes_) {
      if (pending_ == 0 && !ReadPacket(produced == 0)) {
        if (repeat_ > 0) {
          int n = repeat_;
          repeat_ = 0;
          return n;
        }
        if (RecordLeft() <= 0) {
          std::memset(row_ + produced, 0, static_cast<size_t>(rowBytes_ - produced));
          return 0;
        }
        continue;
      }
      int take = std::min(pending_, rowBytes_ - produced);
      if (literal_) {
        gWpgInput.ReadBytes(row_ + produced, static_cast<size_t>(take));
      } else {
        std::memset(row_ + produced, value_, static_cast<size_t>(take));
      }
      produced += take;
      pending_ -= take;
    }
    return 0;
  }

 private:
  // Reads one packet header; false when it produced no bytes to copy.
  bool ReadPacket(bool atRowStart) {
    if (RecordLeft() <= 0) return false;
    int b = gWpgInput.ReadByte();
    if (b == 0) {
      int n = RecordByte();
      if (atRowStart && n > 0) repeat_ = n;
      return false;
    }
    if (b < 0x80) {  // literal: never more than the record holds
      literal_ = true;
      pending_ = static_cast<int>(std::min<int64_t>(b, RecordLeft()));
    } else {
      literal_ = false;
      if (b == 0x80) {
        pending_ = RecordByte();
        value_ = 0xFF;
      } else {
        pending_ = b & 0x7F;
        value_ = static_cast<uint8_t>(RecordByte());
      }
    }
    return pending_ > 0;
  }

  uint8_t *row_;
  int rowBytes_;
  int pending_ = 0;  // bytes of the current packet not yet produced
  bool literal_ = false;
  uint8_t value_ = 0;
  int repeat_ = 0;
};

}  // namespace

void TranslateBitmap(bool type2) {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (type2) {
    RecordWord();  // rotation: not drawn
    x1 = RecordWord();
    y1 = RecordWord();
    x2 = RecordWord();
    y2 = RecordWord();
  }
  const int width = RecordUWord();
  const int height = RecordUWord();
  const int depth = RecordUWord();
  // Depth 2 has no DIB form, and above 8 there is no palette to take the
  // colours from: such a bitmap is left out, the rest of the picture is not.
  if (depth != 1 && depth != 4 && depth != 8) return;
  if (width == 0 || height == 0) return;  // nothing to draw
  const int hres = RecordUWord();
  const int vres = RecordUWord();
  const int colours = 1 << depth;
  const int rowBytes = (width * depth + 7) / 8;
  const int dibRow = (rowBytes + 3) / 4 * 4;
  if (int64_t{dibRow} * height > kMaxDibBytes) return;

  uint32_t size = static_cast<uint32_t>(dibRow / 2) * static_cast<uint32_t>(height) + 2 * colours + 34;
  MetaBeginRecord(gMeta, size, metarecord::kStretchDib);
  MetaPutLong(gMeta, kSourceCopy);
  MetaPutWord(gMeta, 0);  // colours are RGB
  MetaPutWord(gMeta, static_cast<uint16_t>(height));
  MetaPutWord(gMeta, static_cast<uint16_t>(width));
  MetaPutWord(gMeta, 0);
  MetaPutWord(gMeta, 0);
  // The rows are stored top first while the DIB is bottom-up: the negative
  // height turns the picture the right way up again.
  if (type2) {
    MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(-(int64_t{y2} - y1))));
    MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(int64_t{x2} - x1)));
    MetaPutWord(gMeta, OutY(y1));
    MetaPutWord(gMeta, OutX(x1));
  } else {
    // A type-1 bitmap sits on the picture's lower-left corner, stretched
    // over the whole picture when it gives a resolution.
    int64_t h = vres != 0 ? gWpg.height : height;
    int64_t w = hres != 0 ? gWpg.width : width;
    MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(-h)));
    MetaPutWord(gMeta, static_cast<uint16_t>(Clamp16(w)));
    MetaPutWord(gMeta, 0);
    MetaPutWord(gMeta, 0);
  }

  uint8_t info[40] = {};
  PutLE32(40, info);
  PutLE32(static_cast<uint32_t>(width), info + 4);
  PutLE32(static_cast<uint32_t>(height), info + 8);
  PutLE16(1, info + 12);
  PutLE16(static_cast<uint16_t>(depth), info + 14);
  PutLE32(static_cast<uint32_t>(dibRow) * static_cast<uint32_t>(height), info + 20);
  MetaPutBytes(gMeta, info, 40);
  for (int i = 0; i < colours; ++i) {
    const uint8_t quad[4] = {gWpg.palette[i][2], gWpg.palette[i][1], gWpg.palette[i][0], 0};
    MetaPutBytes(gMeta, quad, 4);
  }

  // Room for the DIB row's zero fill after the bytes of the WPG row.
  gWpg.rowBuffer = BlockNew(rowBytes + 4);
  ThrowIfZero(gWpg.rowBuffer);
  uint8_t *row = BlockLock(gWpg.rowBuffer);
  std::memset(row, 0, static_cast<size_t>(rowBytes + 4));
  RowDecoder decoder(row, rowBytes);
  for (int done = 0; done < height;) {
    int repeat = decoder.NextRow();
    int rows = repeat > 0 ? std::min(repeat, height - done) : 1;
    for (int r = 0; r < rows; ++r) {
      MetaPutBytes(gMeta, row, rowBytes);
      MetaPutRepeated(gMeta, 0, dibRow - rowBytes);
    }
    done += rows;
  }
  BlockUnlock(gWpg.rowBuffer);
  BlockFree(gWpg.rowBuffer);
  gWpg.rowBuffer = 0;
}
