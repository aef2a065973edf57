// WPG bitmaps (types 1 and 2) to StretchDIB records.  The rows are decoded
// one at a time into a row buffer, which also serves the packets that
// repeat the previous row, and go from there straight to their place in
// the metafile's bottom-up DIB.
#include <algorithm>
#include <cstring>

#include "dib_record.h"
#include "filter_entry.h"
#include "wpg_reader.h"

namespace {

// A bitmap whose DIB would exceed this is passed over: a few bytes of
// repeat packets can claim an image of gigabytes.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 28;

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
  if (int64_t{dibRow} * height > kMaxBitmapBytes) return;

  // The rows come top first: each goes to its place in the bottom-up DIB,
  // which is drawn downwards from the top edge of its place.  A type-2
  // bitmap whose corners run downwards was drawn upside down: its rows then
  // keep the order they come in.
  MetaDibPlace place;
  bool upsideDown = false;
  if (type2) {
    const int64_t rise = int64_t{y2} - y1;
    upsideDown = rise < 0;
    place = MetaDibPlace{Clamp16(int64_t{x1}), static_cast<int16_t>(OutY(upsideDown ? y1 : y2)),
                         Clamp16(int64_t{x2} - x1), Clamp16(upsideDown ? -rise : rise)};
  } else {
    // A type-1 bitmap sits on the picture's lower-left corner, stretched
    // over the whole picture when it gives a resolution.
    const int64_t h = vres != 0 ? gWpg.height : height;
    const int64_t w = hres != 0 ? gWpg.width : width;
    place = MetaDibPlace{0, static_cast<int16_t>(OutY(h)), Clamp16(w), Clamp16(h)};
  }
  MetaDibHeader dib;
  dib.width = width;
  dib.height = height;
  dib.bitCount = static_cast<uint16_t>(depth);
  dib.imageSize = static_cast<uint32_t>(dibRow) * static_cast<uint32_t>(height);
  dib.coloursUsed = static_cast<uint32_t>(colours);  // libwmf draws greys for a 0
  MetaBeginStretchDib(gMeta, dib, kDibHeaderBytes + 4 * static_cast<uint32_t>(colours) + dib.imageSize, place);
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
  MetaBeginRows(gMeta, dibRow, height);
  for (int done = 0; done < height;) {
    int repeat = decoder.NextRow();
    int rows = repeat > 0 ? std::min(repeat, height - done) : 1;
    for (int r = 0; r < rows; ++r) {
      MetaStartRow(gMeta, upsideDown ? height - 1 - (done + r) : done + r);
      MetaPutBytes(gMeta, row, rowBytes);
      MetaPutRepeated(gMeta, 0, dibRow - rowBytes);
    }
    done += rows;
  }
  MetaEndRows(gMeta);
  BlockUnlock(gWpg.rowBuffer);
  BlockFree(gWpg.rowBuffer);
  gWpg.rowBuffer = 0;
}
